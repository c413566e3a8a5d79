#pragma once

#include <QString>

namespace kv {

// The clip decoder links FFmpeg, whose codec libraries take far longer to load than the
// program takes to start; it is a module of its own (kv_clipdecoder.so), loaded by the
// first decodeClip() call, beside the program, under <prefix>/lib/korvanelith or in the
// build tree.

// What can be told of a clip without decoding it: the file is there and is an AVI file.
// Throws kv::Error with decodeClip()'s wording otherwise.
void checkClipFile(const QString &path);

} // namespace kv
