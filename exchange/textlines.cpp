#include "exchange/textlines.h"

#include "store/cp1251.h"

#include <QBuffer>
#include <QIODevice>
#include <QStringDecoder>

#include <array>
#include <cstdint>
#include <cstring>

namespace kv::exchange {

namespace {

constexpr qsizetype ChunkBytes = 1 << 16;

// What a look over the bytes found: well-formed UTF-8 sequences of two bytes or more, bytes
// that fit no sequence, and the Cyrillic letters' halves in the single-byte code pages.
struct Census
{
    qint64 multi = 0;
    qint64 bad = 0;
    qint64 c0df = 0; // Windows-1251 capitals, KOI8-R small letters
    qint64 e0ff = 0; // Windows-1251 small letters, KOI8-R capitals
};

// Counts `data` into the census; an incomplete sequence at the very end is left for the next
// piece: its length comes back in `pending` (0 when the piece ended cleanly).
void count(const unsigned char *p, qsizetype n, qsizetype &pending, Census &census)
{
    pending = 0;
    qsizetype i = 0;
    while (i < n) {
        // Runs of ASCII eight bytes at a time, two-byte letters (Cyrillic) at once.
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xE0)
            ++census.e0ff;
        else if (c >= 0xC0)
            ++census.c0df;
        if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
            ++census.multi;
            i += 2;
            continue;
        }
        int len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        }
        bool ok = len > 0;
        for (int k = 1; ok && k < len; ++k) {
            if (i + k >= n) {
                pending = n - i;
                return;
            }
            const unsigned char t = p[i + k];
            ok = k == 1 ? (t >= lo && t <= hi) : (t >= 0x80 && t <= 0xBF);
        }
        if (ok) {
            ++census.multi;
            i += len;
        } else {
            ++census.bad;
            ++i;
        }
    }
}

Encoding decide(const Census &c)
{
    // A few bad bytes among many letters: a damaged UTF-8 file, not another code page, in
    // which nearly every letter would be a bad byte.
    if (c.bad == 0 || (c.multi > 0 && c.bad * 8 <= c.multi))
        return Encoding::Utf8;
    // Running text is mostly small letters; Windows-1251 unless KOI8-R's are clearly more.
    return c.c0df > 2 * c.e0ff + 2 ? Encoding::Koi8R : Encoding::Windows1251;
}

const std::array<char16_t, 256> &koi8rTable()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t {};
        QStringDecoder decoder("KOI8-R", QStringDecoder::Flag::Stateless);
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QString c = decoder.decode(QByteArrayView(&byte, 1));
            t[size_t(b)] = c.size() == 1 ? c.at(0).unicode() : u'\uFFFD';
        }
        return t;
    }();
    return table;
}

// Appends the bytes' text to `text`; false when UTF-8 met bytes it has no meaning for.
bool appendDecoded(QByteArrayView bytes, Encoding encoding, QString &text)
{
    switch (encoding) {
    case Encoding::Windows1251:
        cp1251::decodeAppend(bytes, text);
        return true;
    case Encoding::Koi8R: {
        const std::array<char16_t, 256> &table = koi8rTable();
        const qsizetype at = text.size();
        text.resize(at + bytes.size());
        char16_t *out = reinterpret_cast<char16_t *>(text.data()) + at;
        for (qsizetype i = 0; i < bytes.size(); ++i)
            out[i] = table[uchar(bytes[i])];
        return true;
    }
    case Encoding::Utf8:
    case Encoding::Utf8Bom:
        break;
    }
    // UTF-8 never takes more characters than bytes.
    const qsizetype at = text.size();
    text.resize(at + bytes.size());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text.truncate(utf8.appendToBuffer(text.data() + at, bytes) - text.constData());
    return !utf8.hasError();
}

} // namespace

QString encodingName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8Bom:
    case Encoding::Utf8:
        return QStringLiteral("UTF-8");
    case Encoding::Windows1251:
        return QStringLiteral("Windows-1251");
    case Encoding::Koi8R:
        return QStringLiteral("KOI8-R");
    }
    return {};
}

bool isValidUtf8(const char *data, qsizetype size)
{
    qsizetype pending = 0;
    Census census;
    count(reinterpret_cast<const unsigned char *>(data), size, pending, census);
    return census.bad == 0 && pending == 0;
}

Encoding guessEncoding(QIODevice &in)
{
    const qint64 start = in.pos();
    if (in.peek(3) == "\xEF\xBB\xBF")
        return Encoding::Utf8Bom;
    Census census;
    QByteArray carry;
    for (;;) {
        QByteArray piece = in.read(ChunkBytes);
        if (piece.isEmpty())
            break;
        if (!carry.isEmpty())
            piece.prepend(carry);
        qsizetype pending = 0;
        count(reinterpret_cast<const unsigned char *>(piece.constData()), piece.size(), pending,
            census);
        carry = piece.right(pending);
    }
    // A sequence cut by the file's end fits nothing.
    census.bad += carry.size();
    in.seek(start);
    return decide(census);
}

Encoding guessEncoding(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Encoding::Utf8Bom;
    Census census;
    qsizetype pending = 0;
    count(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), pending, census);
    census.bad += pending;
    return decide(census);
}

QString decodeText(QByteArrayView bytes, Encoding encoding)
{
    if (bytes.startsWith("\xEF\xBB\xBF")
        && (encoding == Encoding::Utf8 || encoding == Encoding::Utf8Bom))
        bytes = bytes.sliced(3);
    QString text;
    appendDecoded(bytes, encoding, text);
    return text;
}

QString decodeText(QByteArrayView bytes)
{
    return decodeText(bytes, guessEncoding(bytes));
}

TextLines::TextLines(QIODevice &in, std::optional<Encoding> encoding)
    : m_in(&in)
{
    if (in.isSequential()) {
        m_whole = in.readAll();
        m_buffer = new QBuffer(&m_whole);
        m_buffer->open(QIODevice::ReadOnly);
        m_in = m_buffer;
    }
    // The guess needs a look at the whole file; the file is read twice rather than held.
    m_encoding = encoding ? *encoding : guessEncoding(*m_in);
}

TextLines::~TextLines()
{
    delete m_buffer;
}

bool TextLines::fill()
{
    if (m_eof)
        return false;
    m_chunk = m_in->read(ChunkBytes);
    m_pos = 0;
    if (m_chunk.isEmpty()) {
        m_eof = true;
        return false;
    }
    return true;
}

bool TextLines::nextBytes(QByteArrayView &line, bool &cut)
{
    // A line that lies within the piece read is handed out as a view of it; one that runs
    // over pieces is gathered in m_carry, up to MaxLineBytes.
    m_carry.clear();
    cut = false;
    bool any = false;
    bool carrying = false;
    const auto keep = [&](const char *from, qsizetype n) {
        const qsizetype room = MaxLineBytes - m_carry.size();
        if (n > room) {
            cut = true;
            n = qMax<qsizetype>(room, 0);
        }
        m_carry.append(from, n);
    };
    for (;;) {
        if (m_pos >= m_chunk.size() && !fill()) {
            line = m_carry;
            return any;
        }
        any = true;
        const char *begin = m_chunk.constData() + m_pos;
        const qsizetype left = m_chunk.size() - m_pos;
        // The nearer of LF and CR, each search bounded by the other's find, so that a file
        // without one of them is not scanned to the piece's end at every line.
        const char *lf = static_cast<const char *>(std::memchr(begin, '\n', size_t(left)));
        const char *cr = static_cast<const char *>(
            std::memchr(begin, '\r', size_t(lf ? lf - begin : left)));
        const char *end = cr ? cr : lf;
        if (!end) {
            keep(begin, left);
            carrying = true;
            m_pos = m_chunk.size();
            continue;
        }
        m_pos += (end - begin) + 1;
        const bool crAtEdge = *end == '\r' && m_pos >= m_chunk.size();
        if (carrying || crAtEdge) {
            keep(begin, end - begin);
            line = m_carry;
        } else if (end - begin > MaxLineBytes) {
            cut = true;
            line = QByteArrayView(begin, MaxLineBytes);
        } else {
            line = QByteArrayView(begin, end - begin);
        }
        if (*end == '\r') {
            // A CR LF may straddle two pieces (the line is in m_carry then).
            if (crAtEdge)
                fill();
            if (m_pos < m_chunk.size() && m_chunk.at(m_pos) == '\n')
                ++m_pos;
        }
        return true;
    }
}

bool TextLines::nextInto(QString &text, int &number, bool &cut)
{
    QByteArrayView bytes;
    if (!nextBytes(bytes, cut))
        return false;
    if (m_first) {
        m_first = false;
        if ((m_encoding == Encoding::Utf8Bom || m_encoding == Encoding::Utf8)
            && bytes.startsWith("\xEF\xBB\xBF"))
            bytes = bytes.sliced(3);
    }
    number = ++m_number;
    if (!appendDecoded(bytes, m_encoding, text)) {
        if (m_badLines.size() < MaxBadLinesNamed)
            m_badLines.push_back(number);
        ++m_badLineCount;
    }
    return true;
}

bool TextLines::next(QString &line, int &number, bool &cut)
{
    line.truncate(0);
    return nextInto(line, number, cut);
}

QStringList firstLines(QIODevice &in, Encoding encoding, int count)
{
    const qint64 start = in.pos();
    QStringList out;
    {
        TextLines lines(in, encoding);
        QString line;
        int number = 0;
        bool cut = false;
        while (out.size() < count && lines.next(line, number, cut))
            out << line;
    }
    in.seek(start);
    return out;
}

} // namespace kv::exchange
