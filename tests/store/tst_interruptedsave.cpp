// A save killed part-way is finished or undone by the next program that may write the folder,
// and read through by one that may not: nobody ever sees the new tree beside the old store.

#include "tests/store/interruptedsaves.h"

#include "store/storefile.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kv;
using test::KilledAt;

Q_DECLARE_METATYPE(KilledAt)
Q_DECLARE_METATYPE(InterruptedSave)

namespace {

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList entries(const QString &dir)
{
    QStringList names = QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// What a reader makes of the folder: the tree and the store it reads.
struct Seen
{
    QByteArray tree, store;
    int finished = -1; // what finishInterruptedSave answered
};

Seen readerSees(const QString &dir)
{
    return { readBytes(treeToRead(dir)), loadStore(dir) };
}

// The same, from an account that may read the folder and not write it: a child process that
// drops to "nobody" (or, run by an ordinary user, a folder without write permission). It tries
// to finish the save first, as every program does.
Seen readOnlyAccountSees(const QString &dir)
{
    chmod(QFile::encodeName(dir).constData(), 0555);
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        if (geteuid() == 0
            && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            const int finished = int(finishInterruptedSave(dir));
            const Seen seen = readerSees(dir);
            stream << finished << seen.tree << seen.store;
        }
        const bool written = write(out[1], bytes.constData(), size_t(bytes.size())) == bytes.size();
        _exit(written ? 0 : 4);
    }
    close(out[1]);
    QByteArray bytes;
    char chunk[4096];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, qsizetype(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    chmod(QFile::encodeName(dir).constData(), 0755);
    Seen seen;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        QDataStream stream(bytes);
        stream >> seen.finished >> seen.tree >> seen.store;
    }
    return seen;
}

} // namespace

class TestInterruptedSave : public QObject
{
    Q_OBJECT

    test::OldAndNew m_banks;

private slots:
    void initTestCase() { m_banks = test::oldAndNewBanks(); }

    void killedSave_data()
    {
        QTest::addColumn<KilledAt>("at");
        QTest::addColumn<InterruptedSave>("finishing");
        QTest::newRow("not killed") << KilledAt::NotAtAll << InterruptedSave::None;
        QTest::newRow("new tree cut short")
            << KilledAt::WritingNewTree << InterruptedSave::RolledBack;
        QTest::newRow("both pending") << KilledAt::BeforeRenames << InterruptedSave::RolledBack;
        QTest::newRow("pending store alone")
            << KilledAt::BetweenRenames << InterruptedSave::RolledForward;
        QTest::newRow("after both renames") << KilledAt::AfterRenames << InterruptedSave::None;
        QTest::newRow("old tree coming back")
            << KilledAt::PuttingOldTreeBack << InterruptedSave::RolledBack;
    }
    void killedSave()
    {
        QFETCH(KilledAt, at);
        QFETCH(InterruptedSave, finishing);
        QTemporaryDir tmp;
        const QString dir = tmp.path();
        test::leaveKilledSave(dir, at, m_banks);
        const bool isNew = test::leavesNewBank(at);
        const QByteArray tree = isNew ? m_banks.newTree : m_banks.oldTree;
        const QByteArray store = isNew ? m_banks.newStore : m_banks.oldStore;
        const QStringList left = entries(dir);

        // A reader that can't finish the save sees one whole bank, and leaves the folder be.
        const Seen reader = readOnlyAccountSees(dir);
        QCOMPARE(reader.finished, int(InterruptedSave::None));
        QCOMPARE(reader.tree, tree);
        QCOMPARE(reader.store, store);
        QCOMPARE(entries(dir), left);
        const BankStamp stampBefore = stampBank(dir);

        // The first program that may write finishes it: the folder holds that bank alone.
        QCOMPARE(finishInterruptedSave(dir), finishing);
        QCOMPARE(readBytes(treePathIn(dir)), tree);
        QCOMPARE(readBytes(storePathIn(dir)), store);
        QCOMPARE(entries(dir), QStringList({ "qovrad.dat", "qovraz.dat" }));
        // An editor that loaded the bank through the reader's eyes may save over it.
        QCOMPARE(stampBank(dir), stampBefore);
        QCOMPARE(finishInterruptedSave(dir), InterruptedSave::None);
    }

    // After the save was cut, a bank is copied into the folder (cp writes into the files in
    // place): what the save left was made for other files, so it is set aside under visible
    // names and reported, never applied over the copy; readers read the copy meanwhile.
    void copiedBankIsNotUndone_data()
    {
        QTest::addColumn<KilledAt>("at");
        QTest::addColumn<bool>("sameTree");
        QTest::newRow("pending store, another bank copied in") << KilledAt::BetweenRenames << false;
        QTest::newRow("pending store, only another store copied in")
            << KilledAt::BetweenRenames << true;
        QTest::newRow("old tree coming back, another bank copied in")
            << KilledAt::PuttingOldTreeBack << false;
    }
    void copiedBankIsNotUndone()
    {
        QFETCH(KilledAt, at);
        QFETCH(bool, sameTree);
        QTemporaryDir tmp;
        QTemporaryDir otherDir;
        const QString dir = tmp.path();
        test::leaveKilledSave(dir, at, m_banks);
        bench::writeGeneratedBank(otherDir.path(), 2, 1, 5, true);
        const QByteArray copiedTree
            = sameTree ? readBytes(treePathIn(dir)) : readBytes(treePathIn(otherDir.path()));
        const QByteArray copiedStore = readBytes(storePathIn(otherDir.path()));
        QVERIFY(copiedStore.size() != m_banks.oldStore.size());
        for (const auto &[path, bytes] : { std::pair { treePathIn(dir), copiedTree },
                 std::pair { storePathIn(dir), copiedStore } }) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        }
        const QStringList left = entries(dir);

        const Seen reader = readOnlyAccountSees(dir);
        QCOMPARE(reader.tree, copiedTree);
        QCOMPARE(reader.store, copiedStore);
        QCOMPARE(entries(dir), left);
        // The pupil's start leaves it to the teacher's tools, which report it.
        QCOMPARE(finishInterruptedSave(dir), InterruptedSave::None);
        QCOMPARE(entries(dir), left);

        QStringList setAside;
        QCOMPARE(finishInterruptedSave(dir, &setAside), InterruptedSave::SetAside);
        QCOMPARE(readBytes(treePathIn(dir)), copiedTree);
        QCOMPARE(readBytes(storePathIn(dir)), copiedStore);
        QVERIFY(!setAside.isEmpty());
        QList<QByteArray> kept;
        for (const QString &path : setAside) {
            QVERIFY2(QFileInfo(path).fileName().contains(".dat.unfinished-"), qPrintable(path));
            kept << readBytes(path);
        }
        // The files the cut save left are all kept.
        QVERIFY(kept.contains(m_banks.newStore));
        if (at == KilledAt::PuttingOldTreeBack)
            QVERIFY(kept.contains(m_banks.oldTree));
        QCOMPARE(finishInterruptedSave(dir, &setAside), InterruptedSave::None);
    }

    // An editor opened on such a folder loads the new bank (its load finishes the save) and
    // saves it with one more section: the stamp it took still matches, and the questions the
    // killed save brought are kept.
    void saveAfterTheKilledOne()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path();
        test::leaveKilledSave(dir, KilledAt::BetweenRenames, m_banks);
        const BankStamp read = stampBank(dir);
        QCOMPARE(finishInterruptedSave(dir), InterruptedSave::RolledForward);
        SectionTree tree;
        tree.LoadFromFile(treePathIn(dir));
        LineList lines = readStore(storePathIn(dir));
        QVERIFY(lines.contains("*Begin*30")); // the new section
        tree.AddChild(nullptr, "Third section")->setId("40");
        lines.insertFirst("#Control");
        writeBank(dir, tree, lines, read);
        QCOMPARE(readBytes(treePathIn(dir)), tree.saveToBytes());
        QCOMPARE(readStore(storePathIn(dir)), lines);
        QCOMPARE(entries(dir), QStringList({ "qovrad.dat", "qovraz.dat" }));
    }
};

QTEST_GUILESS_MAIN(TestInterruptedSave)
#include "tst_interruptedsave.moc"
