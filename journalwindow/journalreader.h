#pragma once

// The journal window's reads and edits on a thread of their own, over a connection of their
// own (a connection belongs to the thread that opened it), so that a slow or silent server
// never stops the window.

#include "journal/gradebook.h"
#include "journal/journal.h"

#include <QMutex>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace kv {

class JournalReader
{
public:
    using Open = std::function<std::unique_ptr<Journal>()>;

    // `open` is called once, on the reader's thread, and dropped once it has answered (it may
    // hold the teacher's password). `answers`: the object whose thread gets the answers.
    JournalReader(Open open, QObject *answers);
    // Never waits: what was asked still runs, in order (an edit is not lost), then the
    // connection closes and the thread ends on its own; answers from then on are dropped.
    ~JournalReader();

    // One batch of the list: the first replaces what was shown and carries the sittings set
    // aside; the last, perhaps with no rows, says the list is whole (or why it is not).
    struct Sittings
    {
        std::vector<SittingRow> rows;
        std::vector<SetAsideSitting> aside;
        QString error;
        bool first = false;
        bool last = false;
    };
    struct Summary
    {
        JournalSummary summary;
        QString error;
    };
    struct Book
    {
        Gradebook gradebook;
        QString error;
    };

    // Each answer comes on the answers' thread, unless the reader is destroyed first. Calls
    // run one after another in the order made.
    // The list comes in batches as the journal reads it; a later call stops an earlier one's
    // reading at its next batch, and what it still had on its way is dropped.
    void sittings(const SittingFilter &filter, std::function<void(Sittings)> done,
        Journal::Batches sizes = {});
    void summary(const SittingFilter &filter, std::function<void(Summary)> done);
    // The whole class in the filter, whoever `filter.pupil` names.
    void gradebook(const QString &className, const SittingFilter &filter, GradebookColumns by,
        std::function<void(Book)> done);
    // Any other call: `work` runs with the journal; `done` gets what it returned, or the
    // journal's refusal (then `T` is default-made).
    template <typename T>
    void call(std::function<T(Journal &)> work, std::function<void(T, QString error)> done)
    {
        post([work = std::move(work), done = std::move(done), answers = m_answers](
                 Journal *journal, const QString &openError) mutable {
            auto out = std::make_shared<std::pair<T, QString>>();
            if (!journal) {
                out->second = openError;
            } else {
                try {
                    out->first = work(*journal);
                } catch (const JournalError &error) {
                    out->second = error.message();
                }
            }
            deliver(*answers, [done = std::move(done), out] {
                done(std::move(out->first), std::move(out->second));
            });
        });
    }

private:
    // Where the answers go; null once the reader is gone.
    struct Answers
    {
        QMutex mutex;
        QObject *to = nullptr;
    };
    // Runs `work` on the reader's thread with its journal; null journal when it could not open.
    void post(std::function<void(Journal *, const QString &openError)> work);
    // Queues `answer` on the answers' thread, or drops it once the reader is gone.
    static void deliver(Answers &answers, std::function<void()> answer);

    QThread *m_thread; // deletes itself once finished
    QObject *m_worker = nullptr; // lives on m_thread
    std::shared_ptr<Answers> m_answers;
    std::shared_ptr<Open> m_open;
    std::shared_ptr<std::unique_ptr<Journal>> m_journal;
    std::shared_ptr<QString> m_openError;
    std::shared_ptr<std::atomic<quint64>> m_sittingsAsked; // the latest sittings() call
};

} // namespace kv
