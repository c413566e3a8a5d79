/*
 * Tests that the shape button clicks only inside its cut shape, not in the corners of its box, and
 * that it never takes keyboard focus.
 */
#include "widgets/shapebutton.h"

#include <QSignalSpy>
#include <QTest>

class TestShapeButton : public QObject
{
    Q_OBJECT

private slots:
    void clicksOnlyOnTheShape_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("clicked");
        QTest::newRow("centre") << QPoint(56, 16) << true;
        QTest::newRow("straight edge") << QPoint(56, 1) << true;
        // With corner bias 25, the corners of the 113 x 33 box fall outside the shape, while the
        // middle of the top edge is still inside it.
        QTest::newRow("corner of the box") << QPoint(1, 1) << false;
        QTest::newRow("far corner of the box") << QPoint(111, 31) << false;
    }

    // An answer button of the exam: 113 x 33, corner bias 25.
    void clicksOnlyOnTheShape()
    {
        QFETCH(QPoint, at);
        QFETCH(bool, clicked);
        kv::ShapeButton button;
        button.setGeometry(0, 0, 113, 33);
        button.setCornerBias(25);
        button.show();
        QSignalSpy clicks(&button, &kv::ShapeButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton, {}, at);
        QCOMPARE(clicks.count(), clicked ? 1 : 0);
    }

    void neverTakesFocus()
    {
        kv::ShapeButton button;
        QCOMPARE(button.focusPolicy(), Qt::NoFocus);
    }
};

QTEST_MAIN(TestShapeButton)
#include "tst_shapebutton.moc"
