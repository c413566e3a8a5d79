#pragma once

#include <QColor>
#include <QPolygonF>
#include <QRectF>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>

class QPainter;

namespace kv {

// Segments in the usual order: a top, b upper right, c lower right, d bottom, e lower left,
// f upper left, g middle. Bit n of a mask stands for segment n.
enum class Segment { A, B, C, D, E, F, G };
using SegmentMask = std::uint8_t;

constexpr SegmentMask segmentBit(Segment s)
{
    return SegmentMask(1u << int(s));
}

// The lit segments of a figure 0 to 9; nothing for any other value.
std::optional<SegmentMask> segmentMask(int figure);

// The seven segment outlines (in the order above) for a figure filling `box`.
std::array<QPolygonF, 7> segmentPolygons(const QRectF &box);

// Draws a figure: the lit segments in `lit`, the others in `dark` (skipped when invalid).
void paintSegments(
    QPainter &painter, const QRectF &box, SegmentMask mask, const QColor &lit, const QColor &dark);

// One seven-segment figure. Only 0 to 9 are taken; any other value is ignored and the digit
// keeps what it showed.
class SevenSegmentDigit : public QWidget
{
    Q_OBJECT

public:
    explicit SevenSegmentDigit(QWidget *parent = nullptr);

    int value() const { return m_value; }
    void setValue(int value);

    QColor litColor() const { return m_lit; }
    void setLitColor(const QColor &color);
    // An invalid colour draws only the lit segments.
    QColor darkColor() const { return m_dark; }
    void setDarkColor(const QColor &color);
    bool isTransparent() const { return m_transparent; }
    void setTransparent(bool transparent);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);

    QSize sizeHint() const override { return { 49, 60 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_value = 0;
    QColor m_lit = QColor(0, 255, 0);
    QColor m_dark = QColor(0, 128, 0);
    QColor m_background = QColor(0, 0, 0);
    bool m_transparent = true;
};

} // namespace kv
