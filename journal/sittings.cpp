// Sittings: written once each, read back with the teacher's filter, deleted.

#include "journal/sittingcheck.h"
#include "journal/sqljournal.h"
#include "store/cp1251.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kv {

using namespace journalvalues;

namespace {

// How long after its start a sitting may still be running: its time allowed ("ЧЧ.ММ.СС")
// and a minute for the result to be written; a game, which has no time of its own, an hour.
qint64 runningAtMost(const QString &timeAllowed)
{
    // Example: "00.45.00" folds as ((0·60)+45)·60+0 = 2700 seconds, and 2760 is returned with the
    // minute added. Anything other than three non-negative whole parts, an empty text included,
    // gets the hour.
    const QStringList parts = timeAllowed.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return 3600;
    qint64 seconds = 0;
    for (const QString &p : parts) {
        bool ok = false;
        const int n = p.toInt(&ok);
        if (!ok || n < 0)
            return 3600;
        seconds = seconds * 60 + n;
    }
    return seconds + 60;
}

// A section's id as the journal keeps it: the bank's own text (Windows-1251), readable in a
// query and in an export, not the hex of its bytes.
QString sectionIdText(const QByteArray &id)
{
    // Used both for the filter and for stored section rows, so a filter on a section id matches
    // what insertSitting wrote.
    return cp1251::decode(id);
}

QByteArray sectionIdBytes(const QString &text)
{
    // When the text holds a character Windows-1251 cannot encode, its UTF-8 bytes are used
    // instead, so some bytes always come back.
    return cp1251::encode(text).value_or(text.toUtf8());
}

} // namespace

// Builds a WHERE clause from the filter's set fields in a fixed order and puts it in place of
// {where} in the named statement.
Rows SqlJournal::runFiltered(const QString &name, const SittingFilter &f, Batches batches)
{
    const Statements &sql = m_db->statements();
    QStringList conditions;
    QVariantList values;
    auto add = [&](const char *condition, const QVariant &value) {
        // shiftMarks is given the number of values bound so far, which is where this condition's
        // value lands in values. Condition and value are appended together so the two stay in
        // step.
        conditions << shiftMarks(sql.text(QLatin1String(condition)), int(values.size()));
        values << value;
    };
    if (!f.className.isEmpty())
        add("filter.class", f.className);
    if (!f.pupil.isEmpty())
        add("filter.pupil", f.pupil);
    if (f.from.isValid())
        add("filter.from", dayStart(f.from));
    // The to date is inclusive: the bound is the start of the following day, so a sitting late on
    // f.to still matches.
    if (f.to.isValid())
        add("filter.before", dayStart(f.to.addDays(1)));
    if (f.mode)
        add("filter.mode", modeText(*f.mode));
    // Matched as Windows-1251 text, the form in which insertSitting stores section ids.
    if (!f.sectionId.isEmpty())
        add("filter.section", sectionIdText(f.sectionId));
    const QString where = conditions.isEmpty()
        ? QString()
        : QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND "));
    QString text = sql.text(name);
    text.replace(QLatin1String("{where}"), where);
    try {
        // With a positive first size, rows are streamed in fetches of batches.first and then
        // batches.each; otherwise the whole result is run at once.
        return batches.first > 0 ? m_db->stream(text, values, batches.first, batches.each)
                                 : m_db->runText(text, values);
    } catch (const JournalError &e) {
        throw explained(e);
    }
}

// Writes the head row first, and the section, answer and note rows only when the head row was new.
// writeSitting runs it inside inTransaction, and tryWrite runs it inside a transaction it never
// commits.
WriteResult SqlJournal::insertSitting(const SittingRecord &s)
{
    const QString id = idText(s.id);
    QStringList sectionNames;
    for (const SectionRef &ref : s.sections)
        sectionNames << ref.section;
    // A missing start is stored as now, and a missing finish as the start, so the row always holds
    // both times.
    const QDateTime started = s.started.isValid() ? s.started : QDateTime::currentDateTimeUtc();
    const QDateTime finished = s.finished.isValid() ? s.finished : started;
    // The digest is taken of the sitting as given, before these defaults are applied.
    const QString digest = QString::fromLatin1(sittingDigest(s));

    const Rows head = run(QStringLiteral("sitting.insert"),
        { id, modeText(s.mode), nn(s.pupil), nn(s.className), nn(s.host), nn(s.account),
            utcText(started), utcText(finished), nn(s.timeAllowed),
            nn(sectionNames.join(QStringLiteral("; "))), s.questionCount, s.rightCount, s.percent,
            s.mark, s.rungs, int(s.timedOut), int(s.integrity.size()), int(s.late), int(s.unlisted),
            digest, int(s.interrupted) });
    // No row affected is taken as a sitting with this id already there. noteRepeat is given the
    // sitting and its digest, and none of the child rows are written.
    if (head.affected() == 0) {
        noteRepeat(s, digest);
        return WriteResult::AlreadyThere;
    }
    // Each child row carries its 0-based index within the sitting next to the sitting's id.
    for (size_t i = 0; i < s.sections.size(); ++i) {
        const SectionRef &ref = s.sections[i];
        runRepeated(QStringLiteral("sitting.insert_section"),
            { id, int(i), nn(sectionIdText(ref.id)), nn(ref.subject), nn(ref.section) });
    }
    for (size_t i = 0; i < s.answers.size(); ++i) {
        const AnswerRecord &a = s.answers[i];
        QVariantList values { id, int(i), nn(a.question) };
        // Exactly four answer columns are written: missing texts go in as empty strings, and any
        // beyond the fourth are dropped.
        for (int k = 0; k < 4; ++k)
            values << (k < a.answers.size() ? nn(a.answers[k]) : QStringLiteral(""));
        values << a.chosen << a.right << int(a.correct) << a.seconds;
        runRepeated(QStringLiteral("sitting.insert_answer"), values);
    }
    for (size_t i = 0; i < s.integrity.size(); ++i) {
        const IntegrityNote &n = s.integrity[i];
        runRepeated(QStringLiteral("sitting.insert_note"),
            { id, int(i), utcText(n.at), n.seconds, nn(n.text) });
    }
    return WriteResult::Written;
}

// Records only that a sitting began; sitting() falls back on this row when no full sitting has the
// id.
void SqlJournal::insertStart(const SittingRecord &s)
{
    QStringList sectionNames;
    for (const SectionRef &ref : s.sections)
        sectionNames << ref.section;
    const QDateTime started = s.started.isValid() ? s.started : QDateTime::currentDateTimeUtc();
    run(QStringLiteral("sitting.insert_start"),
        { idText(s.id), modeText(s.mode), nn(s.pupil), nn(s.className), nn(s.host), nn(s.account),
            utcText(started), nn(s.timeAllowed), nn(sectionNames.join(QStringLiteral("; "))),
            s.questionCount });
}

void SqlJournal::writeStart(const SittingRecord &s)
{
    // A null id is refused before any statement runs.
    if (s.id.isNull())
        throw JournalError(QStringLiteral("У результата нет идентификатора."));
    // The copy is needed because the caller's record is const and NUL must go before PostgreSQL
    // sees the text.
    SittingRecord clean = s;
    dropNulCharacters(clean);
    inTransaction([&] { insertStart(clean); });
}

WriteResult SqlJournal::writeSitting(const SittingRecord &s)
{
    // Unlike writeStart, this takes the record's text as given, without dropping NUL.
    if (s.id.isNull())
        throw JournalError(QStringLiteral("У результата нет идентификатора."));
    return inTransaction([&] { return insertSitting(s); });
}

void SqlJournal::sittings(const SittingFilter &filter, Batches sizes,
    const std::function<bool(std::vector<SittingRow>)> &batch)
{
    // Rows go to batch in groups, and a batch call returning false stops the reading.
    Rows q = runFiltered(QStringLiteral("sittings.list"), filter, sizes);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<SittingRow> out;
    // Counted as read, the starts left out too, so that each batch is what one fetch gave.
    size_t read = 0, handOverAt = sizes.first > 0 ? size_t(sizes.first) : SIZE_MAX;
    const auto next = [&]() {
        try {
            // Errors raised while fetching get the same owner hint as errors from running a
            // statement.
            return q.next();
        } catch (const JournalError &e) {
            throw explained(e);
        }
    };
    while (next()) {
        SittingRow r;
        r.id = QUuid::fromString(q.value(0).toString());
        r.started = fromUtcText(q.value(1).toString());
        r.finished = fromUtcText(q.value(2).toString());
        r.pupil = q.value(3).toString();
        r.className = q.value(4).toString();
        r.mode = modeFrom(q.value(5).toString());
        r.sections = q.value(6).toString();
        r.rightCount = q.value(7).toInt();
        r.questionCount = q.value(8).toInt();
        r.percent = q.value(9).toInt();
        r.mark = q.value(10).toInt();
        r.rungs = q.value(11).toInt();
        r.timedOut = q.value(12).toInt() != 0;
        r.lostControl = q.value(13).toInt();
        r.late = q.value(14).toInt() != 0;
        r.unlisted = q.value(15).toInt() != 0;
        r.scoredOnServer = q.value(16).toInt() != 0;
        r.withCode = q.value(17).toInt() != 0;
        r.clientAddress = q.value(18).toString();
        r.interrupted = q.value(19).toInt() != 0;
        // A start with no sitting may still be running: only once its time is over is it
        // one that was cut off.
        if (q.value(21).toInt() == 0
            || now >= r.started.addSecs(runningAtMost(q.value(20).toString())))
            out.push_back(r);
        // At a fetch's end, before the next fetch waits on the database.
        if (++read == handOverAt) {
            // std::exchange hands over the gathered rows and leaves out empty. A fetch whose rows
            // were all left out calls nothing but still moves the next hand-over point.
            if (!out.empty() && !batch(std::exchange(out, {})))
                return;
            // std::max keeps the step at 1 or more, so a non-positive each still hands over after
            // every row rather than never again.
            handOverAt += size_t(std::max(sizes.each, 1));
        }
    }
    if (!out.empty())
        batch(std::move(out));
}

std::optional<SittingRecord> SqlJournal::sitting(const QUuid &uuid)
{
    const QString id = idText(uuid);
    Rows q = run(QStringLiteral("sitting.head"), { id });
    // No full sitting with this id, so its start row is tried before giving up.
    if (!q.next()) {
        // Only its start: no answers reached the journal.
        Rows st = run(QStringLiteral("sitting.start_head"), { id });
        if (!st.next())
            return std::nullopt;
        SittingRecord s;
        s.id = uuid;
        s.mode = modeFrom(st.value(0).toString());
        s.pupil = st.value(1).toString();
        s.className = st.value(2).toString();
        s.host = st.value(3).toString();
        s.account = st.value(4).toString();
        // A start row has no finish of its own, so both times take the start.
        s.started = s.finished = fromUtcText(st.value(5).toString());
        s.timeAllowed = st.value(6).toString();
        s.questionCount = st.value(7).toInt();
        for (const QString &name :
            st.value(8).toString().split(QStringLiteral("; "), Qt::SkipEmptyParts))
            s.sections.push_back({ {}, {}, name });
        s.interrupted = true;
        return s;
    }
    SittingRecord s;
    s.id = uuid;
    s.mode = modeFrom(q.value(0).toString());
    s.pupil = q.value(1).toString();
    s.className = q.value(2).toString();
    s.host = q.value(3).toString();
    s.account = q.value(4).toString();
    s.started = fromUtcText(q.value(5).toString());
    s.finished = fromUtcText(q.value(6).toString());
    s.timeAllowed = q.value(7).toString();
    s.questionCount = q.value(8).toInt();
    s.rightCount = q.value(9).toInt();
    s.percent = q.value(10).toInt();
    s.mark = q.value(11).toInt();
    s.rungs = q.value(12).toInt();
    s.timedOut = q.value(13).toInt() != 0;
    s.late = q.value(14).toInt() != 0;
    s.unlisted = q.value(15).toInt() != 0;
    s.scoredOnServer = q.value(16).toInt() != 0;
    s.withCode = q.value(17).toInt() != 0;
    s.clientAddress = q.value(18).toString();
    s.interrupted = q.value(19).toInt() != 0;

    Rows sec = run(QStringLiteral("sitting.sections"), { id });
    while (sec.next())
        s.sections.push_back({ sectionIdBytes(sec.value(0).toString()), sec.value(1).toString(),
            sec.value(2).toString() });
    Rows a = run(QStringLiteral("sitting.answers"), { id });
    while (a.next()) {
        AnswerRecord r;
        r.question = a.value(0).toString();
        // Always four answer texts, matching the four columns insertSitting writes.
        r.answers = { a.value(1).toString(), a.value(2).toString(), a.value(3).toString(),
            a.value(4).toString() };
        r.chosen = a.value(5).toInt();
        r.right = a.value(6).toInt();
        r.correct = a.value(7).toInt() != 0;
        r.seconds = a.value(8).toDouble();
        s.answers.push_back(r);
    }
    Rows n = run(QStringLiteral("sitting.notes"), { id });
    while (n.next())
        s.integrity.push_back(
            { fromUtcText(n.value(0).toString()), n.value(1).toDouble(), n.value(2).toString() });
    return s;
}

bool SqlJournal::deleteSitting(const QUuid &uuid)
{
    const QString id = idText(uuid);
    return inTransaction([&] {
        // Both statements always run: the start's result is held in a variable, and the sitting's
        // delete is the left operand of the ||. The result is true if either removed a row.
        const bool start = run(QStringLiteral("sitting.delete_start"), { id }).affected() > 0;
        return run(QStringLiteral("sitting.delete"), { id }).affected() > 0 || start;
    });
}

int SqlJournal::countSittingsBefore(const QDate &date)
{
    Rows q = run(QStringLiteral("sittings.count_before"), { dayStart(date) });
    // An empty result counts as 0.
    return q.next() ? q.value(0).toInt() : 0;
}

int SqlJournal::deleteSittingsBefore(const QDate &date)
{
    const QString before = dayStart(date);
    // Returns the row count of the one statement, run in its own transaction.
    return inTransaction(
        [&] { return run(QStringLiteral("sittings.delete_before"), { before }).affected(); });
}

} // namespace kv
