#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QBuffer;
class QIODevice;

namespace kv::exchange {

enum class Encoding { Utf8Bom, Utf8, Windows1251, Koi8R };

// "UTF-8", "Windows-1251", "KOI8-R".
QString encodingName(Encoding encoding);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(const char *data, qsizetype size);

// The program's one guess of a text file's encoding: a UTF-8 byte order mark; else UTF-8
// when the bytes are UTF-8, or nearly so (a few bad bytes among many letters: one damaged
// spot must not garble the whole file); else Windows-1251 or KOI8-R, whichever reads the
// Cyrillic letters as mostly lower-case, as running text is. The device is read to its end
// in pieces and put back where it was.
Encoding guessEncoding(QIODevice &in);
Encoding guessEncoding(QByteArrayView bytes);

// The bytes as text in the encoding, a leading byte order mark dropped; bytes that are not
// UTF-8 become U+FFFD.
QString decodeText(QByteArrayView bytes, Encoding encoding);
// The same in the guessed encoding.
QString decodeText(QByteArrayView bytes);

// The lines of a text file, decoded, read in pieces so that a file of any size takes the
// memory of one line at a time. The encoding is the one given, else guessed before the first
// line. Lines break at CR LF, a lone CR and a lone LF.
class TextLines
{
public:
    // Longer lines are cut here and flagged; nothing a school writes comes near it.
    static constexpr qsizetype MaxLineBytes = 1 << 20;
    // Lines with bytes that are not UTF-8 are named up to this many (and counted beyond).
    static constexpr size_t MaxBadLinesNamed = 100;

    // The device must be open for reading. A device that can't seek back is read whole first.
    explicit TextLines(QIODevice &in, std::optional<Encoding> encoding = std::nullopt);
    ~TextLines();
    TextLines(const TextLines &) = delete;
    TextLines &operator=(const TextLines &) = delete;

    Encoding encoding() const { return m_encoding; }

    // The next line and its number (from 1); false at the end. `cut` tells that the line was
    // longer than MaxLineBytes and lost its tail.
    bool next(QString &line, int &number, bool &cut);
    // The same, the line's text appended to `text` (no string of its own is made).
    bool nextInto(QString &text, int &number, bool &cut);

    // Read as UTF-8: the lines so far that held bytes UTF-8 has no meaning for (the first
    // MaxBadLinesNamed of them), and how many there were.
    const std::vector<int> &badLines() const { return m_badLines; }
    int badLineCount() const { return m_badLineCount; }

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
    std::vector<int> m_badLines;
    int m_badLineCount = 0;
};

// The first `count` lines of the device as the encoding reads them, for a look before the
// import; the device is put back where it was.
QStringList firstLines(QIODevice &in, Encoding encoding, int count);

} // namespace kv::exchange
