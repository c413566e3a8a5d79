/*
 * Implements a clickable arrow widget whose painting and hover test share one polygon from
 * arrowPolygon. Mouse moves light the arrow only inside that polygon, and presses report any
 * button. A left release inside the widget's box emits clicked. Leave and hide events both drop
 * the highlight.
 */
#include "widgets/arrowbutton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTransform>

namespace kv {

QPolygonF arrowPolygon(const QSizeF &size, ArrowDirection direction)
{
    // Drawn pointing down in a unit square, then turned and scaled into the box.
    static const QPolygonF down({ { 0.32, 0.04 }, { 0.68, 0.04 }, { 0.68, 0.46 }, { 0.95, 0.46 },
        { 0.50, 0.96 }, { 0.05, 0.46 }, { 0.32, 0.46 } });
    // Angles turn the down arrow clockwise on screen, since y grows downward: 90 degrees points it
    // left, 180 up and 270 right.
    int angle = 0;
    switch (direction) {
    case ArrowDirection::Down:
        angle = 0;
        break;
    case ArrowDirection::Left:
        angle = 90;
        break;
    case ArrowDirection::Up:
        angle = 180;
        break;
    case ArrowDirection::Right:
        angle = 270;
        break;
    }
    // The last transform call is applied to points first. Each point is shifted so the square's
    // centre is at the origin, rotated, shifted back, then scaled, so the arrow turns in place.
    // For a 49x41 box pointing down, the tip (0.5, 0.96) maps to (24.5, 39.36).
    QTransform t;
    t.scale(size.width(), size.height());
    t.translate(0.5, 0.5);
    t.rotate(angle);
    t.translate(-0.5, -0.5);
    return t.map(down);
}

ArrowButton::ArrowButton(QWidget *parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
}

void ArrowButton::setDirection(ArrowDirection direction)
{
    m_direction = direction;
    update();
}

void ArrowButton::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ArrowButton::setHoverColor(const QColor &color)
{
    m_hoverColor = color;
    update();
}

bool ArrowButton::isOverArrow(const QPointF &point) const
{
    return arrowPolygon(size(), m_direction).containsPoint(point, Qt::OddEvenFill);
}

void ArrowButton::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    update();
}

void ArrowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = m_hovered ? m_hoverColor : m_color;
    painter.setPen(QPen(fill.darker(200), 1));
    painter.setBrush(fill);
    // The polygon is fitted into a box one pixel smaller and moved by half a pixel, so the
    // one-pixel outline lies on pixel centres inside the widget.
    painter.drawPolygon(
        arrowPolygon(QSizeF(size()) - QSizeF(1, 1), m_direction).translated(0.5, 0.5));
}

void ArrowButton::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(isOverArrow(event->position()));
    QWidget::mouseMoveEvent(event);
}

void ArrowButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_leftDown = true;
    emit pressed(event->button());
}

void ArrowButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release that follows this widget's own left press counts, and the flag is cleared so
    // each press clicks at most once.
    if (event->button() != Qt::LeftButton || !m_leftDown)
        return;
    m_leftDown = false;
    // The click tests the whole box, not the arrow polygon that hover uses.
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

void ArrowButton::leaveEvent(QEvent *event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void ArrowButton::hideEvent(QHideEvent *event)
{
    // A hidden arrow gets no leave event; it must not come back lit.
    setHovered(false);
    m_leftDown = false;
    QWidget::hideEvent(event);
}

} // namespace kv
