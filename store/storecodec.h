#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace kv {

// The 40-byte plain signature that opens every question store file.
QByteArrayView storeSignature();

// Cycle length of the scrambler: byte i of the text is shifted by 1 + (i mod cycle).
inline constexpr int kScrambleCycle = 16;

// Scrambles `text` in place up to its first zero byte (or its end).
void Transform(QByteArray &text);

// Takes the whole file's bytes. When the signature stands anywhere in the text before
// its first zero byte, drops the first 40 bytes, unscrambles the rest up to that zero
// byte, leaves exactly the store text in `buffer` and returns true. Otherwise returns
// false and leaves `buffer` as it was.
bool Untransform(QByteArray &buffer);

// The scrambler on single bytes, for tests and tools.
unsigned char scrambleByte(unsigned char b, qsizetype position);
unsigned char unscrambleByte(unsigned char s, qsizetype position);

} // namespace kv
