#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPainterPath>

namespace kv {

// The outline of a rounded rectangle in `box`; `cornerBias` is the diameter of the corner
// arcs, held within the box.
QPainterPath roundedShape(const QRectF &box, int cornerBias);

// A flat-shaded rounded-rectangle button with its caption centred both ways. Only the
// shape takes clicks, not the corners of its box; it never takes the focus.
class ShapeButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ShapeButton(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    int cornerBias() const { return m_cornerBias; }
    void setCornerBias(int bias);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QColor m_color = QColor(0, 128, 128);
    QColor m_textColor = QColor(0, 0, 0);
    int m_cornerBias = 25;
};

} // namespace kv
