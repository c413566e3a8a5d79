/*
 * Paints a two-ring border: the chosen style on the outside, then the opposite style inside the
 * rectangle the first drawBevel call returns, so raised reads as a ridge and lowered as a groove.
 * Each setter stores its value and schedules a repaint.
 */
#include "widgets/framewidget.h"

#include <QPainter>

namespace kv {

FrameWidget::FrameWidget(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FrameWidget::setHighlightColor(const QColor &color)
{
    m_highlight = color;
    update();
}

void FrameWidget::setShadowColor(const QColor &color)
{
    m_shadow = color;
    update();
}

void FrameWidget::setBorderStyle(Bevel::Style style)
{
    m_style = style;
    update();
}

void FrameWidget::setBorderWidth(int width)
{
    // A negative width is clamped to 0.
    m_width = qMax(0, width);
    update();
}

void FrameWidget::paintEvent(QPaintEvent *)
{
    if (m_style == Bevel::Style::None)
        return;
    QPainter painter(this);
    const auto opposite
        = m_style == Bevel::Style::Raised ? Bevel::Style::Lowered : Bevel::Style::Raised;
    const QRect inner
        = drawBevel(painter, rect(), Bevel { m_style, m_highlight, m_shadow, m_width });
    drawBevel(painter, inner, Bevel { opposite, m_highlight, m_shadow, m_width });
}

} // namespace kv
