#include "store/errors.h"
#include "store/sectiontree.h"
#include "store/storecodec.h"
#include "store/storefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>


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
} // namespace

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

    // The store is written after the tree; when only the store fails the caller hears of it
    // and the old store stays whole.
    void failedStoreWriteIsReported()
    {
        QTemporaryDir dir;
        kv::SectionTree tree;
        // A folder where the store should be: it can never be replaced by a file.
        QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(kv::kStoreFileName)));
        QVERIFY_THROWS_EXCEPTION(kv::Error, kv::writeBank(dir.path(), tree, kv::composeStore({}, {})));
        QVERIFY(QFileInfo(kv::storePathIn(dir.path())).isDir());
    }
};

QTEST_GUILESS_MAIN(TestStoreFile)
#include "tst_storefile.moc"
