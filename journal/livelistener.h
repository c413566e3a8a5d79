#pragma once

// Hears the server's "read again" on the kv_live channel: LISTEN on a connection of its own,
// on a thread of its own, waiting on the connection's socket. Notifications that arrive while
// the receiving thread is busy come as one signal. A connection that drops is opened again,
// and says so: what was sent in between is lost, so the receiver reads everything again.

#include "journal/pq.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace kv {

class LiveListener : public QObject
{
    Q_OBJECT

public:
    // Starts listening at once; `retrySeconds` between attempts to reconnect.
    explicit LiveListener(
        pq::ConnectOptions options, QObject *parent = nullptr, int retrySeconds = 1);
    // Never waits: a connection attempt under way ends on its own thread, unheard.
    ~LiveListener() override;

    bool listening() const;

signals:
    // The payloads (sitting ids) heard since the last signal, each once.
    void notified(const QStringList &payloads);
    // Listening began: the first time, or again after the connection dropped (`again`).
    void connected(bool again);
    // The connection dropped or could not be opened (libpq's reason); it is tried again.
    void connectionLost(const QString &reason);

private:
    // What the thread shares with the listener, which it may outlive.
    struct Shared;
    static void run(std::shared_ptr<Shared> shared);
    void deliver();

    std::shared_ptr<Shared> m_shared;
};

} // namespace kv
