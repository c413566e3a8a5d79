#pragma once

// The pupil's server sitting without holding up a window: each step of ServerSitting runs on a
// thread of the runner's own, one after another in the order asked, and its outcome comes back
// on the thread that owns the runner. A window waits for nothing; a server that does not answer
// only leaves the step's answer pending.

#include "journal/serversitting.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kv {

// What a step gave: its value, or why not (the server's refusal, or no link at all).
template <typename T> struct StepOutcome
{
    std::optional<T> value;
    QString error; // for the pupil, Russian; empty with a value
    bool refused = false; // the server said no (false with no link)

    bool ok() const { return value.has_value(); }
};

class ServerSittingRunner : public QObject
{
public:
    explicit ServerSittingRunner(const JournalSettings &settings, QObject *parent = nullptr);
    // Never waits for a step in flight: the thread ends on its own once the step returns, and
    // what it gives is dropped.
    ~ServerSittingRunner() override;

    // Queues `step`; `done` gets its outcome later on this object's thread (never at once,
    // never after this object is gone).
    template <typename T>
    void run(
        std::function<T(ServerSitting &)> step, std::function<void(const StepOutcome<T> &)> done)
    {
        post([step = std::move(step), done = std::move(done)](ServerSitting &sitting) {
            auto outcome = std::make_shared<StepOutcome<T>>();
            try {
                outcome->value = step(sitting);
            } catch (const ServerSittingError &error) {
                outcome->error = error.message();
                outcome->refused = error.refused();
            } catch (const std::exception &error) {
                outcome->error = QString::fromUtf8(error.what());
            }
            return std::function<void()>([outcome, done] { done(*outcome); });
        });
    }

    // Steps queued or running.
    int pending() const;

private:
    // A job runs on the worker and returns what to call back on this object's thread.
    using Job = std::function<std::function<void()>(ServerSitting &)>;
    void post(Job job);

    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace kv
