#include "bankfixture.h"

#include "editor/PassUnit.h"
#include "editor/editbase.h"
#include "exam/ControlWork.h"
#include "exam/fonForm.h"
#include "platform/fakeplatform.h"
#include "game/LuckForm.h"
#include "game/helper.h"
#include "game/hints.h"
#include "game/markform.h"
#include "shell/Questionform.h"
#include "shell/application.h"
#include "shell/main.h"
#include "store/storefile.h"
#include "widgets/effectlabel.h"
#include "widgets/treecombo.h"
#include "store/errors.h"
#include "widgets/sectiontreeview.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <link.h>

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
    void init()
    {
        m_platform = new FakePlatform;
        // The program finds its clip under the current directory, where the build draws it.
        QDir::setCurrent(QStringLiteral(KV_BUILD_DIR "/app"));
    }
    void cleanup()
    {
        delete m_platform;
        m_platform = nullptr;
    }

    // Qt's own dialogs speak Russian: their buttons and the file chooser's captions.
    void qtDialogsInRussian_data()
    {
        QTest::addColumn<QByteArray>("context");
        QTest::addColumn<QByteArray>("english");
        QTest::addColumn<QString>("russian");
        QTest::newRow("Cancel button")
            << QByteArray("QPlatformTheme") << QByteArray("Cancel") << QStringLiteral("Отмена");
        QTest::newRow("Save button")
            << QByteArray("QPlatformTheme") << QByteArray("Save") << QStringLiteral("Сохранить");
        QTest::newRow("file chooser") << QByteArray("QFileDialog") << QByteArray("File &name:")
                                      << QStringLiteral("&Имя файла:");
    }
    void qtDialogsInRussian()
    {
        QFETCH(QByteArray, context);
        QFETCH(QByteArray, english);
        QFETCH(QString, russian);
        QVERIFY(Application::instance()->qtTranslationLoaded());
        QCOMPARE(QCoreApplication::translate(context.constData(), english.constData()), russian);
    }

    // The password box's buttons are the standard ones, so they speak Russian too.
    void passwordButtonsInRussian()
    {
        TPassword password;
        password.ensureBuilt();
        QCOMPARE(password.BitBtn2->text(), QStringLiteral("Отмена"));
        QCOMPARE(password.BitBtn1->text(), QCoreApplication::translate("QPlatformTheme", "OK"));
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
        QVERIFY(app->marks() && !app->marks()->isVisible());
        QVERIFY(app->lucky() && !app->lucky()->isVisible());
        QVERIFY(app->helpL()->Player.isOpen());
        QVERIFY(!app->helpL()->isVisible());
        QVERIFY(!app->hintik()->isVisible());
        // The bank is read once the queue first runs empty.
        spin([&] { return !app->mainForm()->storeLines().isEmpty(); });
        QCOMPARE(app->mainForm()->storeLines().count(), 5);
        QVERIFY(m_platform->messages.isEmpty());
    }

    // PostgreSQL's client and the fifty libraries it brings cost a start more than the bare
    // window's whole work: a start without a server journal never loads it.
    void startLoadsNoLibpq()
    {
        QTemporaryDir dir;
        m_platform->setDataDirectory(dir.path());
        test::writeBank(dir.path(), { { "A", "10", "", true, { { "A1", "20", "Work" } } } },
            composeStore(LineList::split("*Begin*20\r\n*End\r\n"), {}));
        auto *app = Application::instance();
        QVERIFY(app->createWindows());
        spin([&] { return !app->mainForm()->storeLines().isEmpty(); });
        QStringList loaded;
        dl_iterate_phdr(
            [](dl_phdr_info *info, size_t, void *data) {
                static_cast<QStringList *>(data)->append(QString::fromLocal8Bit(info->dlpi_name));
                return 0;
            },
            &loaded);
        QVERIFY(loaded.size() > 5);
        for (const QString &library : loaded)
            QVERIFY2(!library.contains(QLatin1String("libpq.so")), qPrintable(library));
    }

    // "Begin" hands the picked section to the game, which reads the store anew; its end
    // brings the grade screen, whose arrow brings back the main window.
    void gameRoundTrip()
    {
        auto *app = Application::instance();
        TMainForm *main = app->mainForm();
        QVERIFY(main->Test->pick(main->Test->Items().GetFirstNode()));
        // The windows took the data directory of the first test, gone since.
        const QString dir = main->dataDirectory();
        const auto store = [&](const QByteArray &block) {
            kv::writeBank(dir, SectionTree(), composeStore(LineList::split(block), {}));
        };

        store("*Begin*20\r\n*End\r\n");
        main->GoClick();
        QCOMPARE(m_platform->messages.size(), 1);
        QCOMPARE(m_platform->messages[0].text, QStringLiteral("В этом разделе нет вопросов"));
        QVERIFY(main->isVisible());
        QVERIFY(!app->lucky()->isVisible());

        // Saved since: one question.
        store("*Begin*20\r\nQ\r\nR\r\nW1\r\nW2\r\nW3\r\n*End\r\n");
        main->GoClick();
        TLucky *lucky = app->lucky();
        QVERIFY(lucky->isVisible());
        QVERIFY(!main->isVisible());
        // The companion comes with the game and greets the first question.
        QVERIFY(app->helpL()->isVisible());
        QVERIFY(app->hintik()->isVisible());
        QCOMPARE(app->hintik()->text(), Companion::greeting);
        QVERIFY(lucky->companion().Timer.isActive());
        QVERIFY(lucky->companion().Timerq.isActive());
        for (EffectLabel *l : {lucky->AnswA, lucky->AnswB, lucky->AnswC, lucky->AnswD})
            if (lucky->answerText(l) == "R")
                lucky->AnswAClick(l);
        QVERIFY(!lucky->isVisible());
        QVERIFY(app->marks()->isVisible());
        QCOMPARE(app->marks()->grade(), 5);
        QVERIFY(!app->helpL()->isVisible());
        QVERIFY(!app->hintik()->isVisible());
        app->helpL()->show(); // brought back by hand: the grade screen's arrow hides it too
        app->marks()->ExitClick();
        QVERIFY(!app->helpL()->isVisible());
        QVERIFY(!app->marks()->isVisible());
        QVERIFY(main->isVisible());
        QDir(dir).removeRecursively();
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

    // The companion's clip opens while the windows are made; a clip that cannot ends the
    // start with the reason. The clip in the current folder comes first, so a damaged one
    // there stands in for a missing one (the build tree always has the drawn clip).
    // Last: a second start replaces the windows the others use.
    void startEndsWithoutTheClip()
    {
        QTemporaryDir dir;
        QDir::setCurrent(dir.path());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("video")));
        QFile clip(dir.filePath(QStringLiteral("video/Helper.avi")));
        QVERIFY(clip.open(QIODevice::WriteOnly));
        clip.write("not a clip");
        clip.close();
        m_platform->setDataDirectory(dir.path());
        QVERIFY(!Application::instance()->createWindows());
        QCOMPARE(m_platform->messages.size(), 1);
        const QString text = m_platform->messages[0].text;
        QVERIFY2(text.contains(QStringLiteral("video/Helper.avi")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("нет заголовка AVI")), qPrintable(text));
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
