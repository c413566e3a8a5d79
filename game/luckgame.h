#pragma once

#include "store/linelist.h"
#include "store/pool.h"
#include "store/random.h"

#include <QByteArray>

#include <array>

namespace kv {

// Questions a full game asks: one per rung of the prize ladder.
inline constexpr int kLadderRungs = 15;

// The grade of a game that ends after `rightAnswers` right answers: 2 up to 3 of them,
// 3 up to 8, 4 up to 14 (a slip on the last question still earns a 4), 5 for all fifteen.
int gradeFor(int rightAnswers);

// Top of the ladder LED while question `counter` (0-based) is asked: level with its rung.
// Counter -1, before the first question, puts it just under the lowest rung.
constexpr int statusTopFor(int counter)
{
    return 392 - 24 * (counter + 1);
}

// One game over one section, without the window: the pool, the questions drawn so far and
// the question on screen.
class LuckyRound
{
public:
    struct Shown
    {
        QByteArray question;
        std::array<QByteArray, 4> answers; // as placed on A, B, C and D
    };

    // Empties the pool and gathers the section; false when the store has no block for it.
    bool gather(const LineList &lines, QByteArrayView id);
    int poolSize() const { return m_pool.size(); }

    // A fresh drawn list, no question yet.
    void newgame();

    // The 0-based number of the question on screen, which is also the number of right
    // answers given so far; -1 before the first question.
    int counter() const { return m_counter; }

    // True once the question on screen is the last one of the game: the fifteenth, or the
    // last one left in a smaller section, where each question is asked only once.
    bool onLastQuestion() const;

    // Draws a question not yet asked and places its answers at random. Only while
    // onLastQuestion() is false.
    Shown nextq(RandomSource &random = RandomSource::instance());

    // Whether `shown` is the right answer to the question on screen.
    bool isRight(QByteArrayView shown) const;

    const Question &current() const { return m_pool.at(m_drawn.at(m_counter)); }
    const DrawnList &drawn() const { return m_drawn; }

private:
    QuestionPool m_pool;
    DrawnList m_drawn;
    int m_counter = -1;
};

} // namespace kv
