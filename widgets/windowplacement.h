#pragma once

class QWidget;

namespace kv {

// Moves a top-level window to the middle of the desktop it will show on.
void centreOnDesktop(QWidget *window);

} // namespace kv
