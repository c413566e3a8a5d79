#pragma once

#include <QPointer>
#include <QString>

#include <cstdint>

namespace kv {

class IdleRequest;

// Holds off the screen saver and the idle actions over D-Bus: the desktop portal first,
// then org.freedesktop.ScreenSaver, then the desktops' own session services. A desktop
// without any of them is no error; nothing is held then.
//
// Every call is asynchronous: a service that is slow to answer, or a bus that is not there,
// never holds up a window. The request outlives this object until its last answer came in,
// so a release asked for while an inhibit is still on its way is sent once the cookie is known.
class IdleInhibitor
{
public:
    IdleInhibitor() = default;
    ~IdleInhibitor();
    IdleInhibitor(const IdleInhibitor &) = delete;
    IdleInhibitor &operator=(const IdleInhibitor &) = delete;

    // `window` is the X window the request is made for (0 for none).
    void inhibit(std::uint32_t window, const QString &reason);
    void release();
    // The service that holds the inhibit, or an empty text (also while the answer is on its way).
    QString holder() const;

private:
    QPointer<IdleRequest> m_request;
};

// Where no session bus address is set, libdbus would start a bus of its own by forking a
// helper (its "autolaunch") from whichever thread first asks, and wait for it; Qt asks on
// the interface thread at start-up. Point it at the systemd user bus when one is there, and
// otherwise tell it plainly that there is none. Call before the application object is made.
void settleSessionBusAddress();

} // namespace kv
