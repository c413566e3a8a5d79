// F1 on the main window opens the help at its start page, wherever the focus is in it; the
// key does nothing else there.

#include "tests/bench/bankgen.h"

#include "platform/fakeplatform.h"
#include "platform/help.h"
#include "shell/Questionform.h"
#include "shell/main.h"
#include "widgets/treecombo.h"

#include <QTemporaryDir>
#include <QTest>

using namespace kv;

class TestMainHelp : public QObject
{
    Q_OBJECT

private slots:
    void f1OpensTheStartPage_data()
    {
        QTest::addColumn<bool>("onPicker");
        QTest::addColumn<bool>("control");
        QTest::newRow("game, the window") << false << false;
        QTest::newRow("game, the picker") << true << false;
        QTest::newRow("control work, the window") << false << true;
    }
    void f1OpensTheStartPage()
    {
        QFETCH(bool, onPicker);
        QFETCH(bool, control);
        FakePlatform platform;
        QTemporaryDir dir;
        platform.setDataDirectory(dir.path());
        bench::writeGeneratedBank(dir.path(), 1, 2, 1, control);
        TQuestion question;
        TMainForm form;
        form.setQuestion(&question);
        int editorShown = 0;
        form.setShowEditor([&] { ++editorShown; });
        form.show();
        form.IdleLoad();
        QVERIFY(form.isVisible());

        QTest::keyClick(onPicker ? static_cast<QWidget *>(form.Test) : &form, Qt::Key_F1);
        QCOMPARE(platform.helpTopics, QStringList({ helpTopicForContext(0) }));
        QCOMPARE(
            helpPage(platform.helpTopics.first()).path(), QStringLiteral("/help/Contents.html"));
        // The window stays as it was: no gate, no editor.
        QVERIFY(form.isVisible());
        QCOMPARE(editorShown, 0);
        QVERIFY(platform.messages.isEmpty());
        QCOMPARE(platform.terminations, 0);
    }
};

QTEST_MAIN(TestMainHelp)
#include "tst_mainhelp.moc"
