// Start-up as a whole process: the shell loading a generated bank at its first idle moment,
// beside a bare Qt Widgets program that shows one window and quits.
#include "bankgen.h"
#include "benchutil.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const std::string kHarnessDir = KV_HARNESS_DIR "/";

double runOnce(const std::string &program)
{
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
    // The child's chatter would drown the table.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(end - start).count();
}

void runProcess(benchmark::State &state, const std::string &program)
{
    // The first runs fill the page cache and the loader's caches for this program.
    for (int i = 0; i < 3; ++i)
        runOnce(program);
    for (auto _ : state) {
        const double seconds = runOnce(program);
        if (seconds < 0) {
            state.SkipWithError(("failed: " + program).c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_StartupFloor_BareQtWindow(benchmark::State &state)
{
    runProcess(state, kHarnessDir + "harness_bare");
}

void BM_Startup_Bank(benchmark::State &state)
{
    const int subjects = int(state.range(0));
    const int sections = int(state.range(1));
    const int questions = int(state.range(2));
    const QString dir = kv::bench::generatedBankDir(subjects, sections, questions, false);
    setenv("KORVANELITH_DATA_DIR", dir.toLocal8Bit().constData(), 1);
    runProcess(state, kHarnessDir + "harness_startup");
    state.counters["questions"] = double(subjects) * sections * questions;
}

} // namespace

BENCHMARK(BM_StartupFloor_BareQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Startup_Bank)
    ->Args({2, 10, 50})
    ->Args({20, 100, 50})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The ratios against the floor, from runs taken in turn (floor, small bank, large bank) so
// that a change in the machine's load touches all three alike; medians of each.
void printRatios()
{
    struct Case
    {
        const char *name;
        int subjects, sections, questions;
        double target;
    };
    const Case cases[] = {{"1,000 questions", 2, 10, 50, 1.3}, {"100,000 questions", 20, 100, 50, 3.0}};
    const std::string bare = kHarnessDir + "harness_bare";
    const std::string shell = kHarnessDir + "harness_startup";
    std::vector<double> floor;
    std::vector<std::vector<double>> times(std::size(cases));
    for (const Case &c : cases)
        kv::bench::generatedBankDir(c.subjects, c.sections, c.questions, false);
    for (int round = 0; round < 25; ++round) {
        floor.push_back(runOnce(bare));
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case &c = cases[i];
            const QString dir
                = kv::bench::generatedBankDir(c.subjects, c.sections, c.questions, false);
            setenv("KORVANELITH_DATA_DIR", dir.toLocal8Bit().constData(), 1);
            times[i].push_back(runOnce(shell));
        }
    }
    using kv::bench::median;
    const double f = median(floor);
    std::printf("\nStart-up against the bare Qt window (medians of 25 runs taken in turn):\n");
    std::printf("  %-20s %7.1f ms\n", "bare Qt window", f * 1000);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const double t = median(times[i]);
        std::printf("  %-20s %7.1f ms  %.2f x the floor  (need <= %.1f)  %s\n", cases[i].name, t * 1000, t / f,
                    cases[i].target, t / f <= cases[i].target ? "ok" : "TOO SLOW");
    }
}

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The program opens its companion clip at start-up; it finds it under the current
    // directory, where the build draws it.
    if (chdir(KV_BUILD_DIR "/app") != 0) {
        std::perror(KV_BUILD_DIR "/app");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    return 0;
}
