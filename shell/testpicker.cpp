#include "shell/testpicker.h"

#include "store/sectiontree.h"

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

    // Phase 1: every top-level node that was there goes; the checked subjects first hand
    // their sections in use to the top level (marked "Had", so the loop knows where the
    // old nodes end).
    for (SectionNode *node = tree.GetFirstNode(); node && !node->hasMark("Had");
         node = tree.GetFirstNode()) {
        if (node->checked()) {
            result.subjectFound = true;
            result.subjectName = node->text();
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

    // Phase 2: only nodes in use stay; a node that goes takes its subtree with it.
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

} // namespace kv
