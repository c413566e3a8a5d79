#include "shell/application.h"

#include "platform/platform.h"
#include "shell/Questionform.h"
#include "shell/main.h"

#include <QAbstractEventDispatcher>
#include <QFontDatabase>

namespace kv {

namespace {
class UnknownError : public std::exception
{
public:
    const char *what() const noexcept override { return "Unknown error"; }
};
} // namespace

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("korvanelith"));
    setApplicationDisplayName(QStringLiteral("Korvanelith"));
    // The installed menu entry, whose icon the desktop's task bar shows.
    setDesktopFileName(QStringLiteral("org.korvanelith.korvanelith"));
    // The main window ends the program itself when it closes; hidden windows never do.
    setQuitOnLastWindowClosed(false);
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &Application::queueRanEmpty);
    m_fontWarmUp = std::thread([] { QFontDatabase::families(); });
}

Application::~Application()
{
    // Windows go in the reverse order of their creation, while the application lives.
    m_question.reset();
    m_mainForm.reset();
    if (m_fontWarmUp.joinable())
        m_fontWarmUp.join();
}

Application *Application::instance()
{
    return qobject_cast<Application *>(QCoreApplication::instance());
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        handle(receiver, error);
    } catch (...) {
        handle(receiver, UnknownError());
    }
    return false;
}

void Application::handle(QObject *sender, const std::exception &error)
{
    if (m_exceptionHandler) {
        m_exceptionHandler(sender, error);
    } else {
        platform().messageBox(applicationDisplayName(), QString::fromUtf8(error.what()),
                              Platform::Icon::Error);
        platform().terminate(1);
    }
}

bool Application::createWindows()
{
    try {
        m_mainForm = std::make_unique<TMainForm>();
        m_question = std::make_unique<TQuestion>();
        m_mainForm->setQuestion(m_question.get());
        m_mainForm->show();
    } catch (const std::exception &error) {
        platform().messageBox(applicationDisplayName(), QString::fromUtf8(error.what()),
                              Platform::Icon::Error);
        return false;
    }
    return true;
}

int Application::run()
{
    if (!createWindows())
        return 1;
    if (platform().terminating())
        return 0;
    return exec();
}

void Application::setIdleHandler(std::function<void()> handler)
{
    m_idleHandler = std::move(handler);
    m_idlePosted = false;
}

void Application::clearIdleHandler()
{
    m_idleHandler = nullptr;
}

void Application::queueRanEmpty()
{
    // The queue has run empty: run the idle handler as an ordinary event, so that what it
    // throws reaches notify like any other handler's error.
    if (m_idleHandler && !m_idlePosted) {
        m_idlePosted = true;
        QMetaObject::invokeMethod(this, &Application::runIdle, Qt::QueuedConnection);
    }
}

void Application::runIdle()
{
    m_idlePosted = false;
    if (m_idleHandler) {
        auto handler = m_idleHandler;
        handler();
    }
}

} // namespace kv
