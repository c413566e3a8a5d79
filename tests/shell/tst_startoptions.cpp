/*
 * Checks how the command line becomes a StartOptions (an exit status, a sample name and the text
 * to print) and how SampleBank runs the program on a copy of a sample bank. SampleBank::open
 * copies a bank into its own directory and sets KORVANELITH_DATA_DIR to that directory. The copy
 * is removed when the SampleBank is destroyed. bankChanged is expected to tell the user once,
 * through the platform's messages, and only after the copy's files really change. Each test may
 * change the variable, so it is saved once and restored after every test.
 */
#include "bankfixture.h"

#include "platform/fakeplatform.h"
#include "shell/startoptions.h"
#include "store/storefile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kv;

namespace {
// A file that cannot be opened gives an empty array rather than failing the test here.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestStartOptions : public QObject
{
    Q_OBJECT

    QByteArray m_savedDataDir;

private slots:
    // Runs once, before any test, so the value seen at start is the one that cleanup puts back.
    void initTestCase() { m_savedDataDir = qgetenv("KORVANELITH_DATA_DIR"); }
    // Runs after each test function, because SampleBank::open and missingSample both set the
    // variable.
    void cleanup() { qputenv("KORVANELITH_DATA_DIR", m_savedDataDir); }

    void parse_data();
    void parse();
    void installedSamples_data();
    void installedSamples();
    void editsStayInTheCopy();
    void missingSample();
};

void TestStartOptions::parse_data()
{
    QTest::addColumn<QStringList>("args");
    // 0 is the status for help and version output, and 2 is the status for a bad command line.
    QTest::addColumn<int>("status"); // -1: the program runs
    QTest::addColumn<QString>("sample");
    // Checked with contains, so an empty string accepts any output, including none.
    QTest::addColumn<QString>("output"); // a piece of what is printed

    const QString usage = QStringLiteral("Usage: korvanelith [--sample game|control]");
    QTest::newRow("nothing") << QStringList() << -1 << ""
                             << "";
    QTest::newRow("--help") << QStringList { "--help" } << 0 << "" << usage;
    // The help request wins even though an unknown option follows it: the status is 0, not 2.
    QTest::newRow("-h beats a bad option") << QStringList { "-h", "--bogus" } << 0 << "" << usage;
    QTest::newRow("--version") << QStringList { "--version" } << 0 << ""
                               << "korvanelith 1.";
    QTest::newRow("--version names the licence")
        << QStringList { "--version" } << 0 << "" << "License GPL-3.0-or-later";
    QTest::newRow("--sample game") << QStringList { "--sample", "game" } << -1 << "game"
                                   << "";
    QTest::newRow("--sample=control") << QStringList { "--sample=control" } << -1 << "control"
                                      << "";
    // Qt's own options are skipped, including -platform with its separate value and --style given
    // with '='. The sample option after them is still read.
    QTest::newRow("Qt's options pass")
        << QStringList { "-platform", "xcb", "--style=fusion", "-reverse", "--sample", "game" }
        << -1 << "game"
        << "";
    QTest::newRow("--sample without a name") << QStringList { "--sample" } << 2 << "" << usage;
    QTest::newRow("unknown sample") << QStringList { "--sample", "quiz" } << 2 << ""
                                    << "quiz";
    QTest::newRow("unknown option") << QStringList { "--bogus" } << 2 << ""
                                    << "--bogus";
    // A Qt option that needs a value is an error when the value is missing, and the message names
    // the option.
    QTest::newRow("Qt option without its value") << QStringList { "-display" } << 2 << ""
                                                 << "-display";
    QTest::newRow("a stray argument") << QStringList { "bank.dat" } << 2 << ""
                                      << "bank.dat";
}

void TestStartOptions::parse()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, sample);
    QFETCH(QString, output);
    const StartOptions options = StartOptions::parse(args);
    QCOMPARE(options.exitStatus, status);
    QCOMPARE(options.sample, sample);
    // On failure the whole output is printed, so a mismatch shows what was actually written.
    QVERIFY2(options.output.contains(output), qPrintable(options.output));
    // Every usage error prints exactly two lines once trimmed: the problem prefixed with the
    // program name, then the usage line.
    if (status == 2) {
        // The problem, then the usage line.
        const QStringList lines = options.output.trimmed().split(u'\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith(u"korvanelith: "));
        QVERIFY(lines.at(1).startsWith(u"Usage: "));
    }
}

// The sample banks the build writes: copied whole, in their mode, with their password.
void TestStartOptions::installedSamples_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("control");
    QTest::newRow("game") << "game" << false;
    QTest::newRow("control") << "control" << true;
}

void TestStartOptions::installedSamples()
{
    QFETCH(QString, name);
    QFETCH(bool, control);
    // An empty path means the installed sample was not found.
    const QString installed = SampleBank::find(name);
    QVERIFY2(!installed.isEmpty(), "the build writes the sample banks");

    SampleBank sample;
    QVERIFY(sample.open(name));
    // The run works on a copy, never on the installed directory.
    QVERIFY(sample.directory() != installed);
    // open points the data directory variable at the copy.
    QCOMPARE(QString::fromLocal8Bit(qgetenv("KORVANELITH_DATA_DIR")), sample.directory());
    // The tree file is compared byte for byte. The store is compared through its lines, where
    // "#Control" marks only the control sample.
    QCOMPARE(fileBytes(treePathIn(sample.directory())), fileBytes(treePathIn(installed)));
    LineList lines = readStore(storePathIn(sample.directory()));
    QCOMPARE(lines.contains("#Control"), control);
    // The editor is behind a password, as the README tells.
    QVERIFY(!takePassword(lines).isEmpty());

    // The copy goes with the run.
    auto gone = std::make_unique<SampleBank>();
    QVERIFY(gone->open(name));
    const QString goneDir = gone->directory();
    QVERIFY(QFileInfo::exists(goneDir));
    // Destroying this second instance removes its own directory but leaves the first one's, so
    // each SampleBank owns a separate copy.
    gone.reset();
    QVERIFY(!QFileInfo::exists(goneDir));
    QVERIFY(QFileInfo::exists(sample.directory()));
}

// A save in the editor lands in the copy; the teacher is told once, and only for a change.
void TestStartOptions::editsStayInTheCopy()
{
    // Collects the messages that the code under test shows to the user.
    FakePlatform fake;
    QTemporaryDir source;
    // A small source bank is written here instead of an installed sample, so that its exact bytes
    // can be checked afterwards.
    test::writeBank(source.path(), { { "A", "10", "", true, { { "A1", "20", "Work" } } } },
        composeStore(LineList::split("*Begin*20\r\n*End\r\n"), {}));
    // Both files of the source are kept, to prove later that edits never reach them.
    const QByteArray store = fileBytes(storePathIn(source.path()));
    const QByteArray tree = fileBytes(treePathIn(source.path()));

    SampleBank sample;
    QVERIFY(sample.open(QStringLiteral("game"), source.path()));
    // Reading (or a stray event) changes nothing and tells nothing.
    sample.bankChanged();
    QVERIFY(fake.messages.isEmpty());

    // What the editor's save does: both files written again in the data directory.
    const QString dataDir = fake.Platform::dataDirectory();
    QCOMPARE(dataDir, sample.directory());
    test::writeBank(dataDir, { { "B", "10", "", true, {} } },
        composeStore(LineList::split("*Begin*10\r\n*End\r\n"), {}));
    // Two calls after a single change still produce one message, as the count below checks.
    sample.bankChanged();
    sample.bankChanged();
    QCOMPARE(fake.messages.size(), 1);
    QVERIFY(fake.messages.at(0).text.contains(QStringLiteral("пропадут при выходе")));
    QCOMPARE(fileBytes(storePathIn(source.path())), store);
    QCOMPARE(fileBytes(treePathIn(source.path())), tree);
}

void TestStartOptions::missingSample()
{
    QTemporaryDir empty;
    // A marker value: a failed open must leave the variable as it was.
    qputenv("KORVANELITH_DATA_DIR", "unchanged");
    SampleBank sample;
    QVERIFY(!sample.open(QStringLiteral("game"), empty.path()));
    QCOMPARE(qgetenv("KORVANELITH_DATA_DIR"), QByteArray("unchanged"));
}

QTEST_GUILESS_MAIN(TestStartOptions)
#include "tst_startoptions.moc"
