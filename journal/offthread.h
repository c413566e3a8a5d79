#pragma once

#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace kv {

// Runs `work` on a thread of its own and hands its result to `deliver` on the thread of
// `context`, unless the timeout came first; then `late` is delivered instead. A thread that
// outlives its caller finishes on its own and deletes itself.
template <typename Result, typename Counter>
void runOffThread(QObject *context, std::shared_ptr<Counter> counter, int timeout,
    std::function<Result()> work, std::function<void(const Result &)> deliver, Result late)
{
    struct State
    {
        std::atomic<bool> delivered { false };
        Result result;
    };
    auto state = std::make_shared<State>();
    auto *relay = new QObject(context);
    ++counter->running;
    QThread *thread = QThread::create([state, counter, work = std::move(work)] {
        state->result = work();
        --counter->running;
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, relay, [state, deliver, relay] {
        if (!state->delivered.exchange(true))
            deliver(state->result);
        relay->deleteLater();
    });
    auto *timer = new QTimer(relay);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, relay, [state, deliver, late] {
        if (!state->delivered.exchange(true))
            deliver(late);
    });
    timer->start(timeout);
    thread->start();
}

} // namespace kv
