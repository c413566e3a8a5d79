// The main window's reduction of the work tree to the sections in use, on a very wide tree
// (any tree file can be handed to the program), beside a plain walk over the same tree.
#include "shell/testpicker.h"
#include "store/sectiontree.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray wideTreeBytes()
{
    kv::SectionTree tree;
    kv::SectionNode *subject = tree.AddChild(nullptr, "Subject");
    subject->setCheckboxType(kv::SectionNode::RadioButton);
    subject->setChecked(true);
    for (int i = 0; i < 50000; ++i) {
        kv::SectionNode *section = tree.AddChild(subject, "Section");
        section->setMarks(i % 2 ? "Work" : "");
        tree.AddChild(section, "Draft");
        tree.AddChild(section, "Used")->setMarks("Work");
    }
    for (int i = 0; i < 50000; ++i)
        tree.AddChild(nullptr, "Other");
    return tree.saveToBytes();
}

const QByteArray &bytes()
{
    static const QByteArray b = wideTreeBytes();
    return b;
}

void BM_WideTreeLoadAndWalkFloor(benchmark::State &state)
{
    for (auto _ : state) {
        kv::SectionTree tree;
        tree.loadFromBytes(bytes());
        benchmark::DoNotOptimize(tree.count());
    }
}

void BM_WideTreeLoadAndReduce(benchmark::State &state)
{
    for (auto _ : state) {
        kv::SectionTree tree;
        tree.loadFromBytes(bytes());
        benchmark::DoNotOptimize(kv::reduceToSectionsInUse(tree).subjectFound);
    }
}

} // namespace

BENCHMARK(BM_WideTreeLoadAndWalkFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideTreeLoadAndReduce)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
