/*
 * Tests placeBubble, which turns a requested rectangle and a desktop rectangle into the bubble's
 * geometry. It also tests the SpeechBubble window, whose flags and attributes keep it from taking
 * focus or input, and whose showText shows it with the given text at that geometry. The placement
 * rows show the height growing by 4. They also show the rect pushed back inside the desktop's
 * bottom, right and left edges, the left edge last, while the top is left alone.
 */
#include "widgets/speechbubble.h"

#include <QTest>

class TestSpeechBubble : public QObject
{
    Q_OBJECT

private slots:
    void placement_data()
    {
        QTest::addColumn<QRect>("requested");
        QTest::addColumn<QRect>("placed");
        // Desktop 1024 x 768 at the origin; companion window below 768, 0 as designed.
        QTest::newRow("fits: only 4 pixels taller")
            << QRect(768, 150, 200, 40) << QRect(768, 150, 200, 44);
        // 740 + 44 = 784 passes 768 by 16, so the top moves to 724.
        QTest::newRow("past the bottom: moved up")
            << QRect(100, 740, 200, 40) << QRect(100, 724, 200, 44);
        QTest::newRow("bottom exactly on the edge")
            << QRect(100, 724, 200, 40) << QRect(100, 724, 200, 44);
        // 900 + 200 = 1100 passes 1024 by 76, so x becomes 824.
        QTest::newRow("past the right: moved left")
            << QRect(900, 100, 200, 40) << QRect(824, 100, 200, 44);
        QTest::newRow("past the corner: up and left")
            << QRect(900, 750, 200, 40) << QRect(824, 724, 200, 44);
        QTest::newRow("left of the desktop: moved right")
            << QRect(-50, 100, 200, 40) << QRect(0, 100, 200, 44);
        // Pulling the right edge in would give x = -76; the left edge then pulls x back to 0, and
        // the bubble still overflows on the right.
        QTest::newRow("wider than the desktop: left edge wins")
            << QRect(10, 100, 1100, 40) << QRect(0, 100, 1100, 44);
        // The top is not clamped.
        QTest::newRow("above the desktop stays")
            << QRect(100, -30, 200, 40) << QRect(100, -30, 200, 44);
    }

    void placement()
    {
        QFETCH(QRect, requested);
        QFETCH(QRect, placed);
        QCOMPARE(kv::placeBubble(requested, QRect(0, 0, 1024, 768)), placed);
    }

    void placementOnAnOffsetDesktop()
    {
        const QRect desktop(-1280, 0, 2304, 1024);
        // The bottom, 1000 + 44 = 1044, passes 1024, so y becomes 980; the left edge, -1400, lies
        // before -1280, so x becomes -1280.
        QCOMPARE(kv::placeBubble(QRect(-1400, 1000, 100, 40), desktop), QRect(-1280, 980, 100, 44));
    }

    // The bubble must never steal the focus or a click from the game under it.
    void neverTakesFocusOrClicks()
    {
        kv::SpeechBubble bubble;
        const Qt::WindowFlags flags = bubble.windowFlags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::ToolTip);
        QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(flags.testFlag(Qt::WindowTransparentForInput));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(bubble.testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(bubble.testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(bubble.focusPolicy(), Qt::NoFocus);
    }

    void showTextTakesTextPlaceAndLook()
    {
        kv::SpeechBubble bubble;
        bubble.setBackgroundColor(QColor(0, 255, 0));
        bubble.setTextPointSize(10);
        bubble.showText(QStringLiteral("Да...\rСложные вопросы"), QRect(100, 100, 192, 40));
        QVERIFY(bubble.isVisible());
        QCOMPARE(bubble.geometry(), QRect(100, 100, 192, 44));
        QCOMPARE(bubble.text(), QStringLiteral("Да...\rСложные вопросы"));
        QCOMPARE(bubble.textPointSize(), 10);
        // Background inside the edge, text from the top left.
        const QImage image = bubble.grab().toImage();
        // Pixel 190, 42 lies near the bottom right of the 192 x 44 bubble, away from the text that
        // starts at the top left, so it shows the background.
        QCOMPARE(image.pixelColor(190, 42), QColor(0, 255, 0));

        bubble.showText(QStringLiteral("Отлично..."), QRect(300, 100, 192, 40));
        // A second showText moves the bubble already shown to the new place.
        QCOMPARE(bubble.geometry(), QRect(300, 100, 192, 44));
        QCOMPARE(bubble.text(), QStringLiteral("Отлично..."));
    }
};

QTEST_MAIN(TestSpeechBubble)
#include "tst_speechbubble.moc"
