#pragma once

#include <QString>

#include <cstdint>

namespace kv {

// Holds off the screen saver and the idle actions over D-Bus: the desktop portal first,
// then org.freedesktop.ScreenSaver, then the desktops' own session services. A desktop
// without any of them is no error; nothing is held then.
class IdleInhibitor
{
public:
    ~IdleInhibitor() { release(); }

    // `window` is the X window the request is made for (0 for none). Returns the service
    // that holds the inhibit, or an empty text.
    QString inhibit(std::uint32_t window, const QString &reason);
    void release();
    bool holding() const { return m_kind != Kind::None; }

private:
    enum class Kind { None, Portal, Cookie };

    Kind m_kind = Kind::None;
    QString m_service;
    QString m_path;
    QString m_interface;
    QString m_releaseMethod;
    QString m_request; // the portal's request object
    std::uint32_t m_cookie = 0;
};

} // namespace kv
