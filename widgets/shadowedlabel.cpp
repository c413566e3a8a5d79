/*
 * Paints a text in a plain widget twice, first in the shadow colour moved by shadowOffset, then in
 * the text colour. Both are drawn inside an area shrunk by the shadow size on the side the shadow
 * falls to. layoutLines splits or wraps the text for a width, and textBlockRect places the block
 * of lines by alignment. paintEvent then aligns each line on its own. Setters that change the
 * text's extent call fitToText, which resizes to sizeHint only when auto-size is on, then
 * updateGeometry so layouts ask for the hint again. A left press is taken only while clicked has a
 * receiver.
 */
#include "widgets/shadowedlabel.h"

#include "widgets/textfit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>

namespace kv {

ShadowedLabel::ShadowedLabel(QWidget *parent)
    : QWidget(parent)
{
}

ShadowedLabel::ShadowedLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
{
    setText(text);
}

void ShadowedLabel::setText(const QString &text)
{
    // Setting the same text again skips the resize, the geometry update and the repaint.
    if (text == m_text)
        return;
    m_text = text;
    fitToText();
    updateGeometry();
    update();
}

void ShadowedLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ShadowedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void ShadowedLabel::setWordWrap(bool on)
{
    // No fitToText here: sizeHint measures unwrapped lines, so switching wrap does not change the
    // hint's size.
    m_wordWrap = on;
    updateGeometry();
    update();
}

void ShadowedLabel::setBreakLongWords(bool on)
{
    m_breakLongWords = on;
    update();
}

void ShadowedLabel::setTransparent(bool on)
{
    m_transparent = on;
    update();
}

void ShadowedLabel::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void ShadowedLabel::setShadowColor(const QColor &color)
{
    m_shadowColor = color;
    update();
}

void ShadowedLabel::setShadowSize(int pixels)
{
    // The shadow size is part of sizeHint, so an auto-size label refits.
    m_shadowSize = qMax(0, pixels);
    fitToText();
    updateGeometry();
    update();
}

void ShadowedLabel::setShadowDirection(ShadowDirection direction)
{
    m_shadowDirection = direction;
    update();
}

void ShadowedLabel::setAutoSize(bool on)
{
    m_autoSize = on;
    fitToText();
}

void ShadowedLabel::fitToText()
{
    if (m_autoSize)
        resize(sizeHint());
}

QStringList ShadowedLabel::layoutLines(int width) const
{
    // Empty text gives no lines at all, which paintEvent takes as nothing to draw beyond the
    // background.
    if (m_text.isEmpty())
        return {};
    if (m_wordWrap)
        return wrapText(m_text, font(), width, m_breakLongWords);
    QString text = m_text;
    // CR LF is replaced before a lone CR; the other order would turn it into two breaks and an
    // extra empty line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A trailing break yields a final empty string, which counts as a line.
    return text.split(QLatin1Char('\n'));
}

// The shadow takes its size off the text's room on the side it falls to.
QPoint ShadowedLabel::textOffset() const
{
    // Example: with size 2 towards the upper left, the text starts at (2,2) and its shadow at
    // (0,0); towards the lower right the text stays at (0,0).
    const int s = m_shadowSize;
    switch (m_shadowDirection) {
    case LowerRight:
        return { 0, 0 };
    case UpperRight:
        return { 0, s };
    case LowerLeft:
        return { s, 0 };
    case UpperLeft:
        return { s, s };
    }
    // Reached only for a value outside the four enumerators, which then gets no offset.
    return {};
}

QPoint ShadowedLabel::shadowOffset() const
{
    // The offset is relative to the text position, so the shadow lands in the room textOffset left
    // free.
    const int s = m_shadowSize;
    switch (m_shadowDirection) {
    case LowerRight:
        return { s, s };
    case UpperRight:
        return { s, -s };
    case LowerLeft:
        return { -s, s };
    case UpperLeft:
        return { -s, -s };
    }
    return {};
}

QRect ShadowedLabel::textBlockRect() const
{
    const QRect area(textOffset(), QSize(width() - m_shadowSize, height() - m_shadowSize));
    const QFontMetrics fm(font());
    const QStringList lines = layoutLines(area.width());
    int blockWidth = 0;
    for (const QString &line : lines)
        blockWidth = qMax(blockWidth, fm.horizontalAdvance(line));
    // Each line, empty ones included, takes one font height.
    const int blockHeight = int(lines.size()) * fm.height();

    int top = area.top();
    // Bottom wins over VCenter, and Right over HCenter; bottom()+1 is used because QRect::bottom
    // is top+height-1. Example: an area 20 high at top 0 with a 15-pixel block gives top 5 when
    // bottom-aligned.
    if (m_alignment & Qt::AlignBottom)
        top = area.bottom() + 1 - blockHeight;
    else if (m_alignment & Qt::AlignVCenter)
        top = area.top() + (area.height() - blockHeight) / 2;
    int left = area.left();
    if (m_alignment & Qt::AlignRight)
        left = area.right() + 1 - blockWidth;
    else if (m_alignment & Qt::AlignHCenter)
        left = area.left() + (area.width() - blockWidth) / 2;
    return QRect(left, top, blockWidth, blockHeight);
}

// Always measured on unwrapped lines; an empty text still splits into one empty line, so the hint
// is one font height plus the shadow.
QSize ShadowedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    QString text = m_text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    int w = 0;
    for (const QString &line : lines)
        w = qMax(w, fm.horizontalAdvance(line));
    // Example: line widths 40 and 60, font height 14, shadow 1 give 61x29.
    return QSize(w + m_shadowSize, int(lines.size()) * fm.height() + m_shadowSize);
}

void ShadowedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The background is filled before the empty check, so an empty opaque label still shows it.
    if (!m_transparent)
        painter.fillRect(rect(), m_background);
    const QRect area(textOffset(), QSize(width() - m_shadowSize, height() - m_shadowSize));
    const QStringList lines = layoutLines(area.width());
    if (lines.isEmpty())
        return;

    painter.setFont(font());
    const QFontMetrics fm(font());
    // Only the block's top is used below; each line's x is worked out separately.
    const QRect block = textBlockRect();
    const QColor textColor
        = isEnabled() ? m_color : palette().color(QPalette::Disabled, QPalette::WindowText);

    auto drawLines = [&](QPoint offset, const QColor &color) {
        painter.setPen(color);
        int y = block.top() + fm.ascent();
        for (const QString &line : lines) {
            const int w = fm.horizontalAdvance(line);
            // Each line is aligned on its own, so centred lines of different widths each centre in
            // the area.
            int x = area.left();
            if (m_alignment & Qt::AlignRight)
                x = area.right() + 1 - w;
            else if (m_alignment & Qt::AlignHCenter)
                x = area.left() + (area.width() - w) / 2;
            // drawText at a point does no mnemonic processing: "&" stays visible.
            painter.drawText(QPoint(x, y) + offset, line);
            y += fm.height();
        }
    };
    // The shadow goes first so the text is painted over it.
    if (m_shadowSize > 0)
        drawLines(shadowOffset(), m_shadowColor);
    drawLines(QPoint(), textColor);
}

void ShadowedLabel::mousePressEvent(QMouseEvent *event)
{
    // A label nobody listens to lets the press through, so a title over a drag strip
    // still drags the window.
    if (event->button() != Qt::LeftButton
        || !isSignalConnected(QMetaMethod::fromSignal(&ShadowedLabel::clicked))) {
        // An ignored press goes on to the parent widget.
        event->ignore();
        return;
    }
    m_pressed = true;
    event->accept();
}

void ShadowedLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // The flag is cleared before the test, so a release without an accepted press never emits.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    // A drag that leaves the label before release cancels the click.
    if (wasPressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint()))
        emit clicked();
    event->accept();
}

void ShadowedLabel::changeEvent(QEvent *event)
{
    // A font change alters the text's extent, so the label refits; an enable change alters only
    // the text colour.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange) {
        if (event->type() == QEvent::FontChange)
            fitToText();
        updateGeometry();
        update();
    }
    // Passing the event on keeps QWidget's own handling of these changes.
    QWidget::changeEvent(event);
}

} // namespace kv
