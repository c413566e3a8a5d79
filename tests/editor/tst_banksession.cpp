#include "editor/session/banksession.h"
#include "store/sectiontree.h"
#include "store/storefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

// The bank session on real files in a temporary folder, no window.
class TestBankSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_dataDir;
    std::unique_ptr<BankSession> m_session;

    BankSession &session() { return *m_session; }
    static LineList bankLines(const QByteArray &idCounter = "10")
    {
        return composeStore(LineList::split("*Begin*10\r\nq\r\nr\r\nw\r\nw\r\nw\r\n*End\r\n"),
            { .questionCount = "7", .time = "00.10.00", .idCounter = idCounter });
    }
    static void writeSmallBank(const QString &dir, const LineList &lines = bankLines())
    {
        SectionTree tree;
        tree.AddChild(nullptr, "Disk")->setId("10");
        writeBank(dir, tree, lines);
    }
    static bool overwrite(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_dataDir = m_dir->path();
        m_session = std::make_unique<BankSession>([this] { return m_dataDir; });
    }

    void loadReadsTheSettingsAroundTheBlocks()
    {
        writeSmallBank(m_dataDir);
        const EditorBank bank = session().load();
        QCOMPARE(bank.tree->count(), 1);
        QCOMPARE(bank.lines.toLineList().join(),
            QByteArray("*Begin*10\r\nq\r\nr\r\nw\r\nw\r\nw\r\n*End\r\n"));
        QCOMPARE(bank.questionCount, 7);
        QCOMPARE(bank.time, QStringLiteral("00.10.00"));
        QCOMPARE(bank.idCounter, 10);
        QVERIFY(!bank.password);
        QCOMPARE(bank.stamp, stampBank(m_dataDir));
        // Loading alone does not take the stamp: the editor does once it applied the bank.
        QVERIFY(!session().stamp());
    }

    void loadFailureSaysWhichFileAndWhy_data()
    {
        QTest::addColumn<QString>("broken");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("why");
        QTest::newRow("store missing") << "store missing"
                                       << "qovrad.dat"
                                       << "файл не найден";
        QTest::newRow("tree missing") << "tree missing"
                                      << "qovraz.dat"
                                      << "файл не найден";
        QTest::newRow("no signature") << "no signature"
                                      << "qovrad.dat"
                                      << "файл повреждён или записан не этой программой";
        QTest::newRow("trailer not a number")
            << "trailer"
            << "qovrad.dat"
            << "в строке настроек в конце файла стоит «x1», а нужно целое число";
        QTest::newRow("too short") << "short"
                                   << "qovrad.dat"
                                   << "нет строк настроек в конце файла";
        QTest::newRow("tree damaged") << "tree damaged"
                                      << "qovraz.dat"
                                      << "файл обрезан или повреждён";
    }
    void loadFailureSaysWhichFileAndWhy()
    {
        QFETCH(QString, broken);
        QFETCH(QString, file);
        QFETCH(QString, why);
        LineList lines = bankLines();
        if (broken == "trailer")
            lines = bankLines("x1");
        if (broken == "short")
            lines = LineList::split("15\r\n10\r\n");
        writeSmallBank(m_dataDir, lines);
        if (broken == "store missing")
            QVERIFY(QFile::remove(storePathIn(m_dataDir)));
        if (broken == "tree missing")
            QVERIFY(QFile::remove(treePathIn(m_dataDir)));
        if (broken == "no signature")
            QVERIFY(overwrite(storePathIn(m_dataDir), "no bank here"));
        if (broken == "tree damaged")
            QVERIFY(overwrite(treePathIn(m_dataDir), QByteArray("\x05\x00\x00", 3)));
        try {
            session().load();
            QFAIL("the bank loaded");
        } catch (const BankLoadError &error) {
            const QString path = QDir(m_dataDir).filePath(file);
            QCOMPARE(error.reason(), QStringLiteral("файл %1: %2").arg(path, why));
            QVERIFY(
                QString::fromUtf8(error.what()).startsWith(QStringLiteral("Банк не загружен.")));
        }
    }

    void saveTakesTheStampOnlyForTheDataFolder()
    {
        SectionTree tree;
        tree.AddChild(nullptr, "Mine")->setId("10");
        const BankStamp written = session().save(m_dataDir, tree, bankLines(), std::nullopt);
        QCOMPARE(session().stamp(), std::optional<BankStamp>(written));
        QCOMPARE(written, stampBank(m_dataDir));

        QTemporaryDir other;
        const BankStamp elsewhere = session().save(other.path(), tree, bankLines(), std::nullopt);
        QCOMPARE(session().stamp(), std::optional<BankStamp>(written));
        QCOMPARE(elsewhere, stampBank(other.path()));
    }

    void saveOverAChangedBankWritesNothing()
    {
        writeSmallBank(m_dataDir);
        session().setStamp(session().load().stamp);
        // Another program saves meanwhile.
        SectionTree theirs;
        theirs.AddChild(nullptr, "Theirs")->setId("10");
        writeBank(m_dataDir, theirs, bankLines("20"));
        const BankStamp onDisk = stampBank(m_dataDir);

        SectionTree mine;
        mine.AddChild(nullptr, "Mine")->setId("10");
        QVERIFY_THROWS_EXCEPTION(BankChangedError,
            session().save(m_dataDir, mine, bankLines(), session().expectedOnDisk(m_dataDir)));
        QCOMPARE(stampBank(m_dataDir), onDisk);
        // Told to write over: expected is what is there now.
        session().save(m_dataDir, mine, bankLines(), stampBank(m_dataDir));
        QCOMPARE(session().load().tree->GetFirstNode()->text(), QByteArray("Mine"));
    }

    void whatASaveMayExpect()
    {
        QTemporaryDir empty;
        // A folder with no bank: as it is now.
        QCOMPARE(session().expectedOnDisk(empty.path()), std::optional(stampBank(empty.path())));
        // A bank the editor never loaded: nothing without asking.
        writeSmallBank(m_dataDir);
        QVERIFY(!session().expectedOnDisk(m_dataDir));
        // Once loaded, the loaded one, whatever is there now.
        const BankStamp loaded = session().load().stamp;
        session().setStamp(loaded);
        writeSmallBank(m_dataDir, bankLines("30"));
        QCOMPARE(session().expectedOnDisk(m_dataDir), std::optional(loaded));
        QVERIFY(!session().folderGone());
        m_dataDir = m_dataDir + "/gone";
        QVERIFY(session().folderGone());
    }

    void failedSaveSaysWhyInRussian()
    {
        // The tree file's place is taken by a folder.
        QVERIFY(QDir(m_dataDir).mkdir("qovraz.dat"));
        SectionTree tree;
        tree.AddChild(nullptr, "Mine")->setId("10");
        try {
            session().save(m_dataDir, tree, bankLines(), std::nullopt);
            QFAIL("the bank was saved");
        } catch (const BankSaveError &error) {
            const QString text = QString::fromUtf8(error.what());
            QVERIFY2(text.startsWith(QStringLiteral("Банк не сохранён: на месте файла"))
                    && text.contains(QStringLiteral("Файлы банка на диске остались прежними"))
                    && !text.contains("Cannot"),
                qPrintable(text));
        }
        QVERIFY(!session().stamp());
        QVERIFY(!QFile::exists(storePathIn(m_dataDir)));
    }

    void snapshotsTellUnsavedEdits()
    {
        BankSnapshot saved;
        saved.tree = "t";
        saved.lines = { "*Begin*10", "*End" };
        session().markSaved(saved);
        QVERIFY(!session().differs(saved));
        BankSnapshot edited = saved;
        edited.lines.insert(edited.lines.begin() + 1, "q");
        QVERIFY(session().differs(edited));
        edited = saved;
        edited.time = "00.30.00";
        QVERIFY(session().differs(edited));
    }
};

QTEST_GUILESS_MAIN(TestBankSession)
#include "tst_banksession.moc"
