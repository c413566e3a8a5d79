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

// For a decode on a second thread: `cancelled` is asked between frames; when it answers
// true the decode ends early with the frames so far.
struct DecodeHooks
{
    std::function<bool()> cancelled;
};

// Throws kv::Error whose message names the file and the reason when it cannot be opened,
// holds no video, has no decoder or cannot be decoded. The decoder and FFmpeg are a module
// of their own, loaded at the first call (see cliploader.h).
DecodedClip decodeClip(const QString &path, const DecodeHooks &hooks = {});

} // namespace kv
