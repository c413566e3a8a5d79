/*
 * Reads and drives the teacher's live view of sittings on the PostgreSQL server, and keeps it for
 * display. readLive runs two prepared statements, one for the sittings and one for each sitting's
 * questions, passing the class and optional sitting ids as parameters. endLive, endAllLive and
 * addLiveMinutes each run one statement and return the integer in its result's first cell.
 * LiveModel holds the last snapshot, stamped with the time it was read, so countdowns and silence
 * advance locally between reads. It rebuilds one question grid shared by all sittings after each
 * set or merge.
 */
#include "journal/live.h"

#include "journal/pq.h"
#include "journal/statements.h"

#include <QRegularExpression>

#include <QSet>

#include <algorithm>
#include <tuple>

namespace kv {

namespace {

// Statement text is looked up by name in the PostgreSQL set and sent as UTF-8.
QByteArray sql(const char *name)
{
    return Statements::of(JournalBackend::PostgreSQL).text(QLatin1String(name)).toUtf8();
}

// An array's text for a parameter: sitting ids are hex and dashes, which need no quoting;
// anything else is left out.
QString idArray(const QStringList &ids)
{
    // Text failing isSittingId, such as an uppercase UUID, is dropped silently; with nothing kept
    // the result is "{}".
    QStringList kept;
    for (const QString &id : ids)
        if (isSittingId(id))
            kept << id;
    return QLatin1Char('{') + kept.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Any word other than the three known ones, including an empty one, reads as Running.
LiveState stateOf(const QString &word)
{
    if (word == u"finished")
        return LiveState::Finished;
    if (word == u"timed_out")
        return LiveState::TimedOut;
    if (word == u"silent")
        return LiveState::Silent;
    return LiveState::Running;
}

} // namespace

bool isSittingId(const QString &text)
{
    // Compiled once. The anchors make it match only a whole lowercase 8-4-4-4-12 string with
    // nothing around it.
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return uuid.match(text).hasMatch();
}

LiveSnapshot readLive(
    pq::Connection &teacher, const QString &className, const std::optional<QStringList> &sittingIds)
{
    // An empty class name is sent as NULL, as are absent sitting ids; given ids are sent as an
    // array literal.
    const QVariant cls = className.isEmpty() ? QVariant() : QVariant(className);
    const QVariant ids = sittingIds ? QVariant(idArray(*sittingIds)) : QVariant();
    LiveSnapshot out;
    out.className = className;
    // Columns are read by position, so this order must match the statement's: id, pupil, class,
    // host, mode, sections, question, total, seconds left, last note, state, silent seconds, added
    // minutes, ended by teacher, started.
    const pq::Result rows
        = teacher.execPrepared("live.sittings", sql("live.sittings"), { cls, ids });
    for (int r = 0; r < rows.rows(); ++r) {
        LiveRow row;
        row.sittingId = rows.value(r, 0).toString();
        row.pupil = rows.value(r, 1).toString();
        row.className = rows.value(r, 2).toString();
        row.host = rows.value(r, 3).toString();
        // Any mode other than "game" counts as a control work.
        row.mode
            = rows.value(r, 4).toString() == u"game" ? SittingMode::Game : SittingMode::ControlWork;
        row.sections = rows.value(r, 5).toString();
        row.question = rows.value(r, 6).toInt();
        row.total = rows.value(r, 7).toInt();
        // A NULL leaves secondsLeft empty, which LiveModel::secondsLeft later passes on as no
        // countdown.
        if (!rows.isNull(r, 8))
            row.secondsLeft = rows.value(r, 8).toInt();
        row.lastNote = rows.value(r, 9).toString();
        row.state = stateOf(rows.value(r, 10).toString());
        row.silentSeconds = rows.value(r, 11).toInt();
        row.addedMinutes = rows.value(r, 12).toInt();
        row.endedByTeacher = rows.value(r, 13).toBool();
        row.started = rows.value(r, 14).toString();
        out.rows.push_back(std::move(row));
    }
    // Grid rows give a sitting id, the question's number and text, and a result that is NULL until
    // answered; any non-NULL value other than "right" counts as wrong.
    const pq::Result grid = teacher.execPrepared("live.grid", sql("live.grid"), { cls, ids });
    for (int r = 0; r < grid.rows(); ++r) {
        LiveCell c;
        c.number = grid.value(r, 1).toInt();
        c.question = grid.value(r, 2).toString();
        if (!grid.isNull(r, 3))
            c.right = grid.value(r, 3).toString() == u"right";
        // Cells gather per sitting id in the order the statement returns them.
        out.cells[grid.value(r, 0).toString()].push_back(std::move(c));
    }
    return out;
}

int endLive(pq::Connection &teacher, const QStringList &sittingIds)
{
    // The ids pass through idArray, so malformed ids are dropped before reaching the server.
    return teacher.exec(sql("live.end"), { idArray(sittingIds) }).value(0, 0).toInt();
}

int endAllLive(pq::Connection &teacher, const QString &className)
{
    const QVariant cls = className.isEmpty() ? QVariant() : QVariant(className);
    return teacher.exec(sql("live.end_all"), { cls }).value(0, 0).toInt();
}

int addLiveMinutes(pq::Connection &teacher, const QStringList &sittingIds, int minutes)
{
    return teacher.exec(sql("live.add"), { idArray(sittingIds), minutes }).value(0, 0).toInt();
}

// Every row gets the same read time, which the time-based getters measure from.
void LiveModel::set(LiveSnapshot snapshot, qint64 readAtMs)
{
    m_snapshot = std::move(snapshot);
    for (LiveRow &r : m_snapshot.rows)
        r.readAtMs = readAtMs;
    grid();
}

// The rows and cells of every listed id are dropped first, so an id the new part no longer returns
// disappears from the view. The part's rows and cells then take their place.
void LiveModel::merge(LiveSnapshot part, const QStringList &sittingIds, qint64 readAtMs)
{
    auto &rows = m_snapshot.rows;
    const QSet<QString> ids(sittingIds.begin(), sittingIds.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                   [&](const LiveRow &r) { return ids.contains(r.sittingId); }),
        rows.end());
    for (const QString &id : sittingIds)
        m_snapshot.cells.erase(id);
    for (LiveRow &r : part.rows) {
        r.readAtMs = readAtMs;
        rows.push_back(std::move(r));
    }
    for (auto &[id, cells] : part.cells)
        m_snapshot.cells[id] = std::move(cells);
    // As the server orders them.
    std::stable_sort(rows.begin(), rows.end(), [](const LiveRow &a, const LiveRow &b) {
        // Sorts by class, then pupil, then the start text compared as a string; stable_sort keeps
        // rows with equal keys in their current order.
        return std::tie(a.className, a.pupil, a.started)
            < std::tie(b.className, b.pupil, b.started);
    });
    // Sittings may have been added or dropped, so the question grid is rebuilt from all the cells.
    grid();
}

void LiveModel::grid()
{
    // Each question text gets one column, placed by the smallest number it had in any sitting,
    // with ties broken by text. Example: sitting A drew "x" as 1 and "y" as 2, and sitting B drew
    // "y" as 1. Both have least number 1, so "x" is column 0 and "y" column 1.
    m_questions.clear();
    m_answers.clear();
    m_drawn.clear();
    std::map<QString, int> first; // question -> the least number it had
    for (const auto &[id, cells] : m_snapshot.cells) {
        for (const LiveCell &c : cells) {
            auto [it, made] = first.emplace(c.question, c.number);
            if (!made)
                it->second = std::min(it->second, c.number);
        }
    }
    std::map<std::pair<int, QString>, int> order;
    for (const auto &[text, number] : first)
        order.emplace(std::pair { number, text }, 0);
    std::map<QString, int> columns;
    for (const auto &[key, unused] : order) {
        columns[key.second] = int(m_questions.size());
        m_questions.push_back({ key.second, key.first });
    }
    // m_drawn records every column a sitting was shown; m_answers records only those with a
    // result, true for right.
    for (const auto &[id, cells] : m_snapshot.cells) {
        for (const LiveCell &c : cells) {
            const int column = columns.at(c.question);
            m_drawn[id].push_back(column);
            if (c.right)
                m_answers[id][column] = *c.right;
        }
    }
}

int LiveModel::rowOf(const QString &sittingId) const
{
    const auto &rows = m_snapshot.rows;
    const auto it = std::find_if(
        rows.begin(), rows.end(), [&](const LiveRow &r) { return r.sittingId == sittingId; });
    // Linear search; returns -1 when the id is not in the snapshot.
    return it == rows.end() ? -1 : int(it - rows.begin());
}

bool LiveModel::anyRunning() const
{
    // A silent sitting counts here just as a running one does; finished and timed-out ones do not.
    return std::any_of(m_snapshot.rows.begin(), m_snapshot.rows.end(), [](const LiveRow &r) {
        return r.state == LiveState::Running || r.state == LiveState::Silent;
    });
}

QStringList LiveModel::runningIds() const
{
    QStringList ids;
    for (const LiveRow &r : m_snapshot.rows)
        if (r.state == LiveState::Running || r.state == LiveState::Silent)
            ids << r.sittingId;
    return ids;
}

qint64 LiveModel::elapsedSeconds(int row, qint64 nowMs) const
{
    // Whole seconds since the row was read, rounded down, and 0 rather than negative if the clock
    // reads earlier than the stamp.
    return std::max<qint64>(0, (nowMs - m_snapshot.rows.at(row).readAtMs) / 1000);
}

std::optional<int> LiveModel::secondsLeft(int row, qint64 nowMs) const
{
    const LiveRow &r = m_snapshot.rows.at(row);
    if (!r.secondsLeft)
        return std::nullopt;
    // Example: 300 seconds left, read at 10 000 ms and asked at 75 500 ms, gives 65 elapsed and
    // 235 left. The result stops at 0 rather than going negative.
    return int(std::max<qint64>(0, *r.secondsLeft - elapsedSeconds(row, nowMs)));
}

int LiveModel::silentSeconds(int row, qint64 nowMs) const
{
    // The server's silence plus the time since the read, so silence keeps growing between reads.
    return int(m_snapshot.rows.at(row).silentSeconds + elapsedSeconds(row, nowMs));
}

LiveState LiveModel::state(int row, qint64 nowMs) const
{
    const LiveRow &r = m_snapshot.rows.at(row);
    // A running row turns silent locally once its extrapolated silence reaches LiveSilenceSeconds,
    // before the next read reports it; other states stay as read.
    if (r.state == LiveState::Running && silentSeconds(row, nowMs) >= LiveSilenceSeconds)
        return LiveState::Silent;
    return r.state;
}

QString LiveModel::stateText(int row, qint64 nowMs) const
{
    switch (state(row, nowMs)) {
    case LiveState::Running:
        return QStringLiteral("идёт");
    case LiveState::Silent:
        return QStringLiteral("нет связи %1 с").arg(silentSeconds(row, nowMs));
    case LiveState::Finished:
        return QStringLiteral("завершена");
    case LiveState::TimedOut:
        return QStringLiteral("время вышло");
    }
    return {};
}

QString LiveModel::questionText(int row) const
{
    const LiveRow &r = m_snapshot.rows.at(row);
    // Question 0 shows a dash; otherwise question 3 of 10 reads "3 из 10".
    if (r.question == 0)
        return QStringLiteral("—");
    return QStringLiteral("%1 из %2").arg(r.question).arg(r.total);
}

LiveMark LiveModel::mark(int row, int column) const
{
    const QString &id = m_snapshot.rows.at(row).sittingId;
    const auto answered = m_answers.find(id);
    // An answer decides first. A question drawn but not answered is NotYet, and one the sitting
    // never had is None.
    if (answered != m_answers.end()) {
        const auto it = answered->second.find(column);
        if (it != answered->second.end())
            return it->second ? LiveMark::Right : LiveMark::Wrong;
    }
    const auto drawn = m_drawn.find(id);
    if (drawn != m_drawn.end()
        && std::find(drawn->second.begin(), drawn->second.end(), column) != drawn->second.end())
        return LiveMark::NotYet;
    return LiveMark::None;
}

std::optional<int> LiveModel::percentRight(int column) const
{
    int given = 0;
    int right = 0;
    // Only sittings with a result in this column count, so an unanswered draw does not lower the
    // share.
    for (const auto &[id, answers] : m_answers) {
        const auto it = answers.find(column);
        if (it == answers.end())
            continue;
        ++given;
        right += it->second ? 1 : 0;
    }
    if (given == 0)
        return std::nullopt;
    // Integer division rounds down: 2 right of 3 gives 66.
    return right * 100 / given;
}

} // namespace kv
