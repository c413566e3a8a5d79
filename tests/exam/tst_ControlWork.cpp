#include "exam/ControlWork.h"
#include "exam/Result.h"
#include "exam/Static.h"
#include "exam/fonForm.h"
#include "platform/fakeplatform.h"
#include "store/cp1251.h"
#include "store/random.h"
#include "widgets/bevelpanel.h"
#include "widgets/ledclock.h"
#include "widgets/linklabel.h"
#include "widgets/sevensegmentdigit.h"
#include "widgets/shadowbutton.h"
#include "widgets/shadowedlabel.h"
#include "widgets/shapebutton.h"
#include "widgets/textfit.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <set>

using namespace kv;

Q_DECLARE_METATYPE(kv::LockDownNote)

namespace {

// Store lines as the main window holds them: directives, the blocks, then the trailer
// (question count, time, id counter). Section `id` holds `count` questions "Q<id>-<n>",
// right answer "R<n>", wrong ones "W<n>a" .. "W<n>c".
struct Bank
{
    QByteArray text;

    Bank &line(const QByteArray &l)
    {
        text += l + "\r\n";
        return *this;
    }
    Bank &section(const QByteArray &id, int count)
    {
        line("*Begin*" + id);
        for (int n = 1; n <= count; ++n) {
            const QByteArray k = QByteArray::number(n);
            line("Q" + id + "-" + k).line("R" + k).line("W" + k + "a").line("W" + k + "b").line("W" + k + "c");
        }
        return line("*End");
    }
    LineList trailer(const QByteArray &count, const QByteArray &time)
    {
        return LineList::split(text + count + "\r\n" + time + "\r\n90\r\n");
    }
};

LineList threeQuestions(const QByteArray &time = "00.25.00", bool allow = true)
{
    Bank b;
    if (allow)
        b.line("#AllowQ");
    return b.line("#Control").section("10", 3).trailer("3", time);
}

// The three windows of the control work, connected as the program connects them.
struct Work
{
    TControlForm control;
    TResultForm result;
    TStaticForm statics;
    int mainShown = 0;
    std::vector<ResultEntry> entries;
    int percent = -1;
    std::vector<SittingRecord> sittings;
    qint64 now = 100000; // the countdown's clock, in milliseconds

    Work()
    {
        control.setClock([this] { return now; });
        const auto release = [this] { control.releaseLockDown(); };
        control.setLockDownWindows(&statics, &result);
        control.setShowMain([this] { ++mainShown; });
        control.setShowResult([this](const std::vector<ResultEntry> &e, int p, bool allow, bool lost,
                                     bool timedOut) {
            entries = e;
            percent = p;
            result.ShowResult(e, p, allow, lost, timedOut);
        });
        control.setSittingFinished([this](const SittingRecord &r) { sittings.push_back(r); });
        result.setStaticForm(&statics);
        result.setShowMain([this] { ++mainShown; });
        result.setReleaseLockDown(release);
    }

    // The countdown's timer fires `ms` after the last tick.
    void tick(qint64 ms = 1000)
    {
        now += ms;
        control.SecTimer();
    }

    // Clicks the button that shows the right answer, or a wrong one.
    void answer(bool right)
    {
        for (ShapeButton *b : {control.AnswA, control.AnswB, control.AnswC, control.AnswD}) {
            if (b->text().startsWith(QLatin1Char('R')) == right) {
                control.AnswAClick(b);
                return;
            }
        }
        QFAIL("no such answer shown");
    }

    QStringList reviewLines() const
    {
        QStringList lines;
        for (QTextBlock b = statics.Redit->document()->begin(); b.isValid(); b = b.next())
            lines << b.text();
        return lines;
    }
};

} // namespace

class TestControlWork : public QObject
{
    Q_OBJECT

    FakePlatform *m_platform = nullptr;

private slots:
    void init()
    {
        m_platform = new FakePlatform;
        RandomSource::instance().seed(7);
    }
    void cleanup()
    {
        delete m_platform;
        m_platform = nullptr;
    }

    void startTakesTheTrailerAndCoversTheDesktop()
    {
        Work w;
        Bank b;
        const LineList lines = b.line("#Control").section("10", 2).section("20", 3).trailer(" 4", " 1. 5.00");
        w.control.StartWork("20;10;", lines);

        QVERIFY(w.control.isVisible());
        QCOMPARE(w.control.questionsToAsk(), 4);
        QCOMPARE(w.control.Time->text(), QStringLiteral("01:05:00"));
        QCOMPARE(w.control.secondsLeft(), 3900);
        QCOMPARE(w.control.lines().count(), lines.count() - 3);
        // The pool holds the sections in the order of the ids.
        QCOMPARE(w.control.poolSize(), 5);
        QCOMPARE(w.control.question(0).text, QByteArray("Q20-1"));
        QCOMPARE(w.control.question(3).text, QByteArray("Q10-1"));
        QCOMPARE(w.control.LeftL->text(), QStringLiteral("0"));
        QCOMPARE(w.control.LastL->text(), QStringLiteral("4"));
        QVERIFY(w.control.Sec.isActive());

        TFon *fon = w.control.lockDownScreen();
        QVERIFY(fon && fon->isVisible());
        QCOMPARE(fon->picture().size(), m_platform->screenSize);
        QCOMPARE(m_platform->lockDownCover, fon);
        QVERIFY(m_platform->lockDown && m_platform->pointerHeld && m_platform->screenSaverRunning);
    }

    void askedQuestionsAreDistinctAndCounted()
    {
        Work w;
        Bank b;
        w.control.StartWork("10;", b.line("#Control").section("10", 25).trailer("10", "00.25.00"));
        std::set<int> asked;
        for (int k = 0; k < 10; ++k) {
            QCOMPARE(w.control.LeftL->text(), QString::number(k));
            QCOMPARE(w.control.LastL->text(), QString::number(10 - k));
            asked.insert(w.control.drawn().at(k));
            // The question shown is the one drawn, its four answers all there.
            const Question q = w.control.question(w.control.drawn().at(k));
            QCOMPARE(w.control.QLabel->text(), cp1251::decode(q.text));
            QStringList shown;
            for (ShapeButton *btn : {w.control.AnswA, w.control.AnswB, w.control.AnswC, w.control.AnswD})
                shown << btn->text();
            shown.sort();
            QCOMPARE(shown.join(QLatin1Char(' ')).count(QLatin1Char('R')), 1);
            w.answer(k % 2 == 0);
        }
        QCOMPARE(asked.size(), size_t(10));
        QVERIFY(!w.control.isVisible());
        QCOMPARE(w.entries.size(), size_t(10));
        QCOMPARE(w.percent, 50);
    }

    // Every question and answer shows whole: the text shrinks, no lower than a readable
    // size, to fit its box; a question too long even then scrolls from its top.
    void longTextsShowWhole_data()
    {
        const QString sentence = QStringLiteral(
            "Какой из перечисленных документов проекта фиксирует согласованные границы "
            "содержания, основные результаты, допущения и ограничения, а также критерии "
            "приёмки результатов работ по проекту и его этапам?");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("shrinks");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("short") << QStringLiteral("Сколько будет 2 + 2?")
                               << QStringList { "4", "5", "22", "3" } << false << false;
        QTest::newRow("200 characters, answers of a sentence")
            << sentence
            << QStringList { QStringLiteral(
                                 "Устав проекта, утверждённый спонсором и руководителем"),
                   QStringLiteral("Реестр рисков с оценкой вероятности и последствий"),
                   QStringLiteral("План управления коммуникациями между участниками"),
                   QStringLiteral("Журнал изменений, который ведёт руководитель проекта") }
            << true << false;
        QTest::newRow("too long to fit")
            << sentence.repeated(4) << QStringList { "4", "5", "22", "3" } << true << true;
    }
    void longTextsShowWhole()
    {
        QFETCH(QString, question);
        QFETCH(QStringList, answers);
        QFETCH(bool, shrinks);
        QFETCH(bool, scrolls);
        Bank b;
        b.line("#Control").line("*Begin*10").line(*cp1251::encode(question));
        for (const QString &a : answers)
            b.line(*cp1251::encode(a));
        Work w;
        w.control.StartWork("10;", b.line("*End").trailer("1", "00.25.00"));
        QVERIFY(w.control.isVisible());

        ShadowedLabel *label = w.control.QLabel;
        QScrollArea *box = w.control.QuestionBox;
        QCOMPARE(box->geometry(), QRect(64, 72, 409, 81));
        QCOMPARE(label->text(), question);
        const int size = label->font().pixelSize();
        QCOMPARE(size < 19, shrinks);
        QVERIFY(size >= kReadablePixelSize);
        const int lines = int(label->layoutLines(label->width() - label->shadowSize()).size());
        QVERIFY(
            lines * QFontMetrics(label->font()).height() <= label->height() - label->shadowSize());
        if (scrolls) {
            QCOMPARE(size, kReadablePixelSize);
            QVERIFY(label->height() > box->height());
            QTRY_VERIFY(box->verticalScrollBar()->maximum() > 0);
            QCOMPARE(box->verticalScrollBar()->value(), 0);
        } else {
            QCOMPARE(label->size(), box->size());
        }
        QStringList shown;
        for (ShapeButton *btn :
            { w.control.AnswA, w.control.AnswB, w.control.AnswC, w.control.AnswD }) {
            QVERIFY2(btn->captionFits(), qPrintable(btn->text()));
            QVERIFY(btn->captionFont().pixelSize() >= kReadablePixelSize);
            QVERIFY(btn->toolTip().isEmpty());
            // Each button stays inside the answers' panel.
            QVERIFY(w.control.FonT->rect().contains(btn->geometry()));
            shown << btn->text();
        }
        shown.sort();
        answers.sort();
        QCOMPARE(shown, answers);
    }

    // Asking for more questions than the sections hold asks each once, then ends.
    void moreAskedForThanThePoolHolds()
    {
        Work w;
        Bank b;
        w.control.StartWork("10;", b.line("#Control").section("10", 3).trailer("5", "00.25.00"));
        for (int k = 0; k < 3; ++k)
            w.answer(true);
        QVERIFY(!w.control.isVisible());
        QVERIFY(w.result.isVisible());
        QCOMPARE(w.entries.size(), size_t(3));
        QCOMPARE(w.percent, 100);
    }

    // The exam cannot start: the message, the lock-down gone, the main window back.
    void startRefused_data()
    {
        QTest::addColumn<QByteArray>("ids");
        QTest::addColumn<QByteArray>("count");
        QTest::addColumn<QString>("message");
        const QString none = QStringLiteral("В выбранных разделах нет вопросов");
        QTest::newRow("no id chosen") << QByteArray() << QByteArray("3") << none;
        QTest::newRow("section without questions") << QByteArray("30;") << QByteArray("3") << none;
        QTest::newRow("question count 0") << QByteArray("10;") << QByteArray("0") << none;
        QTest::newRow("id without a block")
            << QByteArray("10;77;") << QByteArray("3") << QStringLiteral("Раздел не найден в банке вопросов");
    }

    void startRefused()
    {
        QFETCH(QByteArray, ids);
        QFETCH(QByteArray, count);
        QFETCH(QString, message);
        Work w;
        Bank b;
        w.control.StartWork(ids, b.line("#Control").section("10", 3).section("30", 0).trailer(count, "00.25.00"));
        QCOMPARE(m_platform->messages.size(), 1);
        QCOMPARE(m_platform->messages[0].caption, QStringLiteral("Внимание"));
        QCOMPARE(m_platform->messages[0].text, message);
        QVERIFY(!m_platform->messages[0].duringLockDown);
        QVERIFY(!m_platform->lockDown && !m_platform->screenSaverRunning);
        QVERIFY(!w.control.lockDownScreen());
        QVERIFY(!w.control.isVisible());
        QVERIFY(!w.control.Sec.isActive());
        QCOMPARE(w.mainShown, 1);
    }

    void refusedWithoutAnXServer()
    {
        Work w;
        m_platform->lockDownPossible = false;
        w.control.StartWork("10;", threeQuestions());
        QCOMPARE(m_platform->messages.size(), 1);
        QCOMPARE(m_platform->lockDownStarts, 0);
        QVERIFY(!w.control.isVisible());
        QCOMPARE(w.mainShown, 1);
    }

    void badTimeReachesTheFaultReport()
    {
        Work w;
        QVERIFY_THROWS_EXCEPTION(ConvertError, w.control.StartWork("10;", threeQuestions("00:25:00")));
        QVERIFY(!w.control.isVisible());
    }

    // 25 minutes: yellow at 89 seconds left, red at 59, blinking from 29, over at 0.
    void countdownColoursAndEnd()
    {
        Work w;
        w.control.StartWork("10;", threeQuestions());
        LedClock *clock = w.control.Time;
        const QColor lime(0, 255, 0), yellow(255, 255, 0), red(255, 0, 0);
        while (w.control.secondsLeft() > 90)
            w.tick();
        QCOMPARE(clock->text(), QStringLiteral("00:01:30"));
        QCOMPARE(clock->litColor(), lime);
        w.tick();
        QCOMPARE(clock->litColor(), yellow);
        while (w.control.secondsLeft() > 60)
            w.tick();
        QCOMPARE(clock->litColor(), yellow);
        w.tick();
        QCOMPARE(clock->litColor(), red);
        while (w.control.secondsLeft() > 30)
            w.tick();
        QVERIFY(clock->isVisible());
        w.tick();
        QVERIFY(!clock->isVisible());
        w.tick();
        QVERIFY(clock->isVisible());
        QCOMPARE(clock->litColor(), red);
        while (w.control.isVisible())
            w.tick();
        QCOMPARE(w.control.secondsLeft(), 0);
        QCOMPARE(clock->text(), QStringLiteral("00:00:00"));
        QVERIFY(!w.control.Sec.isActive());
    }

    // The countdown runs from its deadline, not from the ticks: a tick held up (the program
    // stopped for a minute) takes every second gone off the clock, and an early one none.
    void countdownKeepsToItsDeadline_data()
    {
        QTest::addColumn<QByteArray>("time");
        QTest::addColumn<int>("gap"); // ms from the start to the next tick
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("clock");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("nextTick"); // ms; 0 once the work is over
        const QColor lime(0, 255, 0), red(255, 0, 0);
        QTest::newRow("on time") << QByteArray("00.25.00") << 1000 << 1499 << QStringLiteral("00:24:59") << lime << 1000;
        QTest::newRow("early") << QByteArray("00.25.00") << 400 << 1500 << QStringLiteral("00:25:00") << lime << 600;
        QTest::newRow("late") << QByteArray("00.25.00") << 1300 << 1499 << QStringLiteral("00:24:59") << lime << 700;
        QTest::newRow("stopped a minute") << QByteArray("00.25.00") << 60000 << 1440 << QStringLiteral("00:24:00") << lime << 1000;
        QTest::newRow("stopped into the last half minute")
            << QByteArray("00.01.00") << 45500 << 15 << QStringLiteral("00:00:15") << red << 500;
        QTest::newRow("stopped past the end") << QByteArray("00.01.00") << 200000 << 0 << QStringLiteral("00:00:00") << red << 0;
    }
    void countdownKeepsToItsDeadline()
    {
        QFETCH(QByteArray, time);
        QFETCH(int, gap);
        QFETCH(int, left);
        QFETCH(QString, clock);
        QFETCH(QColor, colour);
        QFETCH(int, nextTick);
        Work w;
        w.control.StartWork("10;", threeQuestions(time));
        w.tick(gap);
        QCOMPARE(w.control.secondsLeft(), left);
        QCOMPARE(w.control.Time->text(), clock);
        QCOMPARE(w.control.Time->litColor(), colour);
        QCOMPARE(w.control.Sec.isActive(), nextTick > 0);
        QCOMPARE(w.control.isVisible(), nextTick > 0);
        QCOMPARE(w.control.timedOut(), nextTick == 0);
        if (nextTick == 0)
            return;
        QCOMPARE(w.control.Sec.interval(), nextTick);
        // The time lost stays lost: the next tick counts on from there, one second further.
        w.tick(nextTick);
        QCOMPARE(w.control.secondsLeft(), left - 1);
    }

    // A time-out counts the question on screen, and every question not reached, as wrong:
    // the score is over all the questions the exam set.
    void timeOutCountsTheQuestionOnScreen()
    {
        Work w;
        w.control.StartWork("10;", threeQuestions("00.00.05"));
        w.answer(true);
        for (int i = 0; i < 5; ++i)
            w.tick();
        QVERIFY(!w.control.isVisible());
        QCOMPARE(w.entries.size(), size_t(3));
        QVERIFY(w.entries[0].right && !w.entries[1].right && !w.entries[2].right);
        QVERIFY(w.entries[0].answered && !w.entries[1].answered && !w.entries[2].answered);
        QCOMPARE(w.percent, 33);
        QVERIFY(w.result.isVisible());
        // The lock-down stays behind the result; only the pointer is let go.
        QVERIFY(m_platform->lockDown && !m_platform->pointerHeld);
    }

    // The score counts every question the exam set, the count held to what the sections
    // hold; "Осталось" counts down from that same number.
    void scoreOverEveryQuestionSet_data()
    {
        QTest::addColumn<int>("pool");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("rightThenTimeOut"); // right answers before the time runs out
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("unanswered");

        // Three known of ten, then waiting for the time-out: 30 %, not 3 of 4.
        QTest::newRow("3 of 10, time-out") << 10 << 10 << 3 << 30 << 7;
        QTest::newRow("count above the pool, time-out") << 5 << 10 << 2 << 40 << 3;
        QTest::newRow("time-out at the first question") << 4 << 4 << 0 << 0 << 4;
        QTest::newRow("all answered") << 5 << 10 << 5 << 100 << 0;
    }
    void scoreOverEveryQuestionSet()
    {
        QFETCH(int, pool);
        QFETCH(int, count);
        QFETCH(int, rightThenTimeOut);
        QFETCH(int, percent);
        QFETCH(int, unanswered);
        const int set = qMin(pool, count);
        Work w;
        Bank b;
        b.line("#AllowQ").line("#Control").section("10", pool);
        w.control.StartWork("10;", b.trailer(QByteArray::number(count), "00.01.00"));
        QCOMPARE(w.control.questionCount(), set);
        QCOMPARE(w.control.LastL->text(), QString::number(set));
        for (int k = 0; k < rightThenTimeOut; ++k)
            w.answer(true);
        for (int i = 0; i < 60 && w.control.isVisible(); ++i)
            w.tick();
        QVERIFY(!w.control.isVisible());

        QCOMPARE(w.percent, percent);
        QCOMPARE(int(w.entries.size()), set);
        std::set<QByteArray> questions;
        int notAnswered = 0;
        for (const ResultEntry &e : w.entries) {
            questions.insert(e.question);
            notAnswered += e.answered ? 0 : 1;
            QVERIFY(e.rightAnswer.startsWith('R'));
        }
        QCOMPARE(int(questions.size()), set); // each question once
        QCOMPARE(notAnswered, unanswered);
        QCOMPARE(w.result.TimeOut->isVisible(), unanswered > 0);
        QCOMPARE(w.control.timedOut(), unanswered > 0);
        // The review lists every one, the unanswered ones as such, with their right answer.
        const QStringList lines = w.reviewLines();
        QCOMPARE(lines.size(), 1 + 4 * set);
        QCOMPARE(lines.filter(QStringLiteral(" вопрос - Нет ответа")).size(), unanswered);
        QCOMPARE(lines.filter(QStringLiteral("Правильный ответ - R")).size(), set);
    }

    // The result's lines under the percentage: each shown only when it applies, one below the
    // other, the window growing by a line for each.
    void resultNoteLines_data()
    {
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<bool>("lost");
        QTest::addColumn<int>("height");
        QTest::newRow("neither") << false << false << 200;
        QTest::newRow("time ran out") << true << false << 220;
        QTest::newRow("control lost") << false << true << 220;
        QTest::newRow("both") << true << true << 240;
    }
    void resultNoteLines()
    {
        QFETCH(bool, timedOut);
        QFETCH(bool, lost);
        QFETCH(int, height);
        Work w;
        w.result.ShowResult({}, 50, false, true, true);
        w.result.ShowResult({}, 50, false, lost, timedOut);
        QCOMPARE(w.result.height(), height);
        QCOMPARE(w.result.TimeOut->isVisible(), timedOut);
        QCOMPARE(w.result.TimeOut->text(), QStringLiteral("Время истекло"));
        QCOMPARE(w.result.Integrity->isVisible(), lost);
        if (timedOut)
            QCOMPARE(w.result.TimeOut->geometry(), QRect(0, 200, 398, 20));
        if (lost)
            QCOMPARE(w.result.Integrity->geometry(), QRect(0, timedOut ? 220 : 200, 398, 20));
    }

    // What the exam hands over for the journal: a control work timed out half way.
    void sittingRecordOfATimeOut()
    {
        Work w;
        Bank b;
        b.line("#Control").section("10", 6);
        const QDateTime before = QDateTime::currentDateTimeUtc();
        w.control.StartWork("10;", b.trailer("6", "00.00.05"));
        m_platform->notes << LockDownNote{QDateTime::currentDateTimeUtc(), 2.5,
                                          QStringLiteral("Фокус ушёл к другой программе")};
        w.answer(true);
        w.answer(false);
        w.answer(true);
        for (int i = 0; i < 5; ++i)
            w.tick();

        QCOMPARE(w.sittings.size(), size_t(1));
        const SittingRecord &r = w.sittings.front();
        QCOMPARE(r.mode, SittingMode::ControlWork);
        QVERIFY(r.started >= before.addSecs(-1) && r.started <= r.finished);
        QCOMPARE(r.started.timeSpec(), Qt::UTC);
        QCOMPARE(r.finished.timeSpec(), Qt::UTC);
        QCOMPARE(r.timeAllowed, QStringLiteral("00.00.05"));
        QCOMPARE(r.questionCount, 6);
        QCOMPARE(r.rightCount, 2);
        QCOMPARE(r.percent, 33);
        QCOMPARE(r.percent, w.percent);
        QVERIFY(r.timedOut);
        QCOMPARE(r.integrity.size(), size_t(1));
        QCOMPARE(r.integrity[0].seconds, 2.5);
        QCOMPARE(r.integrity[0].text, QStringLiteral("Фокус ушёл к другой программе"));
        // The shell and the journal fill these.
        QVERIFY(r.pupil.isEmpty() && r.className.isEmpty() && r.sections.empty() && r.mark == 0);

        QCOMPARE(r.answers.size(), size_t(6));
        const std::vector<int> chosenAnswered{1, 1, 1, 0, 0, 0};
        const std::vector<int> correct{1, 0, 1, 0, 0, 0};
        for (size_t p = 0; p < r.answers.size(); ++p) {
            const AnswerRecord &a = r.answers[p];
            QCOMPARE(a.question, cp1251::decode(w.entries[p].question));
            QCOMPARE(a.answers.size(), 4);
            QVERIFY(a.right >= 0 && a.right < 4);
            QVERIFY(a.answers[a.right].startsWith(QLatin1Char('R')));
            QCOMPARE(a.chosen >= 0, bool(chosenAnswered[p]));
            QCOMPARE(int(a.correct), correct[p]);
            if (a.chosen >= 0)
                QCOMPARE(a.answers[a.chosen].startsWith(QLatin1Char('R')), a.correct);
            QVERIFY(a.seconds >= 0);
        }
        // Answers in the order shown on A, B, C and D, as the pupil saw them.
        QCOMPARE(r.answers[0].answers.size(), 4);
        // Nothing more is handed over when the result window closes.
        w.result.close();
        QCOMPARE(w.sittings.size(), size_t(1));
    }

    // Each question shown hands the sitting so far over, so that one cut off keeps what was
    // answered; the last answer ends the work, which hands over the finished one instead.
    void sittingSoFarAsEachQuestionShows()
    {
        Work w;
        std::vector<SittingRecord> soFar;
        w.control.setSittingProgress([&](const SittingRecord &r) { soFar.push_back(r); });
        Bank b;
        b.line("#Control").section("10", 4);
        w.control.StartWork("10;", b.trailer("3", "00.05.00"));
        QCOMPARE(soFar.size(), size_t(1)); // the work begins
        w.answer(true);
        w.answer(false);
        QCOMPARE(soFar.size(), size_t(3));
        for (size_t i = 0; i < soFar.size(); ++i) {
            const SittingRecord &r = soFar[i];
            QVERIFY(r.interrupted);
            QCOMPARE(r.questionCount, 3);
            QCOMPARE(r.timeAllowed, QStringLiteral("00.05.00"));
            QCOMPARE(r.answers.size(), i + 1); // the one on screen, not yet answered, last
            QCOMPARE(r.answers.back().chosen, -1);
        }
        QCOMPARE(soFar[2].rightCount, 1);
        QVERIFY(soFar[2].answers[0].correct);
        QVERIFY(soFar[2].answers[1].chosen >= 0 && !soFar[2].answers[1].correct);
        w.answer(true);
        QCOMPARE(soFar.size(), size_t(3));
        QCOMPARE(w.sittings.size(), size_t(1));
        QVERIFY(!w.sittings[0].interrupted);
        QCOMPARE(w.sittings[0].started, soFar[0].started);
    }

    // An answer counts only from a press that began once its question had settled: the
    // second click of a double click does not answer the next question.
    void doubleClickAnswersOnce_data()
    {
        QTest::addColumn<int>("secondPressAfter"); // ms after the first answer
        QTest::addColumn<int>("answered");
        const int interval = AnswerGate::settleTime();
        QTest::newRow("double click") << interval / 4 << 1;
        QTest::newRow("just inside the interval") << interval - 1 << 1;
        QTest::newRow("at the interval") << interval << 2;
        QTest::newRow("two separate clicks") << interval * 3 << 2;
    }
    void doubleClickAnswersOnce()
    {
        QFETCH(int, secondPressAfter);
        QFETCH(int, answered);
        Work w;
        qint64 now = 1000;
        w.control.answerGate().setClock([&now] { return now; });
        w.control.StartWork("10;", threeQuestions());
        now += 5000;
        const QPoint centre(56, 16);
        QTest::mousePress(w.control.AnswA, Qt::LeftButton, {}, centre);
        QTest::mouseRelease(w.control.AnswA, Qt::LeftButton, {}, centre);
        QCOMPARE(w.control.LeftL->text(), QStringLiteral("1"));
        now += secondPressAfter;
        QTest::mousePress(w.control.AnswB, Qt::LeftButton, {}, centre);
        QTest::mouseRelease(w.control.AnswB, Qt::LeftButton, {}, centre);
        QCOMPARE(w.control.LeftL->text(), QString::number(answered));
    }

    // A close request to the lock-down screen is refused while the exam holds it.
    void lockDownScreenRefusesClose()
    {
        Work w;
        w.control.StartWork("10;", threeQuestions());
        TFon *fon = w.control.lockDownScreen();
        QVERIFY(fon && fon->isVisible());
        QVERIFY(!fon->close());
        QVERIFY(fon->isVisible() && fon->holding());
        QVERIFY(m_platform->lockDown && m_platform->screenSaverRunning);
        QCOMPARE(m_platform->beeps, 1);
        // The result window's close still releases it.
        for (int k = 0; k < 3; ++k)
            w.answer(true);
        w.result.close();
        QVERIFY(!w.control.lockDownScreen());
        QVERIFY(!m_platform->lockDown && !m_platform->screenSaverRunning);
    }

    void zeroTimeEndsAtTheFirstTick()
    {
        Work w;
        w.control.StartWork("10;", threeQuestions("00.00.00"));
        QVERIFY(w.control.isVisible());
        w.tick();
        QVERIFY(!w.control.isVisible());
        // Every question the exam set is in the result, none of them answered.
        QCOMPARE(w.entries.size(), size_t(3));
        for (const ResultEntry &e : w.entries)
            QVERIFY(!e.answered && !e.right);
        QCOMPARE(w.percent, 0);
    }

    void closingKeysAreRefused_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("refused");
        QTest::newRow("Alt+F4") << int(Qt::Key_F4) << int(Qt::AltModifier) << true;
        QTest::newRow("Ctrl+Alt+F4") << int(Qt::Key_F4) << int(Qt::AltModifier | Qt::ControlModifier) << true;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
        QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier) << false;
        QTest::newRow("A") << int(Qt::Key_A) << int(Qt::AltModifier) << false;
    }

    void closingKeysAreRefused()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, refused);
        Work w;
        w.control.StartWork("10;", threeQuestions());
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        QApplication::sendEvent(&w.control, &press);
        QCOMPARE(press.isAccepted(), refused);
        QCOMPARE(m_platform->beeps, refused ? 1 : 0);
        QVERIFY(w.control.isVisible());
        // A close request from the window manager is refused the same way.
        QCloseEvent close;
        QApplication::sendEvent(&w.control, &close);
        QVERIFY(!close.isAccepted());
        QVERIFY(w.control.isVisible());
    }

    void resultDigits_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("digits");
        for (const auto &[p, d] : {std::pair{0, "--0"}, {7, "--7"}, {10, "-10"}, {66, "-66"}, {99, "-99"}, {100, "100"}})
            QTest::addRow("%d", p) << p << QString::fromLatin1(d);
    }

    void resultDigits()
    {
        QFETCH(int, percent);
        QFETCH(QString, digits);
        Work w;
        // A 100 first: the digits must not keep what an earlier result showed.
        w.result.ShowResult({}, 100, false, false);
        w.result.ShowResult({}, percent, false, false);
        const auto shown = [](SevenSegmentDigit *d) {
            return d->isVisible() ? QString::number(d->value()) : QStringLiteral("-");
        };
        QCOMPARE(shown(w.result.Sot) + shown(w.result.Des) + shown(w.result.Ed), digits);
        QCOMPARE(w.result.VrHyperLink1->text(), QStringLiteral("Результат"));
        QVERIFY(!w.result.Integrity->isVisible());
    }

    void reviewAndItsButton()
    {
        Work w;
        w.control.StartWork("10;", threeQuestions());
        w.answer(true);
        w.answer(false);
        w.answer(true);
        QCOMPARE(w.percent, 66);
        QVERIFY(w.result.Static->isVisible());
        const QStringList lines = w.reviewLines();
        QCOMPARE(lines.size(), 13);
        QCOMPARE(lines[5], QStringLiteral("Ответ на 2 вопрос -НЕ правильный"));
        // The style of the wrong question's text: bold, red, struck through.
        const QTextCharFormat f = w.statics.Redit->document()->findBlockByNumber(6).begin().fragment().charFormat();
        QVERIFY(f.fontStrikeOut());
        QCOMPARE(f.fontWeight(), int(QFont::Bold));
        QCOMPARE(f.foreground().color(), QColor(255, 0, 0));
        QCOMPARE(w.statics.Redit->textCursor().position(), 0);

        w.result.StaticClick();
        QVERIFY(w.statics.isVisible());
        QCOMPARE(w.result.Static->text(), QStringLiteral("Убрать статистику"));
        QCOMPARE(w.statics.frameGeometry().top(), w.result.frameGeometry().bottom() + 1);
        QCOMPARE(w.statics.frameGeometry().left(), w.result.frameGeometry().left());
        w.result.StaticClick();
        QVERIFY(!w.statics.isVisible());
        QCOMPARE(w.result.Static->text(), QStringLiteral("Посмотреть статистику"));

        // Hidden by its own close box: the caption follows.
        w.result.StaticClick();
        w.statics.close();
        QCOMPARE(w.result.Static->text(), QStringLiteral("Посмотреть статистику"));
    }

    // The review is to read: typing and pasting change nothing; selecting and copying work.
    void reviewIsReadOnly()
    {
        Work w;
        w.control.StartWork("10;", threeQuestions());
        for (int k = 0; k < 3; ++k)
            w.answer(k != 1);
        w.result.StaticClick();
        const QStringList before = w.reviewLines();
        QTextEdit *edit = w.statics.Redit;
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
        QTest::keyClicks(edit, QStringLiteral("HELLO"));
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QApplication::clipboard()->setText(QStringLiteral("PASTED"));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w.reviewLines(), before);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QApplication::clipboard()->text().contains(before.at(5)));
    }

    void noReviewWithoutAllowQ()
    {
        Work w;
        w.control.StartWork("10;", threeQuestions("00.25.00", false));
        for (int k = 0; k < 3; ++k)
            w.answer(false);
        QVERIFY(w.result.isVisible());
        QVERIFY(!w.result.Static->isVisible());
        QCOMPARE(w.reviewLines().size(), 13);
    }

    void closingTheResultReleasesEverything()
    {
        Work w;
        w.control.StartWork("10;", threeQuestions());
        for (int k = 0; k < 3; ++k)
            w.answer(true);
        w.result.StaticClick();
        w.result.close();
        QVERIFY(!w.result.isVisible() && !w.statics.isVisible());
        QCOMPARE(w.mainShown, 1);
        QVERIFY(!w.control.lockDownScreen());
        QVERIFY(!m_platform->lockDown && !m_platform->screenSaverRunning);
        QCOMPARE(w.result.Static->text(), QStringLiteral("Посмотреть статистику"));
    }

    // The line under the result says what the lock-down failed to hold and for how long, in
    // the words of the journal's notes; a long one wraps and the window grows with it.
    void lostControlIsNoted_data()
    {
        QTest::addColumn<QList<LockDownNote>>("notes");
        QTest::addColumn<QString>("line");
        const QDateTime at = QDateTime::currentDateTimeUtc();
        QTest::newRow("focus") << QList<LockDownNote>{{at, 3.5, QStringLiteral("Фокус ушёл к другой программе")}}
                               << QStringLiteral("Во время работы фокус ушёл к другой программе на 4 с");
        QTest::newRow("stopped, covered, keyboard")
            << QList<LockDownNote>{{at, 61, QStringLiteral("Программа была остановлена")},
                                   {at, 12.2, QStringLiteral("Окно другой программы закрыло работу")},
                                   {at, 2.5, QStringLiteral("Программа потеряла клавиатуру")}}
            << QStringLiteral("Во время работы программа была остановлена на 61 с; окно другой программы "
                              "закрыло работу на 12 с; программа потеряла клавиатуру на 3 с");
    }
    void lostControlIsNoted()
    {
        QFETCH(QList<LockDownNote>, notes);
        QFETCH(QString, line);
        Work w;
        w.control.StartWork("10;", threeQuestions());
        m_platform->notes = notes;
        for (int k = 0; k < 3; ++k)
            w.answer(true);
        QVERIFY(w.result.Integrity->isVisible());
        QCOMPARE(w.result.Integrity->text(), line);
        // The whole line shows inside the window, below the result.
        const QRect place = w.result.Integrity->geometry();
        QVERIFY(w.result.rect().contains(place));
        QCOMPARE(place.top(), 200);
        QVERIFY(place.height() >= w.result.Integrity->heightForWidth(place.width()));
        QCOMPARE(w.result.height(), place.bottom() + 1);

        // The review opened below, then the journal's lines come: the result grows, and the
        // review moves down with it rather than covering the notes.
        QVERIFY(w.result.Static->isVisible());
        w.result.StaticClick();
        QVERIFY(w.statics.isVisible());
        w.result.setJournalLine(QStringLiteral("Результат записан в журнал"));
        w.result.setJournalMark(5);
        QVERIFY(w.statics.frameGeometry().top() > w.result.frameGeometry().bottom());
        QVERIFY(w.result.rect().contains(w.result.JournalMark->geometry()));
    }

    // The result shows in the middle of whatever screen the classroom has, not where it would
    // on 1024 x 768.
    void resultIsCentred()
    {
        Work w;
        w.control.StartWork("10;", threeQuestions());
        for (int k = 0; k < 3; ++k)
            w.answer(true);
        QVERIFY(w.result.isVisible());
        const QRect area = w.result.screen()->availableGeometry();
        const QPoint off = w.result.frameGeometry().center() - area.center();
        // Within the frame the placement allows for before a window manager draws one.
        QVERIFY2(qAbs(off.x()) <= 4 && qAbs(off.y()) <= 4,
            qPrintable(QStringLiteral("%1, %2 from the middle").arg(off.x()).arg(off.y())));
    }

    // A screen size change (a projector plugged in, xrandr) makes the lock-down screen anew at
    // the new size and brings the windows back onto it: the exam centred, the result and the
    // review kept on the screen, the review still right below the result.
    void screenChangePlacesTheWindowsAgain()
    {
        Work w;
        w.control.StartWork("10;", threeQuestions());
        TFon *fon = w.control.lockDownScreen();
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QRect desk = screen->availableGeometry();
        fon->resize(2000, 1500);
        w.control.move(1500, 1100); // where a larger screen had its middle
        fon->ScreenChanged();
        QCOMPARE(fon->geometry(), screen->virtualGeometry());
        QCOMPARE(fon->findChild<QWidget *>(QStringLiteral("paint"))->geometry(), fon->rect());
        QCOMPARE(w.control.geometry().center(), desk.center());

        for (int k = 0; k < 3; ++k)
            w.answer(true);
        w.result.StaticClick();
        w.result.move(1400, 1000);
        fon->ScreenChanged();
        QVERIFY(desk.contains(w.result.frameGeometry()));
        QVERIFY(desk.contains(w.statics.frameGeometry()));
        QCOMPARE(w.statics.frameGeometry().top(), w.result.frameGeometry().bottom() + 1);
        QCOMPARE(w.statics.frameGeometry().left(), w.result.frameGeometry().left());
    }

    // A click on the background hands the focus on: the exam, else the review, else the result.
    void backgroundPassesTheFocus()
    {
        Work w;
        w.control.StartWork("10;", threeQuestions());
        TFon *fon = w.control.lockDownScreen();
        const auto focusAfterClick = [&] {
            fon->activateWindow();
            fon->FormActivate();
            QCoreApplication::processEvents();
            return QApplication::activeWindow();
        };
        QCOMPARE(focusAfterClick(), &w.control);
        for (int k = 0; k < 3; ++k)
            w.answer(true);
        QCOMPARE(focusAfterClick(), &w.result);
        w.result.StaticClick();
        QCOMPARE(focusAfterClick(), &w.statics);
    }

    void secondExamStartsAfresh()
    {
        Work w;
        w.control.StartWork("10;", threeQuestions("00.00.20"));
        const qint64 firstPicture = w.control.lockDownScreen()->picture().cacheKey();
        w.answer(true);
        for (int i = 0; i < 19; ++i)
            w.tick();
        QVERIFY(!w.control.Time->isVisible()); // left blinking off, and red
        w.tick();
        w.result.close();

        w.control.StartWork("10;", threeQuestions());
        QVERIFY(w.control.lockDownScreen()->picture().cacheKey() != firstPicture);
        QCOMPARE(m_platform->lockDownStarts, 2);
        QVERIFY(w.control.Time->isVisible());
        QCOMPARE(w.control.Time->litColor(), QColor(0, 255, 0));
        QCOMPARE(w.control.LeftL->text(), QStringLiteral("0"));
        for (int k = 0; k < 3; ++k)
            w.answer(false);
        QCOMPARE(w.reviewLines().size(), 13);
        QCOMPARE(w.percent, 0);
    }

    // The program's end while an exam runs gives everything back.
    void destructionReleases()
    {
        {
            Work w;
            w.control.StartWork("10;", threeQuestions());
            QVERIFY(m_platform->lockDown);
        }
        QVERIFY(!m_platform->lockDown && !m_platform->screenSaverRunning);
    }
};

QTEST_MAIN(TestControlWork)
#include "tst_ControlWork.moc"
