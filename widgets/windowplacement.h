#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

namespace kv {

// Moves a top-level window to the middle of the desktop it will show on.
void centreOnDesktop(QWidget *window);

// The client rectangle, `clientHeight` high, of a window whose frame (margins `frame`) goes
// right below the outer frame `above`: left edges and outer widths matching.
QRect clientBelow(const QRect &above, const QMargins &frame, int clientHeight);

// Places `window` right below the frame of `above` as the window manager has framed it.
// A window not yet framed takes the frame of `above` as its own: both are to look alike.
void placeBelow(QWidget *window, const QWidget *above);

} // namespace kv
