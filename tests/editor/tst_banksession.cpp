/*
 * Runs the bank session against real files in a fresh temporary folder per test, with no window,
 * covering load errors, saves guarded by a stamp, backup copies, restore and unsaved-edit
 * snapshots. Banks reach the disk in two ways. writeBank writes them behind the session's back,
 * like another program would. save and restore go through the session, which keeps the stamp of
 * what it last wrote. The session finds its data folder through a lambda that reads m_dataDir on
 * each call, so a test can move the folder under it.
 */
#include "editor/session/bankbackups.h"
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
    // The folder the session treats as its data folder; init points it at the temporary folder,
    // and whatASaveMayExpect repoints it to a missing subfolder.
    QString m_dataDir;
    std::unique_ptr<BankSession> m_session;

    BankSession &session() { return *m_session; }
    // The idCounter argument goes into the settings trailer, so tests can tell saved banks apart
    // by it or, with "x1", make the trailer fail to parse as a number.
    static LineList bankLines(const QByteArray &idCounter = "10")
    {
        return composeStore(LineList::split("*Begin*10\r\nq\r\nr\r\nw\r\nw\r\nw\r\n*End\r\n"),
            { .questionCount = "7", .time = "00.10.00", .idCounter = idCounter });
    }
    // Writes through writeBank rather than the session, so the session holds no stamp for this
    // bank, as if another program had left it there.
    static void writeSmallBank(const QString &dir, const LineList &lines = bankLines())
    {
        SectionTree tree;
        tree.AddChild(nullptr, "Disk")->setId("10");
        writeBank(dir, tree, lines);
    }
    // A file that cannot be opened reads as an empty array, so a missing file compares unequal to
    // any real content.
    static QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Saves a bank of `questions` questions in one subject, told apart by its id counter.
    BankStamp saveBank(int counter, int questions = 1)
    {
        SectionTree tree;
        tree.AddChild(nullptr, "S")->setId("10");
        QByteArray block = "*Begin*10\r\n";
        for (int q = 0; q < questions; ++q)
            block += "q" + QByteArray::number(q) + "\r\nr\r\nw\r\nw\r\nw\r\n";
        const LineList lines = composeStore(
            LineList::split(block + "*End\r\n"), { .idCounter = QByteArray::number(counter) });
        return session().save(m_dataDir, tree, lines, session().stamp());
    }
    // True only when the file opened and every byte was written; a short write counts as failure.
    static bool overwrite(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }

private slots:
    // Qt Test calls this before every test function. Replacing the unique_ptrs deletes the
    // previous temporary folder and session, so no test sees another's files or stamp.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_dataDir = m_dir->path();
        // The lambda captures this and reads m_dataDir at call time rather than copying it, which
        // whatASaveMayExpect relies on when it changes the folder.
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
        // The stamp a load reports must equal a fresh stampBank of the folder, so a later save can
        // compare it against the disk.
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
    // Every row first writes a good bank and then breaks one thing in it. The "short" row replaces
    // all lines with two bare lines, so no settings trailer is left to read.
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
            // The reason names the full path of the broken file and then the cause, as in "файл
            // <path>/qovrad.dat: файл не найден", while what() leads with the general heading.
            QCOMPARE(error.reason(), QStringLiteral("файл %1: %2").arg(path, why));
            QVERIFY(
                QString::fromUtf8(error.what()).startsWith(QStringLiteral("Банк не загружен.")));
        }
    }

    void saveTakesTheStampOnlyForTheDataFolder()
    {
        SectionTree tree;
        tree.AddChild(nullptr, "Mine")->setId("10");
        // An empty expected stamp is accepted here because the folder holds no bank yet.
        const BankStamp written = session().save(m_dataDir, tree, bankLines(), std::nullopt);
        QCOMPARE(session().stamp(), std::optional<BankStamp>(written));
        QCOMPARE(written, stampBank(m_dataDir));

        QTemporaryDir other;
        // Saving into any other folder returns that folder's stamp but leaves the session's stamp
        // on the data folder's last write.
        const BankStamp elsewhere = session().save(other.path(), tree, bankLines(), std::nullopt);
        QCOMPARE(session().stamp(), std::optional<BankStamp>(written));
        QCOMPARE(elsewhere, stampBank(other.path()));
    }

    void saveOverAChangedBankWritesNothing()
    {
        writeSmallBank(m_dataDir);
        // Takes the loaded stamp the way the editor does after applying a bank.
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
        // An empty result means the caller has nothing safe to expect and must ask before writing
        // over this bank.
        QVERIFY(!session().expectedOnDisk(m_dataDir));
        // Once loaded, the loaded one, whatever is there now.
        const BankStamp loaded = session().load().stamp;
        session().setStamp(loaded);
        writeSmallBank(m_dataDir, bankLines("30"));
        QCOMPARE(session().expectedOnDisk(m_dataDir), std::optional(loaded));
        QVERIFY(!session().folderGone());
        // Because the session's lambda re-reads m_dataDir, it now sees a folder that does not
        // exist.
        m_dataDir = m_dataDir + "/gone";
        QVERIFY(session().folderGone());
    }

    // A folder named like the tree file makes the write fail. The test checks that the message is
    // in Russian, carries no Qt "Cannot…" text, and that neither the stamp nor the store file came
    // into being.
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

    // Twenty-two saves in all. Save 0 creates the bank; saves 1 to 21 each back up the bank they
    // replace, which makes 21 copies. Only backups::kKept of them stay, and the test also counts
    // twenty folders.
    void eachSaveKeepsTheBankItReplaces()
    {
        saveBank(0); // a new bank replaces nothing
        QVERIFY(backups::list(m_dataDir).empty());
        const QByteArray store0 = fileBytes(storePathIn(m_dataDir));
        const QByteArray tree0 = fileBytes(treePathIn(m_dataDir));
        for (int i = 1; i <= 21; ++i)
            saveBank(i);
        QVERIFY(session().backupProblem().isEmpty());
        // 21 saves replaced a bank each; the last 20 copies stay, newest first.
        const std::vector<backups::Entry> copies = backups::list(m_dataDir);
        QCOMPARE(int(copies.size()), backups::kKept);
        const QDir folder(backups::folderIn(m_dataDir));
        QCOMPARE(folder.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).size(), 20);
        for (int k = 0; k < 20; ++k) {
            const backups::Entry &e = copies[size_t(k)];
            QVERIFY2(!e.damaged, qPrintable(e.problem));
            QCOMPARE(QDir(e.path).entryList(QDir::Files | QDir::Hidden).size(), 2);
            // The copy made by save i+1 holds bank i: newest is bank 20, oldest bank 1.
            const backups::Content content = backups::read(e.path);
            // The last store line is the id counter written by saveBank, so copy k (newest first)
            // must hold bank 20 − k: copy 0 holds bank 20, copy 19 holds bank 1.
            QCOMPARE(content.store.at(content.store.count() - 1), QByteArray::number(20 - k));
        }
        QVERIFY(copies.front().when.secsTo(QDateTime::currentDateTime()) < 60);
        // Bank 0 was the oldest copy and went; its bytes are nowhere in the folder any more.
        for (const backups::Entry &e : copies)
            QVERIFY(
                fileBytes(storePathIn(e.path)) != store0 || fileBytes(treePathIn(e.path)) != tree0);
    }

    void copiesSayWhatTheyHold()
    {
        // The one copy is made by the second save and holds bank 1, so it reports one subject and
        // three questions, not bank 2's one.
        saveBank(1, 3);
        saveBank(2, 1);
        const std::vector<backups::Entry> copies = backups::list(m_dataDir);
        QCOMPARE(int(copies.size()), 1);
        QCOMPARE(copies[0].subjects, 1);
        QCOMPARE(copies[0].questions, 3);
    }

    void restoreRoundTrip()
    {
        saveBank(1, 3);
        const QByteArray store1 = fileBytes(storePathIn(m_dataDir));
        const QByteArray tree1 = fileBytes(treePathIn(m_dataDir));
        saveBank(2, 1);
        const QByteArray store2 = fileBytes(storePathIn(m_dataDir));
        const std::vector<backups::Entry> before = backups::list(m_dataDir);
        QCOMPARE(int(before.size()), 1);

        // Restore takes the same expected stamp as a save and returns the new stamp, which the
        // session keeps.
        const BankStamp written = session().restore(before[0].path, session().stamp());
        QCOMPARE(fileBytes(storePathIn(m_dataDir)), store1);
        QCOMPARE(fileBytes(treePathIn(m_dataDir)), tree1);
        QCOMPARE(session().stamp(), std::optional(written));
        // The restore was a save: the bank it replaced is kept too.
        const std::vector<backups::Entry> after = backups::list(m_dataDir);
        // The copy made when restoring sits first, so after[0] holds bank 2 with its single
        // question and the copy of bank 1 comes second.
        QCOMPARE(int(after.size()), 2);
        QCOMPARE(fileBytes(storePathIn(after[0].path)), store2);
        QCOMPARE(after[0].questions, 1);
    }

    void damagedCopyIsListedAndNotRestored_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("problem");
        QTest::newRow("tree missing") << "tree missing"
                                      << "нет файла разделов";
        QTest::newRow("store missing") << "store missing"
                                       << "нет файла вопросов";
        QTest::newRow("store not a store") << "store garbage"
                                           << "файл вопросов повреждён";
        QTest::newRow("tree cut short") << "tree cut"
                                        << "файл разделов повреждён";
    }
    // Damages one file of the only copy in each of four ways. The list must still show the copy,
    // flagged with the row's problem text. Restoring from it throws before anything is written,
    // leaving the store file and the copy count unchanged.
    void damagedCopyIsListedAndNotRestored()
    {
        QFETCH(QString, damage);
        saveBank(1, 2);
        saveBank(2, 1);
        const QString copy = backups::list(m_dataDir).at(0).path;
        if (damage == "tree missing")
            QVERIFY(QFile::remove(treePathIn(copy)));
        if (damage == "store missing")
            QVERIFY(QFile::remove(storePathIn(copy)));
        if (damage == "store garbage")
            QVERIFY(overwrite(storePathIn(copy), "not a bank"));
        if (damage == "tree cut")
            QVERIFY(overwrite(treePathIn(copy), fileBytes(treePathIn(copy)).left(5)));

        const std::vector<backups::Entry> copies = backups::list(m_dataDir);
        QCOMPARE(int(copies.size()), 1);
        QVERIFY(copies[0].damaged);
        QTEST(copies[0].problem, "problem");

        const QByteArray onDisk = fileBytes(storePathIn(m_dataDir));
        QVERIFY_THROWS_EXCEPTION(BankSaveError, session().restore(copy, session().stamp()));
        QCOMPARE(fileBytes(storePathIn(m_dataDir)), onDisk);
        QCOMPARE(int(backups::list(m_dataDir).size()), 1);
    }

    // A plain file sits at the copies' folder path, so no copy can be made. The save still writes
    // the bank, as the loaded id counter 2 shows, and reports the problem separately through
    // backupProblem.
    void aCopyThatCannotBeWrittenDoesNotStopTheSave()
    {
        saveBank(1);
        // A file where the copies' folder should be.
        QVERIFY(overwrite(backups::folderIn(m_dataDir), "in the way"));
        saveBank(2);
        QVERIFY(session().backupProblem().contains(QStringLiteral("Резервные копии")));
        QCOMPARE(session().load().idCounter, 2);
        // The next save that can keep a copy says nothing.
        QVERIFY(QFile::remove(backups::folderIn(m_dataDir)));
        saveBank(3);
        QVERIFY(session().backupProblem().isEmpty());
    }

    // differs compares a snapshot with the one passed to markSaved. An inserted question line and
    // a changed time each count as an unsaved edit on their own.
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

// Runs the tests with a core application only, which is enough since no widget is created.
QTEST_GUILESS_MAIN(TestBankSession)
#include "tst_banksession.moc"
