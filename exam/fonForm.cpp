#include "exam/fonForm.h"

#include "platform/platform.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace kv {

namespace {
// The window's one control: draws what its owner paints.
class PaintBox : public QWidget
{
public:
    PaintBox(TFon *owner) : QWidget(owner), m_owner(owner) { setObjectName(QStringLiteral("paint")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_owner->FormPaint(painter);
    }

private:
    TFon *m_owner;
};

// The whole desktop, every screen of it.
QRect desktopRect()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry() : QRect(0, 0, 800, 600);
}
} // namespace

TFon::TFon(QList<QWidget *> focusOrder)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Fon"));
    setWindowTitle(QStringLiteral("Fon"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (QWidget *w : focusOrder)
        m_focusOrder << w;
    paint = new PaintBox(this);
    FormCreate();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        connect(screen, &QScreen::geometryChanged, this, &TFon::ScreenChanged);
        connect(screen, &QScreen::virtualGeometryChanged, this, &TFon::ScreenChanged);
    }
}

TFon::~TFon()
{
    Release();
}

void TFon::FormCreate()
{
    const QRect desk = desktopRect();
    m_picture = platform().grabScreen();
    platform().setScreenSaverRunning(true);
    m_holding = true;
    setGeometry(desk);
    paint->setGeometry(rect());
    // One screen: as a full-screen window, so that the desktop's panels go behind it too.
    if (QGuiApplication::screens().size() == 1)
        showFullScreen();
    else
        show();
    platform().startLockDown(this);
}

void TFon::ScreenChanged()
{
    if (!m_holding)
        return;
    // The picture stays as it was taken; the screen beyond it is black.
    setGeometry(desktopRect());
    if (QGuiApplication::screens().size() == 1)
        showFullScreen();
    update();
    if (!m_screenChanged)
        return;
    m_screenChanged();
    // Again once the window manager has fitted its frames to the new screen, which may move
    // them after us.
    QTimer::singleShot(500, this, [this] {
        if (m_holding && m_screenChanged)
            m_screenChanged();
    });
}

void TFon::FormPaint(QPainter &painter)
{
    painter.fillRect(paint->rect(), Qt::black);
    painter.drawPixmap(0, 0, m_picture);
}

void TFon::FormActivate()
{
    for (const QPointer<QWidget> &w : std::as_const(m_focusOrder)) {
        if (w && w->isVisible()) {
            // An iconified window is mapped again, not only raised.
            if (w->windowState() & Qt::WindowMinimized)
                w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
            w->raise();
            w->activateWindow();
            return;
        }
    }
}

void TFon::FormClose()
{
    Release();
}

void TFon::Release()
{
    if (!m_holding)
        return;
    m_holding = false;
    m_picture = QPixmap();
    platform().endLockDown();
    platform().setScreenSaverRunning(false);
    hide();
}

bool TFon::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(event);
}

void TFon::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    paint->setGeometry(rect());
}

void TFon::closeEvent(QCloseEvent *event)
{
    // A close request from outside would drop the cover and the grabs mid-exam: refused like
    // the exam window's. The screen goes with the result window's close or the program's end.
    if (m_holding && !platform().terminating()) {
        platform().beep();
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

} // namespace kv
