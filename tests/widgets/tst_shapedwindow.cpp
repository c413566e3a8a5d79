/*
 * Tests the shaped-window helpers. regionWithout keeps the pixels of an image that differ from a
 * key colour. ShapedWindow applies that region as its parent's mask and follows the parent's size.
 * PicturePanel drags its window once a press moves past a threshold. Pictures are written as text
 * rows, and regions are read back as rows of '#' for kept and ' ' for cut.
 */
#include "widgets/picturepanel.h"
#include "widgets/shapedwindow.h"

#include <QMouseEvent>
#include <QTest>

using kv::PicturePanel;
using kv::regionWithout;
using kv::ShapedWindow;

namespace {
constexpr QRgb red = 0xffff0000;

// Rows of the picture as text: 'r' pure red, '.' black, 'n' nearly red, 't' red but
// see-through (alpha is not the test).
QImage picture(const QStringList &rows)
{
    // Width comes from the first row, so every row must be at least that long.
    QImage image(int(rows.front().size()), int(rows.size()), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Any other character, '.' included, leaves the pixel black.
            QRgb c = qRgb(0, 0, 0);
            switch (rows[y][x].toLatin1()) {
            case 'r':
                c = red;
                break;
            case 'n':
                c = qRgb(254, 0, 0);
                break;
            case 't':
                // Same RGB as red but alpha 0.
                c = qRgba(255, 0, 0, 0);
                break;
            }
            image.setPixel(x, y, c);
        }
    }
    return image;
}

QStringList kept(const QRegion &region, QSize size)
{
    QStringList rows;
    for (int y = 0; y < size.height(); ++y) {
        QString row;
        for (int x = 0; x < size.width(); ++x)
            row += region.contains(QPoint(x, y)) ? QLatin1Char('#') : QLatin1Char(' ');
        rows << row;
    }
    return rows;
}

void sendMouse(QWidget *w, QEvent::Type type, QPoint local, QPoint global)
{
    const Qt::MouseButtons buttons
        = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(local), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    // The event is sent straight to the widget, so it gets exact local and global points without a
    // real cursor.
    QApplication::sendEvent(w, &e);
}
} // namespace

class TestShapedWindow : public QObject
{
    Q_OBJECT

private slots:
    void redIsCut_data()
    {
        QTest::addColumn<QStringList>("image");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all red") << QStringList { "rrr", "rrr" } << QStringList { "   ", "   " };
        QTest::newRow("no red") << QStringList { "...", "..." } << QStringList { "###", "###" };
        QTest::newRow("rounded corners")
            << QStringList { "r..r", "....", "r..r" } << QStringList { " ## ", "####", " ## " };
        QTest::newRow("hole in the middle")
            << QStringList { "...", ".r.", "..." } << QStringList { "###", "# #", "###" };
        QTest::newRow("two runs in a row") << QStringList { ".r.r." } << QStringList { "# # #" };
        // Only an exact match is cut: 254, 0, 0 stays.
        QTest::newRow("nearly red stays") << QStringList { "rnr" } << QStringList { " # " };
        // Alpha is ignored: the fully transparent red pixel is cut like pure red.
        QTest::newRow("alpha is not looked at") << QStringList { "t." } << QStringList { " #" };
    }
    void redIsCut()
    {
        QFETCH(QStringList, image);
        QFETCH(QStringList, expected);
        const QImage img = picture(image);
        QCOMPARE(kept(regionWithout(img, red), img.size()), expected);
    }

    void nullImageGivesEmptyRegion() { QVERIFY(regionWithout(QImage(), red).isEmpty()); }

    void windowFollowsPicture()
    {
        QWidget window;
        window.resize(4, 3);
        auto *shape = new ShapedWindow(&window);
        // The shape takes its parent's size as soon as it is created.
        QCOMPARE(shape->size(), window.size());
        shape->setImage(picture({ "r..r", "....", "r..r" }));
        QCOMPARE(kept(window.mask(), window.size()), (QStringList { " ## ", "####", " ## " }));
        window.resize(10, 8);
        window.show();
        QCOMPARE(shape->size(), QSize(10, 8));
        window.resize(12, 9);
        QCOMPARE(shape->size(), QSize(12, 9));
    }

    void dragThreshold_data()
    {
        QTest::addColumn<QPoint>("move");
        QTest::addColumn<bool>("moves");
        QTest::newRow("4 px right") << QPoint(4, 0) << false;
        QTest::newRow("4 px up") << QPoint(0, -4) << false;
        // With threshold 5, a move of 5, 5 does not drag even though its sum (10) and its length
        // (about 7.07) exceed 5. The rows fit a check on each axis needing more than 5 px.
        QTest::newRow("5 px both ways") << QPoint(5, 5) << false;
        QTest::newRow("6 px right") << QPoint(6, 0) << true;
        QTest::newRow("6 px left") << QPoint(-6, 0) << true;
        QTest::newRow("6 px down") << QPoint(0, 6) << true;
    }
    void dragThreshold()
    {
        QFETCH(QPoint, move);
        QFETCH(bool, moves);
        QWidget window;
        window.setGeometry(100, 100, 200, 100);
        auto *strip = new PicturePanel(&window);
        strip->setGeometry(0, 0, 200, 24);
        strip->setDragsWindow(true);
        strip->setDragThreshold(5);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint start = window.pos();
        const QPoint press(10, 10);
        const QPoint global = strip->mapToGlobal(press);

        sendMouse(strip, QEvent::MouseButtonPress, press, global);
        sendMouse(strip, QEvent::MouseMove, press + move, global + move);
        // Once past the threshold, the window moves by the whole distance from the press, not only
        // the part beyond the threshold.
        QCOMPARE(window.pos(), moves ? start + move : start);
        // Once dragging, the window follows every further step, small ones too.
        if (moves) {
            sendMouse(strip, QEvent::MouseMove, press + move + QPoint(1, 1),
                global + move + QPoint(1, 1));
            QCOMPARE(window.pos(), start + move + QPoint(1, 1));
        }
        sendMouse(strip, QEvent::MouseButtonRelease, press + move, global + move);
        // Release ends the drag in every row, whether it started or not.
        QVERIFY(!strip->isDragging());
    }

    void noDragWhenOff()
    {
        QWidget window;
        window.setGeometry(100, 100, 200, 100);
        auto *strip = new PicturePanel(&window);
        strip->setGeometry(0, 0, 200, 24);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint start = window.pos();
        const QPoint global = strip->mapToGlobal(QPoint(10, 10));
        sendMouse(strip, QEvent::MouseButtonPress, QPoint(10, 10), global);
        sendMouse(strip, QEvent::MouseMove, QPoint(40, 10), global + QPoint(30, 0));
        // Without setDragsWindow(true), a 30 px move leaves the window where it was.
        QCOMPARE(window.pos(), start);
    }
};

QTEST_MAIN(TestShapedWindow)
#include "tst_shapedwindow.moc"
