#pragma once

#include "exchange/importer.h"
#include "exchange/question.h"
#include "store/linelist.h"

#include <QByteArray>
#include <QStringList>

#include <vector>

namespace kv {
class SectionNode;
class SectionTree;
} // namespace kv

namespace kv::exchange {

// A node's path of names from its subject down, decoded.
QStringList pathOf(const SectionNode *node);
// The node at a path of names ("Subject", "Section", ...), or null.
SectionNode *findPath(const SectionTree &tree, const QStringList &path);
// "Subject/Section" as a path of names.
QStringList splitPath(const QString &text);

// The questions of every node from `top` down (the whole tree when null), depth-first, each
// under its path, taken from the store lines (blocks found as the readers find them: the
// first "*Begin*" line of the id, up to "*End"). Nodes without questions are left out.
std::vector<ExportSection> exportSections(
    const SectionTree &tree, const LineList &lines, const SectionNode *top = nullptr);

// The store's five lines of a question, in Windows-1251 (the texts were checked on import).
std::vector<QByteArray> questionLines(const Question &q);

// Puts imported questions into a bank held as the tree and the whole store lines (directives,
// blocks and trailer, as readStore gives them), by placeQuestions' rule: with `into` every
// question goes to that node, otherwise each goes under its category. The report, when given,
// gains where they went. Throws kv::Error, changing nothing, when a question has no node.
void placeInBank(SectionTree &tree, LineList &lines, const std::vector<ImportedQuestion> &questions,
    SectionNode *into, ImportReport *report = nullptr);

} // namespace kv::exchange
