/*
 * Draws an indicator lamp from the outside in: a one-pixel white-and-grey raised ring, a one-pixel
 * all-black ring inside it, then a radial gradient in the lit or dark colour filling the rest. The
 * setters store their value and repaint, but setLit skips the repaint when the state does not
 * change.
 */
#include "widgets/led.h"

#include "widgets/bevelpanel.h"

#include <QPainter>
#include <QRadialGradient>

namespace kv {

Led::Led(QWidget *parent)
    : QWidget(parent)
{
}

void Led::setLit(bool lit)
{
    if (lit == m_lit)
        return;
    m_lit = lit;
    update();
}

void Led::setLitColor(const QColor &color)
{
    m_litColor = color;
    update();
}

void Led::setDarkColor(const QColor &color)
{
    m_darkColor = color;
    update();
}

void Led::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QRect r = drawBevel(painter, rect(),
        Bevel { Bevel::Style::Raised, QColor(255, 255, 255), QColor(64, 64, 64), 1 });
    r = drawBevel(painter, r, Bevel { Bevel::Style::Lowered, QColor(0, 0, 0), QColor(0, 0, 0), 1 });
    const QColor base = m_lit ? m_litColor : m_darkColor;
    // A soft highlight towards the upper left reads as a glass lamp at any size.
    QRadialGradient glow(
        r.left() + r.width() * 0.35, r.top() + r.height() * 0.3, qMax(r.width(), r.height()) * 0.8);
    // The centre highlight is stronger when lit (170%) than when dark (130%), and the rim fades to
    // the base darkened to 140%.
    glow.setColorAt(0, m_lit ? base.lighter(170) : base.lighter(130));
    glow.setColorAt(0.45, base);
    glow.setColorAt(1, base.darker(140));
    painter.fillRect(r, glow);
}

} // namespace kv
