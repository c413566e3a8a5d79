/*
 * Builds a case-folded hash from each block's start line to the first line index holding it, so a
 * section lookup is one probe instead of a search. Question gathering records only where each
 * five-line question group begins. The text and answers are copied out of the lines only when a
 * question is asked.
 */
#include "store/sectionindex.h"

#include "store/cp1251.h"

namespace kv {

namespace {
const QByteArrayView kBegin("*begin*");

QByteArray folded(QByteArrayView text)
{
    const auto &fold = cp1251::foldTable();
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = char(fold[static_cast<unsigned char>(text[i])]);
    return out;
}

bool startsAsBlock(QByteArrayView line)
{
    if (line.size() < kBegin.size() || line[0] != '*')
        return false;
    const auto &fold = cp1251::foldTable();
    for (qsizetype i = 1; i < kBegin.size(); ++i)
        if (char(fold[static_cast<unsigned char>(line[i])]) != kBegin[i])
            return false;
    return true;
}
} // namespace

SectionIndex::SectionIndex(const LineList &lines)
{
    const qsizetype n = lines.count();
    for (qsizetype i = 0; i < n; ++i) {
        const QByteArrayView line = lines.at(i);
        if (!startsAsBlock(line))
            continue;
        // The key is the whole folded line, so the id is everything after "*begin*". Keeping only
        // the first index per key matches a first-match search.
        QByteArray key = folded(line);
        if (!m_starts.contains(key))
            m_starts.insert(std::move(key), i);
    }
}

qsizetype SectionIndex::find(QByteArrayView id) const
{
    QByteArray key = "*begin*";
    key.append(folded(id));
    return m_starts.value(key, -1);
}

void QuestionRefs::gatherBlockAt(const LineList &lines, qsizetype start)
{
    // Groups of five lines; the end marker counts only at the head of a group, and a group
    // with an empty head is skipped whole.
    for (qsizetype p = start + 1;; p += 5) {
        const QByteArrayView head = lines.at(p);
        // Unlike the start marker, the end marker must match exactly, letter case included.
        if (head == QByteArrayView("*End"))
            return;
        // A skipped group still advances five lines through the loop step.
        if (head.isEmpty())
            continue;
        // The four answer lines are read only to check bounds, so a group cut off by the end
        // throws here rather than later in at().
        for (int slot = 1; slot <= 4; ++slot)
            lines.at(p + slot);
        m_heads.push_back(p);
    }
}

Question QuestionRefs::at(const LineList &lines, int i) const
{
    const qsizetype p = m_heads.at(size_t(i));
    Question q;
    q.text = lines.line(p);
    for (int slot = 0; slot < 4; ++slot)
        q.answers[size_t(slot)] = lines.line(p + 1 + slot);
    return q;
}

} // namespace kv
