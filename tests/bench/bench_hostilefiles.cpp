// Files anyone could hand the import, built to hurt: the peak memory each reader needs for
// them (each measured in a child process of its own, from what the process held before, so
// that one figure never hides behind another), and the time of the CSV reader's worst line
// against a plain line of the same size (the floor: a reader linear within a line).
//
// Run a few times, e.g. bench_hostilefiles --benchmark_repetitions=3.

#include "benchutil.h"

#include "exchange/importer.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kv::exchange::Format;

// Written piece by piece, so that making the file does not raise the peak itself.
QString hostileFile(
    const char *name, qint64 size, const QByteArray &piece, const QByteArray &head = {})
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!QFile::exists(path)) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(head);
        const QByteArray block = piece.repeated(std::max<qsizetype>(1, (1 << 16) / piece.size()));
        while (f.size() < size)
            f.write(block);
    }
    return path;
}

long peakKiB()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The import's growth of the peak, in KiB, measured in a child process; -1 when it failed.
long importGrowthKiB(const QString &path, Format format)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        close(fds[0]);
        const long before = peakKiB();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const kv::exchange::ImportResult r = kv::exchange::importText(f, format);
        benchmark::DoNotOptimize(r.questions.data());
        const long growth = peakKiB() - before;
        const ssize_t written = write(fds[1], &growth, sizeof growth);
        _exit(written == sizeof growth ? 0 : 1);
    }
    close(fds[1]);
    long growth = -1;
    if (read(fds[0], &growth, sizeof growth) != sizeof growth)
        growth = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return growth;
}

void memoryOf(benchmark::State &state, const QString &path, Format format)
{
    long growth = 0;
    for (auto _ : state) {
        growth = importGrowthKiB(path, format);
        if (growth < 0)
            state.SkipWithError("the child process failed");
    }
    state.counters["peak_growth_MiB"] = double(growth) / 1024.0;
}

// Aiken: one question line and ten million more lines (20 MiB).
void BM_AikenOneQuestionOfTenMillionLines(benchmark::State &state)
{
    static const QString path
        = hostileFile("question.txt", qint64(20) << 20, QByteArray("x\n"), QByteArray("Вопрос\n"));
    memoryOf(state, path, Format::Aiken);
}

// Aiken: 50 MiB of answer lines, "A) x" over and over.
void BM_Aiken50MiBOfAnswers(benchmark::State &state)
{
    static const QString path = hostileFile("answers.txt", qint64(50) << 20, QByteArray("A) x\n"));
    memoryOf(state, path, Format::Aiken);
}

// CSV: 50 MiB of records that are never questions.
void BM_Csv50MiBOfFaultyRows(benchmark::State &state)
{
    static const QString path
        = hostileFile("rows.csv", qint64(50) << 20, QByteArray("a;\"b\n"), "\"");
    memoryOf(state, path, Format::Csv);
}

void importTimed(benchmark::State &state, const QString &path)
{
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const kv::exchange::ImportResult r = kv::exchange::importText(f, Format::Csv);
        benchmark::DoNotOptimize(r.questions.data());
    }
}

// One line of 1 MiB of `a "`: a quote in a cell that is no longer blank, again and again.
void BM_CsvWorstLine1MiB(benchmark::State &state)
{
    static const QString path = hostileFile("worst.csv", qint64(1) << 20, QByteArray("a \""));
    importTimed(state, path);
}

// The floor: one line of 1 MiB without quotes.
void BM_CsvPlainLine1MiB(benchmark::State &state)
{
    static const QString path = hostileFile("plain.csv", qint64(1) << 20, QByteArray("a b"));
    importTimed(state, path);
}

// Sixteen such lines: a file that froze the editor for minutes.
void BM_CsvSixteenWorstLines(benchmark::State &state)
{
    static const QString path
        = hostileFile("worst16.csv", qint64(16) << 20, QByteArray("a \"").repeated(1 << 16) + "\n");
    importTimed(state, path);
}

} // namespace

BENCHMARK(BM_AikenOneQuestionOfTenMillionLines)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Aiken50MiBOfAnswers)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Csv50MiBOfFaultyRows)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CsvWorstLine1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvPlainLine1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvSixteenWorstLines)->Unit(benchmark::kMillisecond)->Iterations(1);

namespace {

class HostileReporter : public kv::bench::FloorReporter
{
public:
    HostileReporter()
        : FloorReporter("Hostile files against their bounds",
            { { "CSV worst line 1 MiB", "BM_CsvWorstLine1MiB", "BM_CsvPlainLine1MiB", 3.0 } })
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        FloorReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto growth = run.counters.find("peak_growth_MiB");
            if (run.run_type == Run::RT_Iteration && growth != run.counters.end()) {
                double &kept = m_growth[run.run_name.function_name];
                kept = std::max(kept, double(growth->second.value));
            }
        }
    }

protected:
    void printFigures() override
    {
        for (const auto &[name, mib] : m_growth)
            std::printf("  %-40s peak memory grew %7.1f MiB  (need <= 64)  %s\n", name.c_str(), mib,
                mib <= 64 ? "ok" : "TOO MUCH");
        FloorReporter::printFigures();
        if (have("BM_CsvSixteenWorstLines", "BM_CsvSixteenWorstLines")) {
            const double s = fastest("BM_CsvSixteenWorstLines");
            std::printf("  %-40s %7.3f s            (need <= 1.0)  %s\n", "CSV sixteen worst lines",
                s, s <= 1.0 ? "ok" : "TOO SLOW");
        }
    }

private:
    std::map<std::string, double> m_growth;
};

} // namespace

int main(int argc, char **argv)
{
    HostileReporter reporter;
    return kv::bench::runBenchmarks(argc, argv, reporter) ? 0 : 1;
}
