#include "journalwindow/journalreader.h"

namespace kv {

JournalReader::JournalReader(Open open, QObject *answers)
    : m_answers(answers)
    , m_open(std::make_shared<Open>(std::move(open)))
    , m_journal(std::make_shared<std::unique_ptr<Journal>>())
    , m_openError(std::make_shared<QString>())
{
    m_thread.setObjectName(QStringLiteral("JournalReader"));
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

JournalReader::~JournalReader()
{
    // The journal is closed on the thread that opened it.
    QMetaObject::invokeMethod(m_worker, [journal = m_journal] { journal->reset(); });
    m_thread.quit();
    m_thread.wait();
}

void JournalReader::post(std::function<void(Journal *, const QString &)> work)
{
    QMetaObject::invokeMethod(m_worker,
        [open = m_open, journal = m_journal, openError = m_openError, work = std::move(work)] {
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

namespace {
// Hands `answer` to `done` on the thread of `to`; dropped if `to` is gone by then (the window
// waits for this thread before it goes).
template <typename Answer> void answer(QObject *to, std::function<void(Answer)> done, Answer answer)
{
    auto shared = std::make_shared<Answer>(std::move(answer));
    QMetaObject::invokeMethod(to, [done = std::move(done), shared] { done(std::move(*shared)); });
}
} // namespace

void JournalReader::sittings(const SittingFilter &filter, std::function<void(Sittings)> done)
{
    post([filter, done = std::move(done), to = m_answers](
             Journal *journal, const QString &openError) {
        Sittings out;
        if (!journal) {
            out.error = openError;
        } else {
            try {
                out.rows = journal->sittings(filter);
            } catch (const JournalError &error) {
                out.error = error.message();
            }
            try {
                out.aside = journal->setAsideSittings();
            } catch (const JournalError &) {
                // The list's own error, if any, already tells what fails.
            }
        }
        answer(to, done, std::move(out));
    });
}

void JournalReader::summary(const SittingFilter &filter, std::function<void(Summary)> done)
{
    post([filter, done = std::move(done), to = m_answers](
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
        answer(to, done, std::move(out));
    });
}

void JournalReader::gradebook(const QString &className, const SittingFilter &filter,
    GradebookColumns by, std::function<void(Book)> done)
{
    post([className, filter, by, done = std::move(done), to = m_answers](
             Journal *journal, const QString &openError) {
        Book out;
        if (!journal) {
            out.error = openError;
        } else {
            SittingFilter whole = filter;
            whole.pupil.clear();
            try {
                out.gradebook = makeGradebook(
                    className, journal->pupils(className, true), journal->sittings(whole), by);
            } catch (const JournalError &error) {
                out.error = error.message();
            }
        }
        answer(to, done, std::move(out));
    });
}

} // namespace kv
