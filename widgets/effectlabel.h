#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <vector>

namespace kv {

// A caption with "&" read as the accelerator marker: "&&" stands for "&", "&x" underlines
// x (the first such mark only), a lone "&" at the end is dropped.
struct AcceleratorText
{
    QString text;
    int underline = -1; // index into text, -1 for none
};
AcceleratorText parseAccelerator(const QString &caption);

// One line of laid-out text: what is drawn and where it starts in the whole text.
struct TextLine
{
    QString text;
    int start = 0;
};

// Breaks `text` into the lines shown in a box of `width` x `height`: at line ends always,
// at word gaps when `wordWrap` is on. With `ellipsis` on, the last line that fits ends in
// an ellipsis when text is left over, and a line too wide for the box is cut the same way.
std::vector<TextLine> layoutLines(
    const QString &text, const QFont &font, int width, int height, bool wordWrap, bool ellipsis);

// A transparent text label with effects: each glyph outlined, a drop shadow, word wrap and
// an ellipsis where the text does not fit. It reports clicks and the pointer coming and going.
class EffectLabel : public QWidget
{
    Q_OBJECT

public:
    explicit EffectLabel(QWidget *parent = nullptr);
    EffectLabel(const QString &text, QWidget *parent);

    QString text() const { return m_text; }
    void setText(const QString &text);

    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    // An invalid colour draws no outline.
    QColor outlineColor() const { return m_outlineColor; }
    void setOutlineColor(const QColor &color);
    int outlineWidth() const { return m_outlineWidth; }
    void setOutlineWidth(int width);
    // An invalid colour draws no shadow.
    QColor shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor &color);
    QPoint shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(const QPoint &offset);

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    bool wordWrap() const { return m_wordWrap; }
    void setWordWrap(bool on);
    bool ellipsis() const { return m_ellipsis; }
    void setEllipsis(bool on);
    // Off: "&" is an ordinary character. On: it marks the next character as the accelerator.
    bool ampersandMarksAccelerator() const { return m_accelerator; }
    void setAmpersandMarksAccelerator(bool on);

    // Above 0: a text too long for the label is drawn smaller, down to this pixel size,
    // before the ellipsis cuts it.
    int leastPixelSize() const { return m_leastPixelSize; }
    void setLeastPixelSize(int pixels);
    // The font the text is drawn with, and whether the whole text shows in it.
    QFont drawnFont() const;
    bool textFits() const;

    // The text as drawn (accelerator marks resolved) and the index of its underlined character.
    AcceleratorText displayText() const;

    QSize sizeHint() const override;

signals:
    void clicked();
    void entered();
    void left();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_text;
    QColor m_textColor = QColor(0, 0, 0);
    QColor m_outlineColor;
    int m_outlineWidth = 1;
    QColor m_shadowColor;
    QPoint m_shadowOffset { 2, 2 };
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignTop;
    bool m_wordWrap = false;
    bool m_ellipsis = false;
    bool m_accelerator = false;
    bool m_leftDown = false;
    int m_leastPixelSize = 0;

    QRect textBox() const;
};

} // namespace kv
