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

#include <functional>
#include <memory>

namespace kv {

class LiveListener;

class LiveFeed : public QObject
{
    Q_OBJECT

public:
    // `teacher`: the teacher's role's connection options; `className` empty: every class.
    LiveFeed(pq::ConnectOptions teacher, QString className, QObject *parent = nullptr);
    // Never waits: a read or action under way ends on its own thread, unheard.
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
    // What the worker thread shares with the feed: it may outlive the feed (a read that waits
    // on a silent server), and then delivers nothing.
    struct Shared;
    using Open = std::function<pq::Connection &()>;
    static void run(std::shared_ptr<Shared> shared);
    void job(std::function<void(const Open &, Shared &)> work);
    void action(std::function<int(pq::Connection &, const QString &className)> work, Done done);

    std::shared_ptr<Shared> m_shared;
    LiveModel m_model;
    std::unique_ptr<LiveListener> m_listener;
};

} // namespace kv
