/*
 * Tiles a picture and can serve as a drag handle for its window. A left press records the global
 * pointer position and the window position. Moves begin dragging only once either axis passes the
 * threshold, then place the window at its press position plus the pointer's offset. Release ends
 * the drag; with dragging off, presses are ignored and go to the parent.
 */
#include "widgets/picturepanel.h"

#include <QMouseEvent>
#include <QPainter>

#include <cstdlib>

namespace kv {

PicturePanel::PicturePanel(QWidget *parent)
    : QWidget(parent)
{
}

void PicturePanel::setPicture(const QImage &picture)
{
    m_picture = picture;
    update();
}

void PicturePanel::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawTiledPixmap(rect(), QPixmap::fromImage(m_picture));
}

void PicturePanel::mousePressEvent(QMouseEvent *event)
{
    if (!m_dragsWindow || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_dragging = false;
    m_pressGlobal = event->globalPosition().toPoint();
    m_windowAtPress = window()->pos();
    event->accept();
}

void PicturePanel::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed) {
        event->ignore();
        return;
    }
    // The offset is always taken from the press, not the previous move, so rounding never
    // accumulates.
    const QPoint delta = event->globalPosition().toPoint() - m_pressGlobal;
    // At the default threshold of 5, a 5-pixel move does nothing and a 6-pixel one starts the
    // drag.
    if (!m_dragging
        && (std::abs(delta.x()) > m_dragThreshold || std::abs(delta.y()) > m_dragThreshold))
        m_dragging = true;
    if (m_dragging)
        window()->move(m_windowAtPress + delta);
    event->accept();
}

void PicturePanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    m_dragging = false;
    event->accept();
}

} // namespace kv
