/*
 * Empties a window's title properties on the X server so that the window manager shows no caption.
 */
#include "platform/windowcaption.h"

#include "platform/x11util.h"

#include <QWidget>

namespace kv {

void clearCaption(QWidget *window)
{
    xcb_connection_t *c = x11Connection();
    // Off X11 there is no connection, so the call does nothing; a null window also does nothing.
    if (!c || !window)
        return;
    const auto id = xcb_window_t(window->winId());
    // Both the EWMH UTF-8 name and the legacy WM_NAME are replaced with zero bytes, since a
    // manager may read either one.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, x11Atom(c, "_NET_WM_NAME"),
                        x11Atom(c, "UTF8_STRING"), 8, 0, "");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
    xcb_flush(c);
}

} // namespace kv
