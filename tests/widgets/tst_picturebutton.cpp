/*
 * Tests PictureButton's shaped hit test and ShadowButton's clicks, focus, pressed offset and
 * transparency. halfPicture gives an image whose left half is opaque, so a click counts for the
 * button only over opaque pixels. pictureHitTest clicks through the parent window, so a press on
 * clear pixels can reach the kv::test::PressCounter parent, whose presses field the test reads.
 */
#include "presscounter.h"
#include "widgets/picturebutton.h"
#include "widgets/shadowbutton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using kv::PictureButton;
using kv::ShadowButton;

namespace {
// 20 x 10: the left half opaque, the right half see-through.
QImage halfPicture()
{
    // ARGB32 has an alpha channel, and filling with transparent first leaves the right half clear.
    QImage image(20, 10, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(0, 0, 10, 10, Qt::red);
    return image;
}

} // namespace

class TestButtons : public QObject
{
    Q_OBJECT

private slots:
    // The points are in button coordinates. At 40 x 20 the picture is drawn at twice its size, so
    // x 15 falls in picture column 7 (opaque) and x 25 in column 12 (clear).
    void pictureHitTest_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("hits");
        QTest::newRow("opaque pixel") << QSize(20, 10) << QPoint(3, 5) << true;
        QTest::newRow("last opaque column") << QSize(20, 10) << QPoint(9, 5) << true;
        QTest::newRow("first clear column") << QSize(20, 10) << QPoint(10, 5) << false;
        QTest::newRow("clear pixel") << QSize(20, 10) << QPoint(17, 5) << false;
        QTest::newRow("scaled: opaque half") << QSize(40, 20) << QPoint(15, 10) << true;
        QTest::newRow("scaled: clear half") << QSize(40, 20) << QPoint(25, 10) << false;
    }
    void pictureHitTest()
    {
        QFETCH(QSize, size);
        QFETCH(QPoint, point);
        QFETCH(bool, hits);
        kv::test::PressCounter parent;
        parent.resize(100, 50);
        auto *button = new PictureButton(&parent);
        button->setGeometry(QRect(QPoint(10, 10), size));
        button->setPicture(halfPicture());
        QSignalSpy clicks(button, &PictureButton::clicked);
        parent.show();
        // Waiting for exposure makes sure the window is on screen before clicks are sent to it.
        QVERIFY(QTest::qWaitForWindowExposed(&parent));

        // The click goes to the top-level window, offset by the button's position (10, 10), so Qt
        // routes it to whichever widget accepts the point.
        QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, point + QPoint(10, 10));
        QCOMPARE(clicks.count(), hits ? 1 : 0);
        // A see-through pixel is not the button's: the press reaches the parent.
        QCOMPARE(parent.presses, hits ? 0 : 1);
    }

    void pictureVariants()
    {
        PictureButton button;
        QImage hover = halfPicture();
        hover.fill(Qt::blue);
        button.resize(20, 10);
        button.setPicture(halfPicture());
        // hover is solid blue and opaque everywhere, yet the hit test must still follow the half
        // picture.
        button.setPressedPicture(hover);
        // The shape comes from the plain picture, not from a variant.
        QVERIFY(!button.isOpaqueAt(QPoint(15, 5)));
        QVERIFY(button.isOpaqueAt(QPoint(5, 5)));
    }

    void shadowButtonClicks()
    {
        QWidget parent;
        parent.resize(200, 100);
        auto *focusHolder = new QWidget(&parent);
        focusHolder->setFocusPolicy(Qt::StrongFocus);
        auto *button = new ShadowButton(QStringLiteral("Begin"), &parent);
        button->setGeometry(10, 10, 110, 30);
        QSignalSpy clicks(button, &ShadowButton::clicked);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        // Focus is placed on another widget first, so the check below shows that the click did not
        // move it.
        focusHolder->setFocus();

        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
        QVERIFY(focusHolder->hasFocus()); // buttons never take the focus

        button->setEnabled(false);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
    }

    void shadowButtonSinksWhilePressed()
    {
        ShadowButton button(QStringLiteral("Begin"));
        button.resize(110, 30);
        button.setShadowDepth(3);
        // The face is the button minus its shadow depth, 110-3 by 30-3, at the origin. While
        // pressed, it moves down and right by the depth and keeps its size.
        QCOMPARE(button.faceRect(), QRect(0, 0, 107, 27));
        button.setDown(true);
        QCOMPARE(button.faceRect(), QRect(3, 3, 107, 27));
    }

    void transparentFaceShowsParent()
    {
        QWidget parent;
        parent.resize(120, 40);
        parent.setAutoFillBackground(true);
        QPalette pal = parent.palette();
        pal.setColor(QPalette::Window, QColor(10, 20, 30));
        parent.setPalette(pal);
        auto *button = new ShadowButton(QString(), &parent);
        button->setGeometry(0, 0, 110, 30);
        button->setFaceColor(Qt::white);
        button->setTransparent(true);
        const QImage shown = parent.grab().toImage();
        // Only the RGB bits are compared, dropping alpha. The point (50, 14) lies within the
        // button face, which paints white unless the button is transparent.
        QCOMPARE(shown.pixel(50, 14) & RGB_MASK, qRgb(10, 20, 30) & RGB_MASK);
        button->setTransparent(false);
        QCOMPARE(parent.grab().toImage().pixel(50, 14) & RGB_MASK, qRgb(255, 255, 255) & RGB_MASK);
    }
};

QTEST_MAIN(TestButtons)
#include "tst_picturebutton.moc"
