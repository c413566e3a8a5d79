#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace kv {

// Whether a press at `pressAt` (ms) may answer a question that came on screen at `shownAt`:
// only once the system's double-click interval has passed. A quicker press is the second half
// of a double click meant for whatever was there before.
constexpr bool settledPress(qint64 shownAt, qint64 pressAt, int doubleClickInterval)
{
    return pressAt - shownAt >= doubleClickInterval;
}

// Watches the answer controls of a window and tells whether the press behind a click (or a
// key that answers) began after the question on screen had settled. Clicks that no press
// began (a handler called by the program itself) always count.
class AnswerGate : public QObject
{
public:
    using Clock = std::function<qint64()>; // monotonic milliseconds

    explicit AnswerGate(QObject *parent = nullptr);

    void watch(QWidget *control);
    // A new question is on screen from now.
    void questionShown();
    // Whether the press behind the answer being handled may count; each press decides once.
    bool accepts();

    // The system's double-click interval, asked anew each time (the desktop may change it).
    static int settleTime();
    void setClock(Clock clock) { m_clock = std::move(clock); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Clock m_clock;
    qint64 m_shownAt = 0;
    qint64 m_pressAt = -1;
};

} // namespace kv
