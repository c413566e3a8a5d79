// Questions in and out against their floors: importing a GIFT file of 10,000 questions beside
// reading the same file and splitting it into lines, and exporting a bank of 100,000
// questions in each format (the bound is absolute: one second).
//
// Run a few times, e.g. bench_exchange --benchmark_repetitions=3: the figures take each
// benchmark's fastest run.

#include "bankgen.h"
#include "benchutil.h"

#include "exchange/aiken.h"
#include "exchange/bankio.h"
#include "exchange/csv.h"
#include "exchange/gift.h"
#include "exchange/importer.h"
#include "store/sectiontree.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include <sys/resource.h>

namespace {

constexpr int kImported = 10000;

// A Moodle export of 10,000 questions: a category every hundred, titles, feedback, the odd
// escape, as teachers' files have them.
const QString &giftFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("bank.gift"));
        QString text;
        for (int i = 0; i < kImported; ++i) {
            if (i % 100 == 0)
                text += QStringLiteral("$CATEGORY: $course$/top/Default for 7А/Предмет/Раздел %1\n\n")
                            .arg(i / 100);
            text += QStringLiteral("// question: %1  name: Вопрос %1\n"
                                   "::Вопрос %1::Вопрос № %1\\: сколько будет, если сложить %1 и %2?{\n"
                                   "\t=%3#Верно!\n\t~%4\n\t~%5\n\t~%6\n}\n\n")
                        .arg(i)
                        .arg(i * 7)
                        .arg(i * 8)
                        .arg(i * 8 + 10)
                        .arg(i * 8 + 20)
                        .arg(i * 8 + 30);
        }
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
        return p;
    }();
    return path;
}

// --- memory: files of 50 MiB that hold no question the bank can take -----------------------
// They run first, while the process's peak is still low: the growth of the peak over the
// import is what the reader kept.

constexpr qsizetype k50MiB = qsizetype(50) << 20;

long peakKiB()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Written piece by piece, so that making the file does not raise the peak itself.
QString bigFile(const char *name, const QByteArray &piece, const QByteArray &head = {})
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!QFile::exists(path)) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(head);
        while (f.size() < k50MiB)
            f.write(piece);
    }
    return path;
}

void importBig(benchmark::State &state, const QString &path, kv::exchange::Format format)
{
    const long before = peakKiB();
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const kv::exchange::ImportResult r = kv::exchange::importText(f, format);
        benchmark::DoNotOptimize(r.questions.data());
    }
    state.counters["peak_growth_MiB"] = double(peakKiB() - before) / 1024.0;
}

// One GIFT item of 50 MiB: lines without a blank one between them.
void BM_Import50MiBGiftItem(benchmark::State &state)
{
    static const QString path = bigFile("item.gift",
        QString("Строка вопроса, за которой нет пустой строки {=да ~нет\n").toUtf8().repeated(1000));
    importBig(state, path, kv::exchange::Format::Gift);
}

// One line of 50 MiB, no line end at all.
void BM_Import50MiBOneLineCsv(benchmark::State &state)
{
    static const QString path = bigFile("line.csv", QByteArray(1 << 16, 'x'));
    importBig(state, path, kv::exchange::Format::Csv);
}

// A quote that is never closed: one CSV record to the end of 50 MiB.
void BM_Import50MiBOpenQuoteCsv(benchmark::State &state)
{
    static const QString path = bigFile(
        "quote.csv", QString("строка в кавычках; без конца\n").toUtf8().repeated(1000), "\"");
    importBig(state, path, kv::exchange::Format::Csv);
}

// The floor: the file read and split into its lines of text.
void BM_ReadGiftLinesFloor(benchmark::State &state)
{
    const QString &path = giftFile();
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        benchmark::DoNotOptimize(lines.size());
    }
}

void BM_ImportGift10k(benchmark::State &state)
{
    const QString &path = giftFile();
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const kv::exchange::ImportResult r = kv::exchange::importText(f, kv::exchange::Format::Gift);
        if (r.report.taken != kImported)
            state.SkipWithError("not every question was taken");
        benchmark::DoNotOptimize(r.questions.data());
    }
}

struct BigBank
{
    kv::SectionTree tree;
    kv::LineList lines;
    BigBank() { kv::bench::generateBank(tree, lines, 10, 100, 100, false); }
};

const BigBank &bigBank()
{
    static const BigBank bank;
    return bank;
}

template<QByteArray (*Write)(const std::vector<kv::exchange::ExportSection> &)>
void exportBank(benchmark::State &state)
{
    const BigBank &bank = bigBank();
    for (auto _ : state) {
        const QByteArray bytes = Write(kv::exchange::exportSections(bank.tree, bank.lines));
        benchmark::DoNotOptimize(bytes.constData());
    }
}

void BM_ExportGift100k(benchmark::State &state) { exportBank<kv::exchange::writeGift>(state); }
void BM_ExportAiken100k(benchmark::State &state) { exportBank<kv::exchange::writeAiken>(state); }
void BM_ExportCsv100k(benchmark::State &state) { exportBank<kv::exchange::writeCsv>(state); }

} // namespace

BENCHMARK(BM_Import50MiBGiftItem)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Import50MiBOneLineCsv)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Import50MiBOpenQuoteCsv)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadGiftLinesFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportGift10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportGift100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportAiken100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv100k)->Unit(benchmark::kMillisecond);

namespace {

class ExchangeReporter : public kv::bench::FloorReporter
{
public:
    ExchangeReporter()
        : FloorReporter("Against the floors and bounds",
            { { "Import 10,000 GIFT", "BM_ImportGift10k", "BM_ReadGiftLinesFloor", 5.0 } })
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        FloorReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            const auto growth = run.counters.find("peak_growth_MiB");
            if (growth != run.counters.end()) {
                double &kept = m_growth[run.run_name.function_name];
                kept = std::max(kept, double(growth->second.value));
            }
        }
    }

protected:
    void printFigures() override
    {
        // A file of 50 MiB with nothing to take: the reader keeps a bounded part of it.
        for (const auto &[name, mib] : m_growth)
            std::printf("  %-30s peak memory grew %6.1f MiB  (need <= 64)  %s\n", name.c_str(), mib,
                mib <= 64 ? "ok" : "TOO MUCH");
        FloorReporter::printFigures();
        seconds("Import 10,000 GIFT", "BM_ImportGift10k", 0.5);
        seconds("Export 100,000 GIFT", "BM_ExportGift100k", 1.0);
        seconds("Export 100,000 Aiken", "BM_ExportAiken100k", 1.0);
        seconds("Export 100,000 CSV", "BM_ExportCsv100k", 1.0);
    }

private:
    void seconds(const char *what, const char *bench, double bound)
    {
        if (!have(bench, bench))
            return;
        const double s = fastest(bench);
        std::printf("  %-22s %6.3f s               (need <= %.1f)  %s\n", what, s, bound,
            s <= bound ? "ok" : "TOO SLOW");
    }

    std::map<std::string, double> m_growth;
};

} // namespace

int main(int argc, char **argv)
{
    ExchangeReporter reporter;
    return kv::bench::runBenchmarks(argc, argv, reporter) ? 0 : 1;
}
