/*
 * Checks the seven-segment digit widget and the free functions that go with it. The tests cover
 * the segment mask chosen for each figure and which values setValue accepts. They also check that
 * the polygons built for a box stay inside it without touching each other, and that a painted 1
 * shows its lit and dark colours where those polygons lie. Each data function feeds its test one
 * row at a time through QFETCH.
 */
#include "widgets/sevensegmentdigit.h"

#include <QTest>

using kv::SevenSegmentDigit;

namespace {
// Segment letters a..g of a mask, for readable table rows.
QString letters(kv::SegmentMask mask)
{
    QString out;
    // Bit i of the mask stands for letter 'a' + i, so a mask of 0b110 reads "bc"; bits above the
    // seventh are never looked at.
    for (int i = 0; i < 7; ++i) {
        if (mask & (1u << i))
            out += QChar('a' + i);
    }
    return out;
}
} // namespace

class TestSevenSegmentDigit : public QObject
{
    Q_OBJECT

private slots:
    void masks_data()
    {
        QTest::addColumn<int>("figure");
        QTest::addColumn<QString>("segments");
        QTest::newRow("0") << 0 << "abcdef";
        QTest::newRow("1") << 1 << "bc";
        QTest::newRow("2") << 2 << "abdeg";
        QTest::newRow("3") << 3 << "abcdg";
        QTest::newRow("4") << 4 << "bcfg";
        QTest::newRow("5") << 5 << "acdfg";
        QTest::newRow("6") << 6 << "acdefg";
        QTest::newRow("7") << 7 << "abc";
        QTest::newRow("8") << 8 << "abcdefg";
        QTest::newRow("9") << 9 << "abcdfg";
        // Out-of-range figures expect no mask at all, which masks() writes as "-".
        QTest::newRow("10 is no figure") << 10 << "-";
        QTest::newRow("-1 is no figure") << -1 << "-";
    }

    void masks()
    {
        QFETCH(int, figure);
        QFETCH(QString, segments);
        const auto mask = kv::segmentMask(figure);
        // An empty result is turned into "-" so that it can be compared against the text rows of
        // the table.
        QCOMPARE(mask ? letters(*mask) : QStringLiteral("-"), segments);
    }

    void setValue_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("after");
        // Every row first sets a valid figure, so a rejected value must leave that earlier figure
        // in place instead of resetting it.
        QTest::newRow("10 ignored") << 5 << 10 << 5;
        QTest::newRow("-1 ignored") << 5 << -1 << 5;
        QTest::newRow("large ignored") << 3 << 100 << 3;
        QTest::newRow("0 taken") << 5 << 0 << 0;
        QTest::newRow("9 taken") << 5 << 9 << 9;
    }

    void setValue()
    {
        QFETCH(int, before);
        QFETCH(int, set);
        QFETCH(int, after);
        SevenSegmentDigit digit;
        digit.setValue(before);
        digit.setValue(set);
        QCOMPARE(digit.value(), after);
    }

    // Segments must stay inside the box (nothing clipped) and apart from each other.
    void geometry_data()
    {
        QTest::addColumn<QRectF>("box");
        QTest::newRow("grade digit") << QRectF(2, 2, 157, 197);
        QTest::newRow("result digit") << QRectF(2, 2, 45, 56);
        QTest::newRow("clock figure") << QRectF(0, 0, 11, 22);
    }

    void geometry()
    {
        QFETCH(QRectF, box);
        const auto polygons = kv::segmentPolygons(box);
        // Each pair is checked once, because j starts after i; the failure message names the
        // segment letter or the letter pair.
        for (size_t i = 0; i < polygons.size(); ++i) {
            QVERIFY2(
                box.contains(polygons[i].boundingRect()), qPrintable(QString(QChar('a' + int(i)))));
            for (size_t j = i + 1; j < polygons.size(); ++j)
                QVERIFY2(!polygons[i].intersects(polygons[j]),
                    qPrintable(
                        QStringLiteral("%1/%2").arg(QChar('a' + int(i))).arg(QChar('a' + int(j)))));
        }
    }

    // The figure reaches the screen: for a 1, segment b is lit and segment f dark.
    void paintsLitAndDarkSegments()
    {
        SevenSegmentDigit digit;
        digit.resize(49, 60);
        digit.setLitColor(QColor(0, 255, 255));
        digit.setDarkColor(QColor(45, 62, 111));
        digit.setTransparent(false);
        digit.setBackgroundColor(Qt::black);
        digit.setValue(1);
        const QImage image = digit.grab().toImage();
        // The box is the widget rect shrunk by 2 pixels per side: 49 x 60 gives 2, 2, 45 x 56, the
        // same box as the "result digit" row above.
        const auto polygons = kv::segmentPolygons(QRectF(digit.rect()).adjusted(2, 2, -2, -2));
        // The pixel sampled for a segment is the centre of its polygon's bounding box.
        const QPoint b = polygons[size_t(kv::Segment::B)].boundingRect().center().toPoint();
        const QPoint f = polygons[size_t(kv::Segment::F)].boundingRect().center().toPoint();
        QCOMPARE(image.pixelColor(b), QColor(0, 255, 255));
        QCOMPARE(image.pixelColor(f), QColor(45, 62, 111));
        // Pixel 0, 0 lies outside the inset box, so it must show the opaque background colour.
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::black));
    }
};

QTEST_MAIN(TestSevenSegmentDigit)
#include "tst_sevensegmentdigit.moc"
