#pragma once

#include "editor/session/blockstore.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace kv {

class QuestGrid;
class SectionNode;
class SectionTree;

// Something in a bank that would fail in front of the class, found before it is saved.
struct SaveWarning
{
    QByteArray id; // the node to go back to; empty when the bank as a whole is meant
    int row = 0; // the grid row (1 for the first question), 0 for the node itself
    int column = 0;
    QString text;
};

// How many questions a node's block holds (a last row in part counts).
int questionsIn(const BlockStore &lines, QByteArrayView id);

// The bank's section blocks checked against the mode the pupils will meet: a control work
// that would find no questions, a ticked or in-use section without questions, question rows
// with an empty answer. In the tree's order.
std::vector<SaveWarning> saveWarnings(
    const SectionTree &tree, const BlockStore &lines, bool control);

// The grid's rows that hold answers but no question: the commit drops them, answers and all,
// while the grid still shows them.
std::vector<SaveWarning> droppedRowWarnings(const QuestGrid &grid, const SectionNode &node);

} // namespace kv
