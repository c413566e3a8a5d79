#pragma once

// What the benchmarks share: the console table followed by each benchmark's figure beside
// its floor, the main window's load of a bank (a floor for several steps), and the clocks
// and medians of runs taken in turn.

#include "store/linelist.h"
#include "store/storecodec.h"
#include "store/storefile.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <time.h>
#include <unistd.h>

namespace kv::bench {

// The console table, then a heading and each benchmark's figure beside its floor, taken
// from the fastest run of each.
class FloorReporter : public benchmark::ConsoleReporter
{
public:
    // A bound on `bench`'s time as a multiple of `floor`'s (0: no bound, the ratio alone is
    // printed); `unit` names what the ratio counts.
    struct Ratio
    {
        const char *what;
        const char *bench;
        const char *floor;
        double bound;
        const char *unit = "the floor's time";
    };

    // Colours only on a terminal: the figures are often kept in a file.
    explicit FloorReporter(const char *heading, std::vector<Ratio> ratios = {})
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular)
        , m_heading(heading)
        , m_ratios(std::move(ratios))
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.run_name.function_name;
            // Seconds per iteration, whatever unit the table shows.
            const double t = run.real_accumulated_time / double(run.iterations);
            auto it = m_fastest.find(name);
            if (it == m_fastest.end() || t < it->second)
                m_fastest[name] = t;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%s (fastest run of each):\n", m_heading);
        printFigures();
        std::fflush(stdout);
    }

protected:
    // The lines under the heading: the ratios given.
    virtual void printFigures()
    {
        for (const Ratio &r : m_ratios)
            printRatio(r);
    }

    // Both ran without error, and `divisor` took some time.
    bool have(const char *name, const char *divisor) const
    {
        return m_fastest.count(name) && m_fastest.count(divisor) && m_fastest.at(divisor) > 0;
    }

    // Seconds per iteration of the fastest run of a benchmark that ran.
    double fastest(const char *name) const { return m_fastest.at(name); }

private:
    void printRatio(const Ratio &r) const
    {
        if (!have(r.bench, r.floor))
            return;
        const double ratio = fastest(r.bench) / fastest(r.floor);
        if (r.bound > 0)
            std::printf("  %-22s %6.2f x %s  (need <= %.1f)  %s\n", r.what, ratio, r.unit, r.bound,
                ratio <= r.bound ? "ok" : "TOO SLOW");
        else
            std::printf("  %-22s %6.2f x %s\n", r.what, ratio, r.unit);
    }

    const char *m_heading;
    std::vector<Ratio> m_ratios;
    std::map<std::string, double> m_fastest;
};

// Runs the benchmarks the command line names, reporting to `reporter`; false when the
// command line holds an argument the library does not know.
inline bool runBenchmarks(int &argc, char **argv, benchmark::BenchmarkReporter &reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

// The least pass over a bank's bytes: every line end found with memchr.
inline qsizetype countLineEnds(const QByteArray &text)
{
    const char *p = text.constData();
    const char *end = p + text.size();
    qsizetype lineEnds = 0;
    while (const void *lf = std::memchr(p, '\n', size_t(end - p))) {
        ++lineEnds;
        p = static_cast<const char *>(lf) + 1;
    }
    return lineEnds;
}

// The main window's load at start-up: read, unscramble, split, password lines out.
inline bool loadStore(const QString &path)
{
    QByteArray buffer = kv::Loadbuf(path);
    if (!kv::Untransform(buffer))
        return false;
    kv::LineList lines = kv::LineList::split(std::move(buffer));
    const QByteArray password = kv::takePassword(lines);
    benchmark::DoNotOptimize(lines.count());
    benchmark::DoNotOptimize(password.constData());
    return true;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The thread's own processor time in milliseconds: what the other programs on a shared
// machine take does not count, the kernel's reading of a file does.
inline double threadMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace kv::bench
