/*
 * Tests the store codec. Transform scrambles a buffer in place, byte by byte, by position, up to
 * the first zero byte. A file is the 40-byte signature followed by scrambled text. Untransform
 * needs the signature, drops the first 40 bytes, unscrambles what follows and ends the text at a
 * zero byte; without a signature it returns false and leaves the buffer unchanged. LineList split
 * and join complete the round trip of lines.
 */
#include "store/linelist.h"
#include "store/storecodec.h"

#include <QTest>

class TestStoreCodec : public QObject
{
    Q_OBJECT

private:
    // Builds file bytes as a writer would; a zero in text stops the scrambling there.
    static QByteArray file(const QByteArray &text)
    {
        QByteArray scrambled = text;
        kv::Transform(scrambled);
        return kv::storeSignature().toByteArray() + scrambled;
    }

private slots:
    void signatureBytes()
    {
        const QByteArray sig = kv::storeSignature().toByteArray();
        // The parts checked below add up to 19 + 2 + 15 + 4 = 40 bytes.
        QCOMPARE(sig.size(), 40);
        QCOMPARE(sig.left(19), QByteArray("Korvanelith ver 1.1"));
        QCOMPARE(sig.mid(19, 2), QByteArray("\r\n"));
        QCOMPARE(sig.mid(21, 15), QByteArray("Encrypted file:"));
        QCOMPARE(sig.mid(36, 4), QByteArray("\x02\x01\r\n"));
    }

    // Every byte value at every position of the cycle comes back, and none becomes 0.
    void scrambleIsInverse()
    {
        // Two full cycles test each position both at i and at i + cycle; byte 0 is left out, as it
        // ends the text.
        for (int i = 0; i < 2 * kv::kScrambleCycle; ++i) {
            for (int b = 1; b < 256; ++b) {
                const unsigned char s = kv::scrambleByte(uchar(b), i);
                QVERIFY(s != 0);
                QCOMPARE(int(kv::unscrambleByte(s, i)), b);
            }
        }
    }

    void wrapSubtracts255()
    {
        // At a position where the shift is 1, 255 becomes 1 and back.
        QCOMPARE(int(kv::scrambleByte(255, 0)), 1);
        QCOMPARE(int(kv::unscrambleByte(1, 0)), 255);
        // Position kScrambleCycle behaves as position 0, since the shift repeats each cycle: 255 +
        // 1 wraps to 1 again.
        QCOMPARE(int(kv::scrambleByte(255, kv::kScrambleCycle)), 1);
        // The buffer loops agree with the byte functions.
        QByteArray text(3 * kv::kScrambleCycle + 5, '\xff');
        QByteArray f = file(text);
        for (int i = 0; i < text.size(); ++i)
            QCOMPARE(uchar(f[40 + i]), kv::scrambleByte(255, i));
        QVERIFY(kv::Untransform(f));
        QCOMPARE(f, text);
    }

    void roundTripOfLines()
    {
        QByteArray every;
        // Every byte except 0, which would end the text, and CR and LF, which would split the
        // line.
        for (int b = 1; b < 256; ++b) {
            if (b != '\r' && b != '\n')
                every.append(char(b));
        }
        // An empty line is included, so join and split must keep empty lines in place.
        const std::vector<QByteArray> lines{"#Pass", "\xcf\xe0\xf0\xee\xeb\xfc", "", every, "15"};
        QByteArray f = file(kv::LineList::fromVector(lines).join());
        QVERIFY(kv::Untransform(f));
        QCOMPARE(kv::LineList::split(f).toVector(), lines);
    }

    void signatureOnlyIsNoLines()
    {
        QByteArray f = kv::storeSignature().toByteArray();
        QVERIFY(kv::Untransform(f));
        QVERIFY(f.isEmpty());
        QCOMPARE(kv::LineList::split(f).count(), 0);
    }

    void missingSignature_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray sig = kv::storeSignature().toByteArray();
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("short") << sig.left(39);
        QTest::newRow("one byte off") << QByteArray(sig).replace(5, 1, "x");
        // A zero byte before the signature keeps it from being found.
        QTest::newRow("behind a zero byte") << QByteArray("ab", 2) + QByteArray(1, '\0') + sig;
        QTest::newRow("foreign") << QByteArray("PK\x03\x04 some zip file");
    }
    void missingSignature()
    {
        QFETCH(QByteArray, bytes);
        QByteArray buffer = bytes;
        QVERIFY(!kv::Untransform(buffer));
        // A failed Untransform leaves the buffer exactly as it was.
        QCOMPARE(buffer, bytes);
    }

    // A signature later in the file still passes; the first 40 bytes go all the same.
    void signatureLaterInTheFile()
    {
        QByteArray f = QByteArray("0123456789") + file("abc\r\n");
        QVERIFY(kv::Untransform(f));
        // 10 + 40 + 5 bytes come in; 40 go, so 15 remain.
        QCOMPARE(f.size(), 10 + 40 + 5 - 40);
        // The dropped 40 bytes are the ten digits and signature bytes 0 to 29, so output position
        // 0 is signature byte 30 unscrambled.
        QCOMPARE(uchar(f[0]), kv::unscrambleByte(uchar(kv::storeSignature()[30]), 0));
    }

    void zeroByteEndsTheText()
    {
        QByteArray f = file("abc\r\ndef\r\n");
        // Position 40 + 5 is the first byte of "def"; the text ends just before it.
        f[40 + 5] = '\0';
        QVERIFY(kv::Untransform(f));
        QCOMPARE(f, QByteArray("abc\r\n"));
    }

    void transformStopsAtZero()
    {
        QByteArray t("ab\0cd", 5);
        kv::Transform(t);
        // Only "ab" is scrambled; the zero and "cd" after it stay as they were.
        QCOMPARE(t.mid(2), QByteArray("\0cd", 3));
    }
};

QTEST_GUILESS_MAIN(TestStoreCodec)
#include "tst_storecodec.moc"
