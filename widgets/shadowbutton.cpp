/*
 * Paints a QAbstractButton as a face rectangle standing off a drop shadow of m_shadowDepth pixels
 * at its lower right. While the button is pressed, the face moves onto the shadow's place and no
 * shadow is drawn. Each setter stores its value and calls update(), so the next paintEvent picks
 * it up. faceRect is where both painting and callers learn where the face currently sits. The
 * caption is centred on the face by hand from font metrics.
 */
#include "widgets/shadowbutton.h"

#include <QPainter>
#include <QRegion>

namespace kv {

ShadowButton::ShadowButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

ShadowButton::ShadowButton(const QString &caption, QWidget *parent)
    : ShadowButton(parent)
{
    setText(caption);
}

void ShadowButton::setTextColor(const QColor &color)
{
    m_textColor = color;
    update();
}

void ShadowButton::setFaceColor(const QColor &color)
{
    m_faceColor = color;
    update();
}

void ShadowButton::setTransparent(bool on)
{
    m_transparent = on;
    update();
}

void ShadowButton::setOutlineColor(const QColor &color)
{
    m_outlineColor = color;
    update();
}

void ShadowButton::setOutlineStyle(Qt::PenStyle style)
{
    m_outlineStyle = style;
    update();
}

void ShadowButton::setShadowColor(const QColor &color)
{
    m_shadowColor = color;
    update();
}

void ShadowButton::setShadowDepth(int pixels)
{
    // Negative depths clamp to 0, which draws no shadow and makes the face the whole widget.
    m_shadowDepth = qMax(0, pixels);
    update();
}

void ShadowButton::setHandCursor(bool on)
{
    if (on)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

QRect ShadowButton::faceRect() const
{
    // Example: a 100x30 button with depth 3 has a 97x27 face at (0,0); pressed, the face sits at
    // (3,3), exactly over the shadow.
    const QRect face(0, 0, width() - m_shadowDepth, height() - m_shadowDepth);
    return isDown() ? face.translated(m_shadowDepth, m_shadowDepth) : face;
}

QSize ShadowButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // Gives 16 and 10 pixels of padding around the caption, plus the depth so the face keeps that
    // room.
    return QSize(
        fm.horizontalAdvance(text()) + 16 + m_shadowDepth, fm.height() + 10 + m_shadowDepth);
}

void ShadowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect face = faceRect();
    const QRect shadow(
        m_shadowDepth, m_shadowDepth, width() - m_shadowDepth, height() - m_shadowDepth);

    // Only the part of the shadow the face does not cover, so that a transparent face
    // shows its parent and not the shadow through it.
    if (!isDown() && m_shadowDepth > 0) {
        // Subtracting the face leaves an L-shaped strip on the right and bottom, which QRegion
        // hands over as separate rectangles to fill.
        const QRegion visible = QRegion(shadow).subtracted(QRegion(face));
        for (const QRect &r : visible)
            painter.fillRect(r, m_shadowColor);
    }
    // With a transparent face, the outline and caption are still drawn over the parent.
    if (!m_transparent)
        painter.fillRect(face, m_faceColor);
    if (m_outlineStyle != Qt::NoPen) {
        painter.setPen(QPen(m_outlineColor, 1, m_outlineStyle));
        painter.setBrush(Qt::NoBrush);
        // A 1-pixel pen's drawRect reaches one pixel past the right and bottom, so shrinking by
        // one keeps the outline on the face.
        painter.drawRect(face.adjusted(0, 0, -1, -1));
    }

    painter.setFont(font());
    painter.setPen(isEnabled() ? m_textColor : QColor(128, 128, 128));
    const QFontMetrics fm(font());
    const QString caption = text();
    // A caption wider than the face gets a negative offset and overhangs both sides about equally.
    const int x = face.left() + (face.width() - fm.horizontalAdvance(caption)) / 2;
    // A point-anchored drawText puts the baseline at y, so the ascent is added to the top of the
    // centred line box.
    const int y = face.top() + (face.height() - fm.height()) / 2 + fm.ascent();
    // A point-anchored drawText shows "&" as it is.
    painter.drawText(QPoint(x, y), caption);
}

} // namespace kv
