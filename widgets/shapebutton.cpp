#include "widgets/shapebutton.h"

#include <QPainter>

namespace kv {

QPainterPath roundedShape(const QRectF &box, int cornerBias)
{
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

QSize ShapeButton::sizeHint() const
{
    return fontMetrics().size(Qt::TextShowMnemonic, text()) + QSize(24, 12);
}

bool ShapeButton::hitButton(const QPoint &pos) const
{
    return roundedShape(QRectF(rect()), m_cornerBias).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void ShapeButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape
        = roundedShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_cornerBias);
    // Flat shading: one face colour, a darker rim; a press darkens the face.
    const QColor face = isDown() ? m_color.darker(125) : m_color;
    painter.setPen(QPen(m_color.darker(170), 1));
    painter.setBrush(isEnabled() ? face : QColor(160, 160, 160));
    painter.drawPath(shape);

    painter.setPen(isEnabled() ? m_textColor : QColor(96, 96, 96));
    const QRect textBox = isDown() ? rect().translated(1, 1) : rect();
    painter.drawText(textBox, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextWordWrap, text());
}

} // namespace kv
