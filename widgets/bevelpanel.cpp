/*
 * Paints bevelled rings as one-pixel strips, and a panel that stacks an outer ring, a background
 * gap and an inner ring. drawBevel returns the rectangle inside the ring it drew. The panel
 * shrinks that rectangle by the spacing before it draws the inner ring there.
 */
#include "widgets/bevelpanel.h"

#include <QPainter>

namespace kv {

QRect drawBevel(QPainter &painter, const QRect &rect, const Bevel &bevel)
{
    if (bevel.style == Bevel::Style::None || bevel.width <= 0)
        return rect;
    const bool raised = bevel.style == Bevel::Style::Raised;
    const QColor topLeft = raised ? bevel.highlight : bevel.shadow;
    const QColor bottomRight = raised ? bevel.shadow : bevel.highlight;
    QRect r = rect;
    // Each pass draws a one-pixel frame and moves inward by a pixel on every side. The loop stops
    // early once the rectangle is empty, so a wide bevel in a small widget returns the emptied
    // rectangle.
    for (int i = 0; i < bevel.width && r.width() > 0 && r.height() > 0; ++i) {
        painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
        painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
        painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
        // The right strip starts one row down, so the top-right corner pixel keeps the top-left
        // colour, while the bottom strip takes the bottom-left corner.
        painter.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 1), bottomRight);
        r.adjust(1, 1, -1, -1);
    }
    return r;
}

BevelPanel::BevelPanel(QWidget *parent)
    : QWidget(parent)
{
}

void BevelPanel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void BevelPanel::setOuterBevel(const Bevel &bevel)
{
    m_outer = bevel;
    update();
}

void BevelPanel::setInnerBevel(const Bevel &bevel)
{
    m_inner = bevel;
    update();
}

void BevelPanel::setBevelSpacing(int spacing)
{
    m_spacing = qMax(0, spacing);
    update();
}

void BevelPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_color.isValid())
        painter.fillRect(rect(), m_color);
    QRect r = drawBevel(painter, rect(), m_outer);
    // Without an inner ring the spacing has no effect.
    if (m_inner.style != Bevel::Style::None) {
        r.adjust(m_spacing, m_spacing, -m_spacing, -m_spacing);
        drawBevel(painter, r, m_inner);
    }
}

} // namespace kv
