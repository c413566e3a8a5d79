#pragma once

#include <QImage>
#include <QSize>

namespace kv {

// The companion clip: an owl at a school desk. Frame 1 is its portrait, 15 to 21 a blink,
// 48 to 68 it looks about for the bell, 69 to 119 shrugs and sighs, 123 to 163 scratches
// its head over a hard question, 164 to 204 yawns and dreams of home.
constexpr QSize companionFrameSize(160, 121);
constexpr int companionFrameRate = 15;
constexpr int companionFrameCount = 210;

// Frame `number`, counted from 1.
QImage drawCompanionFrame(int number);

// A test frame that shows `number` in binary as eight wide vertical bars, the most
// significant first: white for 1, black for 0.
QImage drawFixtureFrame(int number, QSize size = companionFrameSize);
constexpr int fixtureBits = 8;

} // namespace kv
