/*
 * Collector decides whether a question from a format reader enters the import result or is skipped
 * with a reason. take makes each of the five texts one line, then checks in order: question text,
 * answer count, characters Windows-1251 cannot hold (replaced by "?" or skipped, per the options),
 * a right answer alike a wrong one, and bank markers. Notes on replaced characters and alike wrong
 * answers are added only for a question that is taken. Skips are all counted but listed only up to
 * ImportReport::MaxListed.
 */
#include "exchange/collector.h"

#include "store/banktext.h"
#include "store/cp1251.h"

#include <algorithm>

namespace kv::exchange {

// Returns the first character that cannot be encoded, keeping a surrogate pair whole so the detail
// shows the real character. The result is empty when every character fits.
QString Collector::firstUnencodable(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (cp1251::holds(c))
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            return text.mid(i, 2);
        return QString(c);
    }
    return {};
}

bool Collector::replaceUnencodable(QString &text)
{
    bool any = false;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (cp1251::holds(c)) {
            out.append(c);
            continue;
        }
        any = true;
        out.append(u'?');
        // A surrogate pair is one character, so one "?" replaces both halves.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
    }
    if (any)
        text = out;
    return any;
}

void Collector::take(Question q, int line, const QStringList &category,
    std::span<const SourceLine> source)
{
    // Reports the first source line whose text contains the bad character, or the question's line
    // when none does.
    take(std::move(q), line, category, [&](const QString &bad) {
        for (const SourceLine &s : source) {
            if (s.text.contains(bad))
                return s.number;
        }
        return line;
    });
}

void Collector::take(Question q, int line, const QStringList &category,
    const std::function<int(const QString &)> &lineOf)
{
    std::array<QString *, 5> texts { &q.text, &q.answers[0], &q.answers[1], &q.answers[2],
        &q.answers[3] };
    for (QString *t : texts)
        *t = banktext::oneLine(*t).trimmed();
    if (q.text.isEmpty()) {
        skip(line, SkipReason::NoQuestionText);
        return;
    }
    // An answer of blanks and control characters only is no answer.
    const int given = int(std::count_if(
        q.answers.begin(), q.answers.end(), [](const QString &a) { return !a.isEmpty(); }));
    if (given != 4) {
        // Three answers and one blank give the detail "3".
        skip(line, SkipReason::AnswerCount, QString::number(given));
        return;
    }

    bool replaced = false;
    if (m_options.replaceUnknown) {
        for (QString *t : texts)
            replaced = replaceUnencodable(*t) || replaced;
    } else {
        for (QString *t : texts) {
            const QString bad = firstUnencodable(*t);
            if (bad.isEmpty())
                continue;
            // Only the first bad character of the first bad text is reported.
            skip(lineOf(bad), SkipReason::Unencodable, bad);
            return;
        }
    }

    // The answers as the bank will hold them, any "?" put in included. A right answer alike a
    // wrong one can't be told from it: nobody could answer. Wrong answers alike leave fewer
    // to choose from, which the teacher should know.
    const auto alike = [&q](size_t i, size_t k) {
        return q.answers[i].compare(q.answers[k], Qt::CaseInsensitive) == 0;
    };
    if (alike(0, 1) || alike(0, 2) || alike(0, 3)) {
        skip(line, SkipReason::SameAnswers);
        return;
    }
    // Alike wrong answers do not skip the question; they only add a note.
    const bool wrongAlike = alike(1, 2) || alike(1, 3) || alike(2, 3);

    for (QString *t : texts) {
        // Checked after replacement, so any "?" put in is part of what is checked.
        if (banktext::breaksBank(*t)) {
            skip(line, SkipReason::BankMarker, *t);
            return;
        }
    }

    if (replaced)
        note(line, NoteKind::CharactersReplaced);
    if (wrongAlike)
        note(line, NoteKind::WrongAnswersAlike);
    m_result.questions.push_back({ std::move(q), line, category });
    ++m_result.report.taken;
}

void Collector::skip(int line, SkipReason reason, const QString &detail)
{
    ImportReport &report = m_result.report;
    ++report.skipped;
    // The count keeps rising past the listing limit.
    if (report.skips.size() < ImportReport::MaxListed)
        report.skips.push_back({ line, reason, detail });
}

void Collector::note(int line, NoteKind kind)
{
    // Notes are listed without a limit.
    m_result.report.notes.push_back({ line, kind });
}

} // namespace kv::exchange
