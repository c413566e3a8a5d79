/*
 * Converts between Windows-1251 bytes and UTF-16 through a 256-entry table filled once from Qt's
 * codec, and compares byte strings ignoring case through a second table derived from it. decode,
 * decodeAppend and holds all read the decode table, while encode calls Qt's encoder directly so it
 * can report characters that have no place in the code page. The fold table is built by running
 * each byte through decode, toLower and encode.
 */
#include "store/cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <bitset>

namespace kv::cp1251 {

namespace {
constexpr const char *kCodec = "windows-1251";

const std::array<char16_t, 256> &decodeTable()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t {};
        QStringDecoder decoder(kCodec, QStringDecoder::Flag::Stateless);
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const QString c = decoder.decode(QByteArrayView(&byte, 1));
            // A byte that does not decode to exactly one UTF-16 unit maps to U+FFFD, and holds
            // later counts U+FFFD as having no place.
            t[size_t(b)] = c.size() == 1 ? c.at(0).unicode() : u'\uFFFD';
        }
        return t;
    }();
    return table;
}

std::array<unsigned char, 256> buildFoldTable()
{
    std::array<unsigned char, 256> table{};
    for (int b = 0; b < 256; ++b) {
        table[b] = static_cast<unsigned char>(b);
        const char byte = static_cast<char>(b);
        const QString one = decode(QByteArrayView(&byte, 1));
        if (one.size() != 1)
            continue;
        const QString lower = one.toLower();
        // A byte with no lower-case form, or whose lower case is not a single character, folds to
        // itself; byte 0x41 'A', for example, folds to 0x61 'a'.
        if (lower == one || lower.size() != 1)
            continue;
        const std::optional<QByteArray> back = encode(lower);
        if (back && back->size() == 1)
            table[b] = static_cast<unsigned char>(back->at(0));
    }
    return table;
}
} // namespace

QString decode(QByteArrayView bytes)
{
    QString text;
    decodeAppend(bytes, text);
    return text;
}

void decodeAppend(QByteArrayView bytes, QString &out)
{
    const std::array<char16_t, 256> &table = decodeTable();
    const qsizetype at = out.size();
    // Grows out once and writes the units in place, one per byte, so the result is always exactly
    // bytes.size() units longer.
    out.resize(at + bytes.size());
    char16_t *to = reinterpret_cast<char16_t *>(out.data()) + at;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        to[i] = table[static_cast<unsigned char>(bytes[i])];
}

bool holds(QChar c)
{
    static const std::bitset<65536> held = [] {
        std::bitset<65536> h;
        for (const char16_t c : decodeTable()) {
            if (c != u'\uFFFD')
                h.set(c);
        }
        return h;
    }();
    return held[c.unicode()];
}

std::optional<QByteArray> encode(const QString &text)
{
    QStringEncoder encoder(kCodec);
    QByteArray bytes = encoder.encode(text);
    // The encoder keeps a trailing high surrogate back, waiting for its other half, instead
    // of flagging it; no call follows, so it is a character the code page cannot hold.
    if (encoder.hasError() || (!text.isEmpty() && text.back().isHighSurrogate()))
        return std::nullopt;
    return bytes;
}

const std::array<unsigned char, 256> &foldTable()
{
    static const std::array<unsigned char, 256> table = buildFoldTable();
    return table;
}

bool equalsIgnoreCase(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    const auto &fold = foldTable();
    const auto *pa = reinterpret_cast<const unsigned char *>(a.data());
    const auto *pb = reinterpret_cast<const unsigned char *>(b.data());
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Two bytes match when they are equal or when both fold to the same lower-case byte.
        if (pa[i] != pb[i] && fold[pa[i]] != fold[pb[i]])
            return false;
    }
    return true;
}

} // namespace kv::cp1251
