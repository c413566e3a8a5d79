/*
 * Fits text into boxes. wrapText breaks text at CR, LF or CR LF and word-wraps each paragraph with
 * QTextLayout. fitText lowers the pixel size one step at a time until the wrapped lines fit a box.
 * fitIntoScrollBox applies this to a label inside a QScrollArea from textScrollBox. When nothing
 * fits, it falls back to the least size and a taller label that scrolls.
 */
#include "widgets/textfit.h"

#include <QFontMetrics>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>

namespace kv {

namespace {

QStringList wrapParagraph(const QString &paragraph, const QFont &font, int width, bool breakWords)
{
    // An empty paragraph gives one empty line, so blank lines keep their height.
    if (paragraph.isEmpty())
        return { paragraph };
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(
        breakWords ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    // Lines are created at the given width until the layout runs out of text.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        QString piece = paragraph.mid(line.textStart(), line.textLength());
        // Trailing spaces are trimmed from every line except the paragraph's last, which keeps the
        // paragraph's own trailing spaces.
        if (line.textStart() + line.textLength() < paragraph.size()) {
            while (piece.endsWith(QLatin1Char(' ')))
                piece.chop(1);
        }
        lines << piece;
    }
    layout.endLayout();
    return lines;
}

int linesHeight(const QStringList &lines, const QFont &font)
{
    return int(lines.size()) * QFontMetrics(font).height();
}

int widestLine(const QStringList &lines, const QFont &font)
{
    const QFontMetrics fm(font);
    int widest = 0;
    for (const QString &line : lines)
        widest = qMax(widest, fm.horizontalAdvance(line));
    return widest;
}

} // namespace

QStringList wrapText(const QString &text, const QFont &font, int width, bool breakWords)
{
    QString unified = text;
    unified.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines;
    for (const QString &paragraph : unified.split(QLatin1Char('\n')))
        lines << wrapParagraph(paragraph, font, qMax(1, width), breakWords);
    return lines;
}

QFont withPixelSize(QFont font, int pixelSize)
{
    font.setPixelSize(qMax(1, pixelSize));
    return font;
}

TextFit fitText(const QSize &box, const QFont &font, const QString &text, int leastPixelSize)
{
    // A font set in points reports pixelSize() -1, so its line height serves as the start instead.
    const int largest = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height();
    // least never exceeds largest, so the loop runs at least once.
    const int least = qMin(largest, qMax(1, leastPixelSize));
    TextFit fit;
    // If no size fits, the result holds the least size with fits false.
    for (int size = largest; size >= least; --size) {
        const QFont f = withPixelSize(font, size);
        const QStringList lines = wrapText(text, f, box.width());
        fit.pixelSize = size;
        fit.height = linesHeight(lines, f);
        // A single character wider than the box still counts as overflowing.
        fit.fits = fit.height <= box.height() && widestLine(lines, f) <= box.width();
        if (fit.fits)
            break;
    }
    return fit;
}

QScrollArea *textScrollBox(QWidget *content, const QRect &place, QWidget *parent)
{
    auto *box = new QScrollArea(parent);
    box->setGeometry(place);
    box->setFrameShape(QFrame::NoFrame);
    box->setFocusPolicy(Qt::NoFocus);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Not resizable, so the content keeps the size set for it and scrolls when taller than the
    // viewport.
    box->setWidgetResizable(false);
    box->setAutoFillBackground(false);
    box->viewport()->setAutoFillBackground(false);
    box->setWidget(content);
    content->setAutoFillBackground(false);
    content->move(0, 0);
    content->resize(place.size());
    return box;
}

QFont fitIntoScrollBox(QScrollArea *box, QWidget *label, const QFont &font, const QString &text,
    const QSize &margin, int leastPixelSize)
{
    const QSize whole = box->size();
    // The first attempt uses the whole box minus the margin.
    TextFit fit = fitText(whole - margin, font, text, leastPixelSize);
    QSize labelSize = whole;
    if (!fit.fits) {
        // Example: a 200x100 box with a 16-pixel bar leaves 184 wide; wrapped text 240 high plus
        // an 8-pixel margin gives a 184x248 label.
        const int bar = box->verticalScrollBar()->sizeHint().width();
        const int width = whole.width() - bar;
        // The font is already at the least size, so this runs one pass with unlimited height just
        // to measure the wrapped height.
        fit = fitText(QSize(width - margin.width(), QWIDGETSIZE_MAX),
            withPixelSize(font, leastPixelSize), text, leastPixelSize);
        labelSize = QSize(width, qMax(whole.height(), fit.height + margin.height()));
    }
    const QFont fitted = withPixelSize(font, fit.pixelSize);
    label->setFont(fitted);
    label->resize(labelSize);
    // Starts the scrolled text at its top.
    box->verticalScrollBar()->setValue(0);
    return fitted;
}

} // namespace kv
