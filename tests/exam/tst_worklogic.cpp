/*
 * Table-driven checks of the work window's plain logic. They cover reading a bank's time text into
 * hours, minutes and seconds, reading a question count, stepping the clock down one second,
 * colouring the clock by the seconds left, turning right answers into a percent and its shown
 * digits, laying out the statistics lines per question, and moving a frame back onto the screen.
 * Each check pairs a _data function that adds named rows with a test that fetches those columns
 * and compares one call's result against them.
 */
#include "exam/worklogic.h"

#include <QTest>

using namespace kv;

class TestWorkLogic : public QObject
{
    Q_OBJECT

private slots:
    void examTime_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("hours");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("error");
        // The text is three dot-separated fields: blanks before a figure are accepted, a field of
        // blanks alone reads as zero, and a field may hold more than two figures. A trailing
        // blank, another separator, an empty field or letters throw ConvertError.
        QTest::newRow("as the editor writes it") << QByteArray("00.25.00") << 0 << 25 << 0 << QString();
        QTest::newRow("leading blank") << QByteArray(" 5. 5.00") << 5 << 5 << 0 << QString();
        QTest::newRow("field of blanks") << QByteArray("  .10.  ") << 0 << 10 << 0 << QString();
        QTest::newRow("more than two figures") << QByteArray("1.300.7") << 1 << 300 << 7 << QString();
        // With no dot in the text the whole string is one field, so the message quotes all of it.
        QTest::newRow("other separator")
            << QByteArray("00:25:00") << 0 << 0 << 0 << QStringLiteral("'00:25:00' is not a valid integer value");
        QTest::newRow("empty field") << QByteArray("00..00") << 0 << 0 << 0
                                     << QStringLiteral("'' is not a valid integer value");
        // The message quotes only the failing field, here the last one with its trailing blank.
        QTest::newRow("trailing blank") << QByteArray("00.25.0 ") << 0 << 0 << 0
                                        << QStringLiteral("'0 ' is not a valid integer value");
        QTest::newRow("letters") << QByteArray("ab.00.00") << 0 << 0 << 0
                                 << QStringLiteral("'ab' is not a valid integer value");
    }

    void examTime()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        // An empty error means the row must convert: a throw then fails the comparison against the
        // empty string, and a conversion where an error is expected fails the QVERIFY2. The
        // expected fields are fetched only on the converting path.
        try {
            const ExamTime t = parseExamTime(text);
            QVERIFY2(error.isEmpty(), "should not convert");
            QFETCH(int, hours);
            QFETCH(int, minutes);
            QFETCH(int, seconds);
            QCOMPARE(t, (ExamTime{hours, minutes, seconds}));
        } catch (const ConvertError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    void questionCount_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("converts");
        QTest::newRow("plain") << QByteArray("10") << 10 << true;
        QTest::newRow("leading blanks") << QByteArray("  7") << 7 << true;
        QTest::newRow("signed") << QByteArray("-3") << -3 << true;
        QTest::newRow("blanks only") << QByteArray("  ") << 0 << false;
        QTest::newRow("empty") << QByteArray() << 0 << false;
        // Eleven figures are beyond the range of int, so the text does not convert even though
        // every character is a digit.
        QTest::newRow("too large") << QByteArray("99999999999") << 0 << false;
    }

    void questionCount()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, value);
        QFETCH(bool, converts);
        if (converts)
            QCOMPARE(toInteger(text), value);
        else
            QVERIFY_THROWS_EXCEPTION(ConvertError, toInteger(text));
    }

    void clockCountsDown_data()
    {
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("after");
        QTest::newRow("seconds") << QList<int>{0, 25, 7} << QList<int>{0, 25, 6};
        QTest::newRow("borrow a minute") << QList<int>{0, 25, 0} << QList<int>{0, 24, 59};
        QTest::newRow("borrow an hour") << QList<int>{1, 0, 0} << QList<int>{0, 59, 59};
        // The fields are std::uint8_t, so borrowing from zero hours wraps it to 255 rather than
        // stopping at zero.
        QTest::newRow("below zero wraps the 8-bit fields") << QList<int>{0, 0, 0} << QList<int>{255, 59, 59};
    }

    void clockCountsDown()
    {
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        std::uint8_t h = std::uint8_t(before[0]), m = std::uint8_t(before[1]), s = std::uint8_t(before[2]);
        countDownOneSecond(h, m, s);
        QCOMPARE((QList<int>{h, m, s}), after);
    }

    void clockSignals_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("signal");
        // The bounds are checked on both sides: more than 89 seconds gives no signal, 60 to 89
        // yellow, 30 to 59 red, and 29 down to 0 blinking.
        const QList<std::pair<int, ClockSignal>> rows{{1500, ClockSignal::None}, {90, ClockSignal::None},
            {89, ClockSignal::Yellow}, {60, ClockSignal::Yellow}, {59, ClockSignal::Red},
            {30, ClockSignal::Red}, {29, ClockSignal::Blink}, {0, ClockSignal::Blink}};
        for (const auto &[left, signal] : rows)
            QTest::addRow("%d left", left) << left << int(signal);
    }

    void clockSignals()
    {
        QFETCH(int, left);
        QFETCH(int, signal);
        QCOMPARE(int(clockSignal(left)), signal);
    }

    void percentAndDigits_data()
    {
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("digits"); // hundreds, tens, units; "-" for a hidden digit
        // The percent is truncated, not rounded: 1 of 14 is 7.14 and gives 7, and 2 of 3 gives 66.
        // Tens are hidden below 10 and hundreds are hidden below 100, while units are always
        // shown.
        QTest::newRow("0 of 5") << 0 << 5 << 0 << "--0";
        QTest::newRow("1 of 14") << 1 << 14 << 7 << "--7";
        QTest::newRow("1 of 10") << 1 << 10 << 10 << "-10";
        QTest::newRow("2 of 3") << 2 << 3 << 66 << "-66";
        QTest::newRow("99 of 100") << 99 << 100 << 99 << "-99";
        QTest::newRow("all") << 3 << 3 << 100 << "100";
    }

    void percentAndDigits()
    {
        QFETCH(int, right);
        QFETCH(int, shown);
        QFETCH(int, percent);
        QFETCH(QString, digits);
        QCOMPARE(percentage(right, shown), percent);
        const PercentDigits d = percentDigits(percent);
        const QString shownDigits = (d.showHundreds ? QString::number(d.hundreds) : QStringLiteral("-"))
            + (d.showTens ? QString::number(d.tens) : QStringLiteral("-")) + QString::number(d.units);
        QCOMPARE(shownDigits, digits);
    }

    // Each question yields four lines (verdict, question, right answer, blank) after one leading
    // blank, so three questions give 1 + 3 × 4 = 13 lines.
    void statisticsOfThreeQuestions()
    {
        const QByteArray q2 = "\xd1\xf2\xee\xeb\xe8\xf6\xe0"; // "Столица" in the store's code page
        const std::vector<StatisticsLine> lines = statisticsLines(
            {{"2 + 2", "4", true}, {q2, "\xcf\xe0\xf0\xe8\xe6", false}, {"3 * 3", "9", true}});
        // Only the wrongly answered question's block is red, including its closing blank, and only
        // its question line is struck out.
        const std::vector<StatisticsLine> expected{
            {QString(), false, false},
            {QStringLiteral("Ответ на 1 вопрос - правильный"), false, false},
            {QStringLiteral("2 + 2"), false, false},
            {QStringLiteral("Правильный ответ - 4"), false, false},
            {QString(), false, false},
            {QStringLiteral("Ответ на 2 вопрос -НЕ правильный"), true, false},
            {QStringLiteral("Столица"), true, true},
            {QStringLiteral("Правильный ответ - Париж"), true, false},
            {QString(), true, false},
            {QStringLiteral("Ответ на 3 вопрос - правильный"), false, false},
            {QStringLiteral("3 * 3"), false, false},
            {QStringLiteral("Правильный ответ - 9"), false, false},
            {QString(), false, false},
        };
        QCOMPARE(lines.size(), size_t(13));
        for (size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(lines[i].text, expected[i].text);
            QCOMPARE(lines[i].red, expected[i].red);
            QCOMPARE(lines[i].struckOut, expected[i].struckOut);
        }
    }

    // A question the time ran out on, or never reached: "Нет ответа", in red, with its right
    // answer, the question not struck through (it was not answered wrongly).
    void statisticsOfAnUnansweredQuestion()
    {
        const std::vector<StatisticsLine> lines
            = statisticsLines({{"2 + 2", "4", true, true}, {"5 - 1", "4", false, false}});
        QCOMPARE(lines.size(), size_t(9));
        QCOMPARE(lines[5].text, QStringLiteral("Ответ на 2 вопрос - Нет ответа"));
        QCOMPARE(lines[6].text, QStringLiteral("5 - 1"));
        QCOMPARE(lines[7].text, QStringLiteral("Правильный ответ - 4"));
        for (size_t i = 5; i < 9; ++i)
            QVERIFY(lines[i].red && !lines[i].struckOut);
    }

    // After a screen change the result and the review move back onto the screen, as little as
    // it takes.
    void keptInside_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("inside stays") << QRect(100, 100, 400, 230) << QRect(100, 100, 400, 230);
        // 358 + 400 = 758 runs past the 640 width, so x becomes 640 − 400 = 240. In the next row,
        // 300 + 430 = 730 runs past 480, so y becomes 480 − 430 = 50.
        QTest::newRow("off the right") << QRect(358, 136, 400, 230) << QRect(240, 136, 400, 230);
        QTest::newRow("off the bottom and right")
            << QRect(358, 300, 400, 430) << QRect(240, 50, 400, 430);
        QTest::newRow("off the top left") << QRect(-20, -5, 400, 230) << QRect(0, 0, 400, 230);
        // A frame wider and taller than the screen cannot fit, so it is pinned to the screen's
        // top-left corner and keeps its size.
        QTest::newRow("larger than the screen") << QRect(50, 50, 700, 500) << QRect(0, 0, 700, 500);
    }
    void keptInside()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, expected);
        // Every row is checked against a 640 by 480 screen at the origin.
        QCOMPARE(kv::keptInside(frame, QRect(0, 0, 640, 480)), expected);
    }
};

QTEST_GUILESS_MAIN(TestWorkLogic)
#include "tst_worklogic.moc"
