/*
 * Checks that reduceToSectionsInUse, the one-pass reduction, leaves the same tree and the same
 * subject as a slow reference that follows the steps one node at a time. The check runs on 400
 * random trees that both reductions work on as identical copies. It also checks that
 * collectCheckedIds lists the checked ids in tree order.
 */
#include "shell/testpicker.h"
#include "store/sectiontree.h"

#include <QRandomGenerator>
#include <QTest>

using namespace kv;

namespace {

// The reduction as the steps read, one node at a time: the reference the fast one must match.
ReducedTree referenceReduce(SectionTree &tree)
{
    ReducedTree result;
    // Takes the first top-level node again each round, because the node just handled is deleted.
    // The loop stops when none is left or when the first one carries "Had".
    for (SectionNode *node = tree.GetFirstNode(); node && !node->hasMark("Had"); node = tree.GetFirstNode()) {
        if (node->checked()) {
            result.subjectFound = true;
            // Each checked node reached overwrites the name, so the result names the last checked
            // node handled.
            result.subjectName = node->text();
            // The children are gathered before any is moved, so that moving them does not disturb
            // the sibling walk.
            std::vector<SectionNode *> inUse;
            for (SectionNode *c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
                if (c->hasMark("Work"))
                    inUse.push_back(c);
            }
            for (SectionNode *c : inUse) {
                c->setMarks(c->marks() + "Had");
                c->MoveTo(node);
            }
        }
        tree.Delete(node);
    }
    // Second pass: every checkbox is removed, and nodes without "Work" are deleted. After a
    // deletion the walk restarts from the first node, since the current position is gone.
    SectionNode *node = tree.GetFirstNode();
    while (node) {
        node->setCheckboxType(SectionNode::NoCheckbox);
        if (node->hasMark("Work")) {
            node = node->GetNext();
        } else {
            tree.Delete(node);
            node = tree.GetFirstNode();
        }
    }
    return result;
}

void randomChildren(SectionTree &tree, SectionNode *parent, int depth, QRandomGenerator &random, int &id)
{
    // bounded is exclusive, so the top level gets 0 to 5 children and deeper levels 0 to 3. Depth
    // stops at 3.
    const int count = int(random.bounded(depth == 0 ? 6 : 4));
    for (int i = 0; i < count; ++i) {
        SectionNode *n = tree.AddChild(parent, "n" + QByteArray::number(id));
        // The text uses the id before it grows. The id then gets 10 more, giving 10, 20, 30, and
        // so on, all unique.
        n->setId(QByteArray::number(id += 10));
        const int marks = int(random.bounded(6));
        // Values 0 to 2 give "Work", 3 gives no mark, 4 gives "xWorkx" (the word inside other
        // text) and 5 gives "Had".
        n->setMarks(marks < 3 ? "Work" : marks == 3 ? "" : marks == 4 ? "xWorkx" : "Had");
        n->setCheckboxType(quint8(random.bounded(3)));
        // About one node in three is checked, so some trees have several checked subjects and some
        // have none.
        n->setChecked(random.bounded(3) == 0);
        if (depth < 3)
            randomChildren(tree, n, depth + 1, random, id);
    }
}

} // namespace

class TestTestPicker : public QObject
{
    Q_OBJECT

private slots:
    // Random trees, "Had" marks and several checked subjects included: the one-pass reduction
    // leaves exactly the tree the step-by-step one does.
    void matchesTheStepByStepReduction()
    {
        // A fixed seed makes every round repeatable when a comparison fails.
        QRandomGenerator random(20261213);
        for (int round = 0; round < 400; ++round) {
            SectionTree fast;
            int id = 0;
            randomChildren(fast, nullptr, 0, random, id);
            SectionTree slow;
            // Copies the tree, so both reductions start from identical trees.
            slow.Assign(fast);

            const ReducedTree a = reduceToSectionsInUse(fast);
            const ReducedTree b = referenceReduce(slow);
            QCOMPARE(a.subjectFound, b.subjectFound);
            QCOMPARE(a.subjectName, b.subjectName);
            // Comparing the saved bytes covers text, ids, marks and checkbox state at once.
            QCOMPARE(fast.saveToBytes(), slow.saveToBytes());
        }
    }

    void checkedIdsInTreeOrder()
    {
        SectionTree tree;
        SectionNode *s = tree.AddChild(nullptr, "S");
        s->setId("10");
        s->setChecked(true);
        SectionNode *a = tree.AddChild(s, "A");
        a->setId("20");
        a->setChecked(true);
        tree.AddChild(s, "B")->setId("30");
        SectionNode *c = tree.AddChild(nullptr, "C");
        c->setId("40");
        c->setChecked(true);
        // Each checked id is followed by ';' in tree order. The child A (20) comes between S and
        // C, and the unchecked B (30) is left out. An empty tree gives an empty array.
        QCOMPARE(collectCheckedIds(tree), QByteArray("10;20;40;"));
        QCOMPARE(collectCheckedIds(SectionTree()), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestTestPicker)
#include "tst_testpicker.moc"
