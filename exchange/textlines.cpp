#include "exchange/textlines.h"

#include "store/cp1251.h"

#include <QBuffer>
#include <QIODevice>
#include <QStringDecoder>

#include <cstdint>
#include <cstring>

namespace kv::exchange {

namespace {

constexpr qsizetype ChunkBytes = 1 << 16;

// Validates `data`; an incomplete sequence at the very end is left for the next piece:
// its length comes back in `pending` (0 when the piece ended cleanly). False on a fault.
bool validatePiece(const unsigned char *p, qsizetype n, qsizetype &pending)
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
        if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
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
        } else {
            return false;
        }
        for (int k = 1; k < len; ++k) {
            if (i + k >= n) {
                pending = n - i;
                return true;
            }
            const unsigned char t = p[i + k];
            if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF))
                return false;
        }
        i += len;
    }
    return true;
}

// Each byte's character, built once from the codec itself.
const std::array<char16_t, 256> &cp1251Table()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t {};
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QString c = cp1251::decode(QByteArrayView(&byte, 1));
            t[size_t(b)] = c.size() == 1 ? c.at(0).unicode() : u'\uFFFD';
        }
        return t;
    }();
    return table;
}

} // namespace

bool isValidUtf8(const char *data, qsizetype size)
{
    qsizetype pending = 0;
    return validatePiece(reinterpret_cast<const unsigned char *>(data), size, pending)
        && pending == 0;
}

TextLines::TextLines(QIODevice &in)
    : m_in(&in)
{

    if (in.isSequential()) {
        m_whole = in.readAll();
        m_buffer = new QBuffer(&m_whole);
        m_buffer->open(QIODevice::ReadOnly);
        m_in = m_buffer;
    }

    // The encoding needs a look at the whole file; the file is read twice rather than held.
    const qint64 start = m_in->pos();
    const QByteArray head = m_in->peek(3);
    if (head == "\xEF\xBB\xBF") {
        m_encoding = Encoding::Utf8Bom;
    } else {
        m_encoding = Encoding::Utf8;
        QByteArray carry;
        for (;;) {
            QByteArray piece = m_in->read(ChunkBytes);
            if (piece.isEmpty())
                break;
            if (!carry.isEmpty())
                piece.prepend(carry);
            qsizetype pending = 0;
            if (!validatePiece(reinterpret_cast<const unsigned char *>(piece.constData()),
                    piece.size(), pending)) {
                m_encoding = Encoding::Windows1251;
                break;
            }
            carry = piece.right(pending);
        }
        if (m_encoding == Encoding::Utf8 && !carry.isEmpty())
            m_encoding = Encoding::Windows1251;
        m_in->seek(start);
    }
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

QString decodeWindows1251(QByteArrayView bytes)
{
    const std::array<char16_t, 256> &table = cp1251Table();
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = table[uchar(bytes[i])];
    return text;
}

bool TextLines::nextInto(QString &text, int &number, bool &cut)
{
    QByteArrayView bytes;
    if (!nextBytes(bytes, cut))
        return false;
    if (m_first) {
        m_first = false;
        if (m_encoding == Encoding::Utf8Bom && bytes.startsWith("\xEF\xBB\xBF"))
            bytes = bytes.sliced(3);
    }
    const qsizetype at = text.size();
    text.resize(at + bytes.size());
    QChar *out = text.data() + at;
    if (m_encoding == Encoding::Windows1251) {
        const std::array<char16_t, 256> &table = cp1251Table();
        for (qsizetype i = 0; i < bytes.size(); ++i)
            out[i] = QChar(table[uchar(bytes[i])]);
    } else {
        // UTF-8 never takes more characters than bytes.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text.truncate(utf8.appendToBuffer(out, bytes) - text.constData());
    }
    number = ++m_number;
    return true;
}

bool TextLines::next(QString &line, int &number, bool &cut)
{
    line.truncate(0);
    return nextInto(line, number, cut);
}

} // namespace kv::exchange
