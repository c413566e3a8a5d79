#pragma once

#include <QColor>
#include <QPolygonF>
#include <QWidget>

namespace kv {

enum class ArrowDirection { Down, Up, Left, Right };

// The arrow's outline in a box of `size`: a shaft and a head pointing in `direction`.
QPolygonF arrowPolygon(const QSizeF &size, ArrowDirection direction);

// A painted arrow that lights up in its hover colour only while the pointer is over the
// arrow itself, not the corners of its box. Any mouse button pressed on it is reported;
// a left press released on it is a click.
class ArrowButton : public QWidget
{
    Q_OBJECT

public:
    explicit ArrowButton(QWidget *parent = nullptr);

    ArrowDirection direction() const { return m_direction; }
    void setDirection(ArrowDirection direction);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor hoverColor() const { return m_hoverColor; }
    void setHoverColor(const QColor &color);

    bool isHovered() const { return m_hovered; }
    bool isOverArrow(const QPointF &point) const;

    QSize sizeHint() const override { return { 49, 41 }; }

signals:
    void pressed(Qt::MouseButton button);
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setHovered(bool hovered);

    ArrowDirection m_direction = ArrowDirection::Down;
    QColor m_color = QColor(0, 128, 0);
    QColor m_hoverColor = QColor(0, 255, 0);
    bool m_hovered = false;
    bool m_leftDown = false;
};

} // namespace kv
