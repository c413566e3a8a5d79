/*
 * Computes how many blocks fit in the bar's height and how many of them the position lights, then
 * paints the lit blocks from the bottom upward. The setters keep the position within
 * minimum..maximum, the block height at least 1 and the spacing at least 0. paintEvent recomputes
 * both counts on every paint, so resizing changes the number of blocks.
 */
#include "widgets/blockprogressbar.h"

#include <QPainter>

#include <algorithm>

namespace kv {

int blockCount(int height, int blockHeight, int spacing)
{
    if (blockHeight <= 0 || height < blockHeight)
        return 0;
    // One extra spacing is added for the gap the top block does not need. Height 213, block 5 and
    // spacing 2 give 215 / 7 = 30 blocks.
    return (height + spacing) / (blockHeight + spacing);
}

int litBlockCount(int position, int minimum, int maximum, int blocks)
{
    if (maximum <= minimum || blocks <= 0)
        return 0;
    // 64-bit arithmetic keeps position times blocks from overflowing int on wide ranges.
    const qint64 p = std::clamp(position, minimum, maximum) - qint64(minimum);
    const qint64 span = qint64(maximum) - minimum;
    // Rounds to the nearest block: position 50 in 0..100 with 30 blocks gives (1500 + 50) / 100 =
    // 15.
    return int((p * blocks + span / 2) / span);
}

BlockProgressBar::BlockProgressBar(QWidget *parent)
    : QWidget(parent)
{
}

void BlockProgressBar::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    // A maximum below the minimum collapses the range to one value, and litBlockCount then lights
    // no blocks.
    m_maximum = qMax(minimum, maximum);
    m_position = std::clamp(m_position, m_minimum, m_maximum);
    update();
}

void BlockProgressBar::setPosition(int position)
{
    const int held = std::clamp(position, m_minimum, m_maximum);
    if (held == m_position)
        return;
    m_position = held;
    update();
}

void BlockProgressBar::setBottomColor(const QColor &color)
{
    m_bottom = color;
    update();
}

void BlockProgressBar::setTopColor(const QColor &color)
{
    m_top = color;
    update();
}

void BlockProgressBar::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void BlockProgressBar::setBlockHeight(int height)
{
    m_blockHeight = qMax(1, height);
    update();
}

void BlockProgressBar::setSpacing(int spacing)
{
    m_spacing = qMax(0, spacing);
    update();
}

void BlockProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_background.isValid())
        painter.fillRect(rect(), m_background);
    const int blocks = blockCount(height(), m_blockHeight, m_spacing);
    const int lit = litBlockCount(m_position, m_minimum, m_maximum, blocks);
    const int pitch = m_blockHeight + m_spacing;
    for (int i = 0; i < lit; ++i) {
        // Shade by the block's place in the whole bar, so a half-full bar is half the way.
        const qreal f = blocks > 1 ? qreal(i) / (blocks - 1) : 1.0;
        const QColor c = QColor::fromRgbF(m_bottom.redF() + (m_top.redF() - m_bottom.redF()) * f,
            m_bottom.greenF() + (m_top.greenF() - m_bottom.greenF()) * f,
            m_bottom.blueF() + (m_top.blueF() - m_bottom.blueF()) * f);
        // Block i sits i pitches above the bottom edge, with a one-pixel margin on the left and
        // the right.
        const int bottom = height() - i * pitch;
        painter.fillRect(QRect(1, bottom - m_blockHeight, width() - 2, m_blockHeight), c);
    }
}

} // namespace kv
