/*
 * Implements the picture-shaped button. setPicture stores the picture as premultiplied ARGB, and
 * updateShape scales it to the widget's size into m_scaled. Pixels of m_scaled at or above alpha
 * 128 become both the widget mask and, through hitButton, the area where a click counts. Painting
 * takes the pressed picture, then the hover picture, then the plain one, and stretches it over the
 * whole rectangle.
 */
#include "widgets/picturebutton.h"

#include "widgets/shapedwindow.h"

#include <QPainter>

namespace kv {

namespace {
// Alpha 128 or more counts as part of the button; 127 or less is see-through.
constexpr int opaqueAlpha = 128;
}

PictureButton::PictureButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void PictureButton::setPicture(const QImage &picture)
{
    m_picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    updateShape();
    updateGeometry();
    update();
}

void PictureButton::setHoverPicture(const QImage &picture)
{
    // The variants change only what is drawn; the mask and the hit test always come from the plain
    // picture.
    m_hover = picture;
    update();
}

void PictureButton::setPressedPicture(const QImage &picture)
{
    m_pressed = picture;
    update();
}

bool PictureButton::isOpaqueAt(const QPoint &pos) const
{
    if (m_scaled.isNull() || !m_scaled.rect().contains(pos))
        return false;
    return qAlpha(m_scaled.pixel(pos)) >= opaqueAlpha;
}

QSize PictureButton::sizeHint() const
{
    return m_picture.isNull() ? QSize(16, 16) : m_picture.size();
}

bool PictureButton::hitButton(const QPoint &pos) const
{
    return isOpaqueAt(pos);
}

const QImage &PictureButton::currentPicture() const
{
    if (isDown() && !m_pressed.isNull())
        return m_pressed;
    if (m_hovered && !m_hover.isNull())
        return m_hover;
    return m_picture;
}

void PictureButton::paintEvent(QPaintEvent *)
{
    const QImage &picture = currentPicture();
    if (picture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), picture);
}

void PictureButton::resizeEvent(QResizeEvent *event)
{
    // Each resize rescales the picture, so the mask and the hit test follow the new size.
    updateShape();
    QAbstractButton::resizeEvent(event);
}

void PictureButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// The mask makes the see-through pixels truly not ours: the parent gets their clicks.
void PictureButton::updateShape()
{
    // With no picture or an empty size, the mask is removed and isOpaqueAt answers false
    // everywhere.
    if (m_picture.isNull() || width() <= 0 || height() <= 0) {
        m_scaled = QImage();
        clearMask();
        return;
    }
    // At its natural size the picture is used as is, without scaling.
    m_scaled = m_picture.size() == size()
        ? m_picture
        : m_picture.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    setMask(opaqueRegion(m_scaled, opaqueAlpha));
}

} // namespace kv
