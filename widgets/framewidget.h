#pragma once

#include "widgets/bevelpanel.h"

#include <QWidget>

namespace kv {

// A border drawn along the inside of its rectangle, open in the middle. It takes no mouse
// input, so controls laid out under or over it keep theirs.
class FrameWidget : public QWidget
{
    Q_OBJECT

public:
    explicit FrameWidget(QWidget *parent = nullptr);

    QColor highlightColor() const { return m_highlight; }
    void setHighlightColor(const QColor &color);
    QColor shadowColor() const { return m_shadow; }
    void setShadowColor(const QColor &color);
    // Raised: a ridge (light outside, dark inside); lowered: a groove.
    Bevel::Style borderStyle() const { return m_style; }
    void setBorderStyle(Bevel::Style style);
    // Width of each of the two rings.
    int borderWidth() const { return m_width; }
    void setBorderWidth(int width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_highlight = QColor(255, 255, 255);
    QColor m_shadow = QColor(64, 64, 64);
    Bevel::Style m_style = Bevel::Style::Raised;
    int m_width = 1;
};

} // namespace kv
