#pragma once

#include <QImage>
#include <QString>

#include <vector>

namespace kv {

// A video file decoded completely: every frame, in order, as an RGB32 image.
struct DecodedClip
{
    std::vector<QImage> frames;
    double frameRate = 0; // frames a second; 0 when the file does not say
};

// Throws kv::Error whose message names the file and the reason when it cannot be opened,
// holds no video, has no decoder or cannot be decoded.
DecodedClip decodeClip(const QString &path);

} // namespace kv
