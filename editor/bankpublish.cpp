/*
 * Runs one publish at a time on a worker thread, with at most one request waiting behind it.
 * publish() builds a Request from the kept teacher login; start() gives copies to the thread and
 * to a finished handler on this object's thread. That handler marks the login proved or forgets
 * it, starts the waiting request, then calls done. Password copies are overwritten with spaces
 * once they are no longer needed.
 */
#include "editor/bankpublish.h"

#include "journal/publish.h"

#include <QThread>

#include <memory>

namespace kv {

BankPublisher::BankPublisher(QObject *parent)
    : QObject(parent)
{
}

BankPublisher::~BankPublisher()
{
    forgetTeacher();
}

void BankPublisher::setTeacher(const JournalLogin &login)
{
    forgetTeacher();
    m_teacher = login;
}

void BankPublisher::forgetTeacher()
{
    if (m_teacher)
        m_teacher->password.fill(QLatin1Char(' '));
    m_teacher.reset();
    m_proved = false;
}

void BankPublisher::publish(const QString &dir, const JournalSettings &settings, Done done)
{
    // With no teacher set, nothing runs and done is never called.
    if (!m_teacher)
        return;
    Request request { dir, settings, *m_teacher, std::move(done) };
    // A publish already on its way reads the files of an earlier save: this one follows it,
    // and replaces any other still waiting (each reads the files as they are when it starts).
    if (m_running) {
        // The replaced request's done is dropped without being called.
        if (m_waiting)
            m_waiting->login.password.fill(QLatin1Char(' '));
        m_waiting = std::move(request);
        return;
    }
    start(std::move(request));
}

void BankPublisher::start(Request request)
{
    m_running = true;
    // Shared so the worker writes the result and the finished handler reads it afterwards.
    auto outcome = std::make_shared<Outcome>();
    QThread *thread = QThread::create(
        [outcome, dir = request.dir, settings = request.settings, login = request.login]() mutable {
            try {
                const PublishedBank bank = readBankForPublishing(dir);
                // Opening as the teacher makes or brings up to date the journal's tables first.
                openJournal(settings, dir, login);
                outcome->version = publishBank(settings, login, bank, settings.marks);
            } catch (const JournalError &error) {
                outcome->error = error.message();
            } catch (const std::exception &error) {
                outcome->error = QString::fromUtf8(error.what());
            }
            login.password.fill(QLatin1Char(' '));
        });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this,
        [this, outcome, login = request.login, done = std::move(request.done)]() mutable {
            m_running = false;
            if (outcome->error.isEmpty()) {
                // A success proves the login only if it is still the one kept; a login changed
                // meanwhile stays unproved.
                if (m_teacher && m_teacher->user == login.user
                    && m_teacher->password == login.password)
                    m_proved = true;
            } else if (!m_proved && m_teacher && m_teacher->user == login.user) {
                forgetTeacher();
            }
            login.password.fill(QLatin1Char(' '));
            if (m_waiting) {
                Request next = std::move(*m_waiting);
                m_waiting.reset();
                if (m_teacher) {
                    // The waiting request runs with the login kept now, not the one it was queued
                    // with.
                    next.login = *m_teacher;
                    start(std::move(next));
                } else {
                    // With the login forgotten, the waiting caller gets this failure's message and
                    // version 0.
                    Outcome none;
                    none.error = outcome->error;
                    next.done(none);
                }
            }
            if (done)
                done(*outcome);
        });
    // The lambdas hold their own copies, so this password can be blanked before the thread starts.
    request.login.password.fill(QLatin1Char(' '));
    thread->start();
}

} // namespace kv
