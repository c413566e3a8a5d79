/*
 * Checks a sitting sent from a pupil's computer against its own answers before the journal takes
 * it, and works out the grades and percent those checks compare with. acceptSitting drives the
 * path: it drops NUL characters, recounts an interrupted sitting's totals on a copy, and lists
 * faults with sittingFaults. It then either sets the sitting aside as it came, or marks a pupil
 * missing from the class list and writes the recounted sitting. ladderGrade, gameGrade and
 * sittingPercent give the expected values both when recounting and when checking. sittingDigest
 * and refusedForGood serve the journal's writing code.
 */
#include "journal/sittingcheck.h"

#include "journal/journal.h"
#include "journal/outbox.h"

#include <QCryptographicHash>

#include <cmath>

namespace kv {

// A won game gets the full ladder's grade even when fewer than LadderRungs questions were set. For
// a section of 10 questions, all right, ladderGrade(15) gives 5, where ladderGrade(10) would give
// 4.
int gameGrade(int rightAnswers, bool won)
{
    return won ? ladderGrade(LadderRungs) : ladderGrade(rightAnswers);
}

// Right answers 0–3 give 2, 4–8 give 3, 9–14 give 4, and LadderRungs (15) or more give 5. A
// negative count also falls to 2.
int ladderGrade(int rightAnswers)
{
    if (rightAnswers >= LadderRungs)
        return 5;
    if (rightAnswers < 4)
        return 2;
    if (rightAnswers < 9)
        return 3;
    return 4;
}

int sittingPercent(int right, int questions)
{
    // Integer division drops the remainder: 7 right of 9 gives 700 / 9 = 77. With no questions the
    // result is 0 rather than a division by zero.
    return questions > 0 ? right * 100 / questions : 0;
}

namespace {

bool soundSeconds(double s)
{
    // NaN, infinities and negative times are refused, while zero is accepted.
    return std::isfinite(s) && s >= 0;
}

// Answered right when the chosen answer reads as the right one: a bank may hold the right
// answer's text twice, and either copy is right.
bool chosenIsRight(const AnswerRecord &a)
{
    // Indices out of range count as not right rather than being used, and this includes chosen =
    // -1 for a question left unanswered.
    return a.chosen >= 0 && a.chosen < a.answers.size() && a.right >= 0
        && a.right < a.answers.size() && a.answers[a.chosen] == a.answers[a.right];
}

void dropNul(QString &text)
{
    // Every U+0000 is removed in place, wherever it stands in the text.
    text.remove(QChar(u'\0'));
}

} // namespace

QStringList sittingFaults(const SittingRecord &s, const MarkThresholds &marks)
{
    // Every fault is collected rather than stopping at the first, so the reason kept with a
    // set-aside sitting names them all. Per-question messages carry the question's 1-based number.
    QStringList faults;
    const bool game = s.mode == SittingMode::Game;
    // A missing date is reported alone; the two dates are compared only when both are valid.
    if (!s.started.isValid() || !s.finished.isValid())
        faults << QStringLiteral("нет даты начала или конца");
    else if (s.finished < s.started)
        faults << QStringLiteral("конец раньше начала");
    // A sitting cut off holds the questions asked so far, not all the exam set.
    if (s.interrupted && !game ? s.questionCount < int(s.answers.size())
                               : s.questionCount != int(s.answers.size()))
        faults << QStringLiteral("вопросов %1, а ответов на них %2")
                      .arg(s.questionCount)
                      .arg(s.answers.size());
    // Only a game is capped at LadderRungs answers; a control work has no such limit.
    if (game && s.answers.size() > size_t(LadderRungs))
        faults << QStringLiteral("в игре больше %1 вопросов").arg(LadderRungs);

    // Counted from each answer's own correct flag, so rightCount is checked against the flags that
    // were also checked in the loop.
    int right = 0;
    for (size_t i = 0; i < s.answers.size(); ++i) {
        const AnswerRecord &a = s.answers[i];
        const QString which = QStringLiteral("вопрос %1: ").arg(i + 1);
        // The three tests run in order: answer count, then index range, then the correct flag. A
        // question with three answers therefore reports only that fault, and its indices are not
        // examined.
        if (a.answers.size() != 4)
            faults << which + QStringLiteral("не четыре ответа");
        else if (a.right < 0 || a.right > 3 || a.chosen < -1 || a.chosen > 3)
            faults << which + QStringLiteral("номер ответа вне 1–4");
        else if (a.correct != chosenIsRight(a))
            faults << which
                    + (a.correct ? QStringLiteral("неверный ответ отмечен верным")
                                 : QStringLiteral("верный ответ отмечен неверным"));
        // The time is checked whatever the answer's other faults.
        if (!soundSeconds(a.seconds))
            faults << which + QStringLiteral("время ответа вне допустимого");
        // The game ends at the first wrong answer.
        if (game && !a.correct && i + 1 < s.answers.size())
            faults << which + QStringLiteral("игра продолжилась после неверного ответа");
        if (a.correct)
            ++right;
    }
    // Only one message is added, however many notes carry an unsound time.
    for (const IntegrityNote &n : s.integrity) {
        if (!soundSeconds(n.seconds)) {
            faults << QStringLiteral("время в заметке о работе вне допустимого");
            break;
        }
    }

    if (s.rightCount != right)
        faults << QStringLiteral("верных %1, а по ответам %2").arg(s.rightCount).arg(right);
    if (game) {
        // The game shows no percent, only the grade of the rung reached.
        if (s.percent != 0)
            faults << QStringLiteral("процент %1 в игре").arg(s.percent);
        // In a game each right answer is one rung climbed, so rungs must equal the right count.
        if (s.rungs != right)
            faults << QStringLiteral("ступеней %1, а по ответам %2").arg(s.rungs).arg(right);
        // A game that ran out of questions with every answer right was won.
        const bool won = !s.interrupted && right > 0 && right == int(s.answers.size());
        // Example: an uninterrupted game of 15 questions, all right, is won and must carry 5. A
        // game that stopped at its eighth question after 7 right is not won and must carry
        // ladderGrade(7) = 3.
        if (s.mark != gameGrade(right, won))
            faults << QStringLiteral("оценка %1, а по ответам %2")
                          .arg(s.mark)
                          .arg(gameGrade(right, won));
    } else {
        // An interrupted control work is scored against every question it set, not only those
        // answered. With 6 right, 8 answered and 10 set, the percent is 60, not 75.
        const int percent
            = sittingPercent(right, s.interrupted ? s.questionCount : int(s.answers.size()));
        if (s.percent != percent)
            faults << QStringLiteral("процент %1, а по ответам %2").arg(s.percent).arg(percent);
        if (s.mark != marks.markFor(percent))
            faults << QStringLiteral("оценка %1, а по ответам %2")
                          .arg(s.mark)
                          .arg(marks.markFor(percent));
        // A control work has no ladder, so any rungs are a fault.
        if (s.rungs != 0)
            faults << QStringLiteral("ступени в контрольной работе");
    }
    return faults;
}

void dropNulCharacters(SittingRecord &s)
{
    // Section ids are bytes and are left as they are; only the free text fields are cleaned.
    for (QString *t : { &s.pupil, &s.className, &s.host, &s.account, &s.timeAllowed })
        dropNul(*t);
    for (SectionRef &r : s.sections) {
        dropNul(r.subject);
        dropNul(r.section);
    }
    for (IntegrityNote &n : s.integrity)
        dropNul(n.text);
    for (AnswerRecord &a : s.answers) {
        dropNul(a.question);
        for (QString &t : a.answers)
            dropNul(t);
    }
}

QByteArray sittingDigest(const SittingRecord &s)
{
    // The hash is taken of sittingToJson's form, so the digest follows every field that form
    // holds. The hex result is 64 ASCII characters.
    return QCryptographicHash::hash(sittingToJson(s), QCryptographicHash::Sha256).toHex();
}

bool refusedForGood(const JournalError &error)
{
    // Only the two-character SQLSTATE class is compared, so 23505 and 23503 both fall under class
    // 23.
    const QString cls = error.sqlState().left(2);
    return cls == u"22" || cls == u"23" || cls == u"42";
}

void recountInterrupted(SittingRecord &s, const MarkThresholds &marks)
{
    // A finished sitting keeps its totals so that sittingFaults checks them as they were sent.
    if (!s.interrupted)
        return;
    int right = 0;
    for (const AnswerRecord &a : s.answers)
        right += a.correct ? 1 : 0;
    s.rightCount = right;
    if (s.mode == SittingMode::Game) {
        // A game's question count becomes the number asked, which is the equality sittingFaults
        // expects of a game.
        s.questionCount = int(s.answers.size());
        s.percent = 0;
        s.rungs = right;
        s.mark = ladderGrade(right);
    } else {
        // A larger announced count is kept and only grows when more answers arrived. With 5 right,
        // 8 answered and 20 announced, questionCount stays 20 and the percent is 25.
        s.questionCount = std::max(s.questionCount, int(s.answers.size()));
        s.percent = sittingPercent(right, s.questionCount);
        s.mark = marks.markFor(s.percent);
        s.rungs = 0;
    }
}

Acceptance acceptSitting(Journal &journal, SittingRecord s, const MarkThresholds &marks)
{
    // NUL is dropped before both the check and the set-aside, so neither stored form holds it.
    dropNulCharacters(s);
    {
        // The copy lets the check see recounted totals while s keeps the values as sent.
        SittingRecord counted = s;
        recountInterrupted(counted, marks);
        // Set aside as it came, for the teacher to see what was sent.
        const QStringList faults = sittingFaults(counted, marks);
        if (!faults.isEmpty()) {
            journal.setAside(s, faults.join(QStringLiteral("; ")));
            return Acceptance::Refused;
        }
        // Only a sitting that passed takes on the recounted totals.
        s = std::move(counted);
    }
    // A class without a list takes any name; one with a list marks a name not on it.
    if (!s.className.isEmpty()) {
        // An empty class name skips the lookup and leaves unlisted as it came. Otherwise the
        // pupil's name must match a listed name exactly.
        const std::vector<PupilInfo> list = journal.pupils(s.className, false);
        s.unlisted = !list.empty()
            && std::none_of(
                list.begin(), list.end(), [&](const PupilInfo &p) { return p.name == s.pupil; });
    }
    // Any other WriteResult is reported as AlreadyThere, and a JournalError from writeSitting
    // passes through uncaught.
    return journal.writeSitting(s) == WriteResult::Written ? Acceptance::Written
                                                           : Acceptance::AlreadyThere;
}

} // namespace kv
