/*
 * Reads a section's questions from the store lines and draws random question indexes and answer
 * slots. drawQuestion only returns indexes missing from a DrawnList, and NewAnswer removes each
 * slot it returns from the set, so repeated calls yield each slot in the set once.
 */
#include "store/pool.h"

#include <algorithm>

namespace kv {

bool QuestionPool::GatherSection(const LineList &lines, QByteArrayView id)
{
    QByteArray begin = "*Begin*";
    begin.append(id);
    const qsizetype found = lines.indexOf(begin);
    if (found < 0)
        return false;
    // The end marker is looked for only at the head of each group of five lines.
    for (qsizetype p = found + 1;; p += 5) {
        const QByteArrayView head = lines.at(p);
        if (head == QByteArrayView("*End"))
            return true;
        if (head.isEmpty())
            continue;
        Question q;
        q.text = head.toByteArray();
        for (int slot = 0; slot < 4; ++slot)
            q.answers[size_t(slot)] = lines.line(p + 1 + slot);
        m_questions.push_back(std::move(q));
    }
}

bool DrawnList::search(int index) const
{
    return std::find(m_entries.begin(), m_entries.end(), index) != m_entries.end();
}

bool DrawnList::hasFree(int poolSize) const
{
    if (poolSize <= 0)
        return false;
    std::vector<bool> taken(size_t(poolSize), false);
    int takenCount = 0;
    // Duplicates and out-of-range entries are ignored, so an index counts as free when it lies in
    // 0..poolSize-1 and is not listed.
    for (int e : m_entries) {
        if (e >= 0 && e < poolSize && !taken[size_t(e)]) {
            taken[size_t(e)] = true;
            ++takenCount;
        }
    }
    return takenCount < poolSize;
}

std::optional<int> drawQuestion(const DrawnList &drawn, int poolSize, RandomSource &random)
{
    if (!drawn.hasFree(poolSize))
        return std::nullopt;
    // Keeps drawing until the source gives an index that is not listed; the hasFree check above
    // makes sure such an index exists.
    for (;;) {
        const int r = random.next(poolSize);
        if (!drawn.search(r))
            return r;
    }
}

std::optional<int> NewAnswer(AnswerSet &set, RandomSource &random)
{
    if (set.isEmpty())
        return std::nullopt;
    for (;;) {
        const int r = random.next(4);
        if (set.contains(r)) {
            set.remove(r);
            return r;
        }
    }
}

} // namespace kv
