/*
 * Keeps a LiveModel current from a detached worker thread that makes every blocking call over its
 * own connection. The feed's methods only record wishes in Shared under its mutex and wake the
 * thread: a whole read, sittings to read again, or queued actions. run() serves queued actions
 * first, in order, then one read. It hands each result back through deliver(), which queues it
 * onto the feed's thread, where the model is set or merged and updated() is emitted. Shared
 * outlives the feed: the destructor sets stop and clears the feed pointer, so the thread ends at
 * its next wait and delivers nothing.
 */
#include "journal/livefeed.h"

#include "journal/livelistener.h"

#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kv {

struct LiveFeed::Shared
{
    pq::ConnectOptions options;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void(const Open &, Shared &)>> jobs;
    QString className;
    // Starting true makes the thread's first pass read the whole class without anyone asking.
    bool readWanted = true; // the whole class
    QSet<QString> named; // sittings to read again
    bool stop = false;
    LiveFeed *feed = nullptr; // null once the feed is gone; under mutex

    // Runs `f` with the feed on the feed's thread, unless the feed is gone.
    void deliver(std::function<void(LiveFeed &)> f)
    {
        // The lock is held while queuing, so the destructor, which clears feed under the same
        // mutex, cannot slip in between the check and the queuing; Qt drops a queued call whose
        // target object is destroyed before it runs.
        std::lock_guard lock(mutex);
        if (!feed)
            return;
        LiveFeed *to = feed;
        QMetaObject::invokeMethod(
            to, [to, f = std::move(f)] { f(*to); }, Qt::QueuedConnection);
    }
};

LiveFeed::LiveFeed(pq::ConnectOptions teacher, QString className, QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    // Copied here because `teacher` is moved into the listener below.
    m_shared->options = teacher;
    m_shared->className = std::move(className);
    m_shared->feed = this;
    m_listener = std::make_unique<LiveListener>(std::move(teacher));
    connect(m_listener.get(), &LiveListener::notified, this, &LiveFeed::reread);
    connect(m_listener.get(), &LiveListener::connectionLost, this, &LiveFeed::connectionLost);
    connect(m_listener.get(), &LiveListener::connected, this, [this](bool again) {
        // What was sent while nobody listened is lost: read it all.
        refresh();
        if (again)
            emit reconnected();
    });
    // The thread holds its own reference to Shared, so it may run on after the feed is gone.
    std::thread([shared = m_shared] { run(shared); }).detach();
}

LiveFeed::~LiveFeed()
{
    // The listener goes first, so no notification or reconnect asks for more work once stop is
    // set.
    m_listener.reset();
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stop = true;
        m_shared->feed = nullptr;
    }
    m_shared->wake.notify_one();
}

qint64 LiveFeed::nowMs()
{
    // Only differences of this count mean anything: the steady clock's epoch is unspecified, but
    // it never goes back.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void LiveFeed::setClassName(const QString &className)
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->className = className;
    }
    refresh();
}

void LiveFeed::refresh()
{
    {
        std::lock_guard lock(m_shared->mutex);
        // A whole read also drops any named sittings waiting, because run() clears both together.
        m_shared->readWanted = true;
    }
    m_shared->wake.notify_one();
}

void LiveFeed::reread(const QStringList &sittingIds)
{
    {
        std::lock_guard lock(m_shared->mutex);
        for (const QString &id : sittingIds)
            if (isSittingId(id))
                m_shared->named.insert(id);
    }
    m_shared->wake.notify_one();
}

void LiveFeed::job(std::function<void(const Open &, Shared &)> work)
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->jobs.push_back(std::move(work));
    }
    m_shared->wake.notify_one();
}

void LiveFeed::action(std::function<int(pq::Connection &, const QString &)> work, Done done)
{
    // The class name is read when the job runs, not when it was queued, so endAll acts on the
    // class chosen last before the job reaches the thread.
    job([work = std::move(work), done = std::move(done)](const Open &open, Shared &shared) {
        QString className;
        {
            std::lock_guard lock(shared.mutex);
            className = shared.className;
        }
        int changed = 0;
        QString error;
        try {
            // Opening the connection may throw too; either way the failure reaches `done` as its
            // message, with changed left at 0.
            changed = work(open(), className);
        } catch (const pq::Error &e) {
            error = e.message();
        }
        // done runs on the feed's thread, or not at all if the feed is gone.
        shared.deliver([done, changed, error](LiveFeed &) { done(changed, error); });
    });
}

void LiveFeed::end(const QStringList &sittingIds, Done done)
{
    action([sittingIds](pq::Connection &c, const QString &) { return endLive(c, sittingIds); },
        std::move(done));
}

void LiveFeed::endAll(Done done)
{
    action([](pq::Connection &c, const QString &className) { return endAllLive(c, className); },
        std::move(done));
}

void LiveFeed::addMinutes(const QStringList &sittingIds, int minutes, Done done)
{
    action([sittingIds, minutes](pq::Connection &c,
               const QString &) { return addLiveMinutes(c, sittingIds, minutes); },
        std::move(done));
}

void LiveFeed::run(std::shared_ptr<Shared> shared)
{
    std::unique_ptr<pq::Connection> connection;
    // Made on first use and kept on this thread's stack; resetting it makes the next open()
    // connect anew.
    const Open open = [&]() -> pq::Connection & {
        if (!connection)
            connection = std::make_unique<pq::Connection>(shared->options);
        return *connection;
    };
    for (;;) {
        std::function<void(const Open &, Shared &)> work;
        QString cls;
        bool whole = false;
        QStringList named;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] {
                return shared->stop || !shared->jobs.empty() || shared->readWanted
                    || !shared->named.isEmpty();
            });
            if (shared->stop)
                return;
            // Queued actions go before any read, so reads wait until the queue is empty; every
            // wish gathered meanwhile is served by one read.
            if (!shared->jobs.empty()) {
                work = std::move(shared->jobs.front());
                shared->jobs.pop_front();
            } else {
                // A whole read covers the named sittings, so both are cleared: with readWanted set
                // and {a, b} named, one whole read runs and a and b are not read separately.
                if (shared->readWanted)
                    whole = true;
                else
                    named = QStringList(shared->named.begin(), shared->named.end());
                shared->readWanted = false;
                shared->named.clear();
                cls = shared->className;
            }
        }
        if (work) {
            // A connection that broke is opened again by its next statement.
            work(open, *shared);
            continue;
        }
        try {
            std::optional<LiveSnapshot> read;
            try {
                read = readLive(open(), cls, whole ? std::nullopt : std::optional(named));
            } catch (const pq::Error &e) {
                // A server restarted since the last read: the old socket tells so only now.
                // The read goes once more over a connection made again.
                if (!e.connectionLost())
                    throw;
                connection.reset();
                read = readLive(open(), cls, whole ? std::nullopt : std::optional(named));
            }
            // Held by a shared pointer, so the queued function copies only the pointer; the model
            // then takes the snapshot by move.
            auto snapshot = std::make_shared<LiveSnapshot>(std::move(*read));
            // Stamped after the read returns, so the model's clocks run on from when the answer
            // arrived.
            const qint64 at = nowMs();
            shared->deliver([snapshot, at, whole, named](LiveFeed &feed) {
                // A class chosen since this read was asked for reads again by itself.
                if (whole)
                    feed.m_model.set(std::move(*snapshot), at);
                else if (snapshot->className == feed.m_model.className())
                    feed.m_model.merge(std::move(*snapshot), named, at);
                // Emitted even when a partial read for another class was dropped.
                emit feed.updated();
            });
        } catch (const pq::Error &e) {
            // Reached by any error other than a lost connection, or when the second attempt fails
            // too; the model keeps its last read.
            const QString message = e.message();
            shared->deliver([message](LiveFeed &feed) { emit feed.failed(message); });
        }
    }
}

} // namespace kv
