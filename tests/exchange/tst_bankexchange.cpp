// The bank tool's exchange commands, run as a teacher or an administrator runs them.

#include "exchange/bankio.h"
#include "exchange/gift.h"
#include "store/cp1251.h"
#include "store/sectiontree.h"
#include "store/storefile.h"
#include "tests/bench/bankgen.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

namespace {

// Holds the outcome of one run of the bank tool.
struct Run
{
    // Stays -1 when the process did not exit normally.
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Runs the tool whose path is in KV_BANK_TOOL and waits up to 120 s. Standard output is kept as
// raw bytes because exports are written there. Standard error is decoded as UTF-8, since reports
// and errors are compared as text.
Run tool(const QStringList &args)
{
    QProcess p;
    p.start(qEnvironmentVariable("KV_BANK_TOOL"), args);
    p.waitForFinished(120000);
    Run r;
    // A crash gives -1 instead of an exit code that could look like success or a refusal.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The tool's peak resident memory in KiB over a command, or -1.
long peakMemoryOf(const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Under the address sanitizer, freed memory is handed back at once and no record of where
    // each block was made is kept (it grows with the work done), so that the figure is what
    // the tool holds.
    env.insert("ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=0:malloc_context_size=0");
    // The wrapper program named by KV_PEAK_MEMORY receives the tool path first and then the tool's
    // own arguments.
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KV_PEAK_MEMORY),
        QStringList { qEnvironmentVariable("KV_BANK_TOOL") } + args);
    // A run longer than 300 s, or a nonzero exit, gives -1. hostileFileMemory then fails on its ">
    // 0" check.
    if (!p.waitForFinished(300000) || p.exitCode() != 0)
        return -1;
    // The wrapper's last line of standard error must read "peak N". mid(5) drops "peak ", so "peak
    // 51234" gives 51234.
    const QByteArrayList lines = p.readAllStandardError().trimmed().split('\n');
    return lines.last().startsWith("peak ") ? lines.last().mid(5).toLong() : -1;
}

// Gives an empty array for a file that cannot be opened, so a missing file still compares equal to
// itself before and after a run.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// If the open fails, QVERIFY records the failure and returns from put only. The calling test goes
// on.
void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

struct Bank
{
    SectionTree tree;
    LineList lines;
};

// Loads the section tree and the store lines from the files that treePathIn and storePathIn name
// inside dir.
std::unique_ptr<Bank> readBack(const QString &dir)
{
    auto b = std::make_unique<Bank>();
    b->tree.LoadFromFile(treePathIn(dir));
    b->lines = readStore(storePathIn(dir));
    return b;
}

// Collects the texts of the questions exported for exactly this path. Any exported section with a
// different path is passed over. A missing node gives "<no node>", so a wrong path shows up
// plainly in a failed comparison.
QStringList questionTexts(const QString &dir, const QStringList &path)
{
    const auto b = readBack(dir);
    const SectionNode *node = exchange::findPath(b->tree, path);
    QStringList out;
    if (!node)
        return { "<no node>" };
    for (const auto &s : exchange::exportSections(b->tree, b->lines, node)) {
        if (s.path != path)
            continue;
        for (const auto &q : s.questions)
            out << q.text;
    }
    return out;
}

// Written in the "Subject/Section" form that --into takes. split('/') turns it into the path list
// that findPath uses.
const QString Section = QStringLiteral("Предмет 1/Раздел 1.1");

} // namespace

class TestBankExchange : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void importsIntoASection_data();
    void importsIntoASection();
    void giftCategoriesMakeSections();
    void replaceUnknown();
    void encodingOption();
    void hostileFileMemory_data();
    void hostileFileMemory();
    void refusals_data();
    void refusals();
    void exportsMatchTheWriters_data();
    void exportsMatchTheWriters();
    void exportThenImportGivesTheSameBank();

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_bank;
};

// QTest runs init before each test function. Replacing m_tmp removes the previous temporary
// directory, so each test starts from a freshly generated bank.
void TestBankExchange::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    m_bank = m_tmp->filePath("bank");
    QDir().mkpath(m_bank);
    bench::writeGeneratedBank(m_bank, 1, 2, 2, false);
}

// Each row gives the command, the file's bytes, the question texts expected to be appended to
// Section, and the exact report on standard error.
void TestBankExchange::importsIntoASection_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("report");

    // The second GIFT question has three answers. It is reported by line number in the tool's
    // English report.
    QTest::newRow("gift")
        << "import-gift" << QString("Новый 1{=а ~б ~в ~г}\n\nНовый 2{=а ~б ~в}\n").toUtf8()
        << QStringList { "Новый 1" }
        << "1 question imported, 1 skipped\nline 3: the question has 3 answers, 4 needed\n"
           "added to \"Предмет 1 / Раздел 1.1\": 1\n";
    QTest::newRow("aiken, cyrillic letters")
        << "import-aiken" << QString("Новый 1\nА) а\nБ) б\nВ) в\nГ) г\nANSWER: В\n").toUtf8()
        << QStringList { "Новый 1" }
        << "1 question imported, 0 skipped\nadded to \"Предмет 1 / Раздел 1.1\": 1\n";
    QTest::newRow("csv from excel in windows-1251")
        << "import-csv"
        << *cp1251::encode("Вопрос;Правильный ответ;Неверный;Неверный;Неверный\r\n"
                           "Новый 1;а;б;в;г\r\n\"Новый; 2\";а;б;в;г\r\n")
        << QStringList { "Новый 1", "Новый; 2" }
        << "2 questions imported, 0 skipped\nline 1: header skipped\n"
           "added to \"Предмет 1 / Раздел 1.1\": 2\n";
}

void TestBankExchange::importsIntoASection()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, taken);
    QFETCH(QString, report);
    const QString path = m_tmp->filePath("questions");
    put(path, file);
    const QStringList before = questionTexts(m_bank, Section.split('/'));
    // The bank directory comes last, after the file and the --into option.
    const Run r = tool({ command, path, "--into", Section, m_bank });
    QCOMPARE(r.err, report);
    QCOMPARE(r.exitCode, 0);
    // An import writes nothing to standard output.
    QVERIFY(r.out.isEmpty());
    // New questions are appended after the section's existing ones, in file order.
    QCOMPARE(questionTexts(m_bank, Section.split('/')), before + taken);
}

// The text after "$course$/top/" in a category line is taken as a section path. An existing
// section ("Раздел 1.2") receives the question. A new one ("Химия / Кислоты") is created, which
// gives the tree a second top-level node.
void TestBankExchange::giftCategoriesMakeSections()
{
    const QString path = m_tmp->filePath("q.gift");
    put(path,
        QString("$CATEGORY: $course$/top/Предмет 1/Раздел 1.2\n\nВ старый{=а ~б ~в ~г}\n\n"
                "$CATEGORY: $course$/top/Химия/Кислоты\n\nВ новый{=а ~б ~в ~г}\n")
            .toUtf8());
    const Run r = tool({ "import-gift", path, m_bank });
    QCOMPARE(r.err,
        QString("2 questions imported, 0 skipped\nadded to \"Предмет 1 / Раздел 1.2\": 1\n"
                "added to \"Химия / Кислоты\": 1\n"));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(questionTexts(m_bank, { "Предмет 1", "Раздел 1.2" }).last(), QString("В старый"));
    QCOMPARE(questionTexts(m_bank, { "Химия", "Кислоты" }), QStringList { "В новый" });
    const auto b = readBack(m_bank);
    QCOMPARE(b->tree.topLevelCount(), 2);
    QCOMPARE(b->lines.last(), QByteArrayView("50"));
}

// π has no place in Windows-1251. Without the option the question is skipped, yet the exit code is
// still 0. With --replace-unknown the question is taken, the character becomes '?', and a note
// reports the replacement.
void TestBankExchange::replaceUnknown()
{
    const QString path = m_tmp->filePath("q.gift");
    put(path, QString("Чему равно π?{=3,14 ~2 ~3 ~4}\n").toUtf8());
    Run r = tool({ "import-gift", path, "--into", Section, m_bank });
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err,
        QString("0 questions imported, 1 skipped\n"
                "line 1: the character \"π\" (U+03C0) has no place in Windows-1251\n"));
    r = tool({ "import-gift", path, "--replace-unknown", "--into", Section, m_bank });
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(questionTexts(m_bank, Section.split('/')).last(), QString("Чему равно ??"));
    QVERIFY(r.err.contains("note: line 1: characters Windows-1251 cannot hold replaced"));
}

void TestBankExchange::encodingOption()
{
    const QString path = m_tmp->filePath("q.txt");
    QStringEncoder koi8r("KOI8-R");
    put(path,
        koi8r.encode(
            QStringLiteral("ЛИНЗА?\nA) СТЕКЛО\nB) ВОДА\nC) КАМЕНЬ\nD) ДЕРЕВО\nANSWER: A\n")));
    // All capitals: the guess takes Windows-1251, the option says otherwise.
    Run r = tool({ "import-aiken", path, "--encoding", "koi8-r", "--into", Section, m_bank });
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(questionTexts(m_bank, Section.split('/')).last(), QString("ЛИНЗА?"));
    // An encoding name outside the three supported ones exits with 1, and the error lists the
    // names the option accepts.
    r = tool({ "import-aiken", path, "--encoding", "latin-1", "--into", Section, m_bank });
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("--encoding takes utf-8, windows-1251 or koi8-r"), qPrintable(r.err));
}

// A big file is built as head followed by repeats of piece, and a small one as head plus a single
// piece.
void TestBankExchange::hostileFileMemory_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<QByteArray>("head");
    QTest::newRow("aiken: one question over four million lines")
        << "import-aiken" << QByteArray("x\n") << QByteArray("Вопрос\n");
    QTest::newRow("aiken: answers only") << "import-aiken" << QByteArray("A) x\n") << QByteArray();
    // The head is a lone opening quote, so the quoted cell is never closed across the whole file.
    QTest::newRow("csv: an unclosed quote")
        << "import-csv" << QByteArray("a;\"b\n") << QByteArray("\"");
}

void TestBankExchange::hostileFileMemory()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, piece);
    QFETCH(QByteArray, head);
    // Files of 8 MiB and more hold no question the bank can take: the reader keeps a bounded
    // part of them, whatever their size (64 MiB above a small import's).
    const QString small = m_tmp->filePath("small");
    put(small, head + piece);
    const QString big = m_tmp->filePath("big");
    {
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(head);
        // A block of about 1 MiB made of whole pieces. For "A) x\n" (5 bytes) that is 1048576 / 5
        // = 209715 copies, or 1048575 bytes.
        const QByteArray block = piece.repeated(qsizetype(1 << 20) / piece.size());
        // Blocks are written until the file holds at least 8 MiB (8 << 20 bytes).
        while (f.size() < (qint64(8) << 20))
            f.write(block);
    }
    const long baseline = peakMemoryOf({ command, small, "--into", Section, m_bank });
    const long peak = peakMemoryOf({ command, big, "--into", Section, m_bank });
    QVERIFY(baseline > 0 && peak > 0);
    qInfo("%s: %ld KiB above a small import", qPrintable(command), peak - baseline);
    // 64 * 1024 KiB is the 64 MiB allowed above the baseline.
    QVERIFY2(peak - baseline <= 64 * 1024, qPrintable(QString::number(peak - baseline)));
}

void TestBankExchange::refusals_data()
{
    // error is the text after the "korvanelith-bank: " prefix and is matched as a prefix, so
    // "cannot open:" may be followed by the system's reason.
    QTest::addColumn<QStringList>("args"); // FILE and BANK stand for the paths
    QTest::addColumn<QString>("error");
    QTest::newRow("aiken needs --into") << QStringList { "import-aiken", "FILE", "BANK" }
                                        << "import-aiken needs --into \"Subject/Section\"";
    QTest::newRow("no such section") << QStringList { "import-gift", "FILE", "--into", "Нет/Такого", "BANK" }
                                     << "no section \"Нет/Такого\" in the bank in BANK";
    QTest::newRow("gift without categories or --into") << QStringList { "import-gift", "FILE", "BANK" }
                                                       << "FILE: no $CATEGORY: lines; name a section with --into";
    QTest::newRow("missing file") << QStringList { "import-csv", "FILE.missing", "--into", Section, "BANK" }
                                  << "FILE.missing: cannot open:";
    QTest::newRow("unknown option") << QStringList { "import-gift", "FILE", "--in", Section, "BANK" }
                                    << "unknown option \"--in\"";
    QTest::newRow("--into without a path") << QStringList { "import-gift", "FILE", "--into" }
                                           << "--into needs a path";
    QTest::newRow("export of no such section") << QStringList { "export-gift", "--section", "Нет", "BANK" }
                                               << "no section \"Нет\" in the bank in BANK";
    QTest::newRow("missing bank") << QStringList { "export-csv", "BANK/none" } << "BANK/none: no such directory";
}

void TestBankExchange::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    const QString file = m_tmp->filePath("q.gift");
    put(file, QString("Вопрос{=а ~б ~в ~г}\n").toUtf8());
    // The placeholders are replaced in the arguments and the expected error alike. "FILE.missing"
    // becomes the real path plus ".missing", and "BANK/none" a directory that does not exist
    // inside the bank.
    for (QString &a : args)
        a.replace("FILE", file).replace("BANK", m_bank);
    error.replace("FILE", file).replace("BANK", m_bank);
    // The bank's bytes are taken before the run, so the checks below can prove a refused command
    // changes neither the tree file nor the store file.
    const QByteArray tree = bytesOf(treePathIn(m_bank));
    const QByteArray store = bytesOf(storePathIn(m_bank));
    const Run r = tool(args);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.startsWith("korvanelith-bank: " + error), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
    QCOMPARE(bytesOf(treePathIn(m_bank)), tree);
    QCOMPARE(bytesOf(storePathIn(m_bank)), store);
}

// start holds the bytes the export must begin with: the section's category line for GIFT, the
// first question for Aiken, and a UTF-8 BOM and header for CSV.
void TestBankExchange::exportsMatchTheWriters_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("gift") << "export-gift" << QString("$CATEGORY: $course$/top/Предмет 1/Раздел 1.2\n\n").toUtf8();
    QTest::newRow("aiken") << "export-aiken" << QString("Вопрос № 1").toUtf8();
    QTest::newRow("csv") << "export-csv" << QByteArray("\xEF\xBB\xBF") + QString("Вопрос;").toUtf8();
}

void TestBankExchange::exportsMatchTheWriters()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, start);
    // An export of one section writes to standard output only.
    const Run r = tool({ command, "--section", "Предмет 1/Раздел 1.2", m_bank });
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith(start), r.out.left(80).constData());
    // The section's two questions and nothing of the other section.
    QCOMPARE(r.out.count(QString("Вопрос № ").toUtf8()), 2);
}

// The whole bank is exported as GIFT, imported into an empty bank, and exported again. The second
// export must match the first byte for byte, which means the categories rebuilt the same tree and
// question order.
void TestBankExchange::exportThenImportGivesTheSameBank()
{
    const Run out = tool({ "export-gift", m_bank });
    QCOMPARE(out.exitCode, 0);
    const QString file = m_tmp->filePath("all.gift");
    put(file, out.out);

    // A new, empty bank takes the whole tree back from the categories.
    const QString fresh = m_tmp->filePath("fresh");
    QDir().mkpath(fresh);
    // An empty tree plus a store composed from no lines and default settings makes an empty bank.
    writeBank(fresh, SectionTree(), composeStore(LineList(), BankSettings()));
    const Run in = tool({ "import-gift", file, fresh });
    QVERIFY2(in.err.startsWith("4 questions imported, 0 skipped\n"), qPrintable(in.err));
    const Run again = tool({ "export-gift", fresh });
    QCOMPARE(again.out, out.out);
}

QTEST_GUILESS_MAIN(TestBankExchange)
#include "tst_bankexchange.moc"
