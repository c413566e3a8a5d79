#pragma once

#include <QByteArray>

namespace kv {

class SectionTree;

// The `Id` of every checked node followed by ";", in depth-first order (control work).
QByteArray collectCheckedIds(const SectionTree &tree);

// Game mode: reduces the work tree to the sections in use of the marked subject(s),
// moved to the top level in their order, each with its sub-sections in use. Returns the
// name of the (last) checked subject, or nothing when no subject is checked.
struct ReducedTree
{
    bool subjectFound = false;
    QByteArray subjectName;
};
ReducedTree reduceToSectionsInUse(SectionTree &tree);

} // namespace kv
