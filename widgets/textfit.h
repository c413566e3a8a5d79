#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>

class QScrollArea;
class QWidget;

namespace kv {

// The smallest text a question or an answer is shrunk to; below it a pupil squints.
inline constexpr int kReadablePixelSize = 11;

// Breaks `text` into the lines drawn in `width`: at line ends always, at word gaps, and, with
// `breakWords`, anywhere inside a word too long for a line (else such a word overhangs). A
// blank at a break takes no room.
QStringList wrapText(const QString &text, const QFont &font, int width, bool breakWords = true);

struct TextFit
{
    int pixelSize = 0;
    // The wrapped lines' height at that size.
    int height = 0;
    // False: even the least size overflows the box (the size is then the least one).
    bool fits = false;
};

// The largest pixel size, from `font`'s own down to `leastPixelSize`, at which `text`
// wrapped to the box's width fits within its height.
TextFit fitText(const QSize &box, const QFont &font, const QString &text, int leastPixelSize);

// `font` at another pixel size.
QFont withPixelSize(QFont font, int pixelSize);

// A frameless scroll area at `place`, see-through so that the window's own background shows,
// holding `content`; its vertical bar shows only while the content is taller than the area.
QScrollArea *textScrollBox(QWidget *content, const QRect &place, QWidget *parent);

// Fits `text` into `box` for a label that draws it with `font` less `margin` (its shadow or
// outline): the label fills the box at the largest size that fits, or, when even the least
// size does not, takes the box's width less the scroll bar and the text's whole height, and
// the box scrolls. Returns the font the label should draw with.
QFont fitIntoScrollBox(QScrollArea *box, QWidget *label, const QFont &font, const QString &text,
    const QSize &margin, int leastPixelSize = kReadablePixelSize);

} // namespace kv
