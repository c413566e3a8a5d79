/*
 * Checks that SectionIndex::find followed by QuestionRefs::gatherBlockAt agrees with
 * QuestionPool::GatherSection on small texts. Both must find a block or both miss it, both must
 * throw a ListIndexError with the same message, and otherwise both must give the same question
 * texts and answers in the same order.
 */
#include "store/errors.h"
#include "store/sectionindex.h"

#include <QTest>

using namespace kv;

// The index and the gathering by places must find what GatherSection finds, fail where it
// fails, and give the same records.
class TestSectionIndex : public QObject
{
    Q_OBJECT

private slots:
    void sameAsGatherSection_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("id");
        QTest::newRow("one block")
            << QByteArray("#Control\n*Begin*10\nQ\nR\nA\nB\nC\nQ2\nR2\nA2\nB2\nC2\n*End\n") << QByteArray("10");
        QTest::newRow("start line in other letter case")
            << QByteArray("*BEGIN*10\nQ\nR\nA\nB\nC\n*End\n") << QByteArray("10");
        QTest::newRow("first of two blocks with one id")
            << QByteArray("*Begin*10\nQ1\nR\nA\nB\nC\n*End\n*begin*10\nQ2\nR\nA\nB\nC\n*End\n") << QByteArray("10");
        QTest::newRow("empty head skips its group")
            << QByteArray("*Begin*20\n\nx\nx\nx\nx\nQ\nR\nA\nB\nC\n*End\n") << QByteArray("20");
        QTest::newRow("end marker only at a group's head")
            << QByteArray("*Begin*20\nQ\n*End\nA\nB\nC\n*End\n") << QByteArray("20");
        QTest::newRow("empty block") << QByteArray("*Begin*30\n*End\n") << QByteArray("30");
        QTest::newRow("missing block") << QByteArray("*Begin*30\n*End\n") << QByteArray("40");
        // The row only asks for agreement: whatever GatherSection decides for block 100 against id
        // 10, the index must decide the same.
        QTest::newRow("id is a prefix of another") << QByteArray("*Begin*100\nQ\nR\nA\nB\nC\n*End\n") << QByteArray("10");
        // With no end marker the text runs out, so GatherSection may throw, and the index path
        // must then throw the same message.
        QTest::newRow("runs past the end in a question") << QByteArray("*Begin*10\nQ\nR\nA\n") << QByteArray("10");
        QTest::newRow("runs past the end at a head") << QByteArray("*Begin*10\nQ\nR\nA\nB\nC\n") << QByteArray("10");
    }

    void sameAsGatherSection()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, id);
        const LineList lines = LineList::split(text);

        QuestionPool pool;
        bool found = false;
        QString error;
        try {
            // A throw is caught and its message kept, so that the index path can be held to the
            // same failure below.
            found = pool.GatherSection(lines, id);
        } catch (const ListIndexError &e) {
            error = QString::fromUtf8(e.what());
        }

        const qsizetype start = SectionIndex(lines).find(id);
        // A throw counts as found, since GatherSection only runs off the end after reaching the
        // block; so the index must give a start whenever GatherSection found the block or threw.
        QCOMPARE(start >= 0, found || !error.isEmpty());
        if (start < 0)
            return;
        QuestionRefs refs;
        try {
            // If this returns normally, GatherSection must not have thrown either.
            refs.gatherBlockAt(lines, start);
            QVERIFY(error.isEmpty());
        } catch (const ListIndexError &e) {
            // An empty error here means GatherSection succeeded where the index path failed, so
            // the comparison fails.
            QCOMPARE(QString::fromUtf8(e.what()), error);
            return;
        }
        QCOMPARE(refs.size(), pool.size());
        for (int i = 0; i < pool.size(); ++i) {
            // The refs keep no lines of their own here; at() is handed the lines again to build
            // each Question.
            const Question q = refs.at(lines, i);
            QCOMPARE(q.text, pool.at(i).text);
            QCOMPARE(q.answers, pool.at(i).answers);
        }
    }
};

QTEST_GUILESS_MAIN(TestSectionIndex)
#include "tst_sectionindex.moc"
