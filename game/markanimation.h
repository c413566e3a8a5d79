#pragma once

namespace kv {

// The grade screen's animation without the window: the digit runs through the figures
// while the bars fill, ever faster, and settles on the grade after the 61st tick.
class GradeAnimation
{
public:
    static constexpr int kBarMaximum = 60;
    static constexpr int kStartInterval = 200;

    struct Step
    {
        int figure; // the running figure, shown at every tick
        int barPosition; // where the four bars stand
        int interval; // the timer's interval from now on
        bool finished; // the digit settles on the grade and the timer stops
    };

    // A new showing: the grade to end on, the tick count back to 0. The running figure and
    // the interval carry over from the last showing.
    void prepare(int grade)
    {
        m_grade = grade;
        m_ticks = 0;
    }

    Step tick()
    {
        m_figure = (m_figure + 1) % 10;
        ++m_ticks;
        if (m_interval > 60)
            m_interval -= 50;
        return { m_figure, m_ticks, m_interval, m_ticks > kBarMaximum };
    }

    int grade() const { return m_grade; }
    int ticks() const { return m_ticks; }
    int figure() const { return m_figure; }
    int interval() const { return m_interval; }

private:
    int m_grade = 0;
    int m_ticks = 0;
    int m_figure = 0;
    int m_interval = kStartInterval;
};

} // namespace kv
