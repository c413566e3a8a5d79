/*
 * Implements the link-style button. event() tracks the hover state from Enter, Leave and Hide, and
 * currentColor picks the hover colour only while the label is hovered and enabled. With auto-size
 * on, setText, font changes and setAutoSize each call fitToText, which resizes the widget to
 * sizeHint.
 */
#include "widgets/linklabel.h"

#include <QEvent>
#include <QPainter>

namespace kv {

LinkLabel::LinkLabel(QWidget *parent)
    : LinkLabel(QString(), parent)
{
}

LinkLabel::LinkLabel(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // changeEvent switches this to the arrow cursor while the label is disabled.
    setCursor(Qt::PointingHandCursor);
    setText(text);
}

void LinkLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void LinkLabel::setHoverColor(const QColor &color)
{
    m_hoverColor = color;
    update();
}

QColor LinkLabel::currentColor() const
{
    return m_hovered && isEnabled() ? m_hoverColor : m_color;
}

void LinkLabel::setAutoSize(bool on)
{
    m_autoSize = on;
    fitToText();
}

QSize LinkLabel::sizeHint() const
{
    // Measures with the same underlined font paintEvent draws with, so the hint matches what is
    // painted.
    QFont f = font();
    f.setUnderline(true);
    return QFontMetrics(f).size(0, text());
}

void LinkLabel::fitToText()
{
    if (m_autoSize)
        resize(sizeHint());
}

void LinkLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QFont f = font();
    f.setUnderline(true);
    painter.setFont(f);
    painter.setPen(currentColor());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, text());
}

void LinkLabel::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitToText();
    if (event->type() == QEvent::EnabledChange) {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

bool LinkLabel::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
        m_hovered = true;
        update();
        break;
    case QEvent::Leave:
    // Hide clears the hover too, so the label does not reappear still drawn in its hover colour.
    case QEvent::Hide:
        m_hovered = false;
        update();
        break;
    default:
        break;
    }
    // Every event still reaches the base class, so its own click handling works as usual.
    return QAbstractButton::event(event);
}

void LinkLabel::setText(const QString &text)
{
    QAbstractButton::setText(text);
    fitToText();
}

} // namespace kv
