/*
 * Tests kv::ArrowButton by sending hand-built mouse events straight to a widget that is never
 * shown, then checking its hover state, painted colour, signals and cursor. Every test builds its
 * own 49 by 41 button, so the fixed points used below fall inside or outside that box. The hover
 * tests expect hover to follow the drawn arrow, meaning its shaft and head, rather than the whole
 * bounding box.
 */
#include "widgets/arrowbutton.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

namespace {
void send(QWidget *w, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::NoButton)
{
    // Only a press reports its button as held, because a release or move arrives after the button
    // has been let go.
    const Qt::MouseButtons held
        = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
} // namespace

class TestArrowButton : public QObject
{
    Q_OBJECT

private slots:
    void hoverByShape_data()
    {
        // hoverByShape scales these fractions by 49 and 41, so (0.5, 0.65) becomes (24.5, 26.65),
        // which is on the head.
        QTest::addColumn<QPointF>("at"); // fraction of the box
        QTest::addColumn<bool>("hovered");
        QTest::newRow("middle of the head") << QPointF(0.5, 0.65) << true;
        QTest::newRow("the shaft") << QPointF(0.5, 0.2) << true;
        QTest::newRow("near the tip") << QPointF(0.5, 0.9) << true;
        QTest::newRow("top left corner of the box") << QPointF(0.05, 0.05) << false;
        QTest::newRow("beside the shaft") << QPointF(0.15, 0.25) << false;
        QTest::newRow("beside the tip") << QPointF(0.15, 0.9) << false;
        QTest::newRow("bottom right corner") << QPointF(0.95, 0.95) << false;
    }

    void hoverByShape()
    {
        QFETCH(QPointF, at);
        QFETCH(bool, hovered);
        kv::ArrowButton arrow;
        arrow.resize(49, 41);
        send(&arrow, QEvent::MouseMove, QPointF(at.x() * 49, at.y() * 41));
        QCOMPARE(arrow.isHovered(), hovered);
    }

    void hoverEndsWhenThePointerLeaves()
    {
        kv::ArrowButton arrow;
        arrow.resize(49, 41);
        // (24, 26) is on the head and (2, 2) is in the empty corner, so the first two moves turn
        // hover on and then off.
        send(&arrow, QEvent::MouseMove, QPointF(24, 26));
        QVERIFY(arrow.isHovered());
        send(&arrow, QEvent::MouseMove, QPointF(2, 2));
        QVERIFY(!arrow.isHovered());
        send(&arrow, QEvent::MouseMove, QPointF(24, 26));
        // A Leave event with no move before it must still clear the hover set by the move just
        // above.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&arrow, &leave);
        QVERIFY(!arrow.isHovered());
    }

    void hoverChangesTheColour()
    {
        kv::ArrowButton arrow;
        arrow.resize(49, 41);
        arrow.setColor(QColor(0, 100, 0));
        arrow.setHoverColor(QColor(0, 255, 0));
        // Pixel (24, 26) lies on the head, so it shows the normal colour first and the hover
        // colour after the move.
        QCOMPARE(arrow.grab().toImage().pixelColor(24, 26), QColor(0, 100, 0));
        send(&arrow, QEvent::MouseMove, QPointF(24, 26));
        QCOMPARE(arrow.grab().toImage().pixelColor(24, 26), QColor(0, 255, 0));
    }

    void pressAndClick_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QPointF>("releaseAt");
        QTest::addColumn<bool>("clicked");
        QTest::newRow("left, released on it") << int(Qt::LeftButton) << QPointF(24, 20) << true;
        // x = 80 is past the 49-pixel width, so releasing there gives no click.
        QTest::newRow("left, released outside") << int(Qt::LeftButton) << QPointF(80, 20) << false;
        QTest::newRow("right") << int(Qt::RightButton) << QPointF(24, 20) << false;
        QTest::newRow("middle") << int(Qt::MiddleButton) << QPointF(24, 20) << false;
    }

    void pressAndClick()
    {
        QFETCH(int, button);
        QFETCH(QPointF, releaseAt);
        QFETCH(bool, clicked);
        kv::ArrowButton arrow;
        arrow.resize(49, 41);
        QSignalSpy pressed(&arrow, &kv::ArrowButton::pressed);
        QSignalSpy clicks(&arrow, &kv::ArrowButton::clicked);
        const auto b = Qt::MouseButton(button);
        send(&arrow, QEvent::MouseButtonPress, QPointF(24, 20), b);
        QCOMPARE(pressed.count(), 1);
        // pressed fires for every button and carries which one it was; only the left button goes
        // on to click.
        QCOMPARE(pressed.at(0).at(0).value<Qt::MouseButton>(), b);
        QCOMPARE(clicks.count(), 0); // the press comes first, the click only on release
        send(&arrow, QEvent::MouseButtonRelease, releaseAt, b);
        QCOMPARE(clicks.count(), clicked ? 1 : 0);
    }

    void handCursor()
    {
        kv::ArrowButton arrow;
        // The cursor is expected without any resize or show.
        QCOMPARE(arrow.cursor().shape(), Qt::PointingHandCursor);
    }
};

QTEST_MAIN(TestArrowButton)
#include "tst_arrowbutton.moc"
