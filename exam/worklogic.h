#pragma once

#include "store/errors.h"
#include "store/number.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

namespace kv {

// The exam time as the store holds it: hours "." minutes "." seconds.
struct ExamTime
{
    int hours = 0;
    int minutes = 0;
    int seconds = 0;

    friend bool operator==(const ExamTime &, const ExamTime &) = default;
};

// Hours are the text before the first ".", minutes the text up to the second, seconds the
// rest. A field of blanks reads as 0; any other field must convert (ConvertError).
ExamTime parseExamTime(QByteArrayView text);

// Seconds left for a clock showing these 8-bit fields.
inline int secondsOnClock(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds)
{
    return hours * 3600 + minutes * 60 + seconds;
}

// One second off a clock of 8-bit fields; a field at 0 borrows from the one above it.
void countDownOneSecond(std::uint8_t &hours, std::uint8_t &minutes, std::uint8_t &seconds);

// What the clock does when this many seconds are left.
enum class ClockSignal { None, Yellow, Red, Blink };
ClockSignal clockSignal(int secondsLeft);

// The exam's countdown, run from a deadline on a monotonic clock (milliseconds) rather than
// from counted ticks: a program stopped, or a tick held up, loses that time instead of
// getting it back.
class Countdown
{
public:
    void start(int seconds, qint64 now) { m_deadline = now + qint64(seconds) * 1000; }
    // Whole seconds left at `now`, a second begun counting whole; 0 once the deadline passed.
    int secondsLeft(qint64 now) const
    {
        const qint64 left = m_deadline - now;
        return left > 0 ? int((left + 999) / 1000) : 0;
    }
    // Milliseconds from `now` until secondsLeft() next changes (1 to 1000).
    int msToNextChange(qint64 now) const
    {
        const qint64 left = m_deadline - now;
        return left > 0 ? int(left - qint64(secondsLeft(now) - 1) * 1000) : 1000;
    }

private:
    qint64 m_deadline = 0;
};

// The exam is over once the countdown reaches zero; a time of zero ends it at the first tick.
inline bool timeIsUp(int secondsLeft)
{
    return secondsLeft <= 0;
}

// Right answers in per cent of the questions the exam set, the remainder dropped; questions
// not reached count as wrong.
inline int percentage(int right, int questions)
{
    return questions > 0 ? right * 100 / questions : 0;
}

// The three digits of a percentage 0 to 100: no leading zero, hundreds only for 100.
struct PercentDigits
{
    int hundreds = 0;
    int tens = 0;
    int units = 0;
    bool showHundreds = false;
    bool showTens = false;

    friend bool operator==(const PercentDigits &, const PercentDigits &) = default;
};
PercentDigits percentDigits(int percent);

// Where a window whose frame is `frame` goes to show whole inside `area`: moved as little as
// it takes; one larger than the area keeps its top-left corner inside it.
QRect keptInside(const QRect &frame, const QRect &area);

// One question of the review: its text, its right answer, whether it was answered right, and
// whether it was answered at all (not so when the time ran out first).
struct ResultEntry
{
    QByteArray question;
    QByteArray rightAnswer;
    bool right = false;
    bool answered = true;
};

// One line of the review; every line is bold.
struct StatisticsLine
{
    QString text;
    bool red = false; // blue otherwise
    bool struckOut = false;

    friend bool operator==(const StatisticsLine &, const StatisticsLine &) = default;
};

// An empty line, then four lines for each entry.
std::vector<StatisticsLine> statisticsLines(const std::vector<ResultEntry> &entries);

} // namespace kv
