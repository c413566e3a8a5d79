// The program's start on a folder that a killed save left: it loads one whole bank, the one
// the save's state stands for, and leaves that bank alone in the folder.

#include "tests/store/interruptedsaves.h"

#include "platform/fakeplatform.h"
#include "shell/Questionform.h"
#include "shell/main.h"
#include "store/cp1251.h"
#include "store/storecodec.h"
#include "widgets/treecombo.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;
using test::KilledAt;

// Registering KilledAt as a metatype lets it serve as a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(KilledAt)

class TestKilledSaveLoad : public QObject
{
    Q_OBJECT

private slots:
    // There is one row for each point at which the save was killed, and each row's name says what
    // the folder holds at that point.
    void startLoadsOneWholeBank_data()
    {
        QTest::addColumn<KilledAt>("at");
        QTest::newRow("new tree cut short") << KilledAt::WritingNewTree;
        QTest::newRow("both pending") << KilledAt::BeforeRenames;
        QTest::newRow("pending store alone") << KilledAt::BetweenRenames;
        QTest::newRow("after both renames") << KilledAt::AfterRenames;
        QTest::newRow("old tree coming back") << KilledAt::PuttingOldTreeBack;
    }
    void startLoadsOneWholeBank()
    {
        QFETCH(KilledAt, at);
        const test::OldAndNew banks = test::oldAndNewBanks();
        FakePlatform platform;
        QTemporaryDir dir;
        platform.setDataDirectory(dir.path());
        // The folder is left as the killed save left it before the form exists, so the first
        // IdleLoad finds that state.
        test::leaveKilledSave(dir.path(), at, banks);

        TQuestion question;
        TMainForm form;
        form.setQuestion(&question);
        form.show();
        // IdleLoad is called directly, so the load is finished before the checks below and no
        // event loop has to run.
        form.IdleLoad();

        // The expected lines are built from the bank that the state stands for: its store is
        // untransformed, split and stripped of its password line, as the form keeps them.
        const bool isNew = test::leavesNewBank(at);
        QByteArray store = isNew ? banks.newStore : banks.oldStore;
        QVERIFY(Untransform(store));
        LineList lines = LineList::split(store);
        // The password taken out must match the generated one, which shows that the chosen store
        // decoded whole.
        QCOMPARE(takePassword(lines), bench::generatedPassword());
        QCOMPARE(form.storeLines(), lines);
        // The sections offered are those of that bank's tree.
        QStringList offered;
        for (SectionNode *n = form.Test->Items().GetFirstNode(); n; n = n->GetNext())
            offered << cp1251::decode(n->text());
        QCOMPARE(offered,
            isNew ? QStringList({ "Раздел 1.1", "Раздел 1.2" }) : QStringList({ "Раздел 1.1" }));
        QVERIFY(form.isVisible());
        QVERIFY(platform.messages.isEmpty());
        // Only the two bank files may remain, hidden entries included, so anything else the killed
        // save left must be gone.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({ "qovrad.dat", "qovraz.dat" }));
    }
};

QTEST_MAIN(TestKilledSaveLoad)
#include "tst_killedsaveload.moc"
