#include "widgets/windowplacement.h"

#include <QTest>

using namespace kv;

// Where a window goes below another: its frame right under the other's frame, left edges and
// outer widths matching, whatever frame the window manager gives it.
class TestWindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    void clientBelow_data()
    {
        QTest::addColumn<QRect>("above"); // outer frame of the window above
        QTest::addColumn<QMargins>("frame"); // frame of the window placed below it
        QTest::addColumn<int>("height");
        QTest::addColumn<QRect>("client");

        // The review under the result window: a 20-pixel title bar, 1-pixel borders.
        QTest::newRow("title bar and borders") << QRect(357, 116, 400, 241) << QMargins(1, 20, 1, 1)
                                               << 190 << QRect(358, 377, 398, 190);
        QTest::newRow("no frame") << QRect(0, 0, 398, 200) << QMargins() << 190
                                  << QRect(0, 200, 398, 190);
        QTest::newRow("thick side borders")
            << QRect(100, 50, 300, 100) << QMargins(4, 24, 4, 4) << 80 << QRect(104, 174, 292, 80);
        // A frame wider than the window above still leaves a window to show.
        QTest::newRow("frame wider than the window above")
            << QRect(10, 10, 6, 6) << QMargins(4, 20, 4, 4) << 30 << QRect(14, 36, 1, 30);
    }
    void clientBelow()
    {
        QFETCH(QRect, above);
        QFETCH(QMargins, frame);
        QFETCH(int, height);
        QFETCH(QRect, client);
        const QRect placed = kv::clientBelow(above, frame, height);
        QCOMPARE(placed, client);
        if (client.width() > 1) {
            // Outer edges: the frame's top at the bottom of the window above, as wide.
            const QRect outer = placed.marginsAdded(frame);
            QCOMPARE(outer.top(), above.bottom() + 1);
            QCOMPARE(outer.left(), above.left());
            QCOMPARE(outer.width(), above.width());
        }
    }
};

QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
