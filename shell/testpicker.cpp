#include "shell/testpicker.h"

#include "store/sectiontree.h"

#include <unordered_set>
#include <vector>

namespace kv {

QByteArray collectCheckedIds(const SectionTree &tree)
{
    QByteArray ids;
    for (const SectionNode *n = tree.GetFirstNode(); n; n = n->GetNext()) {
        if (n->checked()) {
            ids += n->id();
            ids += ';';
        }
    }
    return ids;
}

ReducedTree reduceToSectionsInUse(SectionTree &tree)
{
    ReducedTree result;

    // Phase 1: the top-level nodes that were there go, from the first on, until one marked
    // "Had" comes up (the sections moved up below carry that mark, so the old nodes end
    // there). A checked subject first hands its sections in use to the end of the top level.
    // The nodes that go are a run at the front, taken away in one pass at the end: the
    // same tree as deleting them one by one, without moving the list once per node.
    const int before = tree.topLevelCount();
    std::unordered_set<const SectionNode *> gone;
    for (int i = 0; i < before; ++i) {
        SectionNode *node = tree.topLevel(i);
        if (node->hasMark("Had"))
            break;
        if (node->checked()) {
            result.subjectFound = true;
            result.subjectName = node->text();
            for (int c = 0; c < node->childCount(); ++c) {
                SectionNode *child = node->child(c);
                if (child->hasMark("Work"))
                    child->setMarks(child->marks() + "Had");
            }
            tree.moveChildrenIf(node, nullptr, [](const SectionNode *c) { return c->hasMark("Work"); });
        }
        gone.insert(node);
    }
    tree.removeChildrenIf(nullptr, [&gone](const SectionNode *n) { return gone.count(n) > 0; });

    // Phase 2: only nodes in use stay, and a node that goes takes its subtree with it; those
    // that stay lose their check boxes. Level by level, each list in one pass.
    std::vector<SectionNode *> parents{nullptr};
    while (!parents.empty()) {
        SectionNode *parent = parents.back();
        parents.pop_back();
        tree.removeChildrenIf(parent, [](const SectionNode *n) { return !n->hasMark("Work"); });
        const int count = parent ? parent->childCount() : tree.topLevelCount();
        for (int i = 0; i < count; ++i) {
            SectionNode *child = parent ? parent->child(i) : tree.topLevel(i);
            child->setCheckboxType(SectionNode::NoCheckbox);
            parents.push_back(child);
        }
    }
    return result;
}

} // namespace kv
