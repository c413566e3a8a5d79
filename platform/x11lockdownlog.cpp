/*
 * Keeps the record of lapses while the lock-down runs. Each note holds a wall-clock start and a
 * duration taken from the monotonic clock in m_clock. open adds a note and its start, close fixes
 * its seconds, and event records one with no duration. checked turns a gap longer than kStopGap
 * since its last call into a closed note. notes reports open ones with seconds up to now, and
 * integrityLine folds them into one sentence.
 */
#include "platform/x11lockdownlog.h"

#include "platform/monotonic.h"

#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcLockDown, "kv.lockdown", QtWarningMsg)

namespace kv {

namespace lockDownWords {
QString keyboardLost() { return QStringLiteral("Программа потеряла клавиатуру"); }
QString focusLost() { return QStringLiteral("Фокус ушёл к другой программе"); }
QString stopped() { return QStringLiteral("Программа была остановлена"); }
QString covered() { return QStringLiteral("Окно другой программы закрыло работу"); }
QString windowAway(const QString &window) { return QStringLiteral("Окно %1 убрано с экрана").arg(window); }
QString screenChanged(const QSize &size)
{
    return QStringLiteral("Размер экрана сменился на %1×%2").arg(size.width()).arg(size.height());
}
} // namespace lockDownWords

// Notes with the same text merge in first-seen order, their seconds summed: lapses of 1.2 s and
// 2.6 s make one part with 4 s (3.8 rounded).
QString integrityLine(const QList<LockDownNote> &notes)
{
    QStringList what;
    QList<double> seconds;
    for (const LockDownNote &note : notes) {
        const qsizetype i = what.indexOf(note.what);
        if (i < 0) {
            what << note.what;
            seconds << note.seconds;
        } else {
            seconds[i] += note.seconds;
        }
    }
    QStringList parts;
    for (qsizetype i = 0; i < what.size(); ++i) {
        QString part = what[i];
        if (!part.isEmpty())
            part[0] = part[0].toLower();
        // Under half a second reads as a moment, without a figure.
        if (const long s = std::lround(seconds[i]); s > 0)
            part += QStringLiteral(" на %1 с").arg(s);
        parts << part;
    }
    return parts.isEmpty() ? QString() : QStringLiteral("Во время работы ") + parts.join(QStringLiteral("; "));
}


LockDownLog::LockDownLog()
    : m_clock(&monotonicNow)
{
}

void LockDownLog::start()
{
    m_notes.clear();
    m_openSince.clear();
    m_lastCheck = m_clock();
}

void LockDownLog::checked()
{
    const qint64 now = m_clock();
    // A negative m_lastCheck skips the test, so only a gap after start can count as a stop.
    if (m_lastCheck >= 0 && now - m_lastCheck > kStopGap) {
        // Nothing ran meanwhile: neither the checks nor the put-backs.
        int index = open(lockDownWords::stopped(), now - m_lastCheck);
        close(index);
    }
    m_lastCheck = now;
}

int LockDownLog::open(const QString &what, qint64 msAgo)
{
    LockDownNote note;
    // Backdated by msAgo, so a stop found only after the gap starts when the gap began.
    note.at = QDateTime::currentDateTimeUtc().addMSecs(-msAgo);
    note.what = what;
    qCInfo(lcLockDown).noquote() << note.at.toString(Qt::ISODate) << what;
    m_notes << note;
    // m_openSince runs parallel to m_notes by index; -1 marks a closed note or an event.
    m_openSince << m_clock() - msAgo;
    return int(m_notes.size()) - 1;
}

void LockDownLog::close(int &index)
{
    // An out-of-range or already closed index only resets the caller's handle, so a second close
    // keeps the first duration.
    if (index < 0 || index >= m_notes.size() || m_openSince[index] < 0) {
        index = -1;
        return;
    }
    m_notes[index].seconds = double(m_clock() - m_openSince[index]) / 1000.0;
    m_openSince[index] = -1;
    index = -1;
}

void LockDownLog::event(const QString &what)
{
    int index = open(what);
    // Closed at once, so the seconds keep their default and notes() never counts them up.
    m_openSince[index] = -1;
}

QList<LockDownNote> LockDownLog::notes() const
{
    QList<LockDownNote> out = m_notes;
    const qint64 now = m_clock();
    for (qsizetype i = 0; i < out.size(); ++i)
        if (m_openSince[i] >= 0)
            out[i].seconds = double(now - m_openSince[i]) / 1000.0;
    return out;
}

} // namespace kv
