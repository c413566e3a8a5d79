#pragma once

// The journal window's reads on a thread of their own, over a connection of their own (a
// connection belongs to the thread that opened it), so that a slow or silent server never
// stops the window.

#include "journal/gradebook.h"
#include "journal/journal.h"

#include <QObject>
#include <QThread>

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
    // Waits for the query that runs, if any.
    ~JournalReader();

    struct Sittings
    {
        std::vector<SittingRow> rows;
        std::vector<SetAsideSitting> aside;
        QString error;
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

    // Each answer comes on the answers' thread, unless it is destroyed first.
    void sittings(const SittingFilter &filter, std::function<void(Sittings)> done);
    void summary(const SittingFilter &filter, std::function<void(Summary)> done);
    // The whole class in the filter, whoever `filter.pupil` names.
    void gradebook(const QString &className, const SittingFilter &filter, GradebookColumns by,
        std::function<void(Book)> done);

private:
    // Runs `work` on the reader's thread with its journal; null journal when it could not open.
    void post(std::function<void(Journal *, const QString &openError)> work);

    QThread m_thread;
    QObject *m_worker = nullptr; // lives on m_thread
    QObject *m_answers;
    std::shared_ptr<Open> m_open;
    std::shared_ptr<std::unique_ptr<Journal>> m_journal;
    std::shared_ptr<QString> m_openError;
};

} // namespace kv
