// The start of a control work over every section of a 100,000-question bank: the exam
// window copies the main window's lines, takes off the trailer, gathers every section and
// asks the first question. The floor is one pass over the bank's bytes: every line end
// found with memchr in the store text held in memory. The screen picture is left out (the
// test platform makes a picture of one pixel).

#include "bankgen.h"

#include "exam/ControlWork.h"
#include "platform/fakeplatform.h"
#include "store/linelist.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include <unistd.h>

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
    for (auto _ : state) {
        const char *p = text.constData();
        const char *end = p + text.size();
        qsizetype lineEnds = 0;
        while (const void *lf = std::memchr(p, '\n', size_t(end - p))) {
            ++lineEnds;
            p = static_cast<const char *>(lf) + 1;
        }
        benchmark::DoNotOptimize(lineEnds);
    }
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

namespace {

class FloorReporter : public benchmark::ConsoleReporter
{
public:
    FloorReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) { }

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
        const char *bench = "BM_ExamStartAllSections", *floor = "BM_BankBytesPass";
        if (m_fastest.count(bench) && m_fastest.count(floor) && m_fastest.at(floor) > 0) {
            const double ratio = m_fastest.at(bench) / m_fastest.at(floor);
            std::printf("\nAgainst the floor (fastest run of each):\n  %-22s %6.2f x the floor's time  "
                        "(need <= 3.0)  %s\n",
                        "Exam start", ratio, ratio <= 3.0 ? "ok" : "TOO SLOW");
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
    return 0;
}
