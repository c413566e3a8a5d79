#pragma once

#include <QImage>
#include <QSize>

namespace kv {

// The game's pictures, drawn for this program.

// The dark blue 128 x 128 texture that the game and the grade screen tile behind them.
QImage darkBlueTexture();

// The decoration above the question: a 180 x 133 picture, shown stretched.
QImage ladderPhoto();

// The backdrop of the four answers, drawn from its vector picture at `size`.
QImage answersBackdrop(const QSize &size);

} // namespace kv
