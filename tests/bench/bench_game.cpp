// Starting a game on a section of a 100,000-question bank (read, unscramble, split, gather,
// first question on screen) against the main window's load of the same bank, in one run.
//
// After the table, the two are also taken in turn, round by round, so that both see the
// same load on a shared machine; the bound is checked on the medians of the processor time
// those rounds took.

#include "bankgen.h"
#include "benchutil.h"

#include "game/LuckForm.h"
#include "platform/fakeplatform.h"
#include "store/storefile.h"

#include <QApplication>
#include <QFileInfo>

#include <chrono>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kSubjects = 20;
constexpr int kSectionsPerSubject = 100;
constexpr int kQuestionsPerSection = 50;

QString bankDir()
{
    return kv::bench::generatedBankDir(kSubjects, kSectionsPerSubject, kQuestionsPerSection, false);
}

void BM_LoadBank(benchmark::State &state)
{
    const QString path = kv::storePathIn(bankDir());
    for (auto _ : state) {
        if (!kv::bench::loadStore(path))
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

// The load and the game's start, one after the other for `rounds` rounds.
void takeInTurn(int rounds)
{
    using kv::bench::median;
    using kv::bench::threadMs;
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
        kv::bench::loadStore(path);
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

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kv::bench::FloorReporter reporter("Against the floor",
        { { "Game start", "BM_GoLastSection", "BM_LoadBank", 1.5, "the bank's load" } });
    if (!kv::bench::runBenchmarks(argc, argv, reporter))
        return 1;
    takeInTurn(60);
    return 0;
}
