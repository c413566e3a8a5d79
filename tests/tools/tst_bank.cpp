#include "store/cp1251.h"
#include "store/linelist.h"
#include "store/sectiontree.h"
#include "store/storefile.h"
#include "tests/bench/bankgen.h"
#include "tests/store/interruptedsaves.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <csignal>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace kv;

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run runTool(const QStringList &args, const QByteArray &input = {},
    const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("KV_BANK_TOOL"), args);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    Run run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void putFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every file under `dir`, with its bytes; a missing directory shows as such.
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    QMap<QString, QByteArray> files;
    if (!QFileInfo(dir).isDir()) {
        files.insert(QStringLiteral("<no directory>"), {});
        return files;
    }
    const QDir d(dir);
    for (const QFileInfo &info :
        d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        files.insert(
            info.fileName(), info.isDir() ? QByteArray("<dir>") : fileBytes(info.filePath()));
    return files;
}

QByteArray cp(const QString &text)
{
    return *cp1251::encode(text);
}

// Every field away from its default, every byte value in the texts, nesting and radio buttons.
void oddBank(SectionTree &tree, LineList &lines)
{
    QByteArray allBytes;
    for (int b = 1; b < 256; ++b) {
        if (b != '\r' && b != '\n')
            allBytes.append(char(b));
    }
    SectionNode *a = tree.AddChild(nullptr, cp(QStringLiteral("Алгебра")));
    a->setId("10");
    a->setCheckboxType(SectionNode::RadioButton);
    a->setChecked(true);
    a->setGrayed(true);
    a->setImageIndex(-2);
    a->setSelectedIndex(7);
    a->setOverlayIndex(3);
    a->setData(-123456789);
    SectionNode *a1 = tree.AddChild(a, allBytes.left(255));
    a1->setId("20");
    a1->setMarks("Work");
    SectionNode *x = tree.AddChild(a1, "x");
    x->setId("30");
    SectionNode *deep = tree.AddChild(x, QByteArray("\r\n\t", 3));
    deep->setId("40");
    deep->setMarks(allBytes);
    deep->setCheckboxType(SectionNode::CheckBox);
    SectionNode *b = tree.AddChild(nullptr, {});
    b->setId("50");
    b->setCheckboxType(SectionNode::RadioButton);
    SectionNode *box = tree.AddChild(b, cp(QStringLiteral("Флажок")));
    box->setId("60");
    box->setCheckboxType(SectionNode::CheckBox);

    lines = LineList::fromVector(
        { "#Pass", cp(QStringLiteral("пароль")), "#Control", "*Begin*10", allBytes, QByteArray(),
            QByteArray(" "), "\x98\xff", "\x01", "*End", "15", "00.25.00", "60" });
}

// The deepest tree the tool writes and reads.
constexpr int kDeepestTree = 500;

// A chain of `levels` nodes, one under the other; the last holds `leaves` children with
// nothing but their ids.
QByteArray deepJson(int levels, int leaves = 0)
{
    QByteArray json = R"({"tree": )";
    for (int i = 0; i < levels; ++i)
        json += R"([{"text": "n", "id": ")" + QByteArray::number(10 * (i + 1))
            + R"(", "children": )";
    json += '[';
    for (int i = 0; i < leaves; ++i)
        json += (i ? R"(,{"id": ")" : R"({"id": ")") + QByteArray::number(10 * (levels + i + 1))
            + "\"}";
    json += ']';
    for (int i = 0; i < levels; ++i)
        json += "}]";
    return json + R"(, "lines": ["15", "00.25.00", ")" + QByteArray::number(10 * (levels + leaves))
        + "\"]}";
}

// Runs the tool's import of a JSON file and returns its peak resident memory in KiB, or -1.
long peakMemoryOfImport(const QString &json, const QString &dir)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Under the address sanitizer, freed memory is handed back at once, so that the figure
    // is what the tool holds.
    env.insert("ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=0");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KV_PEAK_MEMORY),
        { qEnvironmentVariable("KV_BANK_TOOL"), "import", json, dir });
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return -1;
    const QByteArrayList lines = process.readAllStandardError().trimmed().split('\n');
    if (!lines.last().startsWith("peak "))
        return -1;
    return lines.last().mid(5).toLong();
}

} // namespace

class TestBank : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void exportShape();
    void missingKeysTakeNewNodeDefaults();
    void refusals_data();
    void refusals();
    void storeFailureKeepsTheOldTree();
    void fullDiskIsReported();
    void importMemoryFollowsInput();
    void defaultDirectory_data();
    void defaultDirectory();
    void killedSave_data();
    void killedSave();
    void importOverAChangedBank_data();
    void importOverAChangedBank();
    void folderWithoutLockReads();
    void importNamesTheDamagedFile_data();
    void importNamesTheDamagedFile();

private:
    QTemporaryDir m_tmp;
};

void TestBank::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    const QString tool = qEnvironmentVariable("KV_BANK_TOOL");
    QVERIFY2(QFileInfo(tool).isExecutable(), qPrintable("KV_BANK_TOOL: " + tool));
    QVERIFY(m_tmp.isValid());
}

using BankMaker = std::function<void(SectionTree &, LineList &)>;
Q_DECLARE_METATYPE(BankMaker)

void TestBank::roundTrip_data()
{
    QTest::addColumn<BankMaker>("make");
    QTest::addColumn<bool>("viaStdin");

    QTest::newRow("empty tree, settings lines only") << BankMaker([](SectionTree &, LineList &l) {
        l = LineList::fromVector({ "15", "00.25.00", "0" });
    }) << false;
    QTest::newRow("game bank") << BankMaker([](SectionTree &t, LineList &l) {
        bench::generateBank(t, l, 2, 3, 4, false);
    }) << false;
    QTest::newRow("control bank, from stdin")
        << BankMaker([](SectionTree &t, LineList &l) { bench::generateBank(t, l, 3, 2, 5, true); })
        << true;
    QTest::newRow("odd fields and bytes") << BankMaker(oddBank) << false;
    // The deepest tree that export writes, import must take back.
    QTest::newRow("500 levels") << BankMaker([](SectionTree &t, LineList &l) {
        SectionNode *parent = nullptr;
        for (int level = 0; level < kDeepestTree; ++level) {
            parent = t.AddChild(parent, "n");
            parent->setId(QByteArray::number(10 * (level + 1)));
        }
        l = LineList::fromVector({ "15", "00.25.00", QByteArray::number(10 * kDeepestTree) });
    }) << false;
}

void TestBank::roundTrip()
{
    QFETCH(BankMaker, make);
    QFETCH(bool, viaStdin);

    SectionTree tree;
    LineList lines;
    make(tree, lines);
    const QString from = m_tmp.filePath(QStringLiteral("rt-from-%1").arg(QTest::currentDataTag()));
    const QString to = m_tmp.filePath(QStringLiteral("rt-to-%1").arg(QTest::currentDataTag()));
    writeBank(from, tree, lines);

    const Run exported = runTool({ "export", from });
    QCOMPARE(exported.err, QByteArray());
    QCOMPARE(exported.exitCode, 0);

    Run imported;
    if (viaStdin) {
        imported = runTool({ "import", "-", to }, exported.out);
    } else {
        const QString json = to + QStringLiteral(".json");
        putFile(json, exported.out);
        imported = runTool({ "import", json, to });
    }
    QCOMPARE(imported.err, QByteArray());
    QCOMPARE(imported.exitCode, 0);

    QCOMPARE(fileBytes(treePathIn(to)), fileBytes(treePathIn(from)));
    QCOMPARE(fileBytes(storePathIn(to)), fileBytes(storePathIn(from)));
}

void TestBank::exportShape()
{
    const QString dir = m_tmp.filePath(QStringLiteral("shape"));
    bench::writeGeneratedBank(dir, 1, 2, 1, false);
    const Run run = runTool({ "export", dir });
    QCOMPARE(run.exitCode, 0);

    const QJsonObject top = QJsonDocument::fromJson(run.out).object();
    const QJsonArray tree = top.value("tree").toArray();
    QCOMPARE(tree.size(), 1);
    const QJsonObject subject = tree.at(0).toObject();
    QCOMPARE(subject.value("text").toString(), QStringLiteral("Предмет 1"));
    QCOMPARE(subject.value("id").toString(), QStringLiteral("10"));
    QCOMPARE(subject.value("checkboxType").toInt(), 2);
    QCOMPARE(subject.value("checked").toBool(), true);
    QCOMPARE(subject.value("stateIndex").toInt(), 1);
    const QJsonArray sections = subject.value("children").toArray();
    QCOMPARE(sections.size(), 2);
    QCOMPARE(sections.at(1).toObject().value("text").toString(), QStringLiteral("Раздел 1.2"));
    QCOMPARE(sections.at(1).toObject().value("marks").toString(), QStringLiteral("Work"));

    // All the store's lines, the password lines included, in order.
    const QJsonArray texts = top.value("lines").toArray();
    QCOMPARE(texts.at(0).toString(), QStringLiteral("#Pass"));
    QCOMPARE(texts.at(1).toString(), QStringLiteral("Секрет"));
    QCOMPARE(texts.at(2).toString(), QStringLiteral("*Begin*10"));
    QVERIFY(texts.at(5).toString().startsWith(QStringLiteral("Вопрос № 1: сколько")));
    QCOMPARE(texts.last().toString(), QStringLiteral("30"));
}

void TestBank::missingKeysTakeNewNodeDefaults()
{
    const QString dir = m_tmp.filePath(QStringLiteral("defaults"));
    const Run run = runTool({ "import", "-", dir },
        R"({"tree": [{"id": "10"}, {"text": "Имя", "id": "30", "children": [{"id": "20"}]}],
                                "lines": ["15", "00.25.00", "30"]})");
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);

    SectionTree expected;
    expected.AddChild(nullptr, {})->setId("10");
    SectionNode *named = expected.AddChild(nullptr, cp(QStringLiteral("Имя")));
    named->setId("30");
    expected.AddChild(named, {})->setId("20");
    QCOMPARE(fileBytes(treePathIn(dir)), expected.saveToBytes());
    QCOMPARE(
        fileBytes(storePathIn(dir)), encodeStore(LineList::fromVector({ "15", "00.25.00", "30" })));
}

void TestBank::refusals_data()
{
    // $DIR is the bank's directory, $JSON a file holding `json`. `setup` prepares the directory.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("named");

    const QStringList import { "import", "$JSON", "$DIR" };
    const QStringList exportDir { "export", "$DIR" };
    const auto lines
        = [](const char *array) { return QByteArray(R"({"tree": [], "lines": )") + array + "}"; };

    QTest::newRow("name outside Windows-1251")
        << import
        << QByteArray(
               R"({"tree": [{"text": "Алгебра", "children": [{"text": "代数"}]}], "lines": []})")
        << "bank" << QStringLiteral("Алгебра/代数");
    QTest::newRow("marks outside Windows-1251")
        << import
        << QByteArray(R"({"tree": [{"text": "A"}, {"text": "B", "marks": "✓"}], "lines": []})")
        << "none" << QStringLiteral("\"B\" (tree[1])");
    QTest::newRow("line outside Windows-1251")
        << import << lines(R"(["15", "ok", "€ ok", "Ω"])") << "bank" << QStringLiteral("line 4");
    QTest::newRow("line with CR") << import << lines(R"(["a", "b\rc"])") << "bank"
                                  << QStringLiteral("line 2");
    QTest::newRow("line with LF") << import << lines(R"(["a\n"])") << "none"
                                  << QStringLiteral("line 1");
    QTest::newRow("line with zero byte")
        << import << lines(R"(["a", "b", "\u0000"])") << "bank" << QStringLiteral("line 3");
    QTest::newRow("malformed JSON") << import << QByteArray(R"({"tree": [{"text": "A"},)") << "bank"
                                    << QStringLiteral("malformed JSON");
    QTest::newRow("not an object")
        << import << QByteArray("[1, 2]") << "bank" << QStringLiteral(".json");
    QTest::newRow("lines missing")
        << import << QByteArray(R"({"tree": []})") << "bank" << QStringLiteral("\"lines\"");
    QTest::newRow("line not a string")
        << import << lines("[\"a\", 5]") << "bank" << QStringLiteral("line 2");
    QTest::newRow("flag of the wrong type")
        << import << QByteArray(R"({"tree": [{"text": "A", "checked": "yes"}], "lines": []})")
        << "bank" << QStringLiteral("\"checked\"");
    QTest::newRow("index out of range")
        << import << QByteArray(R"({"tree": [{"imageIndex": 2147483648}], "lines": []})") << "bank"
        << QStringLiteral("\"imageIndex\"");
    QTest::newRow("fractional checkbox type")
        << import << QByteArray(R"({"tree": [{"checkboxType": 1.5}], "lines": []})") << "bank"
        << QStringLiteral("\"checkboxType\"");
    QTest::newRow("children not an array")
        << import << QByteArray(R"({"tree": [{"text": "A", "children": {}}], "lines": []})")
        << "bank" << QStringLiteral("\"children\"");
    QTest::newRow("misspelt key")
        << import << QByteArray(R"({"tree": [{"text": "A", "checkd": true}], "lines": []})")
        << "bank" << QStringLiteral("checkd");
    QTest::newRow("name over 255 bytes")
        << import
        << QByteArray(R"({"tree": [{"text": ")" + QByteArray(256, 'n') + R"("}], "lines": []})")
        << "bank" << QStringLiteral("255");
    QTest::newRow("checkbox type 3")
        << import << QByteArray(R"({"tree": [{"text": "A", "checkboxType": 3}], "lines": []})")
        << "bank" << QStringLiteral("\"checkboxType\" is not an integer from 0 to 2");
    QTest::newRow("checkbox type 255")
        << import << QByteArray(R"({"tree": [{"checkboxType": 255}], "lines": []})") << "bank"
        << QStringLiteral("\"checkboxType\"");
    QTest::newRow("repeated node key")
        << import
        << QByteArray(
               R"({"tree": [{"text": "A", "checked": true, "checked": false}], "lines": []})")
        << "bank" << QStringLiteral("duplicate key \"checked\" at byte 41");
    QTest::newRow("repeated key spelt with an escape")
        << import << QByteArray(R"({"tree": [{"text": "A", "te\u0078t": "B"}], "lines": []})")
        << "bank" << QStringLiteral("duplicate key \"text\"");
    QTest::newRow("repeated top-level key")
        << import << QByteArray(R"({"tree": [], "lines": ["a"], "lines": []})") << "bank"
        << QStringLiteral("duplicate key \"lines\"");
    QTest::newRow("tree deeper than export writes")
        << import << deepJson(kDeepestTree + 1) << "bank"
        << QStringLiteral("nested deeper than 500 levels");
    // Banks the program can't use.
    const auto bank = [](const char *lines) {
        return QByteArray(
                   R"({"tree": [{"text": "A", "id": "10", "children": [{"text": "B", "id": "20"}]}], "lines": )")
            + lines + "}";
    };
    QTest::newRow("no settings lines")
        << import << bank(R"(["*Begin*20", "Q", "R", "W1", "W2", "W3", "*End"])") << "bank"
        << QStringLiteral("the last three lines must be the settings");
    QTest::newRow("question count 0") << import << bank(R"(["0", "00.25.00", "20"])") << "bank"
                                      << QStringLiteral("line 1: the question count \"0\"");
    QTest::newRow("exam time in another form") << import << bank(R"(["15", "25 min", "20"])")
                                               << "bank" << QStringLiteral("line 2: the exam time");
    QTest::newRow("id counter with a letter")
        << import << bank(R"(["15", "00.25.00", "7O"])") << "none" << QStringLiteral("\"7O\"");
    QTest::newRow("id not a multiple of 10")
        << import
        << QByteArray(R"({"tree": [{"text": "A", "id": "15"}], "lines": ["15", "00.25.00", "20"]})")
        << "bank" << QStringLiteral("node \"A\": the id \"15\"");
    QTest::newRow("one id on two nodes")
        << import
        << QByteArray(
               R"({"tree": [{"text": "A", "id": "10"}, {"text": "C", "id": "10"}], "lines": ["15", "00.25.00", "10"]})")
        << "bank" << QStringLiteral("also the id of \"A\"");
    QTest::newRow("two blocks for one id")
        << import << bank(R"(["*Begin*20", "*End", "*Begin*20", "*End", "15", "00.25.00", "20"])")
        << "bank" << QStringLiteral("line 3: a second block for the id \"20\"");
    QTest::newRow("import file missing")
        << QStringList { "import", "$DIR/../nothing.json", "$DIR" } << QByteArray() << "bank"
        << QStringLiteral("nothing.json");

    QTest::newRow("export: damaged store")
        << exportDir << QByteArray() << "damaged store" << QStringLiteral("qovrad.dat");
    QTest::newRow("export: empty store")
        << exportDir << QByteArray() << "empty store" << QStringLiteral("qovrad.dat");
    QTest::newRow("export: truncated tree")
        << exportDir << QByteArray() << "truncated tree" << QStringLiteral("qovraz.dat");
    QTest::newRow("export: store missing")
        << exportDir << QByteArray() << "no store" << QStringLiteral("qovrad.dat");
    QTest::newRow("export: tree missing")
        << exportDir << QByteArray() << "no tree" << QStringLiteral("qovraz.dat");
    QTest::newRow("export: tree too deep to read back")
        << exportDir << QByteArray() << "deep tree" << QStringLiteral("qovraz.dat");
    QTest::newRow("export: store is a FIFO")
        << exportDir << QByteArray() << "fifo store"
        << QStringLiteral("qovrad.dat: cannot open: not a regular file");
    QTest::newRow("export: tree is a FIFO")
        << exportDir << QByteArray() << "fifo tree"
        << QStringLiteral("qovraz.dat: cannot open: not a regular file");
    QTest::newRow("export: directory missing")
        << exportDir << QByteArray() << "none" << QStringLiteral("no such directory");
    QTest::newRow("unknown command")
        << QStringList { "expot", "$DIR" } << QByteArray() << "bank" << QStringLiteral("expot");
}

void TestBank::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, json);
    QFETCH(QString, setup);
    QFETCH(QString, named);

    const QString dir = m_tmp.filePath(QStringLiteral("refused-%1").arg(QTest::currentDataTag()));
    if (setup != u"none")
        bench::writeGeneratedBank(dir, 2, 2, 2, false);
    if (setup == u"damaged store")
        putFile(storePathIn(dir), QByteArray("Korvanelith ver 1.1\r\nEncrypted file:") + "garbage");
    if (setup == u"empty store")
        putFile(storePathIn(dir), {});
    if (setup == u"truncated tree")
        putFile(treePathIn(dir), fileBytes(treePathIn(dir)).chopped(3));
    if (setup == u"deep tree") {
        SectionTree deep;
        SectionNode *parent = nullptr;
        for (int level = 0; level < 501; ++level)
            parent = deep.AddChild(parent, "n");
        writeBank(dir, deep, LineList::fromVector({ "1" }));
    }
    for (const auto &[name, path] : { std::pair { u"fifo store", storePathIn(dir) },
             std::pair { u"fifo tree", treePathIn(dir) } }) {
        if (setup == name) {
            QVERIFY(QFile::remove(path));
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
    }
    if (setup == u"no store")
        QVERIFY(QFile::remove(storePathIn(dir)));
    if (setup == u"no tree")
        QVERIFY(QFile::remove(treePathIn(dir)));
    const QString jsonPath
        = m_tmp.filePath(QStringLiteral("refused-%1.json").arg(QTest::currentDataTag()));
    putFile(jsonPath, json);
    for (QString &a : args)
        a.replace(QLatin1String("$DIR"), dir).replace(QLatin1String("$JSON"), jsonPath);

    const QMap<QString, QByteArray> before = snapshot(dir);
    const Run run = runTool(args);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.endsWith('\n') && run.err.count('\n') == 1, run.err.constData());
    QVERIFY2(QString::fromUtf8(run.err).contains(named), run.err.constData());
    QCOMPARE(snapshot(dir), before);
}

void TestBank::storeFailureKeepsTheOldTree()
{
    // The store can't be replaced (a directory stands in its place): the tree written just
    // before it is put back, so the bank's two files still belong together.
    const QString dir = m_tmp.filePath(QStringLiteral("store-fails"));
    bench::writeGeneratedBank(dir, 1, 1, 1, false);
    QVERIFY(QFile::remove(storePathIn(dir)));
    QVERIFY(QDir().mkpath(storePathIn(dir)));
    const QMap<QString, QByteArray> before = snapshot(dir);

    const Run run = runTool({ "import", "-", dir },
        R"({"tree": [{"text": "Новый", "id": "10"}], "lines": ["1", "00.25.00", "10"]})");
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.count('\n') == 1 && run.err.contains("qovrad.dat"), run.err.constData());
    QCOMPARE(snapshot(dir), before);
}

// A disk that fills up part-way through a small file: the write fails after 8 KiB, as on
// a full disk. The tool says so and the old bank stays.
void TestBank::fullDiskIsReported()
{
    const QString dir = m_tmp.filePath(QStringLiteral("full-disk"));
    bench::writeGeneratedBank(dir, 1, 1, 1, false);
    const QMap<QString, QByteArray> before = snapshot(dir);

    QByteArray json = R"({"tree": [)";
    for (int i = 0; i < 200; ++i)
        json += (i ? "," : "") + QByteArray(R"({"text": "section number )") + QByteArray::number(i)
            + R"(", "id": ")" + QByteArray::number(10 * (i + 1)) + "\"}";
    json += R"(], "lines": ["15", "00.25.00", "2000"]})";
    QProcess process;
    process.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 8192;
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    process.start(qEnvironmentVariable("KV_BANK_TOOL"), { "import", "-", dir });
    process.write(json);
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(err.contains("qovraz.dat: Stream write error"), err.constData());
    QCOMPARE(snapshot(dir), before);
}

// Import holds memory in proportion to its input: a deep chain whose last node has many
// children once took 25 KB for each of them.
void TestBank::importMemoryFollowsInput()
{
    const QString small = m_tmp.filePath(QStringLiteral("memory-small.json"));
    putFile(small, deepJson(1));
    const QString big = m_tmp.filePath(QStringLiteral("memory-big.json"));
    const QByteArray json = deepJson(kDeepestTree - 1, 40000);
    putFile(big, json);

    const long baseline = peakMemoryOfImport(small, m_tmp.filePath(QStringLiteral("memory-small")));
    const long peak = peakMemoryOfImport(big, m_tmp.filePath(QStringLiteral("memory-big")));
    QVERIFY(baseline > 0 && peak > 0);
    const long grownKiB = peak - baseline;
    qInfo("import of %lld bytes of JSON (40,000 nodes at depth 500): %ld KiB above a tiny import",
        qlonglong(json.size()), grownKiB);
    // About 1 KiB a node of JSON, tree and file (the address sanitizer's own share included).
    QVERIFY2(grownKiB < 160 * 1024, qPrintable(QString::number(grownKiB)));
}

void TestBank::defaultDirectory_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("subfolder");
    QTest::newRow("KORVANELITH_DATA_DIR") << "KORVANELITH_DATA_DIR"
                                          << "";
    QTest::newRow("XDG_DATA_HOME") << "XDG_DATA_HOME"
                                   << "korvanelith";
}

void TestBank::defaultDirectory()
{
    QFETCH(QString, variable);
    QFETCH(QString, subfolder);

    const QString base = m_tmp.filePath(QStringLiteral("home-%1").arg(variable));
    const QString dir = QDir(base).filePath(subfolder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KORVANELITH_DATA_DIR"));
    env.insert(variable, base);

    const Run imported = runTool({ "import", "-" },
        R"({"tree": [{"text": "A", "id": "10"}], "lines": ["x", "15", "00.25.00", "10"]})", env);
    QCOMPARE(imported.exitCode, 0);
    QVERIFY(QFileInfo::exists(treePathIn(dir)));
    QVERIFY(QFileInfo::exists(storePathIn(dir)));

    const Run exported = runTool({ "export" }, {}, env);
    QCOMPARE(exported.exitCode, 0);
    QCOMPARE(
        QJsonDocument::fromJson(exported.out).object().value("lines").toArray().at(0).toString(),
        QStringLiteral("x"));
}

Q_DECLARE_METATYPE(kv::test::KilledAt)

void TestBank::killedSave_data()
{
    using test::KilledAt;
    QTest::addColumn<KilledAt>("at");
    QTest::newRow("new tree cut short") << KilledAt::WritingNewTree;
    QTest::newRow("both pending") << KilledAt::BeforeRenames;
    QTest::newRow("pending store alone") << KilledAt::BetweenRenames;
    QTest::newRow("after both renames") << KilledAt::AfterRenames;
    QTest::newRow("old tree coming back") << KilledAt::PuttingOldTreeBack;
}

// A folder that a killed save left: the tool exports one whole bank, the one the save's state
// stands for, whether its account may finish the save or only read the folder.
void TestBank::killedSave()
{
    QFETCH(test::KilledAt, at);
    const test::OldAndNew banks = test::oldAndNewBanks();
    const QString whole
        = m_tmp.filePath(QStringLiteral("killed-whole-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(whole));
    putFile(treePathIn(whole), test::leavesNewBank(at) ? banks.newTree : banks.oldTree);
    putFile(storePathIn(whole), test::leavesNewBank(at) ? banks.newStore : banks.oldStore);
    const Run expected = runTool({ "export", whole });
    QCOMPARE(expected.exitCode, 0);

    const QString dir = m_tmp.filePath(QStringLiteral("killed-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dir));
    test::leaveKilledSave(dir, at, banks);
    const QMap<QString, QByteArray> left = snapshot(dir);

    // A pupil's account: "nobody" (or, for an ordinary user, a folder without write access).
    QVERIFY(chmod(QFile::encodeName(m_tmp.path()).constData(), 0755) == 0);
    QVERIFY(chmod(QFile::encodeName(dir).constData(), geteuid() == 0 ? 0755 : 0555) == 0);
    QProcess reader;
    if (geteuid() == 0)
        reader.start(QStringLiteral("setpriv"),
            { "--reuid=65534", "--regid=65534", "--clear-groups",
                qEnvironmentVariable("KV_BANK_TOOL"), "export", dir });
    else
        reader.start(qEnvironmentVariable("KV_BANK_TOOL"), { "export", dir });
    QVERIFY(reader.waitForFinished(60000));
    chmod(QFile::encodeName(dir).constData(), 0755);
    QCOMPARE(reader.exitCode(), 0);
    QCOMPARE(reader.readAllStandardOutput(), expected.out);
    QCOMPARE(snapshot(dir), left);

    // The administrator's account finishes the save and leaves the bank alone in the folder.
    const Run exported = runTool({ "export", dir });
    QCOMPARE(exported.exitCode, 0);
    QCOMPARE(exported.out, expected.out);
    QCOMPARE(snapshot(dir), snapshot(whole));
}

// The flock() call the process `pid` is stopped in, as LOCK_SH or LOCK_EX; 0 for none.
int flockIn(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> words = file.readAll().split(' ');
    if (words.size() < 3 || words[0].toLong() != SYS_flock)
        return 0;
    return int(words[2].toInt(nullptr, 16)) & (LOCK_SH | LOCK_EX);
}

void TestBank::importOverAChangedBank_data()
{
    QTest::addColumn<QStringList>("command"); // FILE stands for the file, DIR for the bank
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("import") << QStringList { "import", "FILE", "DIR" }
                            << QByteArray(R"({"tree": [{"text": "Импорт", "id": "10"}],
                                               "lines": ["15", "00.25.00", "10"]})");
    QTest::newRow("import-gift") << QStringList { "import-gift", "FILE", "--into",
        "Предмет 1/Раздел 1.1", "DIR" }
                                 << QByteArray("Новый{=а ~б ~в ~г}\n");
    QTest::newRow("import-csv") << QStringList { "import-csv", "FILE", "--into",
        "Предмет 1/Раздел 1.1", "DIR" }
                                << QByteArray("Новый;а;б;в;г\n");
}

// Another program saves the bank after the tool read it and before it writes: the tool writes
// nothing, says so in one line and fails, and the other program's bank stays. The tool runs
// under strace, which holds each of its flock() calls for a while: the other save lands while
// the tool waits to take the lock for its write, after the shared one it read under.
void TestBank::importOverAChangedBank()
{
    QFETCH(QStringList, command);
    QFETCH(QByteArray, file);
    if (QProcess::execute(QStringLiteral("strace"), { "-qq", "-o", "/dev/null", "true" }) != 0)
        QSKIP("strace can't trace here (no ptrace)");
    const QString dir = m_tmp.filePath(QStringLiteral("changed-%1").arg(QTest::currentDataTag()));
    bench::writeGeneratedBank(dir, 1, 2, 2, false);
    const QString input = dir + QStringLiteral(".in");
    putFile(input, file);
    QStringList args { "-f", "-qq", "-o", "/dev/null", "-e", "trace=flock", "-e",
        "inject=flock:delay_enter=1000000", qEnvironmentVariable("KV_BANK_TOOL") };
    for (const QString &word : command)
        args << (word == u"FILE" ? input : word == u"DIR" ? dir : word);

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"),
        QStringLiteral("detect_leaks=0")); // no leak check under ptrace
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("strace"), args);
    QVERIFY(process.waitForStarted());
    bool readShared = false;
    bool waitsToWrite = false;
    while (!waitsToWrite && process.state() != QProcess::NotRunning) {
        // strace's child, once it runs the tool (strace may start a short-lived one first).
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(process.processId()));
        qint64 tool = 0;
        if (children.open(QIODevice::ReadOnly))
            tool = children.readAll().trimmed().split(' ').last().toLongLong();
        const int lock = tool ? flockIn(tool) : 0;
        readShared = readShared || lock == LOCK_SH;
        waitsToWrite = readShared && lock == LOCK_EX;
        if (!waitsToWrite)
            process.waitForFinished(5);
    }

    // The other program: a save of another bank, under the folder's lock as every save.
    QTemporaryDir otherDir;
    bench::writeGeneratedBank(otherDir.path(), 2, 1, 3, true);
    SectionTree otherTree;
    otherTree.LoadFromFile(treePathIn(otherDir.path()));
    writeBank(dir, otherTree, readStore(storePathIn(otherDir.path())));
    const QMap<QString, QByteArray> saved = snapshot(dir);

    QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(60000));
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(
        waitsToWrite, "the tool never read under a shared lock and then waited to write: " + err);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(err.count('\n') == 1 && err.contains("changed by another program")
            && err.contains("nothing was written, try again"),
        err.constData());
    QCOMPARE(snapshot(dir), saved);
}

// An account that may pass through the bank's folder but not list or open it (mode 0311)
// takes no lock there: it still reads the bank.
void TestBank::folderWithoutLockReads()
{
    const QString dir = m_tmp.filePath(QStringLiteral("no-lock"));
    bench::writeGeneratedBank(dir, 1, 2, 2, false);
    const Run expected = runTool({ "export", dir });
    QCOMPARE(expected.exitCode, 0);
    QVERIFY(chmod(QFile::encodeName(m_tmp.path()).constData(), 0755) == 0);
    for (const QString &path : { treePathIn(dir), storePathIn(dir) })
        QVERIFY(chmod(QFile::encodeName(path).constData(), 0644) == 0);
    QVERIFY(chmod(QFile::encodeName(dir).constData(), 0311) == 0);
    QProcess reader;
    if (geteuid() == 0)
        reader.start(QStringLiteral("setpriv"),
            { "--reuid=65534", "--regid=65534", "--clear-groups",
                qEnvironmentVariable("KV_BANK_TOOL"), "export", dir });
    else
        reader.start(qEnvironmentVariable("KV_BANK_TOOL"), { "export", dir });
    QVERIFY(reader.waitForFinished(60000));
    chmod(QFile::encodeName(dir).constData(), 0755);
    QCOMPARE(reader.readAllStandardError(), QByteArray());
    QCOMPARE(reader.exitCode(), 0);
    QCOMPARE(reader.readAllStandardOutput(), expected.out);
}

void TestBank::importNamesTheDamagedFile_data()
{
    QTest::addColumn<QByteArray>("idCounter"); // the store's last line
    QTest::addColumn<QByteArray>("gift");
    QTest::addColumn<QString>("named"); // "store" or "gift"
    QTest::newRow("id counter with a letter")
        << QByteArray("1x0") << QByteArray("$CATEGORY: A/B\n\nНовый{=а ~б ~в ~г}\n") << "store";
    QTest::newRow("a question without a category")
        << QByteArray("20") << QByteArray("$CATEGORY: A/B\n\nНовый{=а ~б ~в ~г}\n\n"
                                          "$CATEGORY:\n\nДругой{=а ~б ~в ~г}\n")
        << "gift";
}

// An import that can't be done names the file at fault: the bank's store when the bank is
// damaged, the question file when that is.
void TestBank::importNamesTheDamagedFile()
{
    QFETCH(QByteArray, idCounter);
    QFETCH(QByteArray, gift);
    QFETCH(QString, named);
    const QString dir = m_tmp.filePath(QStringLiteral("damaged-%1").arg(QTest::currentDataTag()));
    SectionTree tree;
    tree.AddChild(nullptr, "S")->setId("10");
    writeBank(dir, tree,
        composeStore(LineList::split("*Begin*10\r\n*End\r\n"), { .idCounter = idCounter }));
    const QMap<QString, QByteArray> before = snapshot(dir);
    const QString file = dir + QStringLiteral(".gift");
    putFile(file, gift);
    const Run run = runTool({ "import-gift", file, dir });
    QCOMPARE(run.exitCode, 1);
    const QString told = QString::fromUtf8(run.err);
    const QString blamed = named == u"store" ? QDir::toNativeSeparators(storePathIn(dir)) : file;
    QVERIFY2(told.startsWith(QStringLiteral("korvanelith-bank: ") + blamed + u':'), run.err.constData());
    QCOMPARE(snapshot(dir), before);
}

QTEST_GUILESS_MAIN(TestBank)
#include "tst_bank.moc"
