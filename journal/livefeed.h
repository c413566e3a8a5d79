#pragma once

// The live classroom kept up to date for the teacher's page: the listener's "read again"
// makes a worker thread read the sittings it named through the teacher's functions, over a
// connection of its own; what is named while a read runs is read together after it. The whole
// class is read at the start, on a new class and after the listener's connection came back.
// The teacher's actions run on the same thread, in order.

#include "journal/live.h"
#include "journal/pq.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kv {

class LiveListener;

class LiveFeed : public QObject
{
    Q_OBJECT

public:
    // `teacher`: the teacher's role's connection options; `className` empty: every class.
    LiveFeed(pq::ConnectOptions teacher, QString className, QObject *parent = nullptr);
    ~LiveFeed() override;

    // The class whose sittings are read; reads again.
    void setClassName(const QString &className);
    const LiveModel &model() const { return m_model; }
    // A steady clock's milliseconds, the model's time base.
    static qint64 nowMs();

    // Asks for a read of the whole class (the listener asks by itself).
    void refresh();
    // Asks for a read of these sittings (anything that is not a sitting's id is left out).
    void reread(const QStringList &sittingIds);
    // Each answers with how many sittings it changed, or the server's refusal.
    using Done = std::function<void(int changed, const QString &error)>;
    void end(const QStringList &sittingIds, Done done);
    void endAll(Done done);
    void addMinutes(const QStringList &sittingIds, int minutes, Done done);

signals:
    // The model holds a new read.
    void updated();
    // A read failed (the server's reason); the model keeps the last one.
    void failed(const QString &error);
    // The listener's connection dropped, or was opened again (the model is read again then).
    void connectionLost(const QString &reason);
    void reconnected();

private:
    void run();
    // Runs on the worker with what opens (or gives) its connection.
    using Open = std::function<pq::Connection &()>;
    void job(std::function<void(const Open &)> work);
    void action(std::function<int(pq::Connection &)> work, Done done);

    pq::ConnectOptions m_options;
    LiveModel m_model;
    std::unique_ptr<LiveListener> m_listener;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void(const Open &)>> m_jobs;
    QString m_className; // under m_mutex
    bool m_readWanted = true; // the whole class
    QSet<QString> m_named; // sittings to read again
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace kv
