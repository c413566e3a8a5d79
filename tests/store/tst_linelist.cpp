/*
 * Tests the line list used by the store: splitting bytes into lines, joining them back, case-blind
 * whole-line search, editing, and errors for out-of-range indexes. Splitting treats CR, LF and
 * CRLF each as one line end, and joining puts CRLF after every line, so a split of a join gives
 * back the same lines. Search folds case through a table built from the cp1251 codec, and a
 * separate slot checks that table against Qt's own case-insensitive comparison for every pair of
 * bytes.
 */
#include "store/cp1251.h"
#include "store/errors.h"
#include "store/linelist.h"

#include <QTest>

using kv::LineList;

class TestLineList : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives raw text and the lines split must yield; the final line end is optional, so
    // "a\r\nb" and "a\r\nb\r\n" both give two lines.
    void split_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("lines");

        QTest::newRow("empty") << QByteArray() << QList<QByteArray>{};
        QTest::newRow("crlf, last too") << QByteArray("a\r\nb\r\n") << QList<QByteArray>{"a", "b"};
        QTest::newRow("no final end") << QByteArray("a\r\nb") << QList<QByteArray>{"a", "b"};
        QTest::newRow("lone cr") << QByteArray("a\rb\r") << QList<QByteArray>{"a", "b"};
        QTest::newRow("lone lf") << QByteArray("a\nb\n") << QList<QByteArray>{"a", "b"};
        // An LF followed by a CR is not one end: the LF closes "a", then the CR closes an empty
        // line.
        QTest::newRow("lf cr is two ends") << QByteArray("a\n\rb") << QList<QByteArray>{"a", "", "b"};
        QTest::newRow("empty lines") << QByteArray("\r\n\r\nx\r\n") << QList<QByteArray>{"", "", "x"};
        QTest::newRow("only an end") << QByteArray("\r\n") << QList<QByteArray>{""};
        // The first CR closes "a", then the CRLF that follows closes an empty line, giving two
        // lines.
        QTest::newRow("cr cr lf") << QByteArray("a\r\r\n") << QList<QByteArray>{"a", ""};
    }
    void split()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, lines);
        const LineList list = LineList::split(text);
        QCOMPARE(list.count(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            QCOMPARE(list.at(i).toByteArray(), lines[i]);
    }

    // Each row is a list of lines that must survive a join followed by a split unchanged.
    void roundTrip_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        // Bytes 1 to 255 without CR and LF, since a line holding either would split into more
        // lines on the way back.
        QByteArray everyByte;
        for (int b = 1; b < 256; ++b) {
            if (b != '\r' && b != '\n')
                everyByte.append(char(b));
        }
        QTest::newRow("none") << QList<QByteArray>{};
        QTest::newRow("cyrillic") << QList<QByteArray>{"\xcf\xf0\xe8\xe2\xe5\xf2", "\xdf\xff\xa8\xb8"};
        QTest::newRow("empty lines") << QList<QByteArray>{"", "a", "", ""};
        QTest::newRow("every byte but cr lf") << QList<QByteArray>{everyByte, everyByte};
    }
    void roundTrip()
    {
        QFETCH(QList<QByteArray>, lines);
        const LineList list = LineList::fromVector({lines.begin(), lines.end()});
        const QByteArray joined = list.join();
        // Join ends the last line with CRLF too, which is what keeps trailing empty lines such as
        // the two in "empty lines" from being lost.
        QVERIFY(lines.isEmpty() || joined.endsWith("\r\n"));
        const auto back = LineList::split(joined).toVector();
        QCOMPARE(QList<QByteArray>(back.begin(), back.end()), lines);
    }

    // The list holds "x" at index 0 and the line under test at index 1, so a match must return 1
    // and a miss -1.
    void searchIgnoresCase_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<bool>("found");
        QTest::newRow("latin") << QByteArray("#Control") << QByteArray("#control") << true;
        QTest::newRow("cyrillic") << QByteArray("\xc0\xe1\xe2") << QByteArray("\xe0\xc1\xc2") << true;
        QTest::newRow("yo") << QByteArray("\xa8") << QByteArray("\xb8") << true;
        QTest::newRow("whole line only") << QByteArray("#Controls") << QByteArray("#Control") << false;
        // Section ids are compared as text, so a leading zero makes a different line.
        QTest::newRow("begin ids as text") << QByteArray("*Begin*010") << QByteArray("*Begin*10") << false;
    }
    void searchIgnoresCase()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, query);
        QFETCH(bool, found);
        LineList list;
        list.append("x");
        list.append(line);
        QCOMPARE(list.indexOf(query), found ? 1 : -1);
    }

    // The fold table is built from the codec; it must agree with Qt's own case folding.
    void foldTableAgreesWithQt()
    {
        const auto &fold = kv::cp1251::foldTable();
        QStringList chars;
        // The codec decodes each of the 256 bytes on its own into a one-character string.
        for (int a = 0; a < 256; ++a) {
            const char c = char(a);
            chars << kv::cp1251::decode(QByteArrayView(&c, 1));
        }
        // Byte 0 is left out; the 255 other bytes give 32,385 pairs, and a failure names the two
        // byte values.
        for (int a = 1; a < 256; ++a) {
            for (int b = a + 1; b < 256; ++b) {
                const bool qtEqual = chars[a].compare(chars[b], Qt::CaseInsensitive) == 0;
                QVERIFY2((fold[a] == fold[b]) == qtEqual,
                         qPrintable(QStringLiteral("%1 %2").arg(a).arg(b)));
            }
        }
    }

    void editing()
    {
        LineList list = LineList::split("b\r\nc\r\n");
        list.insertFirst("a");
        list.append("d");
        QCOMPARE(list.join(), QByteArray("a\r\nb\r\nc\r\nd\r\n"));
        // List is now a, b, c, d, so index 1 removes "b"; removeOne then drops "c" through the
        // case-blind match on "C".
        list.removeAt(1);
        QVERIFY(list.removeOne("C"));
        QVERIFY(!list.removeOne("zz"));
        QCOMPARE(list.join(), QByteArray("a\r\nd\r\n"));

        // Removing near the front and inserting there again keep the order.
        LineList six = LineList::split("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
        // Trace: 1..6, removing index 0 gives 2..6, removing index 1 gives 2,4,5,6, inserting "0"
        // first gives 0,2,4,5,6, and removing index 4 leaves 0,2,4,5.
        six.removeAt(0);
        six.removeAt(1);
        six.insertFirst("0");
        six.removeAt(4);
        QCOMPARE(six.join(), QByteArray("0\r\n2\r\n4\r\n5\r\n"));
        // Equality compares contents, so the edited list equals one split from the same text.
        QCOMPARE(six, LineList::split("0\r\n2\r\n4\r\n5\r\n"));

        // A copy is independent of its source.
        LineList copy = list;
        copy.removeLast();
        QCOMPARE(list.count(), 2);
        QCOMPARE(copy.count(), 1);
    }

    // Index 2 equals the count of the two-line list, so it is already past the end, as are 99 and
    // -1.
    void pastTheEnd_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("count") << 2;
        QTest::newRow("far") << 99;
        QTest::newRow("negative") << -1;
    }
    void pastTheEnd()
    {
        QFETCH(int, index);
        LineList list = LineList::split("a\r\nb\r\n");
        try {
            list.at(index);
            QFAIL("no error");
        } catch (const kv::ListIndexError &e) {
            // The error message carries the index as given, negative ones included.
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("List index out of bounds (%1)").arg(index));
        }
        QVERIFY_THROWS_EXCEPTION(kv::ListIndexError, list.removeAt(index));
    }
};

QTEST_GUILESS_MAIN(TestLineList)
#include "tst_linelist.moc"
