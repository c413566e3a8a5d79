// Starting a game on a section of a 100,000-question bank (read, unscramble, split, gather,
// first question on screen) against the main window's load of the same bank, in one run.
//
// After the table, the two are also taken in turn, round by round, so that both see the
// same load on a shared machine; the bound is checked on the medians of the processor time
// those rounds took.

#include "bankgen.h"

#include "game/LuckForm.h"
#include "platform/fakeplatform.h"
#include "store/linelist.h"
#include "store/storecodec.h"
#include "store/storefile.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

namespace {

constexpr int kSubjects = 20;
constexpr int kSectionsPerSubject = 100;
constexpr int kQuestionsPerSection = 50;

const QString &bankDir()
{
    static QTemporaryDir dir;
    static const bool written = [] {
        kv::bench::writeGeneratedBank(
            dir.path(), kSubjects, kSectionsPerSubject, kQuestionsPerSection, false);
        return true;
    }();
    (void)written;
    static const QString path = dir.path();
    return path;
}

// The main window's load at start-up: read, unscramble, split, password lines out.
bool loadBank(const QString &path)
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

void BM_LoadBank(benchmark::State &state)
{
    const QString path = kv::storePathIn(bankDir());
    for (auto _ : state) {
        if (!loadBank(path))
            state.SkipWithError("no signature");
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}

// "Begin" on the bank's last section: the store read anew, the block found at the end of
// half a million lines, the first question and its answers on the labels.
void BM_GoLastSection(benchmark::State &state)
{
    kv::FakePlatform platform;
    platform.setDataDirectory(bankDir());
    kv::TLucky lucky;
    const QByteArray id = kv::bench::lastSectionId(kSubjects, kSectionsPerSubject);
    // The first showing draws the window's pictures; that is not the game's start.
    lucky.Go(id);
    lucky.hide();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        lucky.Go(id);
        if (lucky.poolSize() != kQuestionsPerSection || lucky.questionCounter() != 0)
            state.SkipWithError("the game did not start on the whole section");
        state.PauseTiming();
        lucky.hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (platform.terminations || !platform.messages.isEmpty())
        state.SkipWithError("the game reported a failure");
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The thread's own processor time in milliseconds: what the other programs on a shared
// machine take does not count, the kernel's reading of the file does.
double threadMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The load and the game's start, one after the other for `rounds` rounds.
void takeInTurn(int rounds)
{
    using clock = std::chrono::steady_clock;
    const auto ms
        = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    kv::FakePlatform platform;
    platform.setDataDirectory(bankDir());
    kv::TLucky lucky;
    const QString path = kv::storePathIn(bankDir());
    const QByteArray id = kv::bench::lastSectionId(kSubjects, kSectionsPerSubject);
    lucky.Go(id);
    lucky.hide();
    std::vector<double> load, go, loadCpu, goCpu;
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        auto t0 = clock::now();
        double c0 = threadMs();
        loadBank(path);
        loadCpu.push_back(threadMs() - c0);
        load.push_back(ms(clock::now() - t0));
        t0 = clock::now();
        c0 = threadMs();
        lucky.Go(id);
        goCpu.push_back(threadMs() - c0);
        go.push_back(ms(clock::now() - t0));
        lucky.hide();
    }
    const double wall = median(go) / median(load);
    const double cpu = median(goCpu) / median(loadCpu);
    std::printf("\nTaken in turn, %d rounds (medians):\n"
                "  %-22s %7.2f ms wall  %7.2f ms processor\n"
                "  %-22s %7.2f ms wall  %7.2f ms processor\n"
                "  %-22s %7.2f x wall   %7.2f x processor  (need <= 1.5)  %s\n",
        rounds, "Load bank", median(load), median(loadCpu), "Game start", median(go), median(goCpu),
        "Game start / load", wall, cpu, cpu <= 1.5 ? "ok" : "TOO SLOW");
    std::fflush(stdout);
}

} // namespace

BENCHMARK(BM_LoadBank)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoLastSection)->Unit(benchmark::kMillisecond);

namespace {

class FloorReporter : public benchmark::ConsoleReporter
{
public:
    FloorReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.run_name.function_name;
            const double t = run.GetAdjustedRealTime();
            auto it = m_fastest.find(name);
            if (it == m_fastest.end() || t < it->second)
                m_fastest[name] = t;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const char *go = "BM_GoLastSection";
        const char *load = "BM_LoadBank";
        if (m_fastest.count(go) && m_fastest.count(load) && m_fastest.at(load) > 0) {
            const double ratio = m_fastest.at(go) / m_fastest.at(load);
            std::printf("\nAgainst the floor (fastest run of each):\n  %-22s %6.2f x the bank's "
                        "load  (need <= 1.5)  %s\n",
                "Game start", ratio, ratio <= 1.5 ? "ok" : "TOO SLOW");
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> m_fastest;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    FloorReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    takeInTurn(60);
    return 0;
}
