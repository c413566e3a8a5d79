#include "journal/livefeed.h"

#include "journal/livelistener.h"

#include <QMetaObject>

#include <chrono>

namespace kv {

LiveFeed::LiveFeed(pq::ConnectOptions teacher, QString className, QObject *parent)
    : QObject(parent)
    , m_options(std::move(teacher))
    , m_className(std::move(className))
{
    m_listener = std::make_unique<LiveListener>(m_options);
    connect(m_listener.get(), &LiveListener::notified, this, &LiveFeed::reread);
    connect(m_listener.get(), &LiveListener::connectionLost, this, &LiveFeed::connectionLost);
    connect(m_listener.get(), &LiveListener::connected, this, [this](bool again) {
        // What was sent while nobody listened is lost: read it all.
        refresh();
        if (again)
            emit reconnected();
    });
    m_thread = std::thread([this] { run(); });
}

LiveFeed::~LiveFeed()
{
    m_listener.reset();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

qint64 LiveFeed::nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void LiveFeed::setClassName(const QString &className)
{
    {
        std::lock_guard lock(m_mutex);
        m_className = className;
    }
    refresh();
}

void LiveFeed::refresh()
{
    {
        std::lock_guard lock(m_mutex);
        m_readWanted = true;
    }
    m_wake.notify_one();
}

void LiveFeed::reread(const QStringList &sittingIds)
{
    {
        std::lock_guard lock(m_mutex);
        for (const QString &id : sittingIds)
            if (isSittingId(id))
                m_named.insert(id);
    }
    m_wake.notify_one();
}

void LiveFeed::job(std::function<void(const Open &)> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void LiveFeed::action(std::function<int(pq::Connection &)> work, Done done)
{
    job([this, work = std::move(work), done = std::move(done)](const Open &open) {
        int changed = 0;
        QString error;
        try {
            changed = work(open());
        } catch (const pq::Error &e) {
            error = e.message();
        }
        QMetaObject::invokeMethod(
            this, [done, changed, error] { done(changed, error); }, Qt::QueuedConnection);
    });
}

void LiveFeed::end(const QStringList &sittingIds, Done done)
{
    action([sittingIds](pq::Connection &c) { return endLive(c, sittingIds); }, std::move(done));
}

void LiveFeed::endAll(Done done)
{
    action(
        [this](pq::Connection &c) {
            QString cls;
            {
                std::lock_guard lock(m_mutex);
                cls = m_className;
            }
            return endAllLive(c, cls);
        },
        std::move(done));
}

void LiveFeed::addMinutes(const QStringList &sittingIds, int minutes, Done done)
{
    action(
        [sittingIds, minutes](pq::Connection &c) { return addLiveMinutes(c, sittingIds, minutes); },
        std::move(done));
}

void LiveFeed::run()
{
    std::unique_ptr<pq::Connection> connection;
    const Open open = [&]() -> pq::Connection & {
        if (!connection)
            connection = std::make_unique<pq::Connection>(m_options);
        return *connection;
    };
    for (;;) {
        std::function<void(const Open &)> work;
        QString cls;
        bool whole = false;
        QStringList named;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock,
                [this] { return m_stop || !m_jobs.empty() || m_readWanted || !m_named.isEmpty(); });
            if (m_stop)
                return;
            if (!m_jobs.empty()) {
                work = std::move(m_jobs.front());
                m_jobs.pop_front();
            } else {
                if (m_readWanted)
                    whole = true;
                else
                    named = QStringList(m_named.begin(), m_named.end());
                m_readWanted = false;
                m_named.clear();
                cls = m_className;
            }
        }
        if (work) {
            // A connection that broke is opened again by its next statement.
            work(open);
            continue;
        }
        try {
            auto snapshot = std::make_shared<LiveSnapshot>(
                readLive(open(), cls, whole ? std::nullopt : std::optional(named)));
            const qint64 at = nowMs();
            QMetaObject::invokeMethod(
                this,
                [this, snapshot, at, whole, named] {
                    // A class chosen since this read was asked for reads again by itself.
                    if (whole)
                        m_model.set(std::move(*snapshot), at);
                    else if (snapshot->className == m_model.className())
                        m_model.merge(std::move(*snapshot), named, at);
                    emit updated();
                },
                Qt::QueuedConnection);
        } catch (const pq::Error &e) {
            const QString message = e.message();
            QMetaObject::invokeMethod(
                this, [this, message] { emit failed(message); }, Qt::QueuedConnection);
        }
    }
}

} // namespace kv
