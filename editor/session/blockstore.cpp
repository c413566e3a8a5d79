/*
 * Keeps the store's lines as an owned vector and edits section blocks inside it. find() locates a
 * block's start line by a case-blind comparison, then its question lines up to "*End" or the next
 * block start. removeBlock() and replaceQuestions() splice lines using that Range.
 * replaceQuestions() first creates a missing block through appendBlock() and then finds it again,
 * so the Range it works on always points at real lines.
 */
#include "editor/session/blockstore.h"

#include "store/cp1251.h"

#include <algorithm>

namespace kv {

namespace {
bool beginsBlock(const QByteArray &line)
{
    // The start marker is compared case-blind, so "*BEGIN*" also counts as a block start; a line
    // shorter than the marker cannot begin one.
    static const QByteArray begin = "*begin*";
    if (line.size() < begin.size())
        return false;
    return cp1251::equalsIgnoreCase(QByteArrayView(line).first(begin.size()), begin);
}
} // namespace

BlockStore::BlockStore(const LineList &lines)
{
    m_lines.reserve(size_t(lines.count()));
    for (qsizetype i = 0; i < lines.count(); ++i)
        m_lines.emplace_back(lines.line(i));
}

BlockStore::Range BlockStore::find(QByteArrayView id) const
{
    const QByteArray start = startLine(id);
    Range range;
    const qsizetype n = count();
    // Most lines differ in length from the start line; only the rest are folded.
    for (qsizetype i = 0; i < n; ++i) {
        const QByteArray &line = m_lines[size_t(i)];
        if (line.size() == start.size() && cp1251::equalsIgnoreCase(line, start)) {
            // first is the line after the start line, so a found block's start line always sits at
            // first - 1, which removeBlock() relies on.
            range.first = i + 1;
            break;
        }
    }
    if (!range.found())
        return range;
    for (qsizetype i = range.first; i < n; ++i) {
        const QByteArray &line = m_lines[size_t(i)];
        // The end marker must match exactly, letter case included, unlike the start line.
        if (line == "*End") {
            range.end = i;
            range.hasEnd = true;
            return range;
        }
        // A block without its "*End" stops at the next block's start with hasEnd false, so the
        // following block is not counted as its questions.
        if (beginsBlock(line)) {
            range.end = i;
            return range;
        }
    }
    range.end = n;
    return range;
}

void BlockStore::appendBlock(QByteArrayView id)
{
    m_lines.push_back(startLine(id));
    m_lines.emplace_back("*End");
}

bool BlockStore::removeBlock(QByteArrayView id)
{
    const Range range = find(id);
    if (!range.found())
        return false;
    const auto first = m_lines.begin() + (range.first - 1);
    // The erase runs from the start line through the "*End" when there is one; without it, only
    // the start line and the question lines go.
    const auto last = m_lines.begin() + range.end + (range.hasEnd ? 1 : 0);
    m_lines.erase(first, last);
    return true;
}

void BlockStore::replaceQuestions(QByteArrayView id, std::vector<QByteArray> questions)
{
    Range range = find(id);
    if (!range.found()) {
        appendBlock(id);
        // The block is searched again because find() gives the first match; in a store of 10 lines
        // the new start line lands at 10, "*End" at 11, and first is 11.
        range = find(id);
    }
    const qsizetype old = range.count();
    const qsizetype now = qsizetype(questions.size());
    auto at = m_lines.begin() + range.first;
    // Same length: assign in place, so the lines behind the block stay where they are.
    const qsizetype common = std::min(old, now);
    std::move(questions.begin(), questions.begin() + common, at);
    if (now > old)
        m_lines.insert(at + common, std::make_move_iterator(questions.begin() + common),
            std::make_move_iterator(questions.end()));
    else if (old > now)
        m_lines.erase(at + common, at + old);
    // first + now is the line just after the new question lines; for example, first 4 and 5 lines
    // put "*End" at 9.
    if (!range.hasEnd)
        m_lines.insert(m_lines.begin() + range.first + now, QByteArray("*End"));
}

} // namespace kv
