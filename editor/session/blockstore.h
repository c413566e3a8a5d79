#pragma once

#include "store/linelist.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace kv {

// The editor's store lines: the section blocks as the teacher edits them ("*Begin*" and an
// id, five lines per question, "*End"), held as owned lines so that a block can be
// replaced in place. Lines outside any block are kept as they stand.
class BlockStore
{
public:
    // Where a block's question lines lie: [first, end). `end` is the "*End" line, or, when
    // the block lost it, the next line that begins with "*Begin*" or the end of the list.
    struct Range
    {
        qsizetype first = -1;
        qsizetype end = -1;
        bool hasEnd = false;
        bool found() const { return first >= 0; }
        qsizetype count() const { return end - first; }
    };

    BlockStore() = default;
    explicit BlockStore(const LineList &lines);

    static QByteArray startLine(QByteArrayView id) { return "*Begin*" + id.toByteArray(); }

    qsizetype count() const { return qsizetype(m_lines.size()); }
    const QByteArray &at(qsizetype i) const { return m_lines[size_t(i)]; }
    const std::vector<QByteArray> &lines() const { return m_lines; }
    LineList toLineList() const { return LineList::fromVector(m_lines); }

    // The first line equal to "*Begin*" + id, ignoring letter case.
    Range find(QByteArrayView id) const;

    // "*Begin*" + id and "*End" at the end.
    void appendBlock(QByteArrayView id);
    // The block's start line, its question lines and its "*End"; nothing when it has none.
    bool removeBlock(QByteArrayView id);
    // Replaces the block's question lines. A node without a block gets one at the end; a
    // block that lost its "*End" gets it back.
    void replaceQuestions(QByteArrayView id, std::vector<QByteArray> questions);

    friend bool operator==(const BlockStore &a, const BlockStore &b)
    {
        return a.m_lines == b.m_lines;
    }

private:
    std::vector<QByteArray> m_lines;
};

} // namespace kv
