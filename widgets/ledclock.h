#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>

namespace kv {

// "HH:MM:SS", each field at least two figures wide.
QString clockText(int hours, int minutes, int seconds);

// A seven-segment clock face. It does not run by itself: the owner sets the hours, minutes
// and seconds, each held in 8 bits (256 shows as 0, 300 as 44, -1 as 255). It keeps its
// height and takes the width its text needs.
class LedClock : public QWidget
{
    Q_OBJECT

public:
    explicit LedClock(QWidget *parent = nullptr);

    int hours() const { return m_hours; }
    int minutes() const { return m_minutes; }
    int seconds() const { return m_seconds; }
    void setHours(int hours);
    void setMinutes(int minutes);
    void setSeconds(int seconds);
    void setTime(int hours, int minutes, int seconds);
    QString text() const { return clockText(m_hours, m_minutes, m_seconds); }

    QColor litColor() const { return m_lit; }
    void setLitColor(const QColor &color);
    // An invalid colour draws only the lit segments.
    QColor unlitColor() const { return m_unlit; }
    void setUnlitColor(const QColor &color);
    bool isTransparent() const { return m_transparent; }
    void setTransparent(bool transparent);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);

    // Width of the text at the current height.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void textChanged();

    std::uint8_t m_hours = 0;
    std::uint8_t m_minutes = 0;
    std::uint8_t m_seconds = 0;
    QColor m_lit = QColor(0, 255, 0);
    QColor m_unlit = QColor(0, 128, 0);
    QColor m_background = QColor(0, 0, 0);
    bool m_transparent = true;
};

} // namespace kv
