#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

namespace kv {

// A video file decoded completely: every frame, in order, as an RGB32 image.
struct DecodedClip
{
    std::vector<QImage> frames;
    double frameRate = 0; // frames a second; 0 when the file does not say
};

// For a decode on a second thread: `opened` is told once the file is open and its decoder
// ready, before the first frame, and
// `cancelled` is asked between frames; when it answers true the decode ends early with the
// frames so far.
struct DecodeHooks
{
    std::function<void()> opened;
    std::function<bool()> cancelled;
};

// Throws kv::Error whose message names the file and the reason when it cannot be opened,
// holds no video, has no decoder or cannot be decoded.
DecodedClip decodeClip(const QString &path, const DecodeHooks &hooks = {});

} // namespace kv
