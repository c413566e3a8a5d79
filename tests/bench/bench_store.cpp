// The store layer against its floors: the scrambler against memcpy, loading a large bank
// against reading it and finding its line ends, gathering a section against a plain
// compare of every line. After the table, each pair's ratio is printed with its bound.
//
// Run a few times, e.g. bench_store --benchmark_repetitions=3: the ratios take each
// benchmark's fastest run.

#include "bankgen.h"
#include "benchutil.h"

#include "store/linelist.h"
#include "store/pool.h"
#include "store/sectiontree.h"
#include "store/storecodec.h"
#include "store/storefile.h"

#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr qsizetype kCodecBytes = qsizetype(64) << 20;
constexpr int kSubjects = 20;
constexpr int kSectionsPerSubject = 100;
constexpr int kQuestionsPerSection = 50;
constexpr int kWideSiblings = 100000;

// Store text of every byte value but zero, as the scrambler may meet it.
const QByteArray &plainText()
{
    static const QByteArray text = [] {
        QByteArray t(kCodecBytes, Qt::Uninitialized);
        std::mt19937 engine(1251);
        std::uniform_int_distribution<int> byte(1, 255);
        for (char &c : t)
            c = char(byte(engine));
        return t;
    }();
    return text;
}

// --- the scrambler ---------------------------------------------------------------------

void BM_Memcpy64MiB(benchmark::State &state)
{
    const QByteArray &src = plainText();
    QByteArray dst(src.size(), '\1');
    for (auto _ : state) {
        std::memcpy(dst.data(), src.constData(), size_t(src.size()));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * src.size());
}

void BM_Transform64MiB(benchmark::State &state)
{
    QByteArray text = plainText();
    text.detach();
    // Scrambling maps 1..255 onto itself, so the text stays valid input round after round.
    for (auto _ : state) {
        kv::Transform(text);
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Untransform64MiB(benchmark::State &state)
{
    QByteArray scrambled = plainText();
    kv::Transform(scrambled);
    const QByteArray file = kv::storeSignature().toByteArray() + scrambled;
    scrambled.clear();
    QByteArray buffer;
    for (auto _ : state) {
        state.PauseTiming();
        buffer = QByteArray(file.constData(), file.size()); // a fresh file each round
        state.ResumeTiming();
        if (!kv::Untransform(buffer))
            state.SkipWithError("no signature");
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (file.size() - 40));
}

// --- loading a large bank --------------------------------------------------------------

QString generatedStorePath()
{
    return kv::storePathIn(
        kv::bench::generatedBankDir(kSubjects, kSectionsPerSubject, kQuestionsPerSection, false));
}

void BM_LoadBankFloor(benchmark::State &state)
{
    const QString path = generatedStorePath();
    for (auto _ : state)
        benchmark::DoNotOptimize(kv::bench::countLineEnds(kv::Loadbuf(path)));
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}

void BM_LoadBank(benchmark::State &state)
{
    const QString path = generatedStorePath();
    for (auto _ : state) {
        if (!kv::bench::loadStore(path))
            state.SkipWithError("no signature");
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
    state.counters["lines"] = double(kv::readStore(path).count());
}

// --- gathering the last section --------------------------------------------------------

const kv::LineList &generatedLines()
{
    static const kv::LineList lines = [] {
        kv::LineList l = kv::readStore(generatedStorePath());
        kv::takePassword(l);
        return l;
    }();
    return lines;
}

QByteArray lastBlockStart()
{
    return "*Begin*" + kv::bench::lastSectionId(kSubjects, kSectionsPerSubject);
}

void BM_GatherLastSectionFloor(benchmark::State &state)
{
    const kv::LineList &lines = generatedLines();
    const QByteArray start = lastBlockStart();
    // The same lines as plain views, so that the floor pays no call per line.
    std::vector<QByteArrayView> views;
    for (qsizetype i = 0; i < lines.count(); ++i)
        views.push_back(lines.at(i));
    const qsizetype count = qsizetype(views.size());
    for (auto _ : state) {
        qsizetype found = -1;
        for (qsizetype i = 0; i < count; ++i) {
            const QByteArrayView line = views[size_t(i)];
            if (line.size() == start.size()
                && std::memcmp(line.data(), start.constData(), size_t(start.size())) == 0) {
                found = i;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}

void BM_GatherLastSection(benchmark::State &state)
{
    const kv::LineList &lines = generatedLines();
    const QByteArray id = kv::bench::lastSectionId(kSubjects, kSectionsPerSubject);
    for (auto _ : state) {
        kv::QuestionPool pool;
        if (!pool.GatherSection(lines, id) || pool.size() != kQuestionsPerSection)
            state.SkipWithError("the last section was not gathered whole");
        benchmark::DoNotOptimize(pool.size());
    }
}

// --- walking a wide tree ---------------------------------------------------------------

const kv::SectionTree &wideTree()
{
    static const kv::SectionTree *tree = [] {
        auto *t = new kv::SectionTree;
        for (int i = 0; i < kWideSiblings; ++i)
            t->AddChild(nullptr, QByteArray::number(i));
        // Loaded, as the program gets it: no place is known yet.
        auto *loaded = new kv::SectionTree;
        loaded->loadFromBytes(t->saveToBytes());
        delete t;
        return loaded;
    }();
    return *tree;
}

void BM_WalkWideTreeFloor(benchmark::State &state)
{
    const kv::SectionTree &tree = wideTree();
    for (auto _ : state) {
        int n = 0;
        for (int i = 0; i < tree.topLevelCount(); ++i)
            n += tree.topLevel(i)->checked() ? 2 : 1;
        benchmark::DoNotOptimize(n);
    }
}

void BM_WalkWideTree(benchmark::State &state)
{
    const kv::SectionTree &tree = wideTree();
    for (auto _ : state) {
        int n = 0;
        for (const kv::SectionNode *node = tree.GetFirstNode(); node; node = node->GetNext())
            n += node->checked() ? 2 : 1;
        benchmark::DoNotOptimize(n);
    }
}

} // namespace

BENCHMARK(BM_Memcpy64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transform64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Untransform64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBankFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBank)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GatherLastSectionFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GatherLastSection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkWideTreeFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkWideTree)->Unit(benchmark::kMillisecond);

namespace {

// The console table, then each benchmark beside its floor: the fastest run of each.
class StoreReporter : public kv::bench::FloorReporter
{
public:
    StoreReporter()
        : FloorReporter("Against the floors",
            {
                // Time relative to the floor's: at most `bound`.
                { "Load bank", "BM_LoadBank", "BM_LoadBankFloor", 3.0 },
                { "Gather last section", "BM_GatherLastSection", "BM_GatherLastSectionFloor", 2.0 },
                { "Walk 100k siblings", "BM_WalkWideTree", "BM_WalkWideTreeFloor", 0.0 },
            })
    {
    }

protected:
    void printFigures() override
    {
        // Speed relative to the floor's: at least `bound`.
        speed("Transform", "BM_Transform64MiB", "BM_Memcpy64MiB", 0.5);
        speed("Untransform", "BM_Untransform64MiB", "BM_Memcpy64MiB", 0.5);
        FloorReporter::printFigures();
    }

private:
    void speed(const char *what, const char *bench, const char *floor, double bound)
    {
        if (!have(floor, bench))
            return;
        const double ratio = fastest(floor) / fastest(bench);
        std::printf("  %-22s %6.2f x memcpy's speed   (need >= %.1f)  %s\n", what, ratio, bound,
            ratio >= bound ? "ok" : "TOO SLOW");
    }
};

} // namespace

int main(int argc, char **argv)
{
    StoreReporter reporter;
    return kv::bench::runBenchmarks(argc, argv, reporter) ? 0 : 1;
}
