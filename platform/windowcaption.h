#pragma once

class QWidget;

namespace kv {

// A title bar without a caption. Qt gives a window with an empty title the program's name;
// this empties the X window's name again, so that the window manager shows none. Call as
// the window shows (its show event); it has no effect off X11.
void clearCaption(QWidget *window);

} // namespace kv
