/*
 * Places top-level windows: centring one on the primary screen, or setting one window's frame
 * right below another's. clientBelow does the arithmetic on plain rectangles.
 */
#include "widgets/windowplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kv {

namespace {
QMargins frameMargins(const QWidget *window)
{
    // The margins are the gaps between the frame and client rectangles; they are all zero until
    // the window manager has framed the window.
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
        outer.right() - inner.right(), outer.bottom() - inner.bottom());
}
} // namespace

void centreOnDesktop(QWidget *window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect desk = screen->availableGeometry();
    window->move(desk.x() + (desk.width() - window->width()) / 2,
        desk.y() + (desk.height() - window->height()) / 2);
}

QRect clientBelow(const QRect &above, const QMargins &frame, int clientHeight)
{
    const int width = above.width() - frame.left() - frame.right();
    // For an outer frame at (100, 50) of 400 by 300, with frame margins 4, 23, 4, 4, the client
    // rectangle is at (104, 373) and is 392 wide. The width is kept at least 1.
    return QRect(above.left() + frame.left(), above.top() + above.height() + frame.top(),
        qMax(width, 1), clientHeight);
}

void placeBelow(QWidget *window, const QWidget *above)
{
    QMargins frame = frameMargins(window);
    if (frame.isNull() && !window->isVisible())
        frame = frameMargins(above);
    window->setGeometry(clientBelow(above->frameGeometry(), frame, window->height()));
}

} // namespace kv
