/*
 * Gets Qt's X connection through its native interface, and interns atoms by name with a blocking
 * round trip; each gives a null result (nullptr, XCB_NONE) when there is nothing to ask.
 */
#include "platform/x11util.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kv {

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t x11Atom(xcb_connection_t *c, const char *name)
{
    auto cookie = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
    // The reply is malloc'd by xcb, so free releases it; free also accepts the null of a failed
    // request.
    std::free(reply);
    return a;
}

} // namespace kv
