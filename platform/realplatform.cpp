#include "platform/realplatform.h"

#include "platform/helpwindow.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace kv {

void RealPlatform::messageBox(const QString &caption, const QString &text, Icon icon)
{
    QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
    switch (icon) {
    case Icon::None: qtIcon = QMessageBox::NoIcon; break;
    case Icon::Information: qtIcon = QMessageBox::Information; break;
    case Icon::Warning: qtIcon = QMessageBox::Warning; break;
    case Icon::Error: qtIcon = QMessageBox::Critical; break;
    case Icon::Question: qtIcon = QMessageBox::Question; break;
    }
    QMessageBox box(qtIcon, caption, text, QMessageBox::Ok);
    box.exec();
}

Platform::Answer RealPlatform::ask(const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton);
    QPushButton *yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == yes)
        return Answer::Yes;
    if (box.clickedButton() == no)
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
    return screen ? screen->grabWindow(0) : QPixmap();
}

void RealPlatform::setScreenSaverRunning(bool running)
{
    // No system-wide switch on this platform: the lock-down screen itself covers the
    // desktop and keeps the focus, so the flag is only kept.
    m_screenSaverRunning = running;
}

void RealPlatform::showHelp(const QString &topic)
{
    HelpWindow::showTopic(topic);
}

void RealPlatform::terminate(int exitCode)
{
    m_terminating = true;
    // Ends every running event loop, the modal ones included.
    QCoreApplication::exit(exitCode);
}

} // namespace kv
