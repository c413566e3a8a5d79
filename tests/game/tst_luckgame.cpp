/*
 * Tests the lucky-round question game and its grade animation with Qt Test. A helper builds a
 * section of numbered questions as CRLF text split into a LineList. The tests gather that section
 * into a LuckyRound under the id "20", start games with newgame() and draw questions with nextq()
 * until onLastQuestion(). The random source is reseeded before every test, so shuffles and draws
 * repeat from run to run. The grade table, exact answer matching and GradeAnimation's tick
 * sequence are checked against fixed values.
 */
#include "game/luckgame.h"
#include "game/markanimation.h"

#include <QTest>

#include <set>

using namespace kv;

namespace {
// A section of `n` questions "Qk" with right answer "Rk" and wrong ones "Wk.1" to "Wk.3".
LineList section(int n)
{
    // The header's id "20" is the id the tests pass to gather(), and "*End" closes the section.
    // Each question then takes five lines: the question, its right answer, and three wrong ones.
    QByteArray text = "*Begin*20\r\n";
    for (int k = 0; k < n; ++k) {
        const QByteArray i = QByteArray::number(k);
        text += "Q" + i + "\r\nR" + i + "\r\nW" + i + ".1\r\nW" + i + ".2\r\nW" + i + ".3\r\n";
    }
    text += "*End\r\n";
    return LineList::split(text);
}

// The position at which the right answer of the question on screen stands.
int rightPosition(const LuckyRound &round, const LuckyRound::Shown &shown)
{
    // Checks all four placed answers against the round. A result of -1 means no shown answer was
    // accepted as right.
    for (int i = 0; i < 4; ++i)
        if (round.isRight(shown.answers[size_t(i)]))
            return i;
    return -1;
}
} // namespace

class TestLuckGame : public QObject
{
    Q_OBJECT

private slots:
    // The fixed seed before each test function makes every draw and every answer order the same on
    // every run.
    void init() { RandomSource::instance().seed(12345); }

    void grade_data()
    {
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("grade");
        // Indexed by right count from 0 to 15: 0–3 right gives 2, 4–8 gives 3, 9–14 gives 4, and
        // only all 15 gives 5.
        const int grades[] = { 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5 };
        for (int c = 0; c <= 15; ++c)
            QTest::addRow("%d right", c) << c << grades[c];
    }
    void grade()
    {
        QFETCH(int, right);
        QFETCH(int, grade);
        QCOMPARE(gradeFor(right), grade);
    }

    // Every question of the game is a different one, and the last one stops the draw.
    void gameAsksEachQuestionOnce_data()
    {
        QTest::addColumn<int>("poolSize");
        QTest::addColumn<int>("asked");
        QTest::newRow("exactly fifteen") << 15 << 15;
        QTest::newRow("more than fifteen") << 40 << 15;
        QTest::newRow("three") << 3 << 3;
        QTest::newRow("one") << 1 << 1;
    }
    void gameAsksEachQuestionOnce()
    {
        QFETCH(int, poolSize);
        QFETCH(int, asked);
        LuckyRound round;
        QVERIFY(round.gather(section(poolSize), "20"));
        QCOMPARE(round.poolSize(), poolSize);
        // Plays two games on one round, so the checks below also prove that newgame() resets the
        // counter and the record of questions already asked.
        for (int game = 0; game < 2; ++game) {
            round.newgame();
            QCOMPARE(round.counter(), -1);
            std::set<QByteArray> questions;
            // The counter starts at -1 and rises by one per draw, so after `asked` draws it stands
            // at asked - 1. A pool of 40 still stops at 15, and a pool of 3 stops at 3.
            while (!round.onLastQuestion()) {
                const LuckyRound::Shown shown = round.nextq();
                questions.insert(shown.question);
                QCOMPARE(shown.question, round.current().text);
                // The four answers of the record, each once.
                const std::set<QByteArray> placed(shown.answers.begin(), shown.answers.end());
                const std::set<QByteArray> stored(
                    round.current().answers.begin(), round.current().answers.end());
                QCOMPARE(placed, stored);
                QVERIFY(rightPosition(round, shown) >= 0);
            }
            QCOMPARE(round.counter(), asked - 1);
            QCOMPARE(int(questions.size()), asked);
            // After the last question, a further draw throws instead of repeating a question.
            QVERIFY_THROWS_EXCEPTION(std::logic_error, round.nextq());
        }
    }

    void sectionNotFoundOrEmpty()
    {
        LuckyRound round;
        // The id must match in full: "2" does not find the section headed "*Begin*20". gather()
        // then fails and leaves the pool empty.
        QVERIFY(!round.gather(section(3), "2"));
        QCOMPARE(round.poolSize(), 0);
        // A section that exists but holds no questions is still found, so gather() succeeds with a
        // pool of 0.
        QVERIFY(round.gather(LineList::split("*Begin*20\r\n*End\r\n"), "20"));
        QCOMPARE(round.poolSize(), 0);
        // A second start gathers anew rather than adding to the last pool.
        QVERIFY(round.gather(section(3), "20"));
        QVERIFY(round.gather(section(4), "20"));
        QCOMPARE(round.poolSize(), 4);
    }

    void answerTest_data()
    {
        QTest::addColumn<QByteArray>("right");
        QTest::addColumn<QByteArray>("wrong");
        QTest::addColumn<QByteArray>("clicked");
        QTest::addColumn<bool>("counts");
        // Matching is exact text equality with the right answer, so a different case or a trailing
        // space fails. A wrong answer that has the right answer's text passes.
        QTest::newRow("the right text")
            << QByteArray("Paris") << QByteArray("Rome") << QByteArray("Paris") << true;
        QTest::newRow("other case")
            << QByteArray("Paris") << QByteArray("Rome") << QByteArray("paris") << false;
        QTest::newRow("a wrong one")
            << QByteArray("Paris") << QByteArray("Rome") << QByteArray("Rome") << false;
        QTest::newRow("wrong with the right text")
            << QByteArray("Paris") << QByteArray("Paris") << QByteArray("Paris") << true;
        QTest::newRow("trailing space")
            << QByteArray("Paris") << QByteArray("Rome") << QByteArray("Paris ") << false;
    }
    void answerTest()
    {
        QFETCH(QByteArray, right);
        QFETCH(QByteArray, wrong);
        QFETCH(QByteArray, clicked);
        QFETCH(bool, counts);
        LuckyRound round;
        QVERIFY(round.gather(LineList::split("*Begin*20\r\nQ\r\n" + right + "\r\n" + wrong
                                 + "\r\nX\r\nY\r\n*End\r\n"),
            "20"));
        round.newgame();
        // Before the first nextq() no question is current, so even the right text is not accepted.
        QVERIFY(!round.isRight(right)); // nothing asked yet
        round.nextq();
        QCOMPARE(round.isRight(clicked), counts);
    }

    // The right answer lands on each of the four positions about equally often.
    void rightAnswerPositionIsUniform()
    {
        LuckyRound round;
        QVERIFY(round.gather(section(15), "20"));
        std::array<int, 4> hits {};
        const int games = 400;
        for (int g = 0; g < games; ++g) {
            round.newgame();
            while (!round.onLastQuestion()) {
                const LuckyRound::Shown shown = round.nextq();
                ++hits[size_t(rightPosition(round, shown))];
            }
        }
        // 400 games × 15 questions gives 6000 placements, or 1500 expected per position. Each
        // count must lie within 150 of that, strictly between 1350 and 1650.
        const int expected = games * 15 / 4;
        for (int h : hits)
            QVERIFY2(qAbs(h - expected) < expected / 10, qPrintable(QString::number(h)));
    }

    // The animation: 61 ticks, the interval shrinking to 50 ms and staying there, the
    // running figure carried from one showing to the next.
    void gradeAnimation()
    {
        GradeAnimation a;
        a.prepare(4);
        QList<int> intervals; // before each tick
        int interval = a.interval();
        GradeAnimation::Step step {};
        do {
            intervals << interval;
            step = a.tick();
            // The bar moves one step per tick, and the figure is the tick count modulo 10.
            QCOMPARE(step.barPosition, a.ticks());
            QCOMPARE(step.figure, a.ticks() % 10);
            interval = step.interval;
        } while (!step.finished);
        QCOMPARE(intervals.size(), 61);
        QCOMPARE(intervals.mid(0, 5), (QList<int> { 200, 150, 100, 50, 50 }));
        QCOMPARE(intervals.last(), 50);
        QCOMPARE(a.grade(), 4);

        // prepare() resets the tick count but keeps the shortened 50 ms interval and the running
        // figure. The first showing ended at tick 61, with figure 61 % 10 = 1.
        a.prepare(2);
        QCOMPARE(a.ticks(), 0);
        QCOMPARE(a.interval(), 50);
        step = a.tick();
        QCOMPARE(step.figure, 2); // on from the 1 where the first showing stopped
        QCOMPARE(step.interval, 50);
    }
};

QTEST_GUILESS_MAIN(TestLuckGame)
#include "tst_luckgame.moc"
