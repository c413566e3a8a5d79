/*
 * Tests the LED dot-matrix display in three parts. matrixCells fits a string into a fixed number
 * of character cells by alignment. dotGlyph gives a bitmap of rows for each character. A painted
 * LedMatrix is grabbed to see which cells light. The helper picture() turns a glyph into rows of
 * '#' and '.', so shapes can be written as text in the tables.
 */
#include "widgets/ledmatrix.h"

#include <QSet>
#include <QTest>

namespace {
// The mask 0x10 >> col reads the dots from bit 4 as the leftmost column, so a row of 0x11 draws
// "#...#".
QStringList picture(const kv::DotGlyph &glyph)
{
    QStringList rows;
    for (auto row : glyph) {
        QString line;
        for (int col = 0; col < kv::glyphColumns; ++col)
            line += (row & (0x10 >> col)) ? QLatin1Char('#') : QLatin1Char('.');
        rows << line;
    }
    return rows;
}
} // namespace

class TestLedMatrix : public QObject
{
    Q_OBJECT

private slots:
    // For centring, the spare cells are split around the text, with the odd one going to the
    // right: 5 cells for "AB" leave 3, giving 1 on the left and 2 on the right. Text that is too
    // long keeps its start whatever the alignment, and zero cells give an empty string.
    void cells_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cells");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QString>("expected");
        QTest::newRow("left") << "AB" << 5 << int(Qt::AlignLeft) << "AB   ";
        QTest::newRow("centre, even spare") << "AB" << 6 << int(Qt::AlignHCenter) << "  AB  ";
        QTest::newRow("centre, odd spare goes right")
            << "AB" << 5 << int(Qt::AlignHCenter) << " AB  ";
        QTest::newRow("right") << "AB" << 5 << int(Qt::AlignRight) << "   AB";
        QTest::newRow("exact fit") << "Thank you" << 9 << int(Qt::AlignRight) << "Thank you";
        QTest::newRow("too long shows the start")
            << "ABCDEFG" << 4 << int(Qt::AlignRight) << "ABCD";
        QTest::newRow("one letter in one cell") << "A" << 1 << int(Qt::AlignLeft) << "A";
        QTest::newRow("empty text") << "" << 3 << int(Qt::AlignHCenter) << "   ";
        QTest::newRow("no cells") << "AB" << 0 << int(Qt::AlignLeft) << "";
    }

    void cells()
    {
        QFETCH(QString, text);
        QFETCH(int, cells);
        QFETCH(int, alignment);
        QFETCH(QString, expected);
        QCOMPARE(kv::matrixCells(text, cells, Qt::Alignment(alignment)), expected);
    }

    void glyphShapes_data()
    {
        QTest::addColumn<QChar>("c");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("A") << QChar(
            'A') << QStringList { ".###.", "#...#", "#...#", "#...#", "#####", "#...#", "#...#" };
        QTest::newRow("k") << QChar(
            'k') << QStringList { "#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#." };
        QTest::newRow("space") << QChar(' ') << QStringList(7, ".....");
    }

    void glyphShapes()
    {
        QFETCH(QChar, c);
        QFETCH(QStringList, rows);
        QCOMPARE(picture(kv::dotGlyph(c).value()), rows);
    }

    // Every printable ASCII character has its own glyph within five columns; others have none.
    void glyphCoverage()
    {
        QSet<QString> seen;
        // The loop walks 0x20 to 0x7e, space through tilde.
        for (char16_t u = 0x20; u <= 0x7e; ++u) {
            const auto glyph = kv::dotGlyph(QChar(u));
            QVERIFY2(glyph, qPrintable(QString(QChar(u))));
            for (auto row : *glyph)
                QVERIFY((row & ~0x1F) == 0);
            // The rows joined by '/' form a key, so a repeated key means two characters draw
            // alike.
            const QString key = picture(*glyph).join(QLatin1Char('/'));
            QVERIFY2(!seen.contains(key),
                qPrintable(QStringLiteral("'%1' repeats a glyph").arg(QChar(u))));
            seen.insert(key);
        }
        // A Cyrillic letter, tab and DEL must all give an empty result from dotGlyph.
        QVERIFY(!kv::dotGlyph(QChar(u'Ж')));
        QVERIFY(!kv::dotGlyph(QChar('\t')));
        QVERIFY(!kv::dotGlyph(QChar(0x7f)));
    }

    // A right-aligned letter lights dots only in the last of three cells.
    void paintsInTheAlignedCell()
    {
        kv::LedMatrix matrix;
        // The width is 72 for three cells. Lit pixels are counted in columns 0-45 and 46-71, so
        // every lit dot must fall at the right-hand end.
        matrix.resize(3 * 24, 30);
        matrix.setCellCount(3);
        matrix.setText(QStringLiteral("A"));
        matrix.setAlignment(Qt::AlignRight);
        matrix.setLitColor(QColor(0, 255, 0));
        matrix.setUnlitColor(QColor(0, 64, 0));
        const QImage image = matrix.grab().toImage();
        // Counts the pixels exactly equal to the lit colour in columns [from, to) over the full
        // height.
        auto litIn = [&](int from, int to) {
            int n = 0;
            for (int x = from; x < to; ++x)
                for (int y = 0; y < image.height(); ++y)
                    n += image.pixelColor(x, y) == QColor(0, 255, 0);
            return n;
        };
        QCOMPARE(litIn(0, 46), 0);
        QVERIFY(litIn(46, 72) > 0);
    }
};

QTEST_MAIN(TestLedMatrix)
#include "tst_ledmatrix.moc"
