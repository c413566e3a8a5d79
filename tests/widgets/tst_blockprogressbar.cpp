/*
 * Tests kv::BlockProgressBar and its two free helpers. The position is held inside the range, both
 * when it is set and when the range later shrinks. blockCount gives how many blocks fit, and
 * litBlockCount gives how many of them are lit. Painting is expected to fill from the bottom up.
 */
#include "widgets/blockprogressbar.h"

#include <QTest>

class TestBlockProgressBar : public QObject
{
    Q_OBJECT

private slots:
    void positionHeld_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("held");
        // Positions outside 0 to 60 are held at the nearest end.
        QTest::newRow("-5 held at 0") << -5 << 0;
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("30") << 30 << 30;
        QTest::newRow("60") << 60 << 60;
        QTest::newRow("61 held at 60") << 61 << 60;
        QTest::newRow("99 held at 60") << 99 << 60;
    }

    void positionHeld()
    {
        QFETCH(int, set);
        QFETCH(int, held);
        kv::BlockProgressBar bar;
        bar.setRange(0, 60);
        bar.setPosition(set);
        QCOMPARE(bar.position(), held);
    }

    void narrowingTheRangeHoldsThePosition()
    {
        kv::BlockProgressBar bar;
        bar.setRange(0, 100);
        bar.setPosition(90);
        // Shrinking the range holds the earlier position of 90 at the new top, 60.
        bar.setRange(0, 60);
        QCOMPARE(bar.position(), 60);
    }

    void litBlocks_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("lit");
        QTest::newRow("empty") << 0 << 0;
        // One tick of 60 spread over 30 blocks is half a block, yet it still lights one.
        QTest::newRow("first tick lights one") << 1 << 1;
        QTest::newRow("half") << 30 << 15;
        QTest::newRow("full") << 60 << 30;
        QTest::newRow("below range") << -5 << 0;
        QTest::newRow("above range") << 99 << 30;
    }

    // The grade screen's bars: 213 pixels of 5-pixel blocks 2 apart hold 30 blocks.
    void litBlocks()
    {
        QFETCH(int, position);
        QFETCH(int, lit);
        // Thirty 5-pixel blocks with 29 gaps of 2 take 208 pixels, while a 31st block would need
        // 215.
        const int blocks = kv::blockCount(213, 5, 2);
        QCOMPARE(blocks, 30);
        QCOMPARE(kv::litBlockCount(position, 0, 60, blocks), lit);
    }

    // Blocks fill from the bottom: half full lights the lower half only.
    void fillsUpward()
    {
        kv::BlockProgressBar bar;
        bar.resize(16, 213);
        bar.setRange(0, 60);
        bar.setBackgroundColor(Qt::black);
        bar.setBottomColor(Qt::blue);
        // Both ends are the same blue, so any blend between them still paints plain blue.
        bar.setTopColor(Qt::blue);
        bar.setPosition(30);
        const QImage image = bar.grab().toImage();
        // y = 210 sits in the bottom half, which is lit at position 30, and y = 10 sits in the
        // unlit top half.
        QCOMPARE(image.pixelColor(8, 210), QColor(Qt::blue));
        QCOMPARE(image.pixelColor(8, 10), QColor(Qt::black));
    }
};

QTEST_MAIN(TestBlockProgressBar)
#include "tst_blockprogressbar.moc"
