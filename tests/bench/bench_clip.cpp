// Opening the companion clip decodes every frame; the program does it while starting up,
// so it has to stay well below a tenth of a second.

#include "platform/clipplayer.h"

#include <QFileInfo>

#include <benchmark/benchmark.h>

namespace {

const char *const clipPath = KV_BUILD_DIR "/app/video/Helper.avi";
constexpr double floorSeconds = 0.1;

void reportAgainstFloor(benchmark::State &state, int frames)
{
    state.counters["frames"] = frames;
    state.counters["seconds"] = benchmark::Counter(double(state.iterations()),
                                                   benchmark::Counter::kIsRate
                                                           | benchmark::Counter::kInvert);
    state.counters["floor_seconds"] = floorSeconds;
}

void BM_OpenCompanionClip(benchmark::State &state)
{
    if (!QFileInfo::exists(clipPath)) {
        state.SkipWithError("no companion clip: build the companion_clip target first");
        return;
    }
    int frames = 0;
    for (auto _ : state) {
        kv::ClipPlayer player;
        player.open(clipPath);
        frames = player.frameCount();
        benchmark::DoNotOptimize(frames);
    }
    reportAgainstFloor(state, frames);
}
BENCHMARK(BM_OpenCompanionClip)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
