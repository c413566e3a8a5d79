/*
 * Implements Platform with Qt widgets and the X11 helpers. Message boxes and questions go on top
 * while a lock-down is active. The idle inhibitor exists only while the screen saver flag is set.
 * The X11 lock-down object is created on first start and reused afterwards.
 */
#include "platform/realplatform.h"

#include "platform/helpwindow.h"
#include "platform/idleinhibit.h"
#include "platform/x11lockdown.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace kv {

RealPlatform::RealPlatform() = default;

RealPlatform::~RealPlatform() = default;

void RealPlatform::messageBox(const QString &caption, const QString &text, Icon icon)
{
    QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
    // Every Icon value has a case; NoIcon is only the initial value.
    switch (icon) {
    case Icon::None: qtIcon = QMessageBox::NoIcon; break;
    case Icon::Information: qtIcon = QMessageBox::Information; break;
    case Icon::Warning: qtIcon = QMessageBox::Warning; break;
    case Icon::Error: qtIcon = QMessageBox::Critical; break;
    case Icon::Question: qtIcon = QMessageBox::Question; break;
    }
    QMessageBox box(qtIcon, caption, text, QMessageBox::Ok);
    // Above the lock-down screen, should one cover the desktop.
    if (lockDownActive())
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

Platform::Answer RealPlatform::ask(const QString &caption, const QString &text, const Choice &choice)
{
    // Created without buttons so that the Russian labels and their roles can be added one by one.
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton);
    QPushButton *yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    QPushButton *cancel = choice.buttons == Buttons::YesNoCancel
        ? box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole)
        : nullptr;
    switch (choice.defaultButton) {
    case Answer::Yes: box.setDefaultButton(yes); break;
    case Answer::No: box.setDefaultButton(no); break;
    // Without a Cancel button, a Cancel default falls back to "Нет".
    case Answer::Cancel: box.setDefaultButton(cancel ? cancel : no); break;
    }
    // Esc presses "Отмена" when it exists, otherwise "Нет".
    box.setEscapeButton(cancel ? cancel : no);
    if (lockDownActive())
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    if (box.clickedButton() == yes)
        return Answer::Yes;
    // In a Yes/No box any way of closing other than "Да" counts as No, so Cancel is never returned
    // there.
    if (box.clickedButton() == no || !cancel)
        return Answer::No;
    return Answer::Cancel;
}

int RealPlatform::execModal(QDialog &dialog)
{
    return dialog.exec();
}

void RealPlatform::beep()
{
    QApplication::beep();
}

QPixmap RealPlatform::grabScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // Window 0 is the root, so the grab covers the whole desktop of the primary screen; with no
    // screen, the result is an empty pixmap.
    return screen ? screen->grabWindow(0) : QPixmap();
}

void RealPlatform::setScreenSaverRunning(bool running)
{
    if (!running) {
        // Destroying the inhibitor releases its request.
        m_inhibitor.reset();
        return;
    }
    // The inhibitor is reused, and its inhibit call lets go of any earlier hold first.
    if (!m_inhibitor)
        m_inhibitor = std::make_unique<IdleInhibitor>();
    QWidget *cover = QApplication::activeWindow();
    // The active window at call time is the parent the request names; with none active, 0 is
    // passed.
    m_inhibitor->inhibit(cover ? std::uint32_t(cover->winId()) : 0,
                         QStringLiteral("Идёт контрольная работа"));
}

bool RealPlatform::lockDownAvailable(QString *why) const
{
    if (X11LockDown::available())
        return true;
    // The reason is written only when the caller passes a place for it.
    if (why)
        *why = QStringLiteral("Контрольную работу можно начать только в сеансе X11: программа "
                              "работает на платформе \"%1\", где она не может удержать "
                              "клавиатуру. Запустите её без QT_QPA_PLATFORM или с "
                              "QT_QPA_PLATFORM=xcb.")
                   .arg(QGuiApplication::platformName());
    return false;
}

void RealPlatform::startLockDown(QWidget *cover)
{
    // Kept across lock-downs; start stops any earlier run first.
    if (!m_lockDown)
        m_lockDown = std::make_unique<X11LockDown>();
    m_lockDown->start(cover);
}

void RealPlatform::setPointerHeld(bool held)
{
    if (m_lockDown)
        m_lockDown->setPointerHeld(held);
}

void RealPlatform::endLockDown()
{
    if (m_lockDown)
        m_lockDown->stop();
}

bool RealPlatform::lockDownActive() const
{
    return m_lockDown && m_lockDown->active();
}

QList<LockDownNote> RealPlatform::lockDownNotes() const
{
    return m_lockDown ? m_lockDown->notes() : QList<LockDownNote>();
}

void RealPlatform::showHelp(const QString &topic)
{
    HelpWindow::showTopic(topic);
}

void RealPlatform::terminate(int exitCode)
{
    // Set before exit, so terminating() is already true while the loops unwind.
    m_terminating = true;
    // Ends every running event loop, the modal ones included.
    QCoreApplication::exit(exitCode);
}

} // namespace kv
