#include "journal/livelistener.h"

#include "journal/statements.h"

#include <QMetaObject>
#include <QMutex>
#include <QSet>

#include <libpq-fe.h>

#include <atomic>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kv {

struct LiveListener::Shared
{
    pq::ConnectOptions options;
    int retrySeconds = 1;
    int stop = -1; // an eventfd that wakes the thread to end; the thread closes it
    std::atomic<bool> listening { false };
    QMutex mutex;
    LiveListener *listener = nullptr; // null once the listener is gone; under mutex
    QSet<QString> pending; // heard, not yet signalled; under mutex
    bool posted = false; // a delivery is queued; under mutex

    ~Shared() { close(stop); }

    // Runs `f` on the listener's thread, unless the listener is gone.
    void post(std::function<void(LiveListener &)> f)
    {
        QMutexLocker lock(&mutex);
        if (!listener)
            return;
        LiveListener *to = listener;
        QMetaObject::invokeMethod(
            to, [to, f = std::move(f)] { f(*to); }, Qt::QueuedConnection);
    }

    // Waits for the socket to be readable or the stop; false on stop.
    bool wait(int socket, int milliseconds)
    {
        pollfd fds[2] = { { stop, POLLIN, 0 }, { socket, POLLIN, 0 } };
        const int n = socket < 0 ? 1 : 2;
        while (poll(fds, n, milliseconds) < 0) {
            if (errno != EINTR)
                break;
        }
        return !(fds[0].revents & POLLIN);
    }
};

LiveListener::LiveListener(pq::ConnectOptions options, QObject *parent, int retrySeconds)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->options = std::move(options);
    m_shared->retrySeconds = retrySeconds;
    m_shared->stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_shared->listener = this;
    std::thread([shared = m_shared] { run(shared); }).detach();
}

LiveListener::~LiveListener()
{
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->listener = nullptr;
    }
    const uint64_t one = 1;
    if (write(m_shared->stop, &one, sizeof one) < 0) {
        // An eventfd write fails only when its counter is full, which a stop already is.
    }
}

bool LiveListener::listening() const
{
    return m_shared->listening;
}

void LiveListener::run(std::shared_ptr<Shared> shared)
{
    const QByteArray listen
        = Statements::of(JournalBackend::PostgreSQL).text(QStringLiteral("live.listen")).toUtf8();
    bool before = false; // listened at least once
    bool lostSaid = false; // the current outage was reported
    for (;;) {
        QString reason;
        try {
            pq::Connection connection(shared->options);
            connection.exec(listen);
            shared->listening = true;
            lostSaid = false;
            shared->post([again = before](LiveListener &l) { emit l.connected(again); });
            before = true;
            pg_conn *conn = connection.handle();
            for (;;) {
                if (!shared->wait(PQsocket(conn), -1))
                    return;
                if (!PQconsumeInput(conn) || PQstatus(conn) != CONNECTION_OK) {
                    reason = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
                    break;
                }
                QStringList heard;
                while (PGnotify *n = PQnotifies(conn)) {
                    heard << QString::fromUtf8(n->extra);
                    PQfreemem(n);
                }
                if (heard.isEmpty())
                    continue;
                // Heard while the receiver is busy: one signal with all of it.
                QMutexLocker lock(&shared->mutex);
                for (const QString &p : heard)
                    shared->pending.insert(p);
                if (shared->listener && !shared->posted) {
                    shared->posted = true;
                    QMetaObject::invokeMethod(
                        shared->listener, &LiveListener::deliver, Qt::QueuedConnection);
                }
            }
        } catch (const pq::Error &e) {
            reason = e.message();
        }
        shared->listening = false;
        if (!lostSaid) {
            lostSaid = true;
            if (reason.isEmpty())
                reason = QStringLiteral("Соединение с сервером журнала прервано.");
            shared->post([reason](LiveListener &l) { emit l.connectionLost(reason); });
        }
        if (!shared->wait(-1, shared->retrySeconds * 1000))
            return;
    }
}

void LiveListener::deliver()
{
    QSet<QString> heard;
    {
        QMutexLocker lock(&m_shared->mutex);
        heard.swap(m_shared->pending);
        m_shared->posted = false;
    }
    emit notified(QStringList(heard.begin(), heard.end()));
}

} // namespace kv
