#pragma once

#include "store/errors.h"
#include "store/number.h"

#include <QByteArray>
#include <QByteArrayView>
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
