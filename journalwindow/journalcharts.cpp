/*
 * Paints the summary page's two charts with QPainter on one dark panel colour: bars counting each
 * mark the filter holds, and a line of one pupil's percents over time. Each setter stores its data
 * and calls update(), so the drawing is done later in paintEvent from the stored copy alone.
 * markColour is shared by both, colouring the bars and the line's dots alike.
 */
#include "journalwindow/journalcharts.h"

#include "widgets/fonts.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kv {

namespace {
const QColor kPanel(54, 72, 103);
const QColor kGrid(90, 110, 150);
const QColor kLabel(192, 192, 192);
} // namespace

// 5 is green, 4 cyan and 3 yellow; 2 and any other value, such as 0 or 6, fall to the default red.
QColor markColour(int mark)
{
    switch (mark) {
    case 5:
        return QColor(0, 255, 0);
    case 4:
        return QColor(0, 255, 255);
    case 3:
        return QColor(255, 255, 0);
    default:
        return QColor(255, 80, 80);
    }
}

MarksBarChart::MarksBarChart(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MarksChart"));
    setMinimumSize(200, 120);
}

void MarksBarChart::setMarks(const std::array<int, 4> &marks)
{
    m_marks = marks;
    update();
}

void MarksBarChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kPanel);
    p.setFont(uiFont(QStringLiteral("Arial"), 12, true));
    const int top = 20, bottom = height() - 22;
    // At least 1, so an all-zero array divides by 1 and draws no bars. The largest count fills the
    // height: with a height of 150 the bars have 128 − 20 = 108 pixels, and counts 10 and 3 give
    // bars of 108 and 108·3/10 = 32 pixels (integer division).
    const int most = std::max(1, *std::max_element(m_marks.begin(), m_marks.end()));
    const int slot = width() / 4;
    // Five first, as a teacher reads a class's marks.
    for (int i = 0; i < 4; ++i) {
        const int mark = 5 - i;
        // The array index is mark − 2, so i = 0 reads index 3 (the fives) and i = 3 reads index 0
        // (the twos).
        const int count = m_marks[size_t(mark - 2)];
        const int h = (bottom - top) * count / most;
        // The bar takes the middle half of its quarter of the width, and its count is written just
        // above its top.
        const QRect bar(i * slot + slot / 4, bottom - h, slot / 2, h);
        p.fillRect(bar, markColour(mark));
        p.setPen(kLabel);
        p.drawText(QRect(i * slot, bottom + 2, slot, 20), Qt::AlignCenter, QString::number(mark));
        p.drawText(
            QRect(i * slot, bottom - h - 18, slot, 18), Qt::AlignCenter, QString::number(count));
    }
    p.setPen(kGrid);
    p.drawLine(0, bottom, width(), bottom);
}

ProgressChart::ProgressChart(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ProgressChart"));
    setMinimumSize(240, 120);
}

void ProgressChart::setProgress(const QString &title, std::vector<ProgressPoint> points)
{
    m_title = title;
    m_points = std::move(points);
    update();
}

void ProgressChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kPanel);
    p.setFont(uiFont(QStringLiteral("Arial"), 12, true));
    p.setPen(kLabel);
    // The margins leave room for the percent labels on the left, the title above and the dates
    // below.
    const QRect plot(34, 22, width() - 46, height() - 44);
    p.drawText(QRect(4, 2, width() - 8, 18), Qt::AlignLeft | Qt::AlignVCenter,
        m_title.isEmpty() ? QStringLiteral("Успехи ученика: выберите ученика") : m_title);
    p.setFont(uiFont(QStringLiteral("Arial"), 11));
    for (int percent : { 0, 50, 100 }) {
        const int y = plot.bottom() - plot.height() * percent / 100;
        p.setPen(kGrid);
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(kLabel);
        p.drawText(QRect(0, y - 8, plot.left() - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
            QString::number(percent));
    }
    if (m_points.empty())
        return;
    const qint64 first = m_points.front().at.toSecsSinceEpoch();
    // At least one second, so points all at the same moment do not divide by zero; a single point
    // is placed at the plot's centre instead.
    const qint64 span = std::max<qint64>(1, m_points.back().at.toSecsSinceEpoch() - first);
    const auto place = [&](const ProgressPoint &pt) {
        const double x = m_points.size() == 1 ? plot.center().x()
                                              : plot.left()
                + double(plot.width()) * double(pt.at.toSecsSinceEpoch() - first) / double(span);
        // x is the point's time as a share of the first-to-last span. y maps 0 to 100 percent from
        // the plot's bottom to its top, with values outside clamped, so 150 is drawn on the top
        // line.
        return QPointF(x, plot.bottom() - plot.height() * std::clamp(pt.percent, 0, 100) / 100.0);
    };
    QPainterPath line;
    line.moveTo(place(m_points.front()));
    for (const ProgressPoint &pt : m_points)
        line.lineTo(place(pt));
    p.setPen(QPen(QColor(0, 255, 255), 2));
    p.drawPath(line);
    for (const ProgressPoint &pt : m_points) {
        p.setBrush(markColour(pt.mark));
        p.setPen(Qt::NoPen);
        p.drawEllipse(place(pt), 4, 4);
    }
    p.setPen(kLabel);
    const QString from = m_points.front().at.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
    const QString to = m_points.back().at.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
    p.drawText(QRect(plot.left(), plot.bottom() + 4, plot.width(), 16), Qt::AlignLeft, from);
    // With one point the start and end dates are the same, so only the left one is drawn.
    if (m_points.size() > 1)
        p.drawText(QRect(plot.left(), plot.bottom() + 4, plot.width(), 16), Qt::AlignRight, to);
}

} // namespace kv
