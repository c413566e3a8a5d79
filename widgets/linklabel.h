#pragma once

#include <QAbstractButton>
#include <QColor>

namespace kv {

// An underlined, transparent text that takes its hover colour while the pointer is over it
// and reports a click. Disabled, it keeps its colour but neither lights up nor clicks.
// It sizes itself to its text and never takes the focus.
class LinkLabel : public QAbstractButton
{
    Q_OBJECT

public:
    explicit LinkLabel(QWidget *parent = nullptr);
    LinkLabel(const QString &text, QWidget *parent);

    // Hides the base class's setter so the label can follow its text's size.
    void setText(const QString &text);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor hoverColor() const { return m_hoverColor; }
    void setHoverColor(const QColor &color);
    // The colour it is drawn in now.
    QColor currentColor() const;
    bool isHovered() const { return m_hovered; }

    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool on);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void fitToText();

    QColor m_color = QColor(0, 0, 255);
    QColor m_hoverColor = QColor(255, 0, 0);
    bool m_hovered = false;
    bool m_autoSize = true;
};

} // namespace kv
