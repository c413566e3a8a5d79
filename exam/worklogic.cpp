/*
 * Helpers for the exam screens. They read the stored exam time, tick an 8-bit clock down and pick
 * the clock's warning signal. They also split a percentage into the digits shown, keep a window
 * inside an area and build the lines of the answer review. Each function keeps no state and
 * depends only on its arguments.
 */
#include "exam/worklogic.h"

#include "store/cp1251.h"

namespace kv {

namespace {
// Only a non-empty run of spaces counts, so an empty field goes on to conversion instead of
// reading as 0.
bool allBlanks(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (c != ' ')
            return false;
    return true;
}

int timeField(QByteArrayView field)
{
    return allBlanks(field) ? 0 : toInteger(field);
}
} // namespace

ExamTime parseExamTime(QByteArrayView text)
{
    const qsizetype first = text.indexOf('.');
    // The second dot is looked for only after the first. For "1.30.05": first is 1 and second is
    // 4, so hours is "1", minutes is sliced(2, 2) = "30" and seconds is "05". For "1.30", minutes
    // runs to the end of the text.
    const qsizetype second = first < 0 ? -1 : text.indexOf('.', first + 1);
    // Without the separators the missing fields are empty, which does not convert.
    const QByteArrayView hours = first < 0 ? text : text.first(first);
    const QByteArrayView minutes
        = first < 0 ? QByteArrayView() : text.sliced(first + 1, (second < 0 ? text.size() : second) - first - 1);
    const QByteArrayView seconds = second < 0 ? QByteArrayView() : text.sliced(second + 1);
    ExamTime time;
    time.hours = timeField(hours);
    time.minutes = timeField(minutes);
    time.seconds = timeField(seconds);
    return time;
}

void countDownOneSecond(std::uint8_t &hours, std::uint8_t &minutes, std::uint8_t &seconds)
{
    // A field at 0 goes to 59 and borrows; hours below 0 wrap to 255 as 8-bit fields do.
    if (seconds-- != 0)
        return;
    // The post-decrement has already wrapped the field to 255, so it is set to 59 here. For
    // example, 1:00:00 becomes 0:59:59.
    seconds = 59;
    if (minutes-- != 0)
        return;
    minutes = 59;
    --hours;
}

ClockSignal clockSignal(int secondsLeft)
{
    // Thresholds are tested from the smallest up: 29 blinks, 45 is red, 75 is yellow and 90 shows
    // nothing.
    if (secondsLeft < 30)
        return ClockSignal::Blink;
    if (secondsLeft < 60)
        return ClockSignal::Red;
    if (secondsLeft < 90)
        return ClockSignal::Yellow;
    return ClockSignal::None;
}

PercentDigits percentDigits(int percent)
{
    PercentDigits d;
    // Any value of 100 or more shows as 100, and tens is shown so its zero appears. 47 gives tens
    // 4 and units 7, 5 gives units 5 alone, and a negative value gives 0.
    if (percent >= 100) {
        d.hundreds = 1;
        d.showHundreds = d.showTens = true;
    } else if (percent >= 10) {
        d.tens = percent / 10;
        d.units = percent % 10;
        d.showTens = true;
    } else {
        d.units = qMax(percent, 0);
    }
    return d;
}

QRect keptInside(const QRect &frame, const QRect &area)
{
    // qMin moves the frame left until its right edge meets the area's, and qMax then wins for a
    // frame wider than the area. Area 0..100 and frame left 80 with width 40 give 60; with width
    // 150, qMin gives -50 and qMax gives 0.
    const int x = qMax(area.left(), qMin(frame.left(), area.left() + area.width() - frame.width()));
    const int y = qMax(area.top(), qMin(frame.top(), area.top() + area.height() - frame.height()));
    return QRect(QPoint(x, y), frame.size());
}

std::vector<StatisticsLine> statisticsLines(const std::vector<ResultEntry> &entries)
{
    std::vector<StatisticsLine> lines;
    // Four lines per entry plus the leading empty line.
    lines.reserve(entries.size() * 4 + 1);
    lines.push_back({});
    int n = 0;
    for (const ResultEntry &e : entries) {
        const QString number = QString::number(++n);
        // Right answers are blue; wrong and unanswered ones are red.
        const bool red = !e.right;
        const QString verdict = e.right ? QStringLiteral(" вопрос - правильный")
            : e.answered                ? QStringLiteral(" вопрос -НЕ правильный")
                                        : QStringLiteral(" вопрос - Нет ответа");
        lines.push_back({QStringLiteral("Ответ на ") + number + verdict, red, false});
        // Struck through: the question answered wrongly; one left unanswered is not.
        lines.push_back({cp1251::decode(e.question), red, red && e.answered});
        lines.push_back({QStringLiteral("Правильный ответ - ") + cp1251::decode(e.rightAnswer), red, false});
        lines.push_back({QString(), red, false});
    }
    return lines;
}

} // namespace kv
