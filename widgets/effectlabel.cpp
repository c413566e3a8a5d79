/*
 * Lays out and paints a label's text as a single vector path, so the shadow, outline and fill
 * follow the same glyph shapes. The text first passes through displayText, which turns CRLF into
 * one line end and can resolve accelerator marks. drawnFont may then pick a smaller pixel size
 * through fitText when wrapping. layoutLines breaks the text into lines and applies the ellipsis.
 * paintEvent stacks the lines by alignment, adds an underline rectangle under the accelerator
 * character, then fills the shadow, strokes the outline and fills the text.
 */
#include "widgets/effectlabel.h"

#include "widgets/textfit.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace kv {

AcceleratorText parseAccelerator(const QString &caption)
{
    AcceleratorText out;
    out.text.reserve(caption.size());
    // Each "&" consumes the character after it. For "Save && &Exit" the text becomes "Save & Exit"
    // with underline 7, the index of E.
    for (qsizetype i = 0; i < caption.size(); ++i) {
        const QChar c = caption.at(i);
        if (c != QLatin1Char('&')) {
            out.text += c;
            continue;
        }
        if (i + 1 >= caption.size())
            break;
        const QChar next = caption.at(++i);
        if (next != QLatin1Char('&') && out.underline < 0)
            out.underline = int(out.text.size());
        out.text += next;
    }
    return out;
}

std::vector<TextLine> layoutLines(
    const QString &text, const QFont &font, int width, int height, bool wordWrap, bool ellipsis)
{
    QString prepared = text;
    // CRLF is replaced first so it becomes one line end, not two. A bare CR is swapped one for
    // one, so no indices shift.
    prepared.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    prepared.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    // The same breaks and line heights as the size fitting measures, so that a text it
    // found to fit is never cut here.
    const QStringList pieces
        = wordWrap ? wrapText(prepared, font, width) : prepared.split(QLatin1Char('\n'));
    std::vector<TextLine> lines;
    qsizetype pos = 0;
    for (QString piece : pieces) {
        // Each piece's start is recovered by searching the prepared text from the end of the
        // previous piece. An empty piece, or one that is not found, takes the current position.
        const qsizetype start = piece.isEmpty() ? pos : prepared.indexOf(piece, pos);
        const qsizetype at = start < 0 ? pos : start;
        pos = at + piece.size();
        // Trailing spaces are trimmed after the position has advanced, so they are left out of
        // width and alignment while start indices still match the text.
        while (!piece.isEmpty() && piece.back().isSpace())
            piece.chop(1);
        lines.push_back({ piece, int(at) });
    }

    if (!ellipsis)
        return lines;
    const QFontMetrics fm(font);
    // At least one line is always kept, even when the box is shorter than a line. A height of 50
    // with 16-pixel lines keeps 3.
    const qsizetype fit = qMax<qsizetype>(1, qsizetype(height / fm.height()));
    if (qsizetype(lines.size()) > fit) {
        // The last line that fits takes the rest of the text, cut with an ellipsis.
        TextLine &last = lines[size_t(fit - 1)];
        QString rest = prepared.mid(last.start);
        rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // The text from that line's start to the end is flattened to one line, given a trailing "
        // …" and elided to the width. If all of it fits, the space before the ellipsis is dropped,
        // so it ends in "word…".
        last.text
            = fm.elidedText(rest.simplified() + QStringLiteral(" \u2026"), Qt::ElideRight, width);
        if (last.text.endsWith(QStringLiteral(" \u2026")))
            last.text = last.text.left(last.text.size() - 2) + QChar(0x2026);
        lines.resize(size_t(fit));
    }
    // Any line still wider than the box, such as a long unbroken word, is elided as well.
    for (TextLine &line : lines) {
        if (fm.horizontalAdvance(line.text) > width)
            line.text = fm.elidedText(line.text, Qt::ElideRight, width);
    }
    return lines;
}

EffectLabel::EffectLabel(QWidget *parent)
    : QWidget(parent)
{
}

EffectLabel::EffectLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
}

void EffectLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void EffectLabel::setTextColor(const QColor &color)
{
    m_textColor = color;
    update();
}

void EffectLabel::setOutlineColor(const QColor &color)
{
    m_outlineColor = color;
    update();
}

void EffectLabel::setOutlineWidth(int width)
{
    m_outlineWidth = qMax(0, width);
    update();
}

void EffectLabel::setShadowColor(const QColor &color)
{
    m_shadowColor = color;
    update();
}

void EffectLabel::setShadowOffset(const QPoint &offset)
{
    m_shadowOffset = offset;
    update();
}

void EffectLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void EffectLabel::setWordWrap(bool on)
{
    m_wordWrap = on;
    update();
}

void EffectLabel::setEllipsis(bool on)
{
    m_ellipsis = on;
    update();
}

void EffectLabel::setAmpersandMarksAccelerator(bool on)
{
    m_accelerator = on;
    update();
}

void EffectLabel::setLeastPixelSize(int pixels)
{
    m_leastPixelSize = qMax(0, pixels);
    update();
}

// Room for the outline and the shadow so neither is clipped at the edges.
QRect EffectLabel::textBox() const
{
    // The outline pads every side only when it will be drawn. The shadow takes room only on the
    // side it falls toward: an offset of (2, 2) takes 2 pixels off the right and the bottom.
    const int pad = m_outlineColor.isValid() ? m_outlineWidth : 0;
    return rect().adjusted(pad + qMax(0, -m_shadowOffset.x()), pad + qMax(0, -m_shadowOffset.y()),
        -pad - qMax(0, m_shadowOffset.x()), -pad - qMax(0, m_shadowOffset.y()));
}

QFont EffectLabel::drawnFont() const
{
    // Shrinking happens only when word wrap is on and a least size is set; otherwise the widget's
    // font is used unchanged.
    if (m_leastPixelSize <= 0 || !m_wordWrap)
        return font();
    return withPixelSize(
        font(), fitText(textBox().size(), font(), displayText().text, m_leastPixelSize).pixelSize);
}

bool EffectLabel::textFits() const
{
    const QFont f = drawnFont();
    const QRect box = textBox();
    // Without wrapping, the widest line of the whole text is compared with the box width.
    return m_wordWrap ? fitText(box.size(), f, displayText().text, f.pixelSize()).fits
                      : QFontMetrics(f).size(0, displayText().text).width() <= box.width();
}

AcceleratorText EffectLabel::displayText() const
{
    // One character per line end, so line starts index the displayed text.
    QString text = m_text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (m_accelerator)
        return parseAccelerator(text);
    return { text, -1 };
}

QSize EffectLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    const QSize text = fm.size(0, displayText().text);
    // The hint is the unwrapped text size, grown by the shadow offset and by twice the outline
    // width.
    return text
        + QSize(qAbs(m_shadowOffset.x()) + 2 * m_outlineWidth,
            qAbs(m_shadowOffset.y()) + 2 * m_outlineWidth);
}

void EffectLabel::paintEvent(QPaintEvent *)
{
    const AcceleratorText shown = displayText();
    const QRect box = textBox();
    const QFont f = drawnFont();
    const QFontMetricsF fm(f);
    const std::vector<TextLine> lines
        = layoutLines(shown.text, f, box.width(), box.height(), m_wordWrap, m_ellipsis);

    // Lines are stacked by the integer line height, the same unit layoutLines used to count how
    // many lines fit.
    const qreal lineHeight = QFontMetrics(f).height();
    const qreal total = lineHeight * qreal(lines.size());
    qreal y = box.top();
    // For example, a 40-pixel box holding two 16-pixel lines starts them 4 pixels down.
    if (m_alignment & Qt::AlignVCenter)
        y += (box.height() - total) / 2;
    else if (m_alignment & Qt::AlignBottom)
        y += box.height() - total;

    QPainterPath path;
    for (const TextLine &line : lines) {
        const qreal w = fm.horizontalAdvance(line.text);
        qreal x = box.left();
        if (m_alignment & Qt::AlignHCenter)
            x += (box.width() - w) / 2;
        else if (m_alignment & Qt::AlignRight)
            x += box.width() - w;
        const qreal baseline = y + fm.ascent();
        path.addText(x, baseline, f, line.text);
        // The underline index counts in the whole text. It is drawn on this line only when it
        // falls inside the line and the character there is still the marked one, which is not so
        // if elision changed the line.
        const int at = shown.underline - line.start;
        if (shown.underline >= 0 && at >= 0 && at < line.text.size()
            && line.text.at(at) == shown.text.at(shown.underline)) {
            const qreal ux = x + fm.horizontalAdvance(line.text.left(at));
            const qreal uw = fm.horizontalAdvance(line.text.at(at));
            path.addRect(
                QRectF(ux, baseline + fm.underlinePos(), uw, qMax<qreal>(1.0, fm.lineWidth())));
        }
        y += lineHeight;
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shadow is painted first, then the outline, then the fill, so each covers the one before.
    // The pen is twice the outline width because the fill covers the stroke's inner half.
    if (m_shadowColor.isValid())
        painter.fillPath(path.translated(m_shadowOffset), m_shadowColor);
    if (m_outlineColor.isValid() && m_outlineWidth > 0) {
        painter.strokePath(path,
            QPen(m_outlineColor, 2.0 * m_outlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    painter.fillPath(path, m_textColor);
}

void EffectLabel::changeEvent(QEvent *event)
{
    // A new font changes the layout, so the label repaints.
    if (event->type() == QEvent::FontChange)
        update();
    QWidget::changeEvent(event);
}

void EffectLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_leftDown = true;
}

void EffectLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_leftDown)
        return;
    m_leftDown = false;
    // A left press followed by a release inside the widget emits clicked once.
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

void EffectLabel::enterEvent(QEnterEvent *event)
{
    emit entered();
    QWidget::enterEvent(event);
}

void EffectLabel::leaveEvent(QEvent *event)
{
    emit left();
    QWidget::leaveEvent(event);
}

} // namespace kv
