#pragma once

#include <QColor>
#include <QWidget>

namespace kv {

// How many whole blocks of `blockHeight` with `spacing` between them fit in `height`.
int blockCount(int height, int blockHeight, int spacing);

// How many of `blocks` blocks are lit for `position` within minimum..maximum, the position
// held within the range first.
int litBlockCount(int position, int minimum, int maximum, int blocks);

// A vertical bar that fills upward in blocks, each lit block shaded between the bottom and
// the top colour by its height. A position outside the range is held at the nearer end.
class BlockProgressBar : public QWidget
{
    Q_OBJECT

public:
    explicit BlockProgressBar(QWidget *parent = nullptr);

    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    void setRange(int minimum, int maximum);
    int position() const { return m_position; }
    void setPosition(int position);

    QColor bottomColor() const { return m_bottom; }
    void setBottomColor(const QColor &color);
    QColor topColor() const { return m_top; }
    void setTopColor(const QColor &color);
    // An invalid colour leaves the background transparent.
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);
    int blockHeight() const { return m_blockHeight; }
    void setBlockHeight(int height);
    int spacing() const { return m_spacing; }
    void setSpacing(int spacing);

    QSize sizeHint() const override { return { 16, 213 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_minimum = 0;
    int m_maximum = 100;
    int m_position = 0;
    QColor m_bottom = QColor(0, 0, 0);
    QColor m_top = QColor(255, 255, 255);
    QColor m_background;
    int m_blockHeight = 5;
    int m_spacing = 2;
};

} // namespace kv
