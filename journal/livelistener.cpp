#include "journal/livelistener.h"

#include "journal/statements.h"

#include <QMetaObject>

#include <libpq-fe.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kv {

LiveListener::LiveListener(pq::ConnectOptions options, QObject *parent, int retrySeconds)
    : QObject(parent)
    , m_options(std::move(options))
    , m_retrySeconds(retrySeconds)
    , m_stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    m_thread = std::thread([this] { run(); });
}

LiveListener::~LiveListener()
{
    const uint64_t one = 1;
    if (write(m_stop, &one, sizeof one) < 0) {
        // An eventfd write fails only when its counter is full, which a second stop would be.
    }
    m_thread.join();
    close(m_stop);
}

bool LiveListener::wait(int socket, int milliseconds)
{
    pollfd fds[2] = { { m_stop, POLLIN, 0 }, { socket, POLLIN, 0 } };
    const int n = socket < 0 ? 1 : 2;
    while (poll(fds, n, milliseconds) < 0) {
        if (errno != EINTR)
            break;
    }
    return !(fds[0].revents & POLLIN);
}

void LiveListener::run()
{
    const QByteArray listen
        = Statements::of(JournalBackend::PostgreSQL).text(QStringLiteral("live.listen")).toUtf8();
    bool before = false; // listened at least once
    bool lostSaid = false; // the current outage was reported
    for (;;) {
        QString reason;
        try {
            pq::Connection connection(m_options);
            connection.exec(listen);
            m_listening = true;
            lostSaid = false;
            QMetaObject::invokeMethod(
                this, [this, again = before] { emit connected(again); }, Qt::QueuedConnection);
            before = true;
            pg_conn *conn = connection.handle();
            for (;;) {
                if (!wait(PQsocket(conn), -1))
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
                if (!heard.isEmpty())
                    post(heard);
            }
        } catch (const pq::Error &e) {
            reason = e.message();
        }
        m_listening = false;
        if (!lostSaid) {
            lostSaid = true;
            if (reason.isEmpty())
                reason = QStringLiteral("Соединение с сервером журнала прервано.");
            QMetaObject::invokeMethod(
                this, [this, reason] { emit connectionLost(reason); }, Qt::QueuedConnection);
        }
        if (!wait(-1, m_retrySeconds * 1000))
            return;
    }
}

void LiveListener::post(const QStringList &payloads)
{
    QMutexLocker lock(&m_mutex);
    for (const QString &p : payloads)
        m_pending.insert(p);
    if (m_posted)
        return;
    m_posted = true;
    QMetaObject::invokeMethod(this, &LiveListener::deliver, Qt::QueuedConnection);
}

void LiveListener::deliver()
{
    QSet<QString> heard;
    {
        QMutexLocker lock(&m_mutex);
        heard.swap(m_pending);
        m_posted = false;
    }
    emit notified(QStringList(heard.begin(), heard.end()));
}

} // namespace kv
