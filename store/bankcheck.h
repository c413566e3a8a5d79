#pragma once

#include <QString>

namespace kv {

class LineList;
class SectionTree;

// What the program needs of a bank before it can use it, checked for banks that come from
// outside the editor (an administrator's import): the three settings lines at the end of the
// store (question count 1..100, the exam time in the editor's form "hh.mm.ss", the id counter),
// ids in the tree that are multiples of 10 and unique, an id counter no lower than the largest
// id, and no id with two blocks. The first problem found, in one line of English naming the
// line (from 1) or the node (its path of names); empty when there is none.
QString bankProblem(const SectionTree &tree, const LineList &lines);

} // namespace kv
