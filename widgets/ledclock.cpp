/*
 * Lays out and draws the clock face, giving each character a cell whose width follows from the
 * widget's height. Figures go through paintSegments, and colons become two square dots. Every time
 * setter truncates its arguments to 8 bits, then textChanged resizes the widget to the width its
 * text needs and repaints. resizeEvent reapplies that width, so a caller changing the height drags
 * the width along.
 */
#include "widgets/ledclock.h"

#include "widgets/sevensegmentdigit.h"

#include <QPainter>
#include <QResizeEvent>

namespace kv {

namespace {

// Cell widths in proportion to the height, as on a segment display.
int figureWidth(int height)
{
    // At height 24 a figure is (72 + 2) / 5 = 14 pixels wide; heights below 8 get the 5-pixel
    // minimum.
    return qMax(5, (height * 3 + 2) / 5);
}

int colonWidth(int height)
{
    // At height 24 a colon is (72 + 5) / 10 = 7 pixels wide, and never less than 3.
    return qMax(3, (height * 3 + 5) / 10);
}

// "12:34:56" at height 24 takes six figures of 14 and two colons of 7, 98 pixels in all; a
// three-figure field adds one more figure.
int textWidth(const QString &text, int height)
{
    int w = 0;
    for (QChar c : text)
        w += c == QLatin1Char(':') ? colonWidth(height) : figureWidth(height);
    return w;
}

} // namespace

QString clockText(int hours, int minutes, int seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

LedClock::LedClock(QWidget *parent)
    : QWidget(parent)
{
    resize(sizeHint());
}

void LedClock::setHours(int hours)
{
    m_hours = std::uint8_t(hours);
    textChanged();
}

void LedClock::setMinutes(int minutes)
{
    m_minutes = std::uint8_t(minutes);
    textChanged();
}

void LedClock::setSeconds(int seconds)
{
    m_seconds = std::uint8_t(seconds);
    textChanged();
}

void LedClock::setTime(int hours, int minutes, int seconds)
{
    m_hours = std::uint8_t(hours);
    m_minutes = std::uint8_t(minutes);
    m_seconds = std::uint8_t(seconds);
    textChanged();
}

void LedClock::setLitColor(const QColor &color)
{
    m_lit = color;
    update();
}

void LedClock::setUnlitColor(const QColor &color)
{
    m_unlit = color;
    update();
}

void LedClock::setTransparent(bool transparent)
{
    m_transparent = transparent;
    update();
}

void LedClock::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

QSize LedClock::sizeHint() const
{
    // A height of zero or less falls back to 24, giving a first hint of 98 by 24 for "00:00:00".
    const int h = height() > 0 ? height() : 24;
    return { textWidth(text(), h), h };
}

void LedClock::textChanged()
{
    const QSize wanted = sizeHint();
    if (wanted != size())
        resize(wanted);
    update();
}

void LedClock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new height means a new width; the width itself is not the caller's to choose.
    const QSize wanted = sizeHint();
    // The comparison ends the cycle: the resize issued here triggers another resizeEvent, which
    // finds the size already right and stops.
    if (wanted != size())
        resize(wanted);
}

void LedClock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_transparent)
        painter.fillRect(rect(), m_background);
    const int h = height();
    // The inset around each figure, e.g. 1.44 pixels at height 24, never under one pixel.
    const qreal margin = qMax(1.0, h * 0.06);
    qreal x = 0;
    for (QChar c : text()) {
        if (c == QLatin1Char(':')) {
            const qreal w = colonWidth(h);
            // The dot side, e.g. 2.64 pixels at height 24; the two dots are centred horizontally
            // at 30% and 70% of the height.
            const qreal d = qMax(1.5, h * 0.11);
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_lit);
            painter.drawRect(QRectF(x + (w - d) / 2, h * 0.3 - d / 2, d, d));
            painter.drawRect(QRectF(x + (w - d) / 2, h * 0.7 - d / 2, d, d));
            painter.restore();
            x += w;
            continue;
        }
        const qreal w = figureWidth(h);
        const QRectF box(x + margin, margin, w - 2 * margin, h - 2 * margin);
        // When segmentMask gives no value for the character, mask 0 is passed instead.
        paintSegments(painter, box, segmentMask(c.digitValue()).value_or(0), m_lit, m_unlit);
        x += w;
    }
}

} // namespace kv
