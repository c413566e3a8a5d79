#include "platform/realplatform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QUrl>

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
    const QString page = QDir(QCoreApplication::applicationDirPath())
                             .filePath(QStringLiteral("help/%1.html").arg(topic));
    QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}

void RealPlatform::terminate(int exitCode)
{
    m_terminating = true;
    // Ends every running event loop, the modal ones included.
    QCoreApplication::exit(exitCode);
}

} // namespace kv
