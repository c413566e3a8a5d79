/*
 * Runs ServerSitting steps on one worker thread in the order they were posted. The runner and the
 * thread share Shared through shared_ptr, so it lives until whichever ends last. Its mutex guards
 * the queue, the pending count, the stop flag and the receiver; the sitting is touched only by the
 * worker. post queues a job and wakes the worker, which runs the job outside the lock and then
 * posts the callback to the receiver's thread.
 */
#include "journal/serverrunner.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace kv {

struct ServerSittingRunner::Shared
{
    explicit Shared(const JournalSettings &settings)
        : sitting(settings)
    {
    }

    ServerSitting sitting; // touched by the worker only
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    int pending = 0;
    bool stopping = false;
    // Where outcomes go; cleared under the mutex when the runner goes, so that nothing is
    // posted to an object being destroyed.
    QObject *receiver = nullptr;
    QThread *thread = nullptr;

    void work()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                // The stop flag is tested first, so no queued job starts once the runner is gone.
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (stopping)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Runs outside the lock, so post() and pending() never wait on the server.
            std::function<void()> back = job(sitting);
            std::lock_guard lock(mutex);
            // Lowered only after the step returns, so pending counts the running step as well as
            // queued ones.
            --pending;
            // Tested under the same lock the destructor takes, so after the destructor clears it
            // no callback is posted.
            if (receiver)
                QMetaObject::invokeMethod(receiver, std::move(back), Qt::QueuedConnection);
        }
    }
};

ServerSittingRunner::ServerSittingRunner(const JournalSettings &settings, QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>(settings))
{
    m_shared->receiver = this;
    std::shared_ptr<Shared> shared = m_shared;
    // The lambda holds its own shared_ptr, so Shared outlives the runner for as long as work()
    // runs.
    m_shared->thread = QThread::create([shared] { shared->work(); });
    // The QThread deletes itself once finished, since the destructor never joins it.
    QObject::connect(m_shared->thread, &QThread::finished, m_shared->thread, &QObject::deleteLater);
    m_shared->thread->start();
}

ServerSittingRunner::~ServerSittingRunner()
{
    // Under the lock: the receiver is cleared, stopping is set, queued jobs are dropped and the
    // worker is woken. A step in flight finishes, and its outcome is discarded at the receiver
    // test.
    std::lock_guard lock(m_shared->mutex);
    m_shared->receiver = nullptr;
    m_shared->stopping = true;
    m_shared->jobs.clear();
    m_shared->wake.notify_all();
}

int ServerSittingRunner::pending() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->pending;
}

void ServerSittingRunner::post(Job job)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->jobs.push_back(std::move(job));
    ++m_shared->pending;
    m_shared->wake.notify_one();
}

} // namespace kv
