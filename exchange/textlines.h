#pragma once

#include <QByteArray>
#include <QString>


class QBuffer;
class QIODevice;

namespace kv::exchange {

enum class Encoding { Utf8Bom, Utf8, Windows1251 };

// Windows-1251 bytes as text, through a table built once from the codec (a codec object per
// line would cost more than the line).
QString decodeWindows1251(QByteArrayView bytes);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(const char *data, qsizetype size);

// The lines of a text file, decoded, read in pieces so that a file of any size takes the
// memory of one line at a time. The encoding is chosen before the first line: a UTF-8 byte
// order mark, else UTF-8 when the whole file is valid UTF-8, else Windows-1251 (what a
// Russian Windows writes). Lines break at CR LF, a lone CR and a lone LF.
class TextLines
{
public:
    // Longer lines are cut here and flagged; nothing a school writes comes near it.
    static constexpr qsizetype MaxLineBytes = 1 << 20;

    // The device must be open for reading. A device that can't seek back is read whole first.
    explicit TextLines(QIODevice &in);
    ~TextLines();
    TextLines(const TextLines &) = delete;
    TextLines &operator=(const TextLines &) = delete;

    Encoding encoding() const { return m_encoding; }

    // The next line and its number (from 1); false at the end. `cut` tells that the line was
    // longer than MaxLineBytes and lost its tail.
    bool next(QString &line, int &number, bool &cut);
    // The same, the line's text appended to `text` (no string of its own is made).
    bool nextInto(QString &text, int &number, bool &cut);

private:
    bool nextBytes(QByteArrayView &line, bool &cut);
    bool fill();

    QIODevice *m_in;
    QByteArray m_whole; // the device's bytes, when it can't seek
    QBuffer *m_buffer = nullptr;
    Encoding m_encoding = Encoding::Utf8;
    QByteArray m_chunk;
    QByteArray m_carry;
    qsizetype m_pos = 0;
    bool m_eof = false;
    bool m_first = true;
    int m_number = 0;
};

} // namespace kv::exchange
