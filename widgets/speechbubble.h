#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

namespace kv {

// Where a bubble asked for at `requested` goes: 4 pixels taller at the bottom, then moved up
// if its bottom would pass the desktop's bottom, left if its right edge would pass the
// desktop's right edge, and never left of the desktop's left edge.
QRect placeBubble(const QRect &requested, const QRect &desktop);

// A tooltip-like window for short remarks: thin raised edge, text from 2 pixels inside its
// top-left corner, left-aligned and word-wrapped, a CR starting a new line. It never takes
// the focus, lets clicks through to what lies below, stays on top and has no taskbar entry.
class SpeechBubble : public QWidget
{
    Q_OBJECT

public:
    explicit SpeechBubble(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);
    int textPointSize() const;
    void setTextPointSize(int points);

    // Shows `text` in `rect` (screen coordinates) as placed by placeBubble on the desktop.
    // A bubble already on show takes the new text and place.
    void showText(const QString &text, const QRect &rect);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_background;
};

} // namespace kv
