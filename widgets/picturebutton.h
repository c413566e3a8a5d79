#pragma once

#include <QAbstractButton>
#include <QImage>

namespace kv {

// A button that is its picture: transparent pixels of the picture are not part of it,
// neither for painting nor for the mouse, which reaches whatever lies beneath there.
// The picture is drawn scaled to the button's size.
class PictureButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PictureButton(QWidget *parent = nullptr);

    void setPicture(const QImage &picture);
    QImage picture() const { return m_picture; }
    // Optional variants; an empty picture falls back to the plain one.
    void setHoverPicture(const QImage &picture);
    void setPressedPicture(const QImage &picture);

    // True when the pixel under `pos` (widget coordinates) is opaque enough to count.
    bool isOpaqueAt(const QPoint &pos) const;

    QSize sizeHint() const override;

protected:
    bool hitButton(const QPoint &pos) const override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void updateShape();
    const QImage &currentPicture() const;

    QImage m_picture;
    QImage m_hover;
    QImage m_pressed;
    QImage m_scaled; // the plain picture at the widget's size, for the hit test
    bool m_hovered = false;
};

} // namespace kv
