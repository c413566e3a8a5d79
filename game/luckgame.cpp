/*
 * Runs one game over one section. gather fills the pool, and newgame sizes the drawn list. Each
 * nextq advances the counter and records which pool question sits at that place, which current()
 * and isRight then read.
 */
#include "game/luckgame.h"

#include "journal/sittingcheck.h"

#include <algorithm>
#include <stdexcept>

namespace kv {

int gradeFor(int rightAnswers)
{
    // The journal checks a sent game against the same rule.
    static_assert(kLadderRungs == LadderRungs);
    return ladderGrade(rightAnswers);
}

bool LuckyRound::gather(const LineList &lines, QByteArrayView id)
{
    m_pool.clear();
    // The drawn list has zero length until newgame sizes it to the pool.
    m_drawn.reset(0);
    m_counter = -1;
    return m_pool.GatherSection(lines, id);
}

void LuckyRound::newgame()
{
    m_drawn.reset(m_pool.size());
    m_counter = -1;
}

bool LuckyRound::onLastQuestion() const
{
    // A pool of 10 ends at counter 9; a pool of 40 ends at counter 14.
    return m_counter >= 0 && m_counter == std::min(m_pool.size(), kLadderRungs) - 1;
}

LuckyRound::Shown LuckyRound::nextq(RandomSource &random)
{
    // Past the last question the draw would find no free index and never return.
    if (onLastQuestion())
        throw std::logic_error("no question left to draw");
    const std::optional<int> index = drawQuestion(m_drawn, m_pool.size(), random);
    if (!index)
        throw std::logic_error("no question left to draw");
    ++m_counter;
    m_drawn.set(m_counter, *index);

    const Question &q = m_pool.at(*index);
    Shown shown;
    shown.question = q.text;
    AnswerSet set;
    for (QByteArray &answer : shown.answers)
        answer = q.answers[size_t(*NewAnswer(set, random))];
    return shown;
}

bool LuckyRound::isRight(QByteArrayView shown) const
{
    // Before the first question no answer counts as right.
    return m_counter >= 0 && isRightAnswer(shown, current());
}

} // namespace kv
