#include "shell/application.h"

#include "exam/ControlWork.h"
#include "exam/Result.h"
#include "exam/Static.h"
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
    // The main window ends the program itself when it closes; hidden windows never do.
    setQuitOnLastWindowClosed(false);
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &Application::queueRanEmpty);
    m_fontWarmUp = std::thread([] { QFontDatabase::families(); });
}

Application::~Application()
{
    // Windows go in the reverse order of their creation, while the application lives.
    m_staticForm.reset();
    m_resultForm.reset();
    m_controlForm.reset();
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
        m_controlForm = std::make_unique<TControlForm>();
        m_resultForm = std::make_unique<TResultForm>();
        m_staticForm = std::make_unique<TStaticForm>();
        m_mainForm->setQuestion(m_question.get());
        connectControlWork();
        m_mainForm->show();
    } catch (const std::exception &error) {
        platform().messageBox(applicationDisplayName(), QString::fromUtf8(error.what()),
                              Platform::Icon::Error);
        return false;
    }
    return true;
}

void Application::connectControlWork()
{
    TMainForm *main = m_mainForm.get();
    TControlForm *control = m_controlForm.get();
    TResultForm *result = m_resultForm.get();
    const auto showMain = [main] { main->show(); };
    const auto release = [control] { control->releaseLockDown(); };
    main->setStartWork([main, control](const QByteArray &ids) { control->StartWork(ids, main->storeLines()); });
    main->setReleaseLockDown(release);
    control->setLockDownWindows(m_staticForm.get(), result);
    control->setShowMain(showMain);
    control->setShowResult([result](const std::vector<ResultEntry> &entries, int percent,
                                    bool allowReview, bool lostControl) {
        result->ShowResult(entries, percent, allowReview, lostControl);
    });
    result->setStaticForm(m_staticForm.get());
    result->setShowMain(showMain);
    result->setReleaseLockDown(release);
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
