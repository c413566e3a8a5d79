#pragma once

// The pupil's program listening while its sitting runs on the server: the teacher may end it
// or add time. A notification only says "read again": status() through the runner is what
// the window is told. status() also goes every few seconds without one, so that the
// teacher's page sees the program is still there while the pupil thinks over a question.

#include "journal/livelistener.h"
#include "journal/serverrunner.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

namespace kv {

class LiveWatch : public QObject
{
    Q_OBJECT

public:
    // `runner` runs the sitting and must outlive the watch; `options`: the pupils' role.
    LiveWatch(ServerSittingRunner *runner, pq::ConnectOptions options, QObject *parent = nullptr,
        int heartbeatMs = 5000);
    ~LiveWatch() override;

    bool listening() const { return m_ears.listening(); }
    // Asks the server now (also what a notification naming the sitting does).
    void askNow();

signals:
    // The server's clock for a running sitting that has one.
    void secondsLeft(int seconds);
    // The server holds the sitting finished (the teacher ended it, or its time ran out); said
    // once.
    void ended();

private:
    // `all`: whatever was heard; else only when the sitting is among `named`.
    void ask(bool all, const QSet<QString> &named);

    QPointer<ServerSittingRunner> m_runner;
    LiveListener m_ears;
    QTimer m_beat;
    bool m_asking = false; // a status() is on its way
    bool m_moreAll = false; // heard while it was: ask again after it
    QSet<QString> m_moreNamed;
    bool m_ended = false;
};

} // namespace kv
