#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace kv {

// A painted label with a drop shadow behind its text. "&" is an ordinary character here
// (no mnemonics), and CR, LF or CR LF each break a line, so a text ending in line breaks
// sits that many lines higher when the label is bottom-aligned.
class ShadowedLabel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(bool wordWrap READ wordWrap WRITE setWordWrap)
    Q_PROPERTY(bool transparent READ isTransparent WRITE setTransparent)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(QColor shadowColor READ shadowColor WRITE setShadowColor)
    Q_PROPERTY(int shadowSize READ shadowSize WRITE setShadowSize)
    Q_PROPERTY(ShadowDirection shadowDirection READ shadowDirection WRITE setShadowDirection)
    Q_PROPERTY(bool autoSize READ autoSize WRITE setAutoSize)

public:
    enum ShadowDirection { LowerRight, UpperRight, LowerLeft, UpperLeft };
    Q_ENUM(ShadowDirection)

    explicit ShadowedLabel(QWidget *parent = nullptr);
    explicit ShadowedLabel(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    bool wordWrap() const { return m_wordWrap; }
    void setWordWrap(bool on);
    // With word wrap: a word too long for a line breaks inside (on) or overhangs (off).
    bool breakLongWords() const { return m_breakLongWords; }
    void setBreakLongWords(bool on);
    bool isTransparent() const { return m_transparent; }
    void setTransparent(bool on);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);
    QColor shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor &color);
    // 0 draws no shadow.
    int shadowSize() const { return m_shadowSize; }
    void setShadowSize(int pixels);
    ShadowDirection shadowDirection() const { return m_shadowDirection; }
    void setShadowDirection(ShadowDirection direction);
    // On: the label takes the size of its text and shadow (sizeHint) whenever the text, the
    // font or the shadow size changes, keeping its top-left corner.
    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool on);

    // The text's lines as drawn for a given width (word wrap applied when on).
    QStringList layoutLines(int width) const;
    // Where the top of the first line is drawn, before the shadow offset.
    QRect textBlockRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QPoint textOffset() const;
    QPoint shadowOffset() const;
    void fitToText();

    QString m_text;
    QColor m_color = Qt::black;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignTop;
    bool m_wordWrap = false;
    bool m_breakLongWords = false;
    bool m_transparent = true;
    QColor m_background = QColor(192, 192, 192);
    QColor m_shadowColor = Qt::white;
    int m_shadowSize = 1;
    ShadowDirection m_shadowDirection = LowerRight;
    bool m_autoSize = false;
    bool m_pressed = false;
};

} // namespace kv
