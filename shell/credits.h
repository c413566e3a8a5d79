#pragma once

#include <QString>

namespace kv {

// The credits ticker of the main window: types the credits text letter by letter into
// a label, with a blinking "_" cursor behind it. Pure text stepping; the window owns the
// label and the timers.
class CreditsTicker
{
public:
    static constexpr int kLength = 173;
    static const QString &creditsText();

    // One typing step (every 300 ms): the label's new text from its current text.
    QString type(const QString &labelText);
    // One blink step (every 100 ms).
    static QString blink(const QString &labelText);

    int typedCount() const { return m_typed; }

private:
    int m_typed = 0;
};

} // namespace kv
