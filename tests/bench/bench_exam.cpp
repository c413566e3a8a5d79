// The start of a control work over every section of a 100,000-question bank: the exam
// window copies the main window's lines, takes off the trailer, gathers every section and
// asks the first question. The floor is one pass over the bank's bytes: every line end
// found with memchr in the store text held in memory. The screen picture is left out (the
// test platform makes a picture of one pixel).

#include "bankgen.h"
#include "benchutil.h"

#include "exam/ControlWork.h"
#include "platform/fakeplatform.h"
#include "store/linelist.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSubjects = 20;
constexpr int kSectionsPerSubject = 100;
constexpr int kQuestionsPerSection = 50;

struct Bank
{
    kv::LineList lines; // as the main window holds them: no password lines
    QByteArray text;
    QByteArray ids; // every node's id, each followed by ";"
};

const Bank &bank()
{
    static const Bank b = [] {
        Bank bank;
        kv::SectionTree tree;
        kv::bench::generateBank(tree, bank.lines, kSubjects, kSectionsPerSubject, kQuestionsPerSection, true);
        kv::takePassword(bank.lines);
        bank.text = bank.lines.join();
        for (const kv::SectionNode *n = tree.GetFirstNode(); n; n = n->GetNext())
            bank.ids += n->id() + ';';
        return bank;
    }();
    return b;
}

void BM_BankBytesPass(benchmark::State &state)
{
    const QByteArray &text = bank().text;
    for (auto _ : state)
        benchmark::DoNotOptimize(kv::bench::countLineEnds(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_ExamStartAllSections(benchmark::State &state)
{
    kv::FakePlatform platform;
    platform.screenSize = QSize(1, 1);
    kv::TControlForm control;
    const Bank &b = bank();
    for (auto _ : state) {
        control.StartWork(b.ids, b.lines);
        if (control.poolSize() != kSubjects * kSectionsPerSubject * kQuestionsPerSection || !control.isVisible())
            state.SkipWithError("the exam did not start over the whole bank");
        benchmark::DoNotOptimize(control.questionCounter());
    }
    state.counters["questions"] = control.poolSize();
    control.releaseLockDown();
}

} // namespace

BENCHMARK(BM_BankBytesPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExamStartAllSections)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kv::bench::FloorReporter reporter("Against the floor",
        { { "Exam start", "BM_ExamStartAllSections", "BM_BankBytesPass", 3.0 } });
    return kv::bench::runBenchmarks(argc, argv, reporter) ? 0 : 1;
}
