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
    // Above 0: a caption too long for the button is drawn smaller, down to this pixel size,
    // and wrapped anywhere a word does not fit; mnemonics are then not shown.
    int leastPixelSize() const { return m_leastPixelSize; }
    void setLeastPixelSize(int pixels);
    // The font the caption is drawn with, and whether the whole caption shows in it (false:
    // it is cut with an ellipsis even at the least size).
    QFont captionFont() const;
    bool captionFits() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QRect captionBox() const;

private:
    QColor m_color = QColor(0, 128, 128);
    QColor m_textColor = QColor(0, 0, 0);
    int m_cornerBias = 25;
    int m_leastPixelSize = 0;
};

} // namespace kv
