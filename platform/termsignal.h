#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>
#include <vector>

class QSocketNotifier;

namespace kv {

// SIGTERM (as a shutdown sends it) arrives in the event loop: the handler only writes a byte
// to a pipe, and the loop reads it. The listeners act first (the editor keeps its unsaved
// edits); then the program ends in order through the platform.
// (No Q_OBJECT: the platform's moc unit would pull the clip player into every program.)
class TermSignal : public QObject
{
public:
    // Installs the handler on first use.
    static TermSignal &instance();

    // `act` runs on SIGTERM while `owner` lives.
    void listen(QObject *owner, std::function<void()> act);

private:
    TermSignal();
    static void installHandler();
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_listeners;
};

} // namespace kv
