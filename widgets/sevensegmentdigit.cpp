/*
 * Turns a figure 0 to 9 into a bit mask of lit segments and builds seven bevelled hexagons scaled
 * to a box. It paints each hexagon in the lit or dark colour by its bit. The widget keeps one
 * value and its colours, repaints when any of them changes, and draws into its rectangle less a
 * 2-pixel margin.
 */
#include "widgets/sevensegmentdigit.h"

#include <QPainter>

#include <algorithm>

namespace kv {

namespace {

constexpr SegmentMask maskOf(std::initializer_list<Segment> segments)
{
    // Sets one bit per listed segment; it is constexpr, so the whole table is built at compile
    // time.
    SegmentMask m = 0;
    for (Segment s : segments)
        m |= segmentBit(s);
    return m;
}

using enum Segment;
// Indexed by the figure itself: entry 7 lights a, b and c.
constexpr std::array<SegmentMask, 10> figureMasks {
    maskOf({ A, B, C, D, E, F }), // 0
    maskOf({ B, C }), // 1
    maskOf({ A, B, D, E, G }), // 2
    maskOf({ A, B, C, D, G }), // 3
    maskOf({ B, C, F, G }), // 4
    maskOf({ A, C, D, F, G }), // 5
    maskOf({ A, C, D, E, F, G }), // 6
    maskOf({ A, B, C }), // 7
    maskOf({ A, B, C, D, E, F, G }), // 8
    maskOf({ A, B, C, D, F, G }), // 9
};

QPolygonF horizontal(qreal left, qreal right, qreal y, qreal t, qreal gap)
{
    // A flat hexagon pointed at both ends, t thick and centred on y. Each end is pulled in by gap
    // so it does not touch the vertical segments.
    const qreal h = t / 2;
    return QPolygonF({ { left + gap, y }, { left + gap + h, y - h }, { right - gap - h, y - h },
        { right - gap, y }, { right - gap - h, y + h }, { left + gap + h, y + h } });
}

QPolygonF vertical(qreal x, qreal top, qreal bottom, qreal t, qreal gap)
{
    const qreal h = t / 2;
    return QPolygonF({ { x, top + gap }, { x + h, top + gap + h }, { x + h, bottom - gap - h },
        { x, bottom - gap }, { x - h, bottom - gap - h }, { x - h, top + gap + h } });
}

} // namespace

std::optional<SegmentMask> segmentMask(int figure)
{
    if (figure < 0 || figure > 9)
        return std::nullopt;
    return figureMasks[size_t(figure)];
}

std::array<QPolygonF, 7> segmentPolygons(const QRectF &box)
{
    // Thickness follows the narrower proportion so tall and squat boxes both look right.
    const qreal t = std::max<qreal>(1.5, std::min(box.width() * 0.2, box.height() * 0.11));
    const qreal gap = t * 0.12 + 0.4;
    // Insetting by half the thickness keeps the pointed ends and outer edges inside the box.
    const qreal left = box.left() + t / 2;
    const qreal right = box.right() - t / 2;
    const qreal top = box.top() + t / 2;
    const qreal bottom = box.bottom() - t / 2;
    const qreal middle = (top + bottom) / 2;
    return {
        horizontal(left, right, top, t, gap), // a
        vertical(right, top, middle, t, gap), // b
        vertical(right, middle, bottom, t, gap), // c
        horizontal(left, right, bottom, t, gap), // d
        vertical(left, middle, bottom, t, gap), // e
        vertical(left, top, middle, t, gap), // f
        horizontal(left, right, middle, t, gap), // g
    };
}

void paintSegments(
    QPainter &painter, const QRectF &box, SegmentMask mask, const QColor &lit, const QColor &dark)
{
    const auto polygons = segmentPolygons(box);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (size_t i = 0; i < polygons.size(); ++i) {
        // Polygon i pairs with bit i because both follow the Segment order.
        const bool on = mask & (1u << i);
        const QColor &c = on ? lit : dark;
        if (!c.isValid())
            continue;
        painter.setBrush(c);
        painter.drawPolygon(polygons[i]);
    }
    painter.restore();
}

SevenSegmentDigit::SevenSegmentDigit(QWidget *parent)
    : QWidget(parent)
{
}

void SevenSegmentDigit::setValue(int value)
{
    // Figures outside 0 to 9 are ignored, and an unchanged value causes no repaint.
    if (!segmentMask(value) || value == m_value)
        return;
    m_value = value;
    update();
}

void SevenSegmentDigit::setLitColor(const QColor &color)
{
    m_lit = color;
    update();
}

void SevenSegmentDigit::setDarkColor(const QColor &color)
{
    m_dark = color;
    update();
}

void SevenSegmentDigit::setTransparent(bool transparent)
{
    m_transparent = transparent;
    update();
}

void SevenSegmentDigit::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void SevenSegmentDigit::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_transparent)
        painter.fillRect(rect(), m_background);
    // A small margin keeps the bevelled segment ends inside the widget.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    // m_value starts at 0 and changes only through setValue, which accepts only 0 to 9, so the
    // mask is always present here.
    paintSegments(painter, box, *segmentMask(m_value), m_lit, m_dark);
}

} // namespace kv
