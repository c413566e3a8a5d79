#include "bankfixture.h"

#include "exam/ControlWork.h"
#include "exam/fonForm.h"
#include "platform/fakeplatform.h"
#include "shell/Questionform.h"
#include "shell/application.h"
#include "shell/main.h"
#include "store/errors.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kv;

// Turns the event loop as the real one does when its queue runs empty, until `done` or a
// generous bound, without sleeping.
template<typename Pred>
static void spin(Pred done)
{
    for (int i = 0; i < 1000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        Application::instance()->queueRanEmpty();
    }
}

class TestApplication : public QObject
{
    Q_OBJECT

    FakePlatform *m_platform = nullptr;

private slots:
    void init() { m_platform = new FakePlatform; }
    void cleanup()
    {
        delete m_platform;
        m_platform = nullptr;
    }

    void windowsAndIdleLoad()
    {
        QTemporaryDir dir;
        m_platform->setDataDirectory(dir.path());
        test::writeBank(dir.path(), {{"A", "10", "", true, {{"A1", "20", "Work"}}}},
                        composeStore(LineList::split("*Begin*20\r\n*End\r\n"), {}));
        auto *app = Application::instance();
        QVERIFY(app->createWindows());
        QVERIFY(app->mainForm()->isVisible());
        QVERIFY(!app->question()->isVisible());
        // The bank is read once the queue first runs empty.
        spin([&] { return !app->mainForm()->storeLines().isEmpty(); });
        QCOMPARE(app->mainForm()->storeLines().count(), 5);
        QVERIFY(m_platform->messages.isEmpty());
    }

    // Whatever escapes a handler reaches the fault report: two boxes, then the end.
    void escapingErrorReachesTheFaultReport()
    {
        auto *app = Application::instance();
        QVERIFY(app->mainForm());
        QTimer::singleShot(0, app->mainForm(), [] { throw kv::ListIndexError(7); });
        spin([&] { return m_platform->terminations > 0; });
        QCOMPARE(m_platform->messages.size(), 2);
        QCOMPARE(m_platform->messages[0].text,
                 QStringLiteral("The Program:Korvanelith\r\nMake an error:\r\nList index out of bounds (7)"));
        QCOMPARE(m_platform->messages[1].caption, QStringLiteral("Danger"));
        QCOMPARE(m_platform->terminations, 1);
    }

    // A fault during an exam: the lock-down is gone before the first box shows.
    void faultDuringAnExamReleasesTheLockDownFirst()
    {
        auto *app = Application::instance();
        TControlForm *control = app->controlForm();
        QVERIFY(control);
        control->StartWork("10;", LineList::split("#Control\r\n*Begin*10\r\nQ\r\nA\r\nB\r\nC\r\nD\r\n"
                                                  "*End\r\n1\r\n00.05.00\r\n10\r\n"));
        QVERIFY(control->isVisible() && m_platform->lockDown && m_platform->screenSaverRunning);
        QTimer::singleShot(0, control, [] { throw kv::ListIndexError(3); });
        spin([&] { return m_platform->terminations > 0; });
        QCOMPARE(m_platform->messages.size(), 2);
        QVERIFY(!m_platform->messages[0].duringLockDown);
        QVERIFY(!m_platform->screenSaverRunning);
        QVERIFY(!control->lockDownScreen());
    }

    void idleHandlerErrorsAreRoutedToo()
    {
        auto *app = Application::instance();
        int runs = 0;
        app->setIdleHandler([&] {
            ++runs;
            app->clearIdleHandler();
            throw kv::StreamError("Stream read error");
        });
        spin([&] { return m_platform->terminations > 0; });
        QCOMPARE(runs, 1);
        QCOMPARE(m_platform->messages.size(), 2);
        QVERIFY(m_platform->messages[0].text.endsWith(QStringLiteral("Stream read error")));
    }
};

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kv::Application app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
