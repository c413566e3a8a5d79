#include "bankfixture.h"

#include "editor/PassUnit.h"
#include "editor/editbase.h"
#include "platform/fakeplatform.h"
#include "shell/Questionform.h"
#include "shell/application.h"
#include "shell/main.h"
#include "store/errors.h"
#include "widgets/sectiontreeview.h"

#include <QLineEdit>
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

    // The gate shows the editor with the bank on disk in it; closing the editor ends the run.
    void gateOpensTheEditorLoaded()
    {
        auto *app = Application::instance();
        QTemporaryDir dir;
        m_platform->setDataDirectory(dir.path());
        test::writeBank(dir.path(), {{"A", "10", "", true, {{"A1", "20", "Work"}}}},
                        composeStore(LineList::split("*Begin*10\r\n*End\r\n*Begin*20\r\nq\r\nr\r\nw\r\nw\r\nw\r\n*End\r\n"),
                                     {.password = "Pw", .idCounter = "20"}));
        QVERIFY(app->createWindows());
        spin([&] { return !app->mainForm()->storeLines().isEmpty(); });
        QVERIFY(!app->base()->isVisible());
        m_platform->modalAnswers.push_back([](QDialog &d) {
            static_cast<TPassword &>(d).Pass->setText("Pw");
            return int(QDialog::Accepted);
        });
        QVERIFY(app->mainForm()->FormKeyDown(Qt::Key_F12, Qt::NoModifier));
        QVERIFY(app->base()->isVisible());
        QVERIFY(!app->mainForm()->isVisible());
        QCOMPARE(app->base()->TreeView->Items().count(), 2);
        QCOMPARE(app->base()->TreeView->idCounter, 20);
        QVERIFY(app->base()->storeLines().toLineList().join().contains("*Begin*20\r\nq\r\n"));
        QVERIFY(app->base()->FormClose());
        QCOMPARE(m_platform->terminations, 1);
        QCOMPARE(m_platform->lastExitCode, 0);
    }

    // Without a bank the prompt's "Да" opens an empty editor.
    void promptYesOpensAnEmptyEditor()
    {
        auto *app = Application::instance();
        QTemporaryDir dir;
        m_platform->setDataDirectory(dir.path());
        QVERIFY(app->createWindows());
        spin([&] { return app->question()->isVisible(); });
        app->question()->YesClick();
        QVERIFY(!app->question()->isVisible());
        QVERIFY(app->base()->isVisible());
        QVERIFY(app->base()->TreeView->Items().isEmpty());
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
