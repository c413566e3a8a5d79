#include "store/errors.h"
#include "store/sectiontree.h"
#include "store/storecodec.h"
#include "store/storefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using kv::LineList;

namespace {
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Files may grow to `bytes` and no further while it lives: a write past that fails (EFBIG)
// as one on a full disk would (ENOSPC), after a part was written.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
};

// A tree with `nodes` named nodes: about 60 bytes each in the file.
void bigTree(kv::SectionTree &tree, int nodes)
{
    for (int i = 0; i < nodes; ++i)
        tree.AddChild(nullptr, "section number " + QByteArray::number(i))
            ->setId(QByteArray::number(10 * (i + 1)));
}
// Sets a file's modification time, to the nanosecond.
void setModified(const QString &path, const timespec &when)
{
    const timespec times[2] = { { 0, UTIME_OMIT }, when };
    QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

timespec modifiedOf(const QString &path)
{
    struct stat st
    {
    };
    stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

// A small bank of one section and one question.
void smallBank(const QString &dir, const QByteArray &question = "Q")
{
    kv::SectionTree tree;
    tree.AddChild(nullptr, "A")->setId("10");
    kv::writeBank(dir, tree,
        kv::composeStore(
            LineList::split("*Begin*10\r\n" + question + "\r\nR\r\nW\r\n*End\r\n"), {}));
}

// True once the thread `tid` of this process waits in flock().
bool waitsInFlock(pid_t tid)
{
    QFile file(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.readAll().split(' ').value(0).toLong() == SYS_flock;
}
// What another program does to a bank between a load and a save.
enum class Change {
    None,
    StoreGrows,
    TreeTimeOnly,
    StoreBytesOnly,
    TreeBytesOnly,
    StoreGone,
    BothGone,
    NewBankInEmptyFolder
};
} // namespace

Q_DECLARE_METATYPE(Change)

class TestStoreFile : public QObject
{
    Q_OBJECT

private slots:
    void composeOrder()
    {
        LineList blocks = LineList::split("*Begin*10\r\n*End\r\n");
        kv::BankSettings s;
        s.control = true;
        s.allowReview = true;
        s.password = "Secret";
        s.questionCount = "20";
        s.time = "00.40.00";
        s.idCounter = "10";
        const LineList lines = kv::composeStore(blocks, s);
        QCOMPARE(lines.join(), QByteArray("#Pass\r\nSecret\r\n#AllowQ\r\n#Control\r\n*Begin*10\r\n*End\r\n"
                                          "20\r\n00.40.00\r\n10\r\n"));
        // A new bank: no directives, the default trailer.
        QCOMPARE(kv::composeStore({}, {}).join(), QByteArray("15\r\n00.25.00\r\n0\r\n"));
    }

    void takePassword_data()
    {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("rest");
        QTest::newRow("none") << QByteArray("#Control\r\n1\r\n") << QByteArray() << QByteArray("#Control\r\n1\r\n");
        QTest::newRow("editor's") << QByteArray("#Pass\r\nAbc\r\n#AllowQ\r\n15\r\n") << QByteArray("Abc")
                                  << QByteArray("#AllowQ\r\n15\r\n");
        QTest::newRow("any case") << QByteArray("#PASS\r\nx\r\n1\r\n") << QByteArray("x") << QByteArray("1\r\n");
        // A question "#pass": its right answer becomes the password, and the first line equal
        // to it (ignoring case) goes, wherever it stands.
        QTest::newRow("question text") << QByteArray("*Begin*10\r\nQ\r\n#pass\r\nYes\r\nyes\r\n")
                                       << QByteArray("Yes") << QByteArray("*Begin*10\r\nQ\r\nyes\r\n");
        // A password equal to a line before it: that earlier line goes.
        QTest::newRow("earlier equal line") << QByteArray("a\r\n#Pass\r\nA\r\n") << QByteArray("A")
                                            << QByteArray("A\r\n");
    }
    void takePassword()
    {
        QFETCH(QByteArray, store);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, rest);
        LineList lines = LineList::split(store);
        QCOMPARE(kv::takePassword(lines), password);
        QCOMPARE(lines.join(), rest);
    }

    void passAsLastLineIsAnIndexError()
    {
        LineList lines = LineList::split("#Pass\r\n");
        QVERIFY_THROWS_EXCEPTION(kv::ListIndexError, kv::takePassword(lines));
    }

    void writeAndReadBack()
    {
        QTemporaryDir dir;
        kv::SectionTree tree;
        auto *a = tree.AddChild(nullptr, "A");
        a->setId("10");
        const LineList lines = kv::composeStore(LineList::split("*Begin*10\r\nQ\r\nR\r\nW1\r\nW2\r\nW3\r\n*End\r\n"), {});
        kv::writeBank(dir.path(), tree, lines);

        QCOMPARE(kv::readStore(kv::storePathIn(dir.path())), lines);
        QCOMPARE(readBytes(kv::storePathIn(dir.path())), kv::encodeStore(lines));
        QCOMPARE(readBytes(kv::treePathIn(dir.path())), tree.saveToBytes());
    }

    // A classroom shares one bank that pupils' accounts may only read.
    void readOnlyBankReads()
    {
        QTemporaryDir dir;
        const QString path = kv::storePathIn(dir.path());
        const LineList lines = kv::composeStore({}, {});
        writeBytes(path, kv::encodeStore(lines));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QCOMPARE(kv::readStore(path), lines);
    }

    void damagedStore_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("short") << kv::storeSignature().toByteArray().left(20);
        QTest::newRow("foreign") << QByteArray("hello world, this is not a bank at all....");
    }
    void damagedStore()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = kv::storePathIn(dir.path());
        writeBytes(path, bytes);
        try {
            kv::readStore(path);
            QFAIL("no error");
        } catch (const kv::StoreDamagedError &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("База данных повреждена или имеет другой формат\r\nEmergency exit"));
        }
    }

    void unopenableStoreIsDamaged()
    {
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(kv::StoreDamagedError, kv::readStore(dir.filePath("missing.dat")));
        QVERIFY_THROWS_EXCEPTION(kv::StoreDamagedError, kv::readStore(dir.path())); // a folder
    }

    // A save that cannot write the tree leaves the store as it was and says so.
    void failedTreeWriteIsReportedAndLeavesTheStore()
    {
        QTemporaryDir dir;
        kv::SectionTree tree;
        const LineList old = kv::composeStore({}, {});
        kv::writeBank(dir.path(), tree, old);
        const QByteArray oldStore = readBytes(kv::storePathIn(dir.path()));
        // A folder where the tree file should be: it can never be replaced by a file.
        QVERIFY(QFile::remove(kv::treePathIn(dir.path())));
        QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(kv::kTreeFileName)));
        tree.AddChild(nullptr, "new");
        try {
            kv::writeBank(dir.path(), tree, kv::composeStore({}, {.control = true}));
            QFAIL("no error");
        } catch (const kv::StreamError &e) {
            QVERIFY(QByteArray(e.what()).startsWith("Cannot create file "));
        }
        QCOMPARE(readBytes(kv::storePathIn(dir.path())), oldStore);
    }

    // The store can't replace its old file (a folder stands in its place) after the tree has
    // replaced its own: the old tree is put back, so the two never disagree.
    void failedStoreWriteKeepsTheOldBank_data()
    {
        QTest::addColumn<bool>("hadBank");
        QTest::newRow("over an old tree") << true;
        QTest::newRow("into an empty folder") << false;
    }
    void failedStoreWriteKeepsTheOldBank()
    {
        QFETCH(bool, hadBank);
        QTemporaryDir dir;
        kv::SectionTree tree;
        tree.AddChild(nullptr, "old");
        if (hadBank)
            kv::writeBank(dir.path(), tree, kv::composeStore({}, {}));
        const QByteArray oldTree = readBytes(kv::treePathIn(dir.path()));
        QFile::remove(kv::storePathIn(dir.path()));
        QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(kv::kStoreFileName)));

        kv::SectionTree next;
        next.AddChild(nullptr, "new");
        try {
            kv::writeBank(dir.path(), next, kv::composeStore({}, {}));
            QFAIL("no error");
        } catch (const kv::StreamError &) {
            QFAIL("the tree was blamed");
        } catch (const kv::Error &e) {
            QCOMPARE(QByteArray(e.what()),
                "Cannot create file " + QFile::encodeName(kv::storePathIn(dir.path())));
        }
        QVERIFY(QFileInfo(kv::storePathIn(dir.path())).isDir());
        QCOMPARE(QFileInfo::exists(kv::treePathIn(dir.path())), hadBank);
        if (hadBank)
            QCOMPARE(readBytes(kv::treePathIn(dir.path())), oldTree);
        QCOMPARE(entries(dir.path()).size(), hadBank ? 2 : 1);
    }

    // A folder the account may only read: nothing can be created in it.
    void readOnlyFolderKeepsTheOldBank()
    {
        if (geteuid() == 0)
            QSKIP("permissions don't bind the superuser");
        QTemporaryDir dir;
        kv::SectionTree tree;
        tree.AddChild(nullptr, "old");
        kv::writeBank(dir.path(), tree, kv::composeStore({}, {}));
        const QByteArray oldTree = readBytes(kv::treePathIn(dir.path()));
        const QByteArray oldStore = readBytes(kv::storePathIn(dir.path()));
        QVERIFY(chmod(QFile::encodeName(dir.path()).constData(), 0555) == 0);
        tree.AddChild(nullptr, "new");
        QVERIFY_THROWS_EXCEPTION(
            kv::StreamError, kv::writeBank(dir.path(), tree, kv::composeStore({}, {})));
        chmod(QFile::encodeName(dir.path()).constData(), 0755);
        QCOMPARE(readBytes(kv::treePathIn(dir.path())), oldTree);
        QCOMPARE(readBytes(kv::storePathIn(dir.path())), oldStore);
        QCOMPARE(entries(dir.path()).size(), 2);
    }

    // A write that fails part-way (a full disk) is reported at any size, and the old files
    // stay as they were, with nothing left beside them.
    void failedWriteIsReported_data()
    {
        QTest::addColumn<int>("treeNodes");
        QTest::addColumn<int>("storeLines");
        QTest::addColumn<bool>("treeFails");
        // The limit is 8 KiB: the tree (about 10 KB) or the store (about 15 KB) goes past it.
        QTest::newRow("tree") << 170 << 10 << true;
        QTest::newRow("store") << 10 << 1500 << false;
    }
    void failedWriteIsReported()
    {
        QFETCH(int, treeNodes);
        QFETCH(int, storeLines);
        QFETCH(bool, treeFails);
        QTemporaryDir dir;
        kv::SectionTree small;
        small.AddChild(nullptr, "old");
        kv::writeBank(dir.path(), small, kv::composeStore({}, {}));
        const QByteArray oldTree = readBytes(kv::treePathIn(dir.path()));
        const QByteArray oldStore = readBytes(kv::storePathIn(dir.path()));

        kv::SectionTree tree;
        bigTree(tree, treeNodes);
        std::vector<QByteArray> lines(size_t(storeLines), QByteArray("a line of the store"));
        const LineList store = LineList::fromVector(lines);
        QVERIFY(tree.saveToBytes().size() > 8192 == treeFails);
        QVERIFY(kv::encodeStore(store).size() > 8192 != treeFails);
        bool threwStreamError = false;
        bool threw = false;
        {
            const FileSizeLimit limit(8192);
            try {
                kv::writeBank(dir.path(), tree, store);
            } catch (const kv::StreamError &e) {
                threw = threwStreamError = true;
                QCOMPARE(QByteArray(e.what()), QByteArray("Stream write error"));
            } catch (const kv::Error &e) {
                threw = true;
                QCOMPARE(QByteArray(e.what()), QByteArray("Stream write error"));
            }
        }
        QVERIFY(threw);
        QCOMPARE(threwStreamError, treeFails);
        QCOMPARE(readBytes(kv::treePathIn(dir.path())), oldTree);
        QCOMPARE(readBytes(kv::storePathIn(dir.path())), oldStore);
        QCOMPARE(entries(dir.path()), QStringList({ "qovrad.dat", "qovraz.dat" }));

        // The tree alone is saved the same way.
        {
            const FileSizeLimit limit(8192);
            QVERIFY_THROWS_EXCEPTION(
                kv::StreamError, bigTree(tree, 200), tree.SaveToFile(kv::treePathIn(dir.path())));
        }
        QCOMPARE(readBytes(kv::treePathIn(dir.path())), oldTree);
        QCOMPARE(entries(dir.path()).size(), 2);
    }

    // What a killed save leaves goes with the next save; other files stay, and readers only
    // ever open the bank's own two names.
    void staleFilesOfAKilledSaveGo()
    {
        QTemporaryDir dir;
        kv::SectionTree tree;
        tree.AddChild(nullptr, "A");
        const LineList lines = kv::composeStore({}, {});
        kv::writeBank(dir.path(), tree, lines);
        const QStringList stale { ".qovraz.dat.saving-Ab12Cd", ".qovrad.dat.saving-000000" };
        const QStringList foreign { "qovrad.dat.saving-Ab12Cd", ".qovrad.dat.saving-Ab12C",
            ".qovrad.dat.saving-Ab12Cde", ".other.dat.saving-Ab12Cd", "qovrad.dat.bak" };
        for (const QString &name : stale + foreign)
            writeBytes(dir.filePath(name), "junk");
        QCOMPARE(kv::readStore(kv::storePathIn(dir.path())), lines);

        kv::writeBank(dir.path(), tree, lines);
        QStringList expected = foreign + QStringList { "qovrad.dat", "qovraz.dat" };
        expected.sort();
        QStringList found = entries(dir.path());
        found.sort();
        QCOMPARE(found, expected);
    }

    // A shared bank that others may read stays so after a save; files their owner may not
    // even read (mode 000) get what a new file gets, so that the saved bank reads back.
    void savePermissions_data()
    {
        QTest::addColumn<uint>("before");
        QTest::addColumn<uint>("after"); // 0: as a new file
        QTest::newRow("shared, kept") << 0604u << 0604u;
        QTest::newRow("read-only to all, kept") << 0444u << 0444u;
        QTest::newRow("unreadable, as a new file") << 0u << 0u;
        QTest::newRow("write-only, as a new file") << 0200u << 0u;
    }
    void savePermissions()
    {
        QFETCH(uint, before);
        QFETCH(uint, after);
        const mode_t mask = umask(022);
        umask(mask);
        if (after == 0)
            after = 0666 & ~mask;
        QTemporaryDir dir;
        kv::SectionTree tree;
        kv::writeBank(dir.path(), tree, kv::composeStore({}, {}));
        const auto modeOf = [](const QString &path) {
            struct stat st
            {
            };
            stat(QFile::encodeName(path).constData(), &st);
            return uint(st.st_mode & 07777);
        };
        for (const QString &path : { kv::treePathIn(dir.path()), kv::storePathIn(dir.path()) })
            QCOMPARE(chmod(QFile::encodeName(path).constData(), before), 0);
        kv::writeBank(dir.path(), tree, kv::composeStore({}, {}));
        for (const QString &path : { kv::treePathIn(dir.path()), kv::storePathIn(dir.path()) })
            QCOMPARE(modeOf(path), after);
    }

    // Bank files that link elsewhere are written through the links, which stay.
    void saveWritesThroughLinks()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("bank") && QDir(dir.path()).mkdir("elsewhere"));
        const QString bank = dir.filePath("bank");
        kv::SectionTree tree;
        tree.AddChild(nullptr, "old");
        kv::writeBank(dir.filePath("elsewhere"), tree, kv::composeStore({}, {}));
        for (const QString &name :
            { QString::fromLatin1(kv::kTreeFileName), QString::fromLatin1(kv::kStoreFileName) })
            QVERIFY(QFile::link(dir.filePath("elsewhere/" + name), QDir(bank).filePath(name)));

        tree.AddChild(nullptr, "new");
        const LineList lines = kv::composeStore({}, { .control = true });
        kv::writeBank(bank, tree, lines);
        QVERIFY(QFileInfo(kv::treePathIn(bank)).isSymLink());
        QVERIFY(QFileInfo(kv::storePathIn(bank)).isSymLink());
        QCOMPARE(readBytes(kv::treePathIn(dir.filePath("elsewhere"))), tree.saveToBytes());
        QCOMPARE(kv::readStore(kv::storePathIn(dir.filePath("elsewhere"))), lines);
        QCOMPARE(entries(dir.filePath("elsewhere")).size(), 2);

        tree.AddChild(nullptr, "tree alone");
        tree.SaveToFile(kv::treePathIn(bank));
        QVERIFY(QFileInfo(kv::treePathIn(bank)).isSymLink());
        QCOMPARE(readBytes(kv::treePathIn(dir.filePath("elsewhere"))), tree.saveToBytes());
    }

    // Whatever another program did to the files after they were read shows in the stamp, and
    // a save that expected the files as read refuses to write over them.
    void changeIsSeen_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("seen");
        QTest::newRow("nothing") << Change::None << false;
        QTest::newRow("store's size") << Change::StoreGrows << true;
        QTest::newRow("tree's time only") << Change::TreeTimeOnly << true;
        QTest::newRow("store's bytes, same size and time") << Change::StoreBytesOnly << true;
        QTest::newRow("tree's bytes, same size and time") << Change::TreeBytesOnly << true;
        QTest::newRow("store removed") << Change::StoreGone << true;
        QTest::newRow("both removed") << Change::BothGone << true;
        QTest::newRow("a bank appears where none was") << Change::NewBankInEmptyFolder << true;
    }
    void changeIsSeen()
    {
        QFETCH(Change, change);
        QFETCH(bool, seen);
        QTemporaryDir dir;
        const QString store = kv::storePathIn(dir.path());
        const QString tree = kv::treePathIn(dir.path());
        if (change != Change::NewBankInEmptyFolder)
            smallBank(dir.path());
        const kv::BankStamp read = kv::stampBank(dir.path());
        QCOMPARE(read.storeSize > 0, change != Change::NewBankInEmptyFolder);
        QCOMPARE(read.treeSize > 0, change != Change::NewBankInEmptyFolder);

        // The same size and time, another byte inside.
        const auto flipByte = [](const QString &path) {
            const timespec was = modifiedOf(path);
            QByteArray bytes = readBytes(path);
            bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
            writeBytes(path, bytes);
            setModified(path, was);
        };
        switch (change) {
        case Change::None:
            break;
        case Change::StoreGrows:
            writeBytes(store, readBytes(store) + "x");
            break;
        case Change::TreeTimeOnly: {
            timespec was = modifiedOf(tree);
            was.tv_sec -= 60;
            setModified(tree, was);
            break;
        }
        case Change::StoreBytesOnly:
            flipByte(store);
            break;
        case Change::TreeBytesOnly:
            flipByte(tree);
            break;
        case Change::StoreGone:
            QVERIFY(QFile::remove(store));
            break;
        case Change::BothGone:
            QVERIFY(QFile::remove(store) && QFile::remove(tree));
            break;
        case Change::NewBankInEmptyFolder:
            smallBank(dir.path());
            break;
        }
        const kv::BankStamp now = kv::stampBank(dir.path());
        QCOMPARE(now != read, seen);

        const QByteArray storeBefore = readBytes(store);
        const QByteArray treeBefore = readBytes(tree);
        kv::SectionTree mine;
        mine.AddChild(nullptr, "mine")->setId("10");
        const LineList lines = kv::composeStore({}, { .control = true });
        if (seen) {
            QVERIFY_THROWS_EXCEPTION(
                kv::BankChangedError, kv::writeBank(dir.path(), mine, lines, read));
            QCOMPARE(readBytes(store), storeBefore);
            QCOMPARE(readBytes(tree), treeBefore);
            QCOMPARE(kv::stampBank(dir.path()), now);
        } else {
            const kv::BankStamp written = kv::writeBank(dir.path(), mine, lines, read);
            QCOMPARE(kv::readStore(store), lines);
            // The stamp a save returns is the one the next save expects.
            QCOMPARE(written, kv::stampBank(dir.path()));
            QVERIFY(written != read);
            kv::writeBank(dir.path(), mine, lines, written);
        }
        QStringList left = entries(dir.path());
        left.removeAll("qovrad.dat");
        left.removeAll("qovraz.dat");
        QCOMPARE(left, QStringList());
    }

    // No bank yet, and none when the save comes: the first save of a new bank goes ahead.
    void absentFilesAsExpected()
    {
        QTemporaryDir dir;
        const kv::BankStamp none = kv::stampBank(dir.filePath("new"));
        QCOMPARE(none.storeSize, -1);
        QCOMPARE(none.treeSize, -1);
        QVERIFY(!none.storeModified.isValid() && !none.treeModified.isValid());
        QCOMPARE(kv::stampBank(dir.path()), none);
        kv::SectionTree tree;
        const LineList lines = kv::composeStore({}, {});
        kv::writeBank(dir.filePath("new"), tree, lines, none);
        QCOMPARE(kv::readStore(kv::storePathIn(dir.filePath("new"))), lines);
        // A file that can't be read still counts by its size and time.
        const QString store = kv::storePathIn(dir.filePath("new"));
        QFile::setPermissions(store, {});
        if (geteuid() != 0)
            QVERIFY(kv::stampBank(dir.filePath("new")).storeSize > 0);
        QFile::setPermissions(store, QFile::ReadOwner | QFile::WriteOwner);
    }

    // The comparison waits for the folder's lock: a save that another program finishes while
    // this one waits for the lock is seen, and not written over.
    void checkRunsUnderTheLock()
    {
        QTemporaryDir dir;
        smallBank(dir.path(), "first");
        const kv::BankStamp read = kv::stampBank(dir.path());

        // Another saver holds the lock.
        const int other = open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(other >= 0);
        QCOMPARE(flock(other, LOCK_EX), 0);

        std::atomic<pid_t> saverTid = 0;
        std::atomic<int> outcome = 0; // 1 written, 2 refused
        std::thread saver([&] {
            saverTid = pid_t(syscall(SYS_gettid));
            kv::SectionTree mine;
            mine.AddChild(nullptr, "mine")->setId("10");
            try {
                kv::writeBank(dir.path(), mine, kv::composeStore({}, {}), read);
                outcome = 1;
            } catch (const kv::BankChangedError &) {
                outcome = 2;
            }
        });
        // Until the saver waits for the lock, nothing is changed.
        while (saverTid == 0 || !waitsInFlock(saverTid))
            std::this_thread::yield();
        QCOMPARE(outcome.load(), 0);
        // The other saver writes its files (as a copy, without the lock's help) and lets go.
        const QByteArray othersStore = readBytes(kv::storePathIn(dir.path()));
        QTemporaryDir elsewhere;
        smallBank(elsewhere.path(), "second");
        writeBytes(kv::storePathIn(dir.path()), readBytes(kv::storePathIn(elsewhere.path())));
        QVERIFY(othersStore != readBytes(kv::storePathIn(dir.path())));
        const QByteArray othersNow = readBytes(kv::storePathIn(dir.path()));
        flock(other, LOCK_UN);
        close(other);
        saver.join();
        QCOMPARE(outcome.load(), 2);
        QCOMPARE(readBytes(kv::storePathIn(dir.path())), othersNow);
    }

    // A reader waits while a saver holds the folder: caught between the saver's two renames,
    // it would take the new tree with the old store.
    void readerNeverTakesTwoSaves()
    {
        QTemporaryDir dir;
        QTemporaryDir next;
        smallBank(dir.path(), "first");
        kv::SectionTree other;
        other.AddChild(nullptr, "B")->setId("10");
        other.AddChild(nullptr, "C")->setId("20");
        kv::writeBank(next.path(), other,
            kv::composeStore(LineList::split("*Begin*20\r\nsecond\r\nR\r\nW\r\n*End\r\n"), {}));
        const QByteArray nextTree = readBytes(kv::treePathIn(next.path()));
        const QByteArray nextStore = readBytes(kv::storePathIn(next.path()));
        const auto moveIn = [&](const QString &from, const QString &to) {
            QVERIFY(rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData())
                == 0);
        };

        // The saver holds the lock and has renamed its tree into place.
        const int saver = open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(saver >= 0);
        QCOMPARE(flock(saver, LOCK_EX), 0);
        moveIn(kv::treePathIn(next.path()), kv::treePathIn(dir.path()));

        std::atomic<pid_t> readerTid = 0;
        std::atomic<bool> done = false;
        kv::BankRead read;
        std::thread reader([&] {
            readerTid = pid_t(syscall(SYS_gettid));
            read = kv::readBankFiles(dir.path());
            done = true;
        });
        while (!done && (readerTid == 0 || !waitsInFlock(readerTid)))
            std::this_thread::yield();
        moveIn(kv::storePathIn(next.path()), kv::storePathIn(dir.path()));
        flock(saver, LOCK_UN);
        close(saver);
        reader.join();
        QCOMPARE(read.tree.bytes, nextTree);
        QCOMPARE(read.store.bytes, nextStore);
        QCOMPARE(read.stamp, kv::stampBank(dir.path()));
    }

    // A FIFO named like a bank file would make open() wait for a writer for ever; it is
    // refused at once instead.
    void fifoIsRefused()
    {
        QTemporaryDir dir;
        for (const QString &path : { kv::storePathIn(dir.path()), kv::treePathIn(dir.path()) })
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QVERIFY_THROWS_EXCEPTION(kv::StoreDamagedError, kv::readStore(kv::storePathIn(dir.path())));
        kv::SectionTree tree;
        tree.AddChild(nullptr, "kept");
        try {
            tree.LoadFromFile(kv::treePathIn(dir.path()));
            QFAIL("no error");
        } catch (const kv::StreamError &e) {
            QCOMPARE(QByteArray(e.what()),
                "Cannot open file " + QFile::encodeName(kv::treePathIn(dir.path())));
        }
        QCOMPARE(tree.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestStoreFile)
#include "tst_storefile.moc"
