/*
 * Tests TextLines, which reads a device one line at a time, with 1-based line numbers and a flag
 * for lines cut at MaxLineBytes. It either guesses UTF-8 (with or without a byte order mark),
 * Windows-1251 or KOI8-R, or uses an encoding it is given, and it records the lines that hold
 * bytes that are not UTF-8. The tests also cover isValidUtf8, decodeText and firstLines. readAll
 * drains a reader into a Read, so each test compares the lines, numbers, cut flags and encoding of
 * one pass.
 */
#include "exchange/textlines.h"
#include "store/cp1251.h"

#include <QBuffer>
#include <QStringEncoder>
#include <QTest>

#include <cstring>

using namespace kv::exchange;

Q_DECLARE_METATYPE(Encoding)

namespace {

// One pass of a reader: lines, numbers and cut flags are parallel lists, one entry per line.
struct Read
{
    QStringList lines;
    QList<int> numbers;
    QList<bool> cut;
    Encoding encoding = Encoding::Utf8;
};

QByteArray koi8r(const QString &text)
{
    // Qt's encoder makes the KOI8-R bytes; the store's own helper covers only Windows-1251.
    QStringEncoder encoder("KOI8-R");
    return encoder.encode(text);
}

// A hundred lines of Russian text in UTF-8.
QByteArray russianUtf8(int lines)
{
    QByteArray out;
    for (int i = 1; i <= lines; ++i)
        out += QStringLiteral("Вопрос номер %1: сколько будет дважды два?\n").arg(i).toUtf8();
    return out;
}

Read readAll(QByteArray bytes, std::optional<Encoding> encoding = std::nullopt,
    QList<int> *badLines = nullptr)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TextLines lines(buffer, encoding);
    Read r;
    // The encoding is asked for before the first next(), yet the late-byte row expects
    // Windows-1251. So the choice already covers the whole file, not just the lines read so far.
    r.encoding = lines.encoding();
    QString line;
    int number = 0;
    bool cut = false;
    while (lines.next(line, number, cut)) {
        r.lines << line;
        r.numbers << number;
        r.cut << cut;
    }
    // The bad line numbers are copied out only when a caller asks for them.
    if (badLines)
        *badLines = QList<int>(lines.badLines().begin(), lines.badLines().end());
    return r;
}

} // namespace

class TestTextLines : public QObject
{
    Q_OBJECT

private slots:
    void encoding_data();
    void encoding();
    void lineEnds_data();
    void lineEnds();
    void crLfAcrossPieces();
    void overlongLineIsCut();
    void utf8Validity_data();
    void utf8Validity();
    void damagedUtf8StaysUtf8();
    void chosenEncoding_data();
    void chosenEncoding();
};

void TestTextLines::encoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QString>("first");

    // The byte order mark is reported as its own encoding and kept out of the first line.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") + QString("Ёж").toUtf8()
                                     << Encoding::Utf8Bom << "Ёж";
    QTest::newRow("utf-8") << QString("Ёж").toUtf8() << Encoding::Utf8 << "Ёж";
    QTest::newRow("ascii") << QByteArray("abc") << Encoding::Utf8 << "abc";
    QTest::newRow("windows-1251") << *kv::cp1251::encode("Ёжик в тумане") << Encoding::Windows1251
                                  << "Ёжик в тумане";
    // One bad byte far down the file decides it for the whole file.
    QTest::newRow("windows-1251 late in the file")
        << QByteArray(200000, 'a') + "\n" + *kv::cp1251::encode("ж") << Encoding::Windows1251
        << QString(200000, u'a');
    // A UTF-8 sequence cut off at the very end makes the file invalid UTF-8, so it falls back to
    // Windows-1251.
    QTest::newRow("cut utf-8 at the end") << QByteArray("ab\xD0") << Encoding::Windows1251
                                          << kv::cp1251::decode("ab\xD0");
    // No bytes: UTF-8, and value(0) gives an empty string when there are no lines.
    QTest::newRow("empty") << QByteArray() << Encoding::Utf8 << QString();
    QTest::newRow("koi8-r") << koi8r("Ёжик в тумане\nи медвежонок") << Encoding::Koi8R
                            << "Ёжик в тумане";
    QTest::newRow("windows-1251 capitals and small letters") << *kv::cp1251::encode(
        "ВОПРОС: Ёжик в тумане") << Encoding::Windows1251 << "ВОПРОС: Ёжик в тумане";
    QByteArray damaged = russianUtf8(100);
    damaged.insert(damaged.indexOf("номер 57") + qsizetype(strlen("номер 57")), '\xFF');
    // Unlike the cut-at-end row, one bad byte among a hundred good Cyrillic lines keeps the guess
    // at UTF-8.
    QTest::newRow("utf-8 with one bad byte")
        << damaged << Encoding::Utf8 << "Вопрос номер 1: сколько будет дважды два?";
}

void TestTextLines::encoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Encoding, encoding);
    QFETCH(QString, first);
    const Read r = readAll(bytes);
    QCOMPARE(r.encoding, encoding);
    QCOMPARE(r.lines.value(0), first);
}

void TestTextLines::lineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("lf") << QByteArray("a\nb\n") << QStringList { "a", "b" };
    QTest::newRow("cr lf") << QByteArray("a\r\nb\r\n") << QStringList { "a", "b" };
    QTest::newRow("lone cr") << QByteArray("a\rb") << QStringList { "a", "b" };
    // "a", then LF, CR LF and a lone CR each end an empty line, then "b": five lines.
    QTest::newRow("blank lines kept") << QByteArray("a\n\n\r\n\rb") << QStringList { "a", "", "", "", "b" };
    QTest::newRow("no end at the end") << QByteArray("a\nb") << QStringList { "a", "b" };
    // A lone line end gives one empty line, not two.
    QTest::newRow("only a line end") << QByteArray("\n") << QStringList { "" };
    // Only CR followed by LF is a pair; LF followed by CR ends two lines.
    QTest::newRow("lf cr is two ends") << QByteArray("a\n\rb") << QStringList { "a", "", "b" };
}

void TestTextLines::lineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    const Read r = readAll(bytes);
    QCOMPARE(r.lines, lines);
    // Every line end, blank lines included, advances the number by one, starting from 1.
    for (int i = 0; i < r.numbers.size(); ++i)
        QCOMPARE(r.numbers[i], i + 1);
}

void TestTextLines::crLfAcrossPieces()
{
    // The file is read 64 KiB at a time; a CR LF split by that edge is one line end.
    for (int edge : { 65535, 65536, 65534 }) {
        // The CR lands at index edge-1 and the LF at edge; for 65536 they fall on either side of
        // the piece boundary. Treating them as two ends would give an extra empty line and three
        // lines.
        QByteArray bytes(edge - 1, 'x');
        bytes += "\r\nnext\r\n";
        const Read r = readAll(bytes);
        QCOMPARE(r.lines.size(), 2);
        QCOMPARE(r.lines[1], QString("next"));
    }
}

void TestTextLines::overlongLineIsCut()
{
    // ASCII, so bytes and characters match: the first line is kept at MaxLineBytes and flagged as
    // cut, and the next line is still read whole.
    QByteArray bytes(TextLines::MaxLineBytes + 10, 'x');
    bytes += "\nshort\n";
    const Read r = readAll(bytes);
    QCOMPARE(r.lines.size(), 2);
    QCOMPARE(r.cut, (QList<bool> { true, false }));
    QCOMPARE(r.lines[0].size(), TextLines::MaxLineBytes);
}

void TestTextLines::utf8Validity_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::newRow("cyrillic") << QString("Привет").toUtf8() << true;
    // Valid 4-byte sequences pass; the rows after it cover overlong forms, a surrogate, a value
    // past U+10FFFF, a lone continuation byte and a cut sequence.
    QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80") << true;
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false;
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << false;
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    QTest::newRow("lone continuation") << QByteArray("\x80") << false;
    QTest::newRow("cut sequence") << QByteArray("\xD0") << false;
    // Windows-1251 Cyrillic fails the check, which is what lets the guess tell the two encodings
    // apart.
    QTest::newRow("windows-1251 word") << *kv::cp1251::encode("Привет") << false;
}

void TestTextLines::utf8Validity()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCOMPARE(isValidUtf8(bytes.constData(), bytes.size()), valid);
}

void TestTextLines::damagedUtf8StaysUtf8()
{
    QByteArray bytes = russianUtf8(100);
    bytes.insert(bytes.indexOf("номер 57") + qsizetype(strlen("номер 57")), '\xFF');
    // Two lead bytes in a row are two bad sequences, so this line gets two replacement characters.
    bytes.insert(bytes.indexOf("номер 80") + qsizetype(strlen("номер 80")), "\xD0\xD0");
    QList<int> bad;
    const Read r = readAll(bytes, std::nullopt, &bad);
    QCOMPARE(r.encoding, Encoding::Utf8);
    // Only the two damaged lines are reported, by their numbers.
    QCOMPARE(bad, (QList<int> { 57, 80 }));
    QCOMPARE(r.lines[56], QString("Вопрос номер 57\uFFFD: сколько будет дважды два?"));
    QCOMPARE(r.lines[79], QString("Вопрос номер 80\uFFFD\uFFFD: сколько будет дважды два?"));
    // The line after a damaged one decodes cleanly.
    QCOMPARE(r.lines[57], QString("Вопрос номер 58: сколько будет дважды два?"));
    // decodeText replaces in the same way: 1 + 2 = 3.
    QCOMPARE(decodeText(bytes).count(u'\uFFFD'), 3);
}

void TestTextLines::chosenEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QString>("first");
    const QString text = "Ёжик в тумане";
    QTest::newRow("windows-1251 chosen for windows-1251")
        << *kv::cp1251::encode(text) << Encoding::Windows1251 << text;
    QTest::newRow("koi8-r chosen for koi8-r") << koi8r(text) << Encoding::Koi8R << text;
    // When UTF-8 is given, a byte order mark is still dropped and the encoding is reported as
    // plain UTF-8.
    QTest::newRow("utf-8 chosen, byte order mark dropped")
        << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << Encoding::Utf8 << text;
    // Forced Windows-1251 reads the two UTF-8 bytes of "Ё" as two separate letters.
    QTest::newRow("windows-1251 chosen for utf-8")
        << QString("Ё").toUtf8() << Encoding::Windows1251 << "РЃ";
}

void TestTextLines::chosenEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Encoding, encoding);
    QFETCH(QString, first);
    const Read r = readAll(bytes, encoding);
    QCOMPARE(r.encoding, encoding);
    QCOMPARE(r.lines.value(0), first);
    // decodeText with the same encoding agrees on the first line.
    QCOMPARE(decodeText(bytes, encoding).section(u'\n', 0, 0), first);

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QCOMPARE(firstLines(buffer, encoding, 1), QStringList { first });
    // firstLines puts the device back at the start after its preview, so the file can be read
    // again from the beginning.
    QCOMPARE(buffer.pos(), 0);
}

QTEST_GUILESS_MAIN(TestTextLines)
#include "tst_textlines.moc"
