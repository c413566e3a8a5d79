#include "journal/live.h"

#include "journal/pq.h"
#include "journal/statements.h"

#include <QRegularExpression>

#include <algorithm>

namespace kv {

namespace {

QByteArray sql(const char *name)
{
    return Statements::of(JournalBackend::PostgreSQL).text(QLatin1String(name)).toUtf8();
}

// An array's text for a parameter: sitting ids are hex and dashes, which need no quoting;
// anything else is left out.
QString idArray(const QStringList &ids)
{
    static const QRegularExpression uuid(QStringLiteral("^[0-9a-f-]{36}$"));
    QStringList kept;
    for (const QString &id : ids)
        if (uuid.match(id).hasMatch())
            kept << id;
    return QLatin1Char('{') + kept.join(QLatin1Char(',')) + QLatin1Char('}');
}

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

LiveSnapshot readLive(pq::Connection &teacher, const QString &className)
{
    const QVariant cls = className.isEmpty() ? QVariant() : QVariant(className);
    LiveSnapshot out;
    out.className = className;
    const pq::Result rows = teacher.execPrepared("live.sittings", sql("live.sittings"), { cls });
    for (int r = 0; r < rows.rows(); ++r) {
        LiveRow row;
        row.sittingId = rows.value(r, 0).toString();
        row.pupil = rows.value(r, 1).toString();
        row.className = rows.value(r, 2).toString();
        row.host = rows.value(r, 3).toString();
        row.mode
            = rows.value(r, 4).toString() == u"game" ? SittingMode::Game : SittingMode::ControlWork;
        row.sections = rows.value(r, 5).toString();
        row.question = rows.value(r, 6).toInt();
        row.total = rows.value(r, 7).toInt();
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
    const pq::Result grid = teacher.execPrepared("live.grid", sql("live.grid"), { cls });
    std::map<QString, int> first; // question -> the least number it had
    for (int r = 0; r < grid.rows(); ++r) {
        const int number = grid.value(r, 1).toInt();
        auto [it, made] = first.emplace(grid.value(r, 2).toString(), number);
        if (!made)
            it->second = std::min(it->second, number);
    }
    std::map<std::pair<int, QString>, int> order;
    for (const auto &[text, number] : first)
        order.emplace(std::pair { number, text }, 0);
    std::map<QString, int> columns;
    for (auto &[key, column] : order) {
        column = int(out.questions.size());
        columns[key.second] = column;
        out.questions.push_back({ key.second, key.first });
    }
    for (int r = 0; r < grid.rows(); ++r) {
        const QString id = grid.value(r, 0).toString();
        const int column = columns.at(grid.value(r, 2).toString());
        out.drawn[id].push_back(column);
        if (!grid.isNull(r, 3))
            out.answers[id][column] = grid.value(r, 3).toString() == u"right";
    }
    return out;
}

int endLive(pq::Connection &teacher, const QStringList &sittingIds)
{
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

void LiveModel::set(LiveSnapshot snapshot, qint64 readAtMs)
{
    m_snapshot = std::move(snapshot);
    m_readAtMs = readAtMs;
}

int LiveModel::rowOf(const QString &sittingId) const
{
    const auto &rows = m_snapshot.rows;
    const auto it = std::find_if(
        rows.begin(), rows.end(), [&](const LiveRow &r) { return r.sittingId == sittingId; });
    return it == rows.end() ? -1 : int(it - rows.begin());
}

bool LiveModel::anyRunning() const
{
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

qint64 LiveModel::elapsedSeconds(qint64 nowMs) const
{
    return std::max<qint64>(0, (nowMs - m_readAtMs) / 1000);
}

std::optional<int> LiveModel::secondsLeft(int row, qint64 nowMs) const
{
    const LiveRow &r = m_snapshot.rows.at(row);
    if (!r.secondsLeft)
        return std::nullopt;
    return int(std::max<qint64>(0, *r.secondsLeft - elapsedSeconds(nowMs)));
}

int LiveModel::silentSeconds(int row, qint64 nowMs) const
{
    return int(m_snapshot.rows.at(row).silentSeconds + elapsedSeconds(nowMs));
}

LiveState LiveModel::state(int row, qint64 nowMs) const
{
    const LiveRow &r = m_snapshot.rows.at(row);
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
    if (r.question == 0)
        return QStringLiteral("—");
    return QStringLiteral("%1 из %2").arg(r.question).arg(r.total);
}

LiveMark LiveModel::mark(int row, int column) const
{
    const QString &id = m_snapshot.rows.at(row).sittingId;
    const auto answered = m_snapshot.answers.find(id);
    if (answered != m_snapshot.answers.end()) {
        const auto it = answered->second.find(column);
        if (it != answered->second.end())
            return it->second ? LiveMark::Right : LiveMark::Wrong;
    }
    const auto drawn = m_snapshot.drawn.find(id);
    if (drawn != m_snapshot.drawn.end()
        && std::find(drawn->second.begin(), drawn->second.end(), column) != drawn->second.end())
        return LiveMark::NotYet;
    return LiveMark::None;
}

std::optional<int> LiveModel::percentRight(int column) const
{
    int given = 0;
    int right = 0;
    for (const auto &[id, answers] : m_snapshot.answers) {
        const auto it = answers.find(column);
        if (it == answers.end())
            continue;
        ++given;
        right += it->second ? 1 : 0;
    }
    if (given == 0)
        return std::nullopt;
    return right * 100 / given;
}

} // namespace kv
