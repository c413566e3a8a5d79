// The teacher's editor on a bank of 100,000 questions (100 sections of 1,000): moving the
// selection between two sections (grid commit and refill), deleting a section, and
// "Сохранить" with its reload. Each beside a floor measured in the same run: the least
// that the step must do to the store lines or the files, done with plain loops.
//
// Run a few times, e.g. bench_editor --benchmark_repetitions=3: the figures take each
// benchmark's fastest run.

#include "bankgen.h"
#include "benchutil.h"

#include "editor/editbase.h"
#include "platform/fakeplatform.h"
#include "store/sectiontree.h"
#include "store/storefile.h"
#include "widgets/sectiontreeview.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kSubjects = 10;
constexpr int kSectionsPerSubject = 10;
constexpr int kQuestionsPerSection = 1000;

// The bank's files, written once for the whole run.
QString bankDir()
{
    return kv::bench::generatedBankDir(kSubjects, kSectionsPerSubject, kQuestionsPerSection, false);
}

struct Editor
{
    kv::FakePlatform platform;
    std::unique_ptr<kv::TBase> base = std::make_unique<kv::TBase>();

    Editor()
    {
        platform.setDataDirectory(bankDir());
        base->LoadClick();
    }
    kv::SectionNode *node(const QByteArray &id) const
    {
        for (kv::SectionNode *n = base->TreeView->Items().GetFirstNode(); n; n = n->GetNext())
            if (n->id() == id)
                return n;
        return nullptr;
    }
};

QByteArray sectionId(int subject, int section)
{
    return kv::bench::generatedId(subject, section, kSectionsPerSubject);
}

std::vector<QByteArray> storeLines()
{
    kv::LineList lines = kv::readStore(kv::storePathIn(bankDir()));
    std::vector<QByteArray> out;
    out.reserve(size_t(lines.count()));
    for (qsizetype i = 0; i < lines.count(); ++i)
        out.emplace_back(lines.line(i));
    return out;
}

// --- moving the selection -----------------------------------------------------------------

void BM_SelectionMove(benchmark::State &state)
{
    Editor editor;
    kv::SectionNode *a = editor.node(sectionId(1, 1));
    kv::SectionNode *b = editor.node(sectionId(kSubjects, kSectionsPerSubject));
    editor.base->TreeView->setSelected(a);
    bool toB = true;
    for (auto _ : state) {
        editor.base->TreeView->setSelected(toB ? b : a);
        toB = !toB;
    }
    if (editor.base->Grid->cellText(0, kQuestionsPerSection).isEmpty())
        state.SkipWithError("the grid lost its questions");
}

// Finding both blocks by a scan of every line and copying each block's lines once.
void BM_SelectionMoveFloor(benchmark::State &state)
{
    const std::vector<QByteArray> lines = storeLines();
    const QByteArray from = "*Begin*" + sectionId(1, 1);
    const QByteArray to = "*Begin*" + sectionId(kSubjects, kSectionsPerSubject);
    const size_t block = size_t(kQuestionsPerSection) * 5;
    for (auto _ : state) {
        size_t at[2] = { 0, 0 };
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == from)
                at[0] = i + 1;
            else if (lines[i] == to)
                at[1] = i + 1;
        }
        std::vector<QByteArray> grid(
            lines.begin() + qsizetype(at[0]), lines.begin() + qsizetype(at[0] + block));
        std::vector<QByteArray> next(
            lines.begin() + qsizetype(at[1]), lines.begin() + qsizetype(at[1] + block));
        benchmark::DoNotOptimize(grid.data());
        benchmark::DoNotOptimize(next.data());
    }
}

// --- deleting a section -------------------------------------------------------------------

void BM_DeleteSection(benchmark::State &state)
{
    std::unique_ptr<Editor> editor;
    int subject = 1, section = 1;
    for (auto _ : state) {
        state.PauseTiming();
        if (!editor || section > kSectionsPerSubject) {
            if (!editor || subject >= kSubjects) {
                editor.reset();
                editor = std::make_unique<Editor>();
                subject = 1;
            } else {
                ++subject;
            }
            section = 1;
        }
        // The last section of a subject is deleted first, so the next one is still there.
        kv::SectionNode *n = editor->node(sectionId(subject, kSectionsPerSubject + 1 - section));
        editor->base->TreeView->setSelected(n);
        ++section;
        state.ResumeTiming();
        editor->base->DelItemClick();
    }
}

// Erasing one block's lines from the list.
void BM_DeleteSectionFloor(benchmark::State &state)
{
    const std::vector<QByteArray> all = storeLines();
    const size_t block = size_t(kQuestionsPerSection) * 5 + 2;
    std::vector<QByteArray> lines;
    size_t at = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh list (the old one freed untimed), its blocks taken from the front as the
        // editor's deletions take them.
        lines = all;
        at = (at + block) % (lines.size() / 2);
        state.ResumeTiming();
        lines.erase(lines.begin() + qsizetype(at), lines.begin() + qsizetype(at + block));
        benchmark::DoNotOptimize(lines.data());
    }
}

// --- saving -------------------------------------------------------------------------------

void BM_SaveWithReload(benchmark::State &state)
{
    Editor editor;
    editor.base->SaveClick(); // the generated password is hashed once, as any first save does
    for (auto _ : state) {
        if (!editor.base->SaveClick())
            state.SkipWithError("save failed");
    }
}

// The store layer alone: both files written and read back.
void BM_SaveWithReloadFloor(benchmark::State &state)
{
    kv::SectionTree tree;
    tree.LoadFromFile(kv::treePathIn(bankDir()));
    const kv::LineList lines = kv::readStore(kv::storePathIn(bankDir()));
    QTemporaryDir dir;
    for (auto _ : state) {
        kv::writeBank(dir.path(), tree, lines);
        kv::SectionTree back;
        back.LoadFromFile(kv::treePathIn(dir.path()));
        benchmark::DoNotOptimize(kv::readStore(kv::storePathIn(dir.path())).count());
    }
}

BENCHMARK(BM_SelectionMoveFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectionMove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteSectionFloor)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_DeleteSection)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_SaveWithReloadFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWithReload)->Unit(benchmark::kMillisecond);

// The console table, then each step beside its floor and its bound.
class EditorReporter : public kv::bench::FloorReporter
{
public:
    EditorReporter()
        : FloorReporter("Against the floors")
    {
    }

protected:
    void printFigures() override
    {
        line("Selection move", "BM_SelectionMove", "BM_SelectionMoveFloor", 0.016);
        line("Delete a section", "BM_DeleteSection", "BM_DeleteSectionFloor", 0.016);
        line("Save with reload", "BM_SaveWithReload", "BM_SaveWithReloadFloor", 0.5);
    }

private:
    // The step's own time against `bound` (in seconds), with the floor's beside it.
    void line(const char *what, const char *bench, const char *floor, double bound)
    {
        if (!have(bench, floor))
            return;
        const double t = fastest(bench);
        const double f = fastest(floor);
        std::printf("  %-18s %8.2f ms   floor %8.2f ms   %5.2f x   (need <= %.0f ms)  %s\n", what,
            t * 1e3, f * 1e3, t / f, bound * 1e3, t <= bound ? "ok" : "TOO SLOW");
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    EditorReporter reporter;
    return kv::bench::runBenchmarks(argc, argv, reporter) ? 0 : 1;
}
