#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

class QPainter;

namespace kv {

// One ring of a bevelled edge: light on the top and left, dark on the bottom and right for a
// raised ring, the other way round for a lowered one.
struct Bevel
{
    enum class Style { None, Raised, Lowered };

    Style style = Style::None;
    QColor highlight = QColor(255, 255, 255);
    QColor shadow = QColor(128, 128, 128);
    int width = 1;
};

// Paints the ring along the inside of `rect` and returns the rectangle left inside it.
QRect drawBevel(QPainter &painter, const QRect &rect, const Bevel &bevel);

// A panel with an outer and an inner bevel on a background colour. Child controls sit on it
// as on any widget. (A tiled picture background is PicturePanel's.)
class BevelPanel : public QWidget
{
    Q_OBJECT

public:
    explicit BevelPanel(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    // An invalid colour leaves the background transparent.
    void setColor(const QColor &color);

    Bevel outerBevel() const { return m_outer; }
    void setOuterBevel(const Bevel &bevel);
    Bevel innerBevel() const { return m_inner; }
    void setInnerBevel(const Bevel &bevel);
    // Gap between the outer and the inner ring, filled with the background.
    int bevelSpacing() const { return m_spacing; }
    void setBevelSpacing(int spacing);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color = QColor(192, 192, 192);
    Bevel m_outer { Bevel::Style::Raised, QColor(255, 255, 255), QColor(128, 128, 128), 1 };
    Bevel m_inner;
    int m_spacing = 1;
};

} // namespace kv
