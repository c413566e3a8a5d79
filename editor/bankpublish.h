#pragma once

// The saved bank put on the journal's server, as the teacher's role, off the interface thread:
// one publish at a time, the latest save waiting behind the one running.

#include "journal/journal.h"
#include "journal/settings.h"

#include <QObject>

#include <functional>
#include <optional>

namespace kv {

class BankPublisher : public QObject
{
public:
    struct Outcome
    {
        qint64 version = 0; // the server's new version; 0 when it failed
        QString error;
    };
    using Done = std::function<void(const Outcome &)>;

    explicit BankPublisher(QObject *parent = nullptr);
    ~BankPublisher() override;

    // Publishes the bank in `dir` (the files just saved) on the server of `settings`; `done`
    // runs on this object's thread once the server answered, unless this object is gone.
    void publish(const QString &dir, const JournalSettings &settings, Done done);
    bool busy() const { return m_running; }

    // The teacher's role and password, asked once per editor session and kept only here, in
    // memory. A login that has not yet published anything is forgotten when a publish fails
    // (a wrong password is asked again); one that has worked stays through a server outage.
    const std::optional<JournalLogin> &teacher() const { return m_teacher; }
    void setTeacher(const JournalLogin &login);
    void forgetTeacher();

private:
    struct Request
    {
        QString dir;
        JournalSettings settings;
        JournalLogin login;
        Done done;
    };
    void start(Request request);

    std::optional<JournalLogin> m_teacher;
    bool m_proved = false;
    bool m_running = false;
    std::optional<Request> m_waiting;
};

} // namespace kv
