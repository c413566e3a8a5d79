/*
 * Tests LedClock's three time fields, its text and its sizing. Each field holds an 8-bit value, so
 * whatever a setter is given is reduced modulo 256. The widget keeps the height set by setGeometry
 * and takes its width from sizeHint, growing when the text lengthens.
 */
#include "widgets/ledclock.h"

#include <QTest>

class TestLedClock : public QObject
{
    Q_OBJECT

private slots:
    // -1 wraps to 255, and 300 to 44 (300 - 256), as a store into an unsigned 8-bit field would.
    void eightBitFields_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("held");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("255") << 255 << 255;
        QTest::newRow("256 wraps to 0") << 256 << 0;
        QTest::newRow("300 wraps to 44") << 300 << 44;
        QTest::newRow("-1 wraps to 255") << -1 << 255;
    }

    // Each field is its own 8-bit value, whichever setter writes it.
    void eightBitFields()
    {
        QFETCH(int, set);
        QFETCH(int, held);
        kv::LedClock clock;
        clock.setHours(set);
        clock.setMinutes(set);
        clock.setSeconds(set);
        QCOMPARE(clock.hours(), held);
        QCOMPARE(clock.minutes(), held);
        QCOMPARE(clock.seconds(), held);
        // setTime writes all three fields at once, but only minutes takes the row's value, so the
        // other two show that the fields do not share storage.
        clock.setTime(1, set, 2);
        QCOMPARE(clock.hours(), 1);
        QCOMPARE(clock.minutes(), held);
        QCOMPARE(clock.seconds(), 2);
    }

    void text_data()
    {
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("s");
        QTest::addColumn<QString>("text");
        QTest::newRow("exam default") << 0 << 25 << 0 << "00:25:00";
        QTest::newRow("two figures") << 12 << 34 << 56 << "12:34:56";
        // A three-figure hour widens the hour part, while minutes and seconds stay at two figures.
        QTest::newRow("borrow past zero") << 255 << 59 << 59 << "255:59:59";
    }

    void text()
    {
        QFETCH(int, h);
        QFETCH(int, m);
        QFETCH(int, s);
        QFETCH(QString, text);
        kv::LedClock clock;
        clock.setTime(h, m, s);
        QCOMPARE(clock.text(), text);
    }

    // The clock keeps the height it is given and takes the width its text needs.
    void sizedToContent()
    {
        QWidget host;
        auto *clock = new kv::LedClock(&host);
        // The requested width 104 gives way to the size hint, while the height 24 is kept.
        clock->setGeometry(424, 352, 104, 24);
        host.show();
        QCOMPARE(clock->height(), 24);
        QCOMPARE(clock->size(), clock->sizeHint());
        const int narrow = clock->width();
        // Setting 255 hours lengthens the text, so the width must grow without any further resize
        // call.
        clock->setHours(255);
        QVERIFY(clock->width() > narrow);
        QCOMPARE(clock->height(), 24);
    }
};

QTEST_MAIN(TestLedClock)
#include "tst_ledclock.moc"
