// Start-up as a whole process: the shell loading a generated bank at its first idle moment,
// beside a bare Qt Widgets program that shows one window and quits.
#include "bankgen.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <map>
#include <memory>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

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
    for (auto _ : state) {
        const double seconds = runOnce(program);
        if (seconds < 0) {
            state.SkipWithError(("failed: " + program).c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
}

QTemporaryDir &bankDir(int subjects, int sections, int questions)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
    const int key = subjects * 1000000 + sections * 1000 + questions;
    auto &dir = dirs[key];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        kv::bench::writeGeneratedBank(dir->path(), subjects, sections, questions, false);
    }
    return *dir;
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
    QTemporaryDir &dir = bankDir(subjects, sections, questions);
    setenv("KORVANELITH_DATA_DIR", dir.path().toLocal8Bit().constData(), 1);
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

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
