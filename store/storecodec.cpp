#include "store/storecodec.h"

#include <cstring>

namespace kv {

namespace {
constexpr char kSignature[] = "Korvanelith ver 1.1\r\nEncrypted file:\x02\x01\r\n";
static_assert(sizeof(kSignature) - 1 == 40);
static_assert(kScrambleCycle > 0 && 16 % kScrambleCycle == 0,
              "the loops below work in blocks of 16 bytes that start a cycle");

inline unsigned char key(qsizetype i)
{
    return static_cast<unsigned char>(1 + (i % kScrambleCycle));
}

// The byte steps in 8-bit arithmetic: the 255-wrap is "one more" (or "one less") than the
// natural 256-wrap.
inline unsigned char scrambled(unsigned char b, unsigned char k)
{
    const unsigned char s = static_cast<unsigned char>(b + k);
    return static_cast<unsigned char>(s + (s < k ? 1 : 0));
}

inline unsigned char unscrambled(unsigned char s, unsigned char k)
{
    const unsigned char b = static_cast<unsigned char>(s - k);
    return static_cast<unsigned char>(b - (s <= k ? 1 : 0));
}

#if defined(__GNUC__)
// The same steps on 16 bytes at once; a true comparison gives all ones (-1) per byte.
// Spelt out because the compiler does not find the vector form of the scrambling loop.
using Block = unsigned char __attribute__((vector_size(16)));
constexpr Block kBlockKeys = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
static_assert(kScrambleCycle == 16, "kBlockKeys holds one cycle");

inline Block scrambled(Block b)
{
    const Block s = b + kBlockKeys;
    return s - reinterpret_cast<Block>(s < kBlockKeys);
}

inline Block unscrambled(Block s)
{
    const Block b = s - kBlockKeys;
    return b + reinterpret_cast<Block>(s <= kBlockKeys);
}
#endif

// Scrambles (or unscrambles) the bytes from `src` into `dst` up to the first zero byte or
// n bytes, and returns how many that was. The first byte is at a position that starts a
// cycle. `dst` may lie below `src` in the same buffer: each block of 16 is read whole before
// it is written. Looking for the zero here too saves a second pass over the text.
template<bool scramble>
qsizetype run(unsigned char *dst, const unsigned char *src, qsizetype n)
{
    qsizetype i = 0;
#if defined(__GNUC__)
    using Halves = unsigned long long __attribute__((vector_size(16)));
    for (; i + 16 <= n; i += 16) {
        Block block;
        std::memcpy(&block, src + i, 16);
        const Halves zeros = reinterpret_cast<Halves>(block == Block{});
        if (zeros[0] | zeros[1])
            break;
        block = scramble ? scrambled(block) : unscrambled(block);
        std::memcpy(dst + i, &block, 16);
    }
#endif
    for (; i < n && src[i] != 0; ++i)
        dst[i] = scramble ? scrambled(src[i], key(i)) : unscrambled(src[i], key(i));
    return i;
}

} // namespace

QByteArrayView storeSignature()
{
    return QByteArrayView(kSignature, 40);
}

unsigned char scrambleByte(unsigned char b, qsizetype position)
{
    int s = b + key(position);
    if (s > 255)
        s -= 255;
    return static_cast<unsigned char>(s);
}

unsigned char unscrambleByte(unsigned char s, qsizetype position)
{
    int b = s - key(position);
    if (b < 1)
        b += 255;
    return static_cast<unsigned char>(b);
}

void Transform(QByteArray &text)
{
    auto *p = reinterpret_cast<unsigned char *>(text.data());
    run<true>(p, p, text.size());
}

bool Untransform(QByteArray &buffer)
{
    // The signature counts only before the first zero byte; it holds no zero itself, so
    // its first match must have none before its end.
    const qsizetype found = QByteArrayView(buffer).indexOf(storeSignature());
    if (found < 0 || std::memchr(buffer.constData(), 0, size_t(found + 40)))
        return false;
    // Moving down by the signature's length and unscrambling go in one pass.
    auto *p = reinterpret_cast<unsigned char *>(buffer.data());
    buffer.truncate(run<false>(p, p + 40, buffer.size() - 40));
    return true;
}

} // namespace kv
