#pragma once

// The live classroom without widgets: what the teacher's functions on the server say about
// the sittings that run or have just finished (live.sql), kept as rows and a grid of the
// control work's answers, and the teacher's actions on them. Every call here blocks: the
// feed (livefeed.h) runs them on a thread of its own.

#include "journal/sitting.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace kv {

namespace pq {
class Connection;
}

enum class LiveState { Running, Silent, Finished, TimedOut };
enum class LiveMark { None, NotYet, Right, Wrong }; // None: the pupil did not draw it

struct LiveRow
{
    QString sittingId;
    QString pupil;
    QString className;
    QString host;
    SittingMode mode = SittingMode::ControlWork;
    QString sections;
    int question = 0; // the number last shown, from 1; 0 before the first
    int total = 0;
    std::optional<int> secondsLeft; // by the server's clock when read; none in the game, once over
    QString lastNote; // the last lock-down note
    LiveState state = LiveState::Running;
    int silentSeconds = 0; // since the program last called, when read
    int addedMinutes = 0;
    bool endedByTeacher = false;
    QString started; // UTC text
    qint64 readAtMs = 0; // when it was read (the model's steady clock); the clocks run on from it
};

// One drawn question of a control work's sitting.
struct LiveCell
{
    int number = 0; // in the sitting, from 1
    QString question;
    std::optional<bool> right; // none: not answered yet
};

struct LiveQuestion
{
    QString text;
    int firstNumber = 0; // the least number any pupil had it at
};

struct LiveSnapshot
{
    QString className; // as asked: empty for every class
    std::vector<LiveRow> rows;
    std::map<QString, std::vector<LiveCell>> cells; // sitting -> its drawn questions
};

// Throws pq::Error. `className` empty: every class; `sittingIds` given: only those sittings
// (ids that are not a sitting's are left out).
LiveSnapshot readLive(pq::Connection &teacher, const QString &className,
    const std::optional<QStringList> &sittingIds = std::nullopt);
int endLive(pq::Connection &teacher, const QStringList &sittingIds);
int endAllLive(pq::Connection &teacher, const QString &className);
int addLiveMinutes(pq::Connection &teacher, const QStringList &sittingIds, int minutes);

// A snapshot as the page shows it, the clocks running on from the moment it was read.
class LiveModel
{
public:
    // `readAtMs`: a steady clock's milliseconds when it was read.
    void set(LiveSnapshot snapshot, qint64 readAtMs);
    // What was read again of `sittingIds` only (a sitting not in `part` is gone from the page).
    void merge(LiveSnapshot part, const QStringList &sittingIds, qint64 readAtMs);

    const std::vector<LiveRow> &rows() const { return m_snapshot.rows; }
    const QString &className() const { return m_snapshot.className; }
    const std::vector<LiveQuestion> &questions() const { return m_questions; }
    int rowOf(const QString &sittingId) const; // -1 when absent
    bool anyRunning() const;
    QStringList runningIds() const;

    std::optional<int> secondsLeft(int row, qint64 nowMs) const;
    LiveState state(int row, qint64 nowMs) const;
    int silentSeconds(int row, qint64 nowMs) const;
    // "идёт", "завершена", "время вышло", "нет связи N с".
    QString stateText(int row, qint64 nowMs) const;
    // "3 из 10"; "—" before the first question.
    QString questionText(int row) const;

    LiveMark mark(int row, int column) const;
    // Right answers among those given to the column's question; none before any.
    std::optional<int> percentRight(int column) const;

private:
    qint64 elapsedSeconds(int row, qint64 nowMs) const;
    // The grid's columns and marks from the cells.
    void grid();

    LiveSnapshot m_snapshot;
    std::vector<LiveQuestion> m_questions;
    std::map<QString, std::map<int, bool>> m_answers; // sitting -> column -> right
    std::map<QString, std::vector<int>> m_drawn; // sitting -> its columns
};

// Whether a text is a sitting's id as the server writes it.
bool isSittingId(const QString &text);

// What the pupil's program has not done for this long shows as out of touch; the server's
// kv_silence() says the same.
constexpr int LiveSilenceSeconds = 15;

} // namespace kv
