#pragma once

#include "store/linelist.h"
#include "store/random.h"

#include <QByteArray>

#include <array>
#include <optional>
#include <vector>

namespace kv {

// One multiple-choice question: slot 0 holds the right answer, 1 to 3 the wrong ones.
struct Question
{
    QByteArray text;
    std::array<QByteArray, 4> answers;
};

// The questions of one exam or game, in the order they were gathered.
class QuestionPool
{
public:
    // Appends the questions of the block "*Begin*" + id; false (pool unchanged) when the
    // block is missing. Throws ListIndexError when the block runs past the last line.
    bool GatherSection(const LineList &lines, QByteArrayView id);

    void clear() { m_questions.clear(); }
    int size() const { return int(m_questions.size()); }
    const Question &at(int i) const { return m_questions.at(size_t(i)); }

private:
    std::vector<Question> m_questions;
};

// The pool indexes asked so far, one entry per question position, -1 where free.
class DrawnList
{
public:
    void reset(int size) { m_entries.assign(size_t(std::max(size, 0)), -1); }
    int size() const { return int(m_entries.size()); }
    int at(int position) const { return m_entries.at(size_t(position)); }
    void set(int position, int index) { m_entries.at(size_t(position)) = index; }

    // True when `index` equals an entry of the list.
    bool search(int index) const;
    // True while some pool index from 0 to poolSize - 1 has not been drawn.
    bool hasFree(int poolSize) const;

private:
    std::vector<int> m_entries;
};

// A pool index that is not in the drawn list, or nothing when every index is taken.
std::optional<int> drawQuestion(const DrawnList &drawn, int poolSize,
                                RandomSource &random = RandomSource::instance());

// The answer slots not yet placed for the question shown.
class AnswerSet
{
public:
    bool contains(int slot) const { return slot >= 0 && slot < 4 && m_slots[size_t(slot)]; }
    void remove(int slot) { m_slots[size_t(slot)] = false; }
    bool isEmpty() const { return !(m_slots[0] || m_slots[1] || m_slots[2] || m_slots[3]); }

private:
    std::array<bool, 4> m_slots{true, true, true, true};
};

// Takes one slot at random out of the set; nothing when the set is empty.
std::optional<int> NewAnswer(AnswerSet &set, RandomSource &random = RandomSource::instance());

// Right when the text shown equals the right answer exactly.
inline bool isRightAnswer(QByteArrayView shown, const Question &question)
{
    return shown == QByteArrayView(question.answers[0]);
}

} // namespace kv
