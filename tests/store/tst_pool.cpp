/*
 * Tests the question pool and the random draws built on it. GatherSection finds a "*Begin*<id>"
 * line in a store line list and appends each following group of five lines (question, right
 * answer, three wrong answers) to the pool until an "*End" line heads a group. The draw tests feed
 * a RandomSource either a fixed seed or a script of values, so the retries on already-taken
 * indexes and answer slots can be traced step by step. The last slots check that the right answer
 * lands evenly over the four positions and how a shown answer is matched against the right one.
 */
#include "store/errors.h"
#include "store/pool.h"

#include <QTest>

using kv::LineList;

namespace {
// Builds a LineList from literal lines so each row can write its store as a list.
LineList lines(const QList<QByteArray> &l)
{
    return LineList::fromVector({l.begin(), l.end()});
}

// Question texts in pool order, which is the order GatherSection appended them.
QList<QByteArray> questionTexts(const kv::QuestionPool &pool)
{
    QList<QByteArray> out;
    for (int i = 0; i < pool.size(); ++i)
        out << pool.at(i).text;
    return out;
}
} // namespace

class TestPool : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives store lines, the section id to gather, whether the section is found, and the
    // question texts expected.
    void gather_data()
    {
        QTest::addColumn<QList<QByteArray>>("store");
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QList<QByteArray>>("questions");

        const QList<QByteArray> q1{"Q1", "R", "W", "W", "W"};
        const QList<QByteArray> q2{"Q2", "R", "W", "W", "W"};
        // A group whose question line is empty; its five lines are passed over rather than added.
        const QList<QByteArray> skipped{"", "S1", "S2", "S3", "S4"};
        QTest::newRow("two questions") << (QList<QByteArray>{"*Begin*10"} + q1 + q2 + QList<QByteArray>{"*End"})
                                       << QByteArray("10") << true << QList<QByteArray>{"Q1", "Q2"};
        QTest::newRow("empty block") << QList<QByteArray>{"*Begin*10", "*End"} << QByteArray("10") << true
                                     << QList<QByteArray>{};
        QTest::newRow("missing block") << QList<QByteArray>{"*Begin*10", "*End"} << QByteArray("20") << false
                                       << QList<QByteArray>{};
        QTest::newRow("empty question skips its group")
            << (QList<QByteArray>{"*Begin*10"} + skipped + q1 + QList<QByteArray>{"*End"}) << QByteArray("10")
            << true << QList<QByteArray>{"Q1"};
        // The "*End" match is case-sensitive, so "*END" heads a group and becomes a question with
        // answers a to d.
        QTest::newRow("*end in other case is a question")
            << QList<QByteArray>{"*Begin*10", "*END", "a", "b", "c", "d", "*End"} << QByteArray("10") << true
            << QList<QByteArray>{"*END"};
        // The begin line matches even in another case, unlike the end marker.
        QTest::newRow("begin line in other case")
            << (QList<QByteArray>{"*BEGIN*10"} + q1 + QList<QByteArray>{"*End"}) << QByteArray("10") << true
            << QList<QByteArray>{"Q1"};
        // The id must match whole: "*Begin*12" comes first but is not taken for id 1.
        QTest::newRow("id 1 is not id 12")
            << (QList<QByteArray>{"*Begin*12"} + q2 + QList<QByteArray>{"*End", "*Begin*1"} + q1
                + QList<QByteArray>{"*End"})
            << QByteArray("1") << true << QList<QByteArray>{"Q1"};
        // Gathering stops at the first block with the id, so the second "10" block adds nothing.
        QTest::newRow("first of two equal ids")
            << (QList<QByteArray>{"*Begin*10"} + q1 + QList<QByteArray>{"*End", "*Begin*10"} + q2
                + QList<QByteArray>{"*End"})
            << QByteArray("10") << true << QList<QByteArray>{"Q1"};
        // The end marker is only looked for at the head of a group of five.
        QTest::newRow("end inside a group is an answer")
            << QList<QByteArray>{"*Begin*10", "Q", "*End", "a", "b", "c", "*End"} << QByteArray("10") << true
            << QList<QByteArray>{"Q"};
    }
    void gather()
    {
        QFETCH(QList<QByteArray>, store);
        QFETCH(QByteArray, id);
        QFETCH(bool, found);
        QFETCH(QList<QByteArray>, questions);
        kv::QuestionPool pool;
        QCOMPARE(pool.GatherSection(lines(store), id), found);
        QCOMPARE(questionTexts(pool), questions);
    }

    void recordSlotsAndTwoSections()
    {
        // Two sections in one store; gathering 20 then 10 appends in call order, not in store
        // order.
        const LineList store = lines({"*Begin*10", "Q1", "R1", "A", "B", "C", "*End", "*Begin*20", "Q2", "R2",
                                      "D", "E", "F", "*End"});
        kv::QuestionPool pool;
        QVERIFY(pool.GatherSection(store, "20"));
        QVERIFY(pool.GatherSection(store, "10"));
        QCOMPARE(questionTexts(pool), (QList<QByteArray>{"Q2", "Q1"}));
        // Question at index 1 is Q1, with its right answer R1 in slot 0 followed by the three
        // wrong ones.
        QCOMPARE(pool.at(1).answers, (std::array<QByteArray, 4>{"R1", "A", "B", "C"}));
    }

    void blockRunningPastTheEnd()
    {
        const LineList store = lines({"*Begin*10", "Q1", "R1", "A", "B", "C", "Q2", "R2"});
        kv::QuestionPool pool;
        try {
            pool.GatherSection(store, "10");
            QFAIL("no error");
        } catch (const kv::ListIndexError &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("List index out of bounds (8)"));
        }
    }

    // With seed 7, thirty draws over a pool of 30 must each give an index not yet recorded, and
    // each is recorded at its position.
    void drawEveryIndexOnce()
    {
        kv::RandomSource random;
        random.seed(7);
        const int n = 30;
        kv::DrawnList drawn;
        drawn.reset(n);
        for (int pos = 0; pos < n; ++pos) {
            const auto r = kv::drawQuestion(drawn, n, random);
            QVERIFY(r);
            QVERIFY(!drawn.search(*r));
            drawn.set(pos, *r);
        }
        // Nothing left: the draw says so instead of spinning.
        QVERIFY(!kv::drawQuestion(drawn, n, random));
        // An empty pool yields nothing from the first draw.
        kv::DrawnList none;
        none.reset(0);
        QVERIFY(!kv::drawQuestion(none, 0, random));
    }

    void drawRetriesTakenIndexes()
    {
        kv::RandomSource random;
        // Index 2 is taken at position 0, so the scripted 2 and 2 are retried and 0 is returned.
        random.script({2, 2, 0, 1});
        kv::DrawnList drawn;
        drawn.reset(3);
        drawn.set(0, 2);
        QCOMPARE(kv::drawQuestion(drawn, 3, random), 0);
        QCOMPARE(kv::drawQuestion(drawn, 1, random), 0); // pool of one: always 0
    }

    void newAnswerTakesEachSlotOnce()
    {
        kv::RandomSource random;
        // Scripted 3 is taken, the second 3 repeats and is retried, then 1, then 3 and 1 repeat
        // before 0, then 2.
        random.script({3, 3, 1, 3, 1, 0, 2});
        kv::AnswerSet set;
        QList<int> got;
        for (int i = 0; i < 4; ++i)
            got << *kv::NewAnswer(set, random);
        QCOMPARE(got, (QList<int>{3, 1, 0, 2}));
        // All four slots are now in the set, so a fifth answer yields nothing.
        QVERIFY(!kv::NewAnswer(set, random));
    }

    void rightAnswerLandsEvenly()
    {
        kv::RandomSource random;
        random.seed(12345);
        int positions[4] = {};
        // Each round puts four answers in a fresh set and counts the position where slot 0, the
        // right answer, lands; each of the four positions expects 10,000 and must stay within
        // 1,000 of it.
        const int rounds = 40000;
        for (int i = 0; i < rounds; ++i) {
            kv::AnswerSet set;
            for (int pos = 0; pos < 4; ++pos) {
                if (*kv::NewAnswer(set, random) == 0)
                    ++positions[pos];
            }
        }
        for (int p : positions)
            QVERIFY2(qAbs(p - rounds / 4) < rounds / 40, qPrintable(QString::number(p)));
    }

    void answerTest_data()
    {
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<bool>("right");
        QTest::newRow("right") << QByteArray("Paris") << true;
        QTest::newRow("wrong") << QByteArray("Rome") << false;
        // Matching is by text, so a wrong slot holding the same text as the right answer also
        // counts as right.
        QTest::newRow("same text as right") << QByteArray("Paris") << true;
        // The compare is byte for byte: a change of case or a trailing space makes the answer
        // wrong.
        QTest::newRow("other case") << QByteArray("paris") << false;
        QTest::newRow("trailing space") << QByteArray("Paris ") << false;
    }
    void answerTest()
    {
        QFETCH(QByteArray, shown);
        QFETCH(bool, right);
        // Slot 0 holds the right answer, "Paris"; the copy in slot 2 only shares its text.
        kv::Question q{"Capital?", {"Paris", "Rome", "Paris", "Oslo"}};
        QCOMPARE(kv::isRightAnswer(shown, q), right);
    }
};

QTEST_GUILESS_MAIN(TestPool)
#include "tst_pool.moc"
