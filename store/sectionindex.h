#pragma once

#include "store/linelist.h"
#include "store/pool.h"

#include <QByteArray>
#include <QHash>

#include <vector>

namespace kv {

// The start line of every section block, found in one pass over the lines: for each id the
// first "*Begin*<id>" line, letter case ignored, as LineList::indexOf would find it. An exam
// over many sections then looks each one up instead of searching the lines again.
class SectionIndex
{
public:
    explicit SectionIndex(const LineList &lines);

    // The index of the block's start line, or -1.
    qsizetype find(QByteArrayView id) const;

private:
    QHash<QByteArray, qsizetype> m_starts; // the folded start line -> its first index
};

// The questions of an exam as the places of their lines: gathering walks the blocks as
// QuestionPool::GatherSection does but keeps only where each question stands, and a
// question's text and answers are copied out when it is asked.
class QuestionRefs
{
public:
    // Appends the questions of the block whose "*Begin*" line is at `start`. Throws
    // ListIndexError where the block runs past the last line, as GatherSection does.
    void gatherBlockAt(const LineList &lines, qsizetype start);

    void clear() { m_heads.clear(); }
    int size() const { return int(m_heads.size()); }
    // The question gathered `i`-th, from the lines it was gathered from.
    Question at(const LineList &lines, int i) const;

private:
    std::vector<qsizetype> m_heads;
};

} // namespace kv
