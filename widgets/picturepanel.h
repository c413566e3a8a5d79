#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>

namespace kv {

// Tiles a picture over its area. Optionally a handle for its borderless top-level window:
// a press followed by a move of more than the drag threshold (in either direction) moves
// the window with the mouse until the button is released.
class PicturePanel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool dragsWindow READ dragsWindow WRITE setDragsWindow)
    Q_PROPERTY(int dragThreshold READ dragThreshold WRITE setDragThreshold)

public:
    explicit PicturePanel(QWidget *parent = nullptr);

    void setPicture(const QImage &picture);
    QImage picture() const { return m_picture; }
    bool dragsWindow() const { return m_dragsWindow; }
    void setDragsWindow(bool on) { m_dragsWindow = on; }
    int dragThreshold() const { return m_dragThreshold; }
    void setDragThreshold(int pixels) { m_dragThreshold = qMax(0, pixels); }

    bool isDragging() const { return m_dragging; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage m_picture;
    bool m_dragsWindow = false;
    int m_dragThreshold = 5;
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_pressGlobal;
    QPoint m_windowAtPress;
};

} // namespace kv
