/*
 * Runs every journal call on one worker thread that owns the journal connection, and passes
 * results back to the answers object's thread as queued calls. The state the queued lambdas use
 * (the opener, the journal, the open error, the answers target, the sittings counter) sits behind
 * shared pointers, so it outlives the reader while work is still queued. post opens the journal
 * lazily on the first job. sittings, summary, gradebook and call each wrap their work in post and
 * hand results over through deliver, which drops them once the destructor has cleared the target.
 */
#include "journalwindow/journalreader.h"

namespace kv {

// The reader does not own the thread or the worker: both delete themselves when the thread
// finishes, which the destructor's last queued job brings about.
JournalReader::JournalReader(Open open, QObject *answers)
    : m_thread(new QThread)
    , m_answers(std::make_shared<Answers>())
    , m_open(std::make_shared<Open>(std::move(open)))
    , m_journal(std::make_shared<std::unique_ptr<Journal>>())
    , m_openError(std::make_shared<QString>())
    , m_sittingsAsked(std::make_shared<std::atomic<quint64>>(0))
{
    m_answers->to = answers;
    m_thread->setObjectName(QStringLiteral("JournalReader"));
    // The worker has no parent, so it can be moved to the thread; lambdas invoked on it run there.
    m_worker = new QObject;
    m_worker->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    m_thread->start();
}

JournalReader::~JournalReader()
{
    {
        // Once the target is cleared under the mutex, deliver queues nothing more, even for jobs
        // still running.
        const QMutexLocker lock(&m_answers->mutex);
        m_answers->to = nullptr;
    }
    // After what is queued; the journal is closed on the thread that opened it.
    QMetaObject::invokeMethod(m_worker, [journal = m_journal, open = m_open] {
        *open = nullptr;
        // Dropping the opener releases what it captured even if no job ever ran. The journal is
        // reset on the worker thread, and quit ends the thread, whose finished signal deletes the
        // worker and the thread.
        journal->reset();
        QThread::currentThread()->quit();
    });
}

void JournalReader::post(std::function<void(Journal *, const QString &)> work)
{
    // The worker lives on another thread, so this queues the job; jobs run one at a time in the
    // order posted.
    QMetaObject::invokeMethod(m_worker,
        [open = m_open, journal = m_journal, openError = m_openError, work = std::move(work)] {
            // The journal is opened only by the first job. The opener is dropped after one try,
            // whether it succeeded or threw, so every later job after a failed open gets a null
            // journal and the same stored message.
            if (!*journal && *open) {
                try {
                    *journal = (*open)();
                } catch (const JournalError &error) {
                    *openError = error.message();
                }
                *open = nullptr;
            }
            work(journal->get(), *openError);
        });
}

void JournalReader::deliver(Answers &answers, std::function<void()> answer)
{
    // Under the lock: the reader cannot go, and its window with it, while this is queued.
    const QMutexLocker lock(&answers.mutex);
    // Holding the mutex here keeps the destructor from clearing the target between the check and
    // the queueing.
    if (answers.to)
        QMetaObject::invokeMethod(answers.to, std::move(answer));
}

namespace {
template <typename Answer>
std::function<void()> handOver(std::function<void(Answer)> done, Answer answer)
{
    // The answer sits behind a shared_ptr, so copying the std::function does not copy the rows;
    // the call moves it out once.
    auto shared = std::make_shared<Answer>(std::move(answer));
    return [done = std::move(done), shared] { done(std::move(*shared)); };
}
} // namespace

void JournalReader::sittings(
    const SittingFilter &filter, std::function<void(Sittings)> done, Journal::Batches sizes)
{
    // Each call takes a new number. The job compares its own number with the counter, which a
    // newer call has raised, and stops once they differ.
    const quint64 ask = ++*m_sittingsAsked;
    post([filter, sizes, ask, asked = m_sittingsAsked, done = std::move(done), answers = m_answers](
             Journal *journal, const QString &openError) {
        const auto wanted = [&] { return *asked == ask; };
        if (!wanted())
            return;
        Sittings out;
        out.first = true;
        if (!journal) {
            out.error = openError;
        } else {
            try {
                // The set-aside list is read once and carried only by the first answer.
                out.aside = journal->setAsideSittings();
            } catch (const JournalError &) {
                // The list's own error, if any, already tells what fails.
            }
            try {
                // Returning false tells the journal to stop reading. Each batch is sent at once
                // and std::exchange resets out, so only the first answer has first set and the
                // aside list. With two batches: answer one (first, aside, rows), answer two
                // (rows), then a last answer with no rows.
                journal->sittings(filter, sizes, [&](std::vector<SittingRow> rows) {
                    if (!wanted())
                        return false;
                    out.rows = std::move(rows);
                    deliver(*answers, handOver(done, std::exchange(out, {})));
                    return true;
                });
            } catch (const JournalError &error) {
                // A read error is carried by the closing answer, after any batches already sent.
                out.error = error.message();
            }
        }
        // A newer call may have started during the read; then even the closing answer is dropped.
        if (!wanted())
            return;
        out.last = true;
        deliver(*answers, handOver(std::move(done), std::move(out)));
    });
}

void JournalReader::summary(const SittingFilter &filter, std::function<void(Summary)> done)
{
    post([filter, done = std::move(done), answers = m_answers](
             Journal *journal, const QString &openError) {
        Summary out;
        if (!journal) {
            out.error = openError;
        } else {
            try {
                out.summary = journal->summary(filter);
            } catch (const JournalError &error) {
                out.error = error.message();
            }
        }
        deliver(*answers, handOver(std::move(done), std::move(out)));
    });
}

void JournalReader::gradebook(const QString &className, const SittingFilter &filter,
    GradebookColumns by, std::function<void(Book)> done)
{
    post([className, filter, by, done = std::move(done), answers = m_answers](
             Journal *journal, const QString &openError) {
        Book out;
        if (!journal) {
            out.error = openError;
        } else {
            // The pupil is cleared so that the sittings cover the whole class.
            SittingFilter whole = filter;
            whole.pupil.clear();
            try {
                out.gradebook = makeGradebook(
                    className, journal->pupils(className, true), journal->sittings(whole), by);
            } catch (const JournalError &error) {
                out.error = error.message();
            }
        }
        deliver(*answers, handOver(std::move(done), std::move(out)));
    });
}

} // namespace kv
