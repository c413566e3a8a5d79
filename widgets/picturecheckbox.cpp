/*
 * Draws and shows a two-state check box. drawCheckPicture paints into a transparent pixmap a
 * rounded box inset 2 pixels inside the largest centred square. When ticked, it adds a check mark
 * stroked twice: a wide dark stroke, then a narrower lime one over it. The widget starts with a 32
 * by 32 pair of these pictures. It is checkable, so a click toggles it, and it paints the picture
 * matching its state centred in its rectangle.
 */
#include "widgets/picturecheckbox.h"

#include <QPainter>
#include <QPainterPath>

namespace kv {

QPixmap drawCheckPicture(bool checked, const QSize &size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = qMin(size.width(), size.height());
    // For 32 by 32, s is 32, the box is (2, 2, 28, 28), the rim pen 2 and the corner radius 4; for
    // 40 by 32 the box moves right to x = 6.
    const QRectF box((size.width() - s) / 2 + 2, (size.height() - s) / 2 + 2, s - 4, s - 4);

    // A dark glassy box with a lime rim; ticked, a lime check mark with a dark edge.
    QLinearGradient face(box.topLeft(), box.bottomRight());
    face.setColorAt(0, QColor(40, 60, 40));
    face.setColorAt(1, QColor(0, 0, 0));
    painter.setPen(QPen(QColor(0, 255, 0), qMax(1.0, s / 16)));
    painter.setBrush(face);
    painter.drawRoundedRect(box, s / 8, s / 8);
    if (!checked)
        return pixmap;

    QPainterPath tick;
    tick.moveTo(box.left() + box.width() * 0.18, box.top() + box.height() * 0.52);
    tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.78);
    tick.lineTo(box.left() + box.width() * 0.86, box.top() + box.height() * 0.16);
    painter.setBrush(Qt::NoBrush);
    // At s = 32 the dark pen is 6.4 wide and the lime pen 4, leaving 1.2 pixels of dark edge on
    // each side of the mark.
    painter.setPen(QPen(QColor(0, 64, 0), s / 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(tick);
    painter.setPen(QPen(QColor(0, 255, 0), s / 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(tick);
    return pixmap;
}

PictureCheckBox::PictureCheckBox(QWidget *parent)
    : QAbstractButton(parent)
    , m_unchecked(drawCheckPicture(false, { 32, 32 }))
    , m_checked(drawCheckPicture(true, { 32, 32 }))
{
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
}

void PictureCheckBox::setPictures(const QPixmap &unchecked, const QPixmap &checked)
{
    m_unchecked = unchecked;
    m_checked = checked;
    updateGeometry();
    update();
}

QSize PictureCheckBox::sizeHint() const
{
    // Large enough for either picture, so switching state never crops.
    return m_unchecked.size().expandedTo(m_checked.size());
}

void PictureCheckBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap &picture = isChecked() ? m_checked : m_unchecked;
    // A picture larger than the widget gets a negative offset and is cut equally on both sides.
    const QPoint at((width() - picture.width()) / 2, (height() - picture.height()) / 2);
    painter.drawPixmap(at, picture);
}

} // namespace kv
