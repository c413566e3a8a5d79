#pragma once

// Hears the server's "read again" on the kv_live channel: LISTEN on a connection of its own,
// on a thread of its own, waiting on the connection's socket. Notifications that arrive while
// the receiving thread is busy come as one signal. A connection that drops is opened again,
// and says so: what was sent in between is lost, so the receiver reads everything again.

#include "journal/pq.h"

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

namespace kv {

class LiveListener : public QObject
{
    Q_OBJECT

public:
    // Starts listening at once; `retrySeconds` between attempts to reconnect.
    explicit LiveListener(
        pq::ConnectOptions options, QObject *parent = nullptr, int retrySeconds = 1);
    // Stops the thread (it waits at most for a connection attempt under way).
    ~LiveListener() override;

    bool listening() const { return m_listening; }

signals:
    // The payloads (sitting ids) heard since the last signal, each once.
    void notified(const QStringList &payloads);
    // Listening began: the first time, or again after the connection dropped (`again`).
    void connected(bool again);
    // The connection dropped or could not be opened (libpq's reason); it is tried again.
    void connectionLost(const QString &reason);

private:
    void run();
    // Waits for the socket to be readable or the stop; false on stop.
    bool wait(int socket, int milliseconds);
    void post(const QStringList &payloads);
    void deliver();

    pq::ConnectOptions m_options;
    int m_retrySeconds;
    int m_stop = -1; // an eventfd that wakes the thread to end
    std::atomic<bool> m_listening { false };
    QMutex m_mutex;
    QSet<QString> m_pending; // heard, not yet signalled
    bool m_posted = false; // a delivery is queued
    std::thread m_thread;
};

} // namespace kv
