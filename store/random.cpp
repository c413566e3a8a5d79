/*
 * Keeps one shared generator; next returns scripted values first, each folded into 0 .. n - 1,
 * then draws from the seeded engine.
 */
#include "store/random.h"

#include <chrono>

namespace kv {

RandomSource &RandomSource::instance()
{
    static RandomSource source;
    return source;
}

int RandomSource::next(int n)
{
    // The script is not consumed when n is at most 1.
    if (n <= 1)
        return 0;
    if (!m_script.empty()) {
        const int v = m_script.front();
        m_script.pop_front();
        // A negative value also lands in range: -7 with n 3 gives 2.
        return ((v % n) + n) % n;
    }
    return std::uniform_int_distribution<int>(0, n - 1)(m_engine);
}

void RandomSource::seed(std::uint64_t value)
{
    m_engine.seed(value);
}

void RandomSource::seedFromClock()
{
    seed(std::uint64_t(std::chrono::system_clock::now().time_since_epoch().count()));
}

} // namespace kv
