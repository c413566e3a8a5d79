#include "store/storecodec.h"

#include <cstring>

namespace kv {

namespace {
constexpr char kSignature[] = "Korvanelith ver 1.1\r\nEncrypted file:\x02\x01\r\n";
static_assert(sizeof(kSignature) - 1 == 40);
static_assert((kScrambleCycle & (kScrambleCycle - 1)) == 0,
              "the loops below mask the position; keep the cycle a power of two");

inline unsigned char key(qsizetype i)
{
    return static_cast<unsigned char>(1 + (i & (kScrambleCycle - 1)));
}

qsizetype textLength(const QByteArray &buffer)
{
    const void *zero = std::memchr(buffer.constData(), 0, size_t(buffer.size()));
    return zero ? static_cast<const char *>(zero) - buffer.constData() : buffer.size();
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

// Both loops are written in 8-bit arithmetic so that the compiler vectorises them:
// the 255-wrap is "one more" (or "one less") than the natural 256-wrap.
void Transform(QByteArray &text)
{
    const qsizetype n = textLength(text);
    auto *p = reinterpret_cast<unsigned char *>(text.data());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char k = key(i);
        const unsigned char b = p[i];
        unsigned char s = static_cast<unsigned char>(b + k);
        s = static_cast<unsigned char>(s + (s < k ? 1 : 0));
        p[i] = s;
    }
}

bool Untransform(QByteArray &buffer)
{
    const qsizetype n = textLength(buffer);
    const QByteArrayView text(buffer.constData(), n);
    if (text.indexOf(storeSignature()) < 0)
        return false;

    // Moving down by the signature's length and unscrambling go in one pass.
    const qsizetype m = n - 40;
    auto *p = reinterpret_cast<unsigned char *>(buffer.data());
    const unsigned char *src = p + 40;
    for (qsizetype i = 0; i < m; ++i) {
        const unsigned char k = key(i);
        const unsigned char s = src[i];
        unsigned char b = static_cast<unsigned char>(s - k);
        b = static_cast<unsigned char>(b - (s <= k ? 1 : 0));
        p[i] = b;
    }
    buffer.truncate(m);
    return true;
}

} // namespace kv
