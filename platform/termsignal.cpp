#include "platform/termsignal.h"

#include "platform/platform.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace kv {

namespace {

int g_pipe[2] = { -1, -1 };

void onTerm(int)
{
    // Async-signal-safe: one write, errno kept for the code the signal interrupted.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    // A program whose event loop is stuck still ends: a second SIGTERM at once (the handler
    // is reset), and in any case a few seconds later.
    ::alarm(5);
    errno = saved;
}

} // namespace

TermSignal &TermSignal::instance()
{
    // Lives as long as the program; the handler keeps writing into its pipe.
    static TermSignal *signal = new TermSignal;
    return *signal;
}

TermSignal::TermSignal()
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TermSignal::readPipe);
    installHandler();
}

void TermSignal::installHandler()
{
    struct sigaction action = {};
    action.sa_handler = onTerm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGTERM, &action, nullptr);
}

void TermSignal::listen(QObject *owner, std::function<void()> act)
{
    m_listeners.emplace_back(owner, std::move(act));
}

void TermSignal::readPipe()
{
    // The loop runs: the ending goes in order.
    ::alarm(0);
    char bytes[16];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) { }
    std::erase_if(m_listeners, [](const auto &l) { return l.first.isNull(); });
    const auto listeners = m_listeners;
    for (const auto &[owner, act] : listeners) {
        if (owner)
            act();
    }
    platform().terminate(0);
    // Until the program is gone, a stuck ending is still cut short.
    installHandler();
}

} // namespace kv
