#pragma once

#include <cstdint>
#include <deque>
#include <random>

namespace kv {

// The program's one pseudo-random source. The exam and game windows seed it from the
// clock when they are created; tests seed it or script its answers.
class RandomSource
{
public:
    static RandomSource &instance();

    // Uniform over 0 .. n - 1 (n at least 1).
    int next(int n);

    void seed(std::uint64_t value);
    void seedFromClock();
    // The next calls answer these values (each taken modulo n), then the generator again.
    void script(std::deque<int> values) { m_script = std::move(values); }
    bool scriptEmpty() const { return m_script.empty(); }

private:
    std::mt19937_64 m_engine{5489u};
    std::deque<int> m_script;
};

} // namespace kv
