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

// A clip is held whole in memory; one whose frames would take more is refused.
inline constexpr qint64 kMaxDecodedClipBytes = qint64(1) << 30;

// For a decode on a second thread: `cancelled` is asked between frames; when it answers
// true the decode ends early with the frames so far. `maxBytes` bounds the decoded frames.
struct DecodeHooks
{
    std::function<bool()> cancelled;
    qint64 maxBytes = kMaxDecodedClipBytes;
};

// Throws kv::Error whose message names the file and the reason when it cannot be opened,
// holds no video, has no decoder, cannot be decoded, would take more than `maxBytes` of
// memory or states a frame rate outside 1 to 240 a second. The frames are what the file's
// video chunks hold, one each; an empty (held) chunk repeats the frame before it. The
// decoder and FFmpeg are a module of their own, loaded at the first call (see cliploader.h).
DecodedClip decodeClip(const QString &path, const DecodeHooks &hooks = {});

} // namespace kv
