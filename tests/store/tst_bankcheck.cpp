/*
 * Checks bankProblem, which takes a section tree and the store's lines. It returns an empty string
 * when the bank is sound, or a one-line description of a problem, naming the line or the node
 * path. Each row builds the same three-node tree, with Cyrillic names encoded to cp1251 and ids
 * taken from the row. The row then adds the three settings lines after fixed question blocks.
 */
#include "store/bankcheck.h"
#include "store/cp1251.h"
#include "store/linelist.h"
#include "store/sectiontree.h"

#include <QTest>

using kv::LineList;

namespace {

// "Алгебра" (10) with "Дроби" (20), and "Физика" (30); `ids` in that order replaces them.
void buildTree(kv::SectionTree &tree, const QByteArrayList &ids = { "10", "20", "30" })
{
    // The names are all Cyrillic, so the encoding always has a value to dereference.
    const auto cp = [](const QString &text) { return *kv::cp1251::encode(text); };
    kv::SectionNode *algebra = tree.AddChild(nullptr, cp(QStringLiteral("Алгебра")));
    algebra->setId(ids[0]);
    tree.AddChild(algebra, cp(QStringLiteral("Дроби")))->setId(ids[1]);
    tree.AddChild(nullptr, cp(QStringLiteral("Физика")))->setId(ids[2]);
}

const QByteArray kBlocks
    = "#Control\r\n*Begin*10\r\n*End\r\n*Begin*20\r\nQ\r\nR\r\nW1\r\nW2\r\nW3\r\n"
      "*End\r\n*Begin*30\r\n*End\r\n";

} // namespace

class TestBankCheck : public QObject
{
    Q_OBJECT

private slots:
    void problem_data()
    {
        QTest::addColumn<QByteArrayList>("ids");
        QTest::addColumn<QByteArray>("lines");
        // The expected text only has to be contained in the answer.
        QTest::addColumn<QString>("problem"); // a part of it; empty: none

        const QByteArrayList usual { "10", "20", "30" };
        QTest::newRow("the editor's bank") << usual << kBlocks + "20\r\n00.40.00\r\n30\r\n"
                                           << QString();
        // 100 is the largest allowed question count. Blanks in place of the hours and of the first
        // minute digit are accepted, while blank seconds are not (see "seconds blank").
        QTest::newRow("boundaries and blanks") << usual << kBlocks + "100\r\n  . 5.00\r\n30\r\n"
                                               << QString();
        // 1 is the smallest count. A counter above the largest id (120 against 30) is accepted, as
        // is one equal to it.
        QTest::newRow("one question, counter past the ids")
            << usual << kBlocks + "1\r\n01.00.59\r\n120\r\n"
            << QString();
        // An empty tree with no blocks is sound, even with counter 0.
        QTest::newRow("a new bank: no nodes, no blocks")
            << QByteArrayList() << QByteArray("15\r\n00.25.00\r\n0\r\n") << QString();

        QTest::newRow("no settings lines")
            << usual << kBlocks << QStringLiteral("line 10: \"*End\" is not a settings line");
        QTest::newRow("two lines only") << QByteArrayList() << QByteArray("15\r\n00.25.00\r\n")
                                        << QStringLiteral("only 2 lines");
        QTest::newRow("question count 0") << usual << kBlocks + "0\r\n00.25.00\r\n30\r\n"
                                          << QStringLiteral("line 13: the question count \"0\"");
        QTest::newRow("question count 101")
            << usual << kBlocks + "101\r\n00.25.00\r\n30\r\n"
            << QStringLiteral("\"101\" is not a whole number from 1 to 100");
        QTest::newRow("question count a word") << usual << kBlocks + "many\r\n00.25.00\r\n30\r\n"
                                               << QStringLiteral("question count \"many\"");
        QTest::newRow("time with colons") << usual << kBlocks + "15\r\n00:25:00\r\n30\r\n"
                                          << QStringLiteral("line 14: the exam time \"00:25:00\"");
        QTest::newRow("time too short")
            << usual << kBlocks + "15\r\n0.25.00\r\n30\r\n"
            << QStringLiteral("exam time \"0.25.00\" is not of the form hh.mm.ss");
        QTest::newRow("seconds blank") << usual << kBlocks + "15\r\n00.25.  \r\n30\r\n"
                                       << QStringLiteral("exam time");
        QTest::newRow("id counter a letter") << usual << kBlocks + "15\r\n00.25.00\r\n7O\r\n"
                                             << QStringLiteral("line 15: the id counter \"7O\"");
        QTest::newRow("id counter below the ids")
            << usual << kBlocks + "15\r\n00.25.00\r\n20\r\n"
            << QStringLiteral("the id counter 20 is below the largest id in the tree, 30");
        // The ids must be multiples of 10, written without a leading zero, not empty and distinct.
        // The node is named by its path, with '/' between levels.
        QTest::newRow("id not a multiple of 10")
            << QByteArrayList { "10", "25", "30" } << kBlocks + "15\r\n00.25.00\r\n30\r\n"
            << QStringLiteral("node \"Алгебра/Дроби\": the id \"25\" is not a multiple of 10");
        QTest::newRow("id written with a zero in front")
            << QByteArrayList { "010", "20", "30" } << kBlocks + "15\r\n00.25.00\r\n30\r\n"
            << QStringLiteral("node \"Алгебра\": the id \"010\"");
        QTest::newRow("id empty") << QByteArrayList { "10", "20", "" }
                                  << kBlocks + "15\r\n00.25.00\r\n30\r\n"
                                  << QStringLiteral("node \"Физика\": the id \"\"");
        QTest::newRow("id twice")
            << QByteArrayList { "10", "20", "10" } << kBlocks + "15\r\n00.25.00\r\n30\r\n"
            << QStringLiteral("node \"Физика\": the id \"10\" is also the id of \"Алгебра\"");
        QTest::newRow("two blocks for one id")
            << usual << kBlocks + "*Begin*20\r\n*End\r\n15\r\n00.25.00\r\n30\r\n"
            << QStringLiteral(
                   "line 13: a second block for the id \"20\" (the first begins at line 4)");
    }
    void problem()
    {
        QFETCH(QByteArrayList, ids);
        QFETCH(QByteArray, lines);
        QFETCH(QString, problem);
        kv::SectionTree tree;
        // An empty id list means the tree stays empty.
        if (!ids.isEmpty())
            buildTree(tree, ids);
        const QString found = kv::bankProblem(tree, LineList::split(lines));
        if (problem.isEmpty())
            QCOMPARE(found, QString());
        else
            QVERIFY2(found.contains(problem), qPrintable(found));
        // Whatever is found must fit on one line.
        QVERIFY(!found.contains(QLatin1Char('\n')));
    }
};

QTEST_GUILESS_MAIN(TestBankCheck)
#include "tst_bankcheck.moc"
