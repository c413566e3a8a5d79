/*
 * Places and paints a tooltip-style top-level window. placeBubble clamps a requested rectangle
 * onto a desktop rectangle. showText stores the text and applies that placement on the screen
 * under the rectangle's centre. paintEvent fills the background, draws a raised bevel and
 * word-wraps the text inside it.
 */
#include "widgets/speechbubble.h"

#include "widgets/bevelpanel.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

namespace kv {

QRect placeBubble(const QRect &requested, const QRect &desktop)
{
    // Left is checked after right, so a bubble wider than the desktop ends at its left edge.
    // Example: on a desktop spanning x 0..1919, a 200-wide request at x 1800 is moved to right
    // 1919, left 1720.
    QRect r = requested.adjusted(0, 0, 0, 4);
    if (r.bottom() > desktop.bottom())
        r.moveBottom(desktop.bottom());
    if (r.right() > desktop.right())
        r.moveRight(desktop.right());
    if (r.left() < desktop.left())
        r.moveLeft(desktop.left());
    return r;
}

SpeechBubble::SpeechBubble(QWidget *parent)
    : QWidget(parent,
        Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
            | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput)
    , m_background(QToolTip::palette().color(QPalette::ToolTipBase))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFont(QToolTip::font());
}

void SpeechBubble::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

int SpeechBubble::textPointSize() const
{
    return font().pointSize();
}

void SpeechBubble::setTextPointSize(int points)
{
    QFont f = font();
    f.setPointSize(qMax(1, points));
    setFont(f);
    update();
}

void SpeechBubble::showText(const QString &text, const QRect &rect)
{
    m_text = text;
    // screenAt returns null for a point on no screen, so the primary screen is tried next; with
    // none at all, the request itself serves as the desktop and only the 4 extra pixels apply.
    const QScreen *screen = QGuiApplication::screenAt(rect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->virtualGeometry() : rect;
    setGeometry(placeBubble(rect, desktop));
    show();
    // raise brings a bubble that was already showing back above other windows.
    raise();
    update();
}

void SpeechBubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    drawBevel(painter, rect(),
        Bevel { Bevel::Style::Raised, QColor(255, 255, 255), QColor(64, 64, 64), 1 });
    QString shown = m_text;
    // CR LF is replaced first so it yields one break, not two.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    painter.setPen(QToolTip::palette().color(QPalette::ToolTipText));
    painter.drawText(
        rect().adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
}

} // namespace kv
