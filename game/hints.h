#pragma once

#include "widgets/speechbubble.h"

namespace kv {

// The companion's speech bubble.
class THintik : public SpeechBubble
{
    Q_OBJECT

public:
    explicit THintik(QWidget *parent = nullptr);

    // The height a bubble `width` pixels wide needs to show all of `text` in its font.
    int heightFor(const QString &text, int width) const;
};

// The bubble's place below the companion window whose outer frame is `companion`: as wide
// as the window and 40 pixels high.
QRect hintRect(const QRect &companion);

} // namespace kv
