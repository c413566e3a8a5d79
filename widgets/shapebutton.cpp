/*
 * Draws a rounded-rectangle button whose corner arcs are sized by cornerBias, and uses the same
 * shape for hit testing. Without a least pixel size, the caption goes to QPainter with its own
 * wrapping and mnemonics. With one, captionBox, captionFont and fitText shrink the font until the
 * wrapped caption fits, and paintEvent lays out and elides the lines itself. A press darkens the
 * face and shifts the caption by one pixel.
 */
#include "widgets/shapebutton.h"

#include "widgets/textfit.h"

#include <QFontMetrics>
#include <QPainter>

namespace kv {

QPainterPath roundedShape(const QRectF &box, int cornerBias)
{
    // Example: a 100x30 box with bias 25 gets corner radius 12.5; bias 50 is held to 30, giving
    // half-round ends of radius 15.
    const qreal d = qBound<qreal>(0, cornerBias, qMin(box.width(), box.height()));
    QPainterPath path;
    path.addRoundedRect(box, d / 2, d / 2);
    return path;
}

ShapeButton::ShapeButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void ShapeButton::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ShapeButton::setTextColor(const QColor &color)
{
    m_textColor = color;
    update();
}

void ShapeButton::setCornerBias(int bias)
{
    m_cornerBias = qMax(0, bias);
    update();
}

void ShapeButton::setLeastPixelSize(int pixels)
{
    m_leastPixelSize = qMax(0, pixels);
    update();
}

// Clear of the rounded corners, so that a wrapped caption's ends stay on the face.
QRect ShapeButton::captionBox() const
{
    // Example: bias 25 and height 30 give 25/4+2 = 8 pixels off each side and 1 at top and bottom.
    const int side = qMin(m_cornerBias, height()) / 4 + 2;
    return rect().adjusted(side, 1, -side, -1);
}

QFont ShapeButton::captionFont() const
{
    if (m_leastPixelSize <= 0)
        return font();
    return withPixelSize(
        font(), fitText(captionBox().size(), font(), text(), m_leastPixelSize).pixelSize);
}

bool ShapeButton::captionFits() const
{
    if (m_leastPixelSize <= 0)
        return true;
    return fitText(captionBox().size(), font(), text(), m_leastPixelSize).fits;
}

QSize ShapeButton::sizeHint() const
{
    // The hint pads the mnemonic-aware caption size by 24x12 and does not depend on
    // leastPixelSize.
    return fontMetrics().size(Qt::TextShowMnemonic, text()) + QSize(24, 12);
}

bool ShapeButton::hitButton(const QPoint &pos) const
{
    // Adding half a pixel tests the centre of the pixel at pos against the shape.
    return roundedShape(QRectF(rect()), m_cornerBias).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void ShapeButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel antialiased rim lies on whole pixels inside the widget.
    const QPainterPath shape
        = roundedShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_cornerBias);
    // Flat shading: one face colour, a darker rim; a press darkens the face.
    const QColor face = isDown() ? m_color.darker(125) : m_color;
    painter.setPen(QPen(m_color.darker(170), 1));
    // A disabled button is filled grey whether pressed or not.
    painter.setBrush(isEnabled() ? face : QColor(160, 160, 160));
    painter.drawPath(shape);

    painter.setPen(isEnabled() ? m_textColor : QColor(96, 96, 96));
    const QRect textBox = isDown() ? rect().translated(1, 1) : rect();
    if (m_leastPixelSize <= 0) {
        painter.drawText(
            textBox, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextWordWrap, text());
        return;
    }
    // captionBox is relative to rect(), so it is moved with textBox to take the press shift too.
    const QRect box = captionBox().translated(textBox.topLeft());
    const QFont f = captionFont();
    const QFontMetrics fm(f);
    QStringList lines = wrapText(text(), f, box.width());
    // At least one line is kept even when the box is shorter than a line.
    const qsizetype room = qMax(1, box.height() / fm.height());
    if (lines.size() > room) {
        // Even the least size is too large: the last line that shows ends in an ellipsis.
        QString last = lines.mid(room - 1).join(QLatin1Char(' '));
        lines.resize(room);
        lines.last() = fm.elidedText(last + QStringLiteral(" \u2026"), Qt::ElideRight, box.width());
    }
    painter.setFont(f);
    // Centres the kept lines vertically in the box.
    int y = box.top() + (box.height() - int(lines.size()) * fm.height()) / 2;
    for (const QString &line : lines) {
        painter.drawText(QRect(box.left(), y, box.width(), fm.height()), Qt::AlignCenter, line);
        y += fm.height();
    }
}

} // namespace kv
