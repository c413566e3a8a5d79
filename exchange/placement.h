#pragma once

#include "exchange/importreport.h"
#include "exchange/question.h"

#include <QByteArray>

#include <vector>

namespace kv {
class SectionNode;
class SectionTree;
} // namespace kv

namespace kv::exchange {

// The bank an import places its questions in, as the editor and the bank tool each hold it.
class PlacementBank
{
public:
    virtual ~PlacementBank() = default;
    virtual const SectionTree &tree() const = 0;
    // A new last child of `parent` (a subject when none), nothing else set yet.
    virtual SectionNode *addChild(SectionNode *parent, const QByteArray &name) = 0;
    // The node has its id and looks: it gets its empty block.
    virtual void nodeMade(SectionNode *node) = 0;
    // The questions the node holds now.
    virtual std::vector<Question> questionsOf(const SectionNode *node) const = 0;
    virtual int &idCounter() = 0;
    virtual bool controlMode() const = 0;
};

// The questions one node receives, in the file's order.
struct PlacementTarget
{
    SectionNode *node = nullptr;
    std::vector<const ImportedQuestion *> questions;
};

// Where each question goes: with `byCategories`, to the node its category names (subjects
// and sections made where missing, a category deeper than kMaxTreeDepth cut to it), and a
// question without a category to `into`; otherwise all to `into`. The report gains the
// sections that received questions, a note for each question the section already holds,
// and the categories cut. Throws kv::Error, having changed nothing, when a question has no
// node to go to.
std::vector<PlacementTarget> placeQuestions(PlacementBank &bank,
    const std::vector<ImportedQuestion> &questions, SectionNode *into, bool byCategories,
    ImportReport &report);

// A made node's id (the next from the counter), box and picture for the bank's mode.
void setMadeNodeLook(SectionNode *node, bool control);

} // namespace kv::exchange
