#pragma once

#include <xcb/xcb.h>

namespace kv {

// Qt's connection to the X server; nullptr off X11.
xcb_connection_t *x11Connection();
// The atom of that name, interned (XCB_NONE when the server does not answer).
xcb_atom_t x11Atom(xcb_connection_t *c, const char *name);

} // namespace kv
