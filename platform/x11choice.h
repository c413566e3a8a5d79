#pragma once

namespace kv {

// The exam's lock-down needs an X server (XWayland on a Wayland session): asks Qt for its
// xcb platform, unless the user chose one (QT_QPA_PLATFORM or -platform). Call before the
// application object exists.
void preferX11Platform(int argc, char **argv);

} // namespace kv
