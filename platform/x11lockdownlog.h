#pragma once

#include "platform/platform.h"

#include <QList>
#include <QSize>
#include <QString>

#include <functional>

namespace kv {

// What went wrong while the lock-down held, in the words of the journal's notes; the result
// window's line is made of the same words (integrityLine).
namespace lockDownWords {
QString keyboardLost();
QString focusLost();
QString stopped();
QString covered();
QString windowAway(const QString &window);
QString screenChanged(const QSize &size);
} // namespace lockDownWords

// The result window's line for these notes: each thing that happened once, in the order it
// first happened, with its seconds added up; empty without notes.
QString integrityLine(const QList<LockDownNote> &notes);

// The lapses of one lock-down, timed on a monotonic clock. The lock-down's half-second check
// calls checked(); a gap between two checks much longer than that means the program itself
// was stopped (kill -STOP, a debugger) and nothing held meanwhile.
class LockDownLog
{
public:
    using Clock = std::function<qint64()>; // monotonic milliseconds

    static constexpr int kCheckInterval = 500;
    // A gap between two checks longer than this is a stop.
    static constexpr qint64 kStopGap = 2000;

    LockDownLog();
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // A fresh list, from now.
    void start();
    qint64 now() const { return m_clock(); }
    // The half-second check ran now.
    void checked();

    // Opens a note for a lapse that began `msAgo` milliseconds ago; returns its index.
    int open(const QString &what, qint64 msAgo = 0);
    // Ends the lapse of that note now, and sets the index to -1; nothing for -1.
    void close(int &index);
    // A thing that happened at once, without a duration.
    void event(const QString &what);

    // The notes so far; one still lasting counts its seconds up to now.
    QList<LockDownNote> notes() const;

private:
    Clock m_clock;
    QList<LockDownNote> m_notes;
    QList<qint64> m_openSince; // per note: the clock at the start of a lapse still lasting, else -1
    qint64 m_lastCheck = -1;
};

} // namespace kv
