/*
 * Tests the question grid model and the block store it reads from and writes to. A BlockStore
 * holds lines in which each node's questions sit between "*Begin*<id>" and "*End", five lines per
 * question: question, right answer and three wrong ones. QuestGrid::refill copies one node's block
 * into a grid with a header row and five columns; questionLines and BlockStore::replaceQuestions
 * write it back. The grid also removes rows, grows as the user types near its bottom, reports cell
 * texts the bank cannot hold through refusal(), and maps Enter to the next cell.
 */
#include "editor/session/blockstore.h"
#include "editor/session/questgrid.h"
#include "store/cp1251.h"

#include <QSignalSpy>
#include <QTest>

using namespace kv;

namespace {
// Splits raw CRLF text into lines for a store.
BlockStore store(const QByteArray &text)
{
    return BlockStore(LineList::split(text));
}

QByteArray joined(const BlockStore &s)
{
    return s.toLineList().join();
}

// n questions "Qi" with answers "Ri", "Wi1".."Wi3", as block lines.
QByteArray questions(int n)
{
    QByteArray out;
    for (int i = 1; i <= n; ++i) {
        const QByteArray k = QByteArray::number(i);
        // Five lines per question, which is why refillRowCounts divides the newline count by five.
        out += "Q" + k + "\r\nR" + k + "\r\nW" + k + "1\r\nW" + k + "2\r\nW" + k + "3\r\n";
    }
    return out;
}

// Writes cells from column 0 rightwards; a list shorter than five leaves the later cells as they
// were.
void fillRow(QuestGrid &grid, int row, const QStringList &cells)
{
    for (int c = 0; c < cells.size(); ++c)
        grid.setCellText(c, row, cells[c]);
}
} // namespace

class TestQuestGrid : public QObject
{
    Q_OBJECT

private slots:
    // Grid row 0 is not a model row: model row r is grid row r+1, as modelEditsReachTheCells
    // shows, so nine grid rows make eight model rows.
    void startsWithNineRowsAndHeaders()
    {
        QuestGrid grid;
        QCOMPARE(grid.gridRowCount(), 9);
        QCOMPARE(grid.rowCount(), 8);
        QCOMPARE(grid.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Вопрос"));
        QCOMPARE(grid.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Пр.Ответ"));
        for (int c = 2; c < 5; ++c)
            QCOMPARE(grid.headerData(c, Qt::Horizontal).toString(), QStringLiteral("Непр.Ответ"));
    }

    // A refilled grid holds the header row, the questions and two empty rows, but never fewer than
    // seven rows: 4 questions need 1+4+2=7, 5 need 8, 10 need 13, and an empty block still gives
    // 7.
    void refillRowCounts_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("lastFilled"); // column 0 of the last question row
        QTest::newRow("new node") << QByteArray() << 7 << QString();
        QTest::newRow("4 questions") << questions(4) << 7 << "Q4";
        QTest::newRow("5 questions") << questions(5) << 8 << "Q5";
        QTest::newRow("10 questions") << questions(10) << 13 << "Q10";
    }
    void refillRowCounts()
    {
        QFETCH(QByteArray, block);
        QFETCH(int, rows);
        QFETCH(QString, lastFilled);
        const BlockStore s = store("*Begin*10\r\n*End\r\n*Begin*20\r\n" + block + "*End\r\n");
        QuestGrid grid;
        // Text left in row 8 from earlier must not survive the refill.
        grid.setCellText(0, 8, "left over");
        grid.refill(s, "20");
        QCOMPARE(grid.gridRowCount(), rows);
        QCOMPARE(grid.cellText(0, 1), block.isEmpty() ? QString() : QStringLiteral("Q1"));
        // Each question ends five lines, so five newlines per question give its count.
        const int n = int(block.count('\n') / 5);
        if (n > 0) {
            QCOMPARE(grid.cellText(0, n), lastFilled);
            QCOMPARE(grid.cellText(4, n), QStringLiteral("W%1").arg(n) + "3");
        }
        // Every row below the last question must be empty in all five columns.
        for (int r = n + 1; r < rows; ++r)
            for (int c = 0; c < 5; ++c)
                QVERIFY(grid.cellText(c, r).isEmpty());
    }

    // The start line matches "*BEGIN*" in any letter case, and a question with fewer than five
    // lines leaves its later cells empty.
    void refillFindsTheBlockIgnoringCaseAndFillsPartialRows()
    {
        const BlockStore s = store("*BEGIN*30\r\nQ\r\nR\r\nW\r\n*End\r\n");
        QuestGrid grid;
        grid.refill(s, "30");
        QCOMPARE(grid.cellText(0, 1), QStringLiteral("Q"));
        QCOMPARE(grid.cellText(2, 1), QStringLiteral("W"));
        QCOMPARE(grid.cellText(3, 1), QString());
    }

    // Nodes and blocks out of step: a node without a block shows an empty grid; a block
    // without "*End" ends before the next start line.
    void refillOutOfStep()
    {
        QuestGrid grid;
        // No start line for node 10 gives the empty minimum of seven rows.
        grid.refill(store("Q\r\nR\r\n*End\r\n"), "10");
        QCOMPARE(grid.gridRowCount(), 7);
        QVERIFY(grid.cellText(0, 1).isEmpty());

        // Node 10's block has no "*End"; it must stop at the "*Begin*20" line, so X never shows as
        // question 2.
        grid.refill(store("*Begin*10\r\n" + questions(1) + "*Begin*20\r\nX\r\n*End\r\n"), "10");
        QCOMPARE(grid.cellText(0, 1), QStringLiteral("Q1"));
        QVERIFY(grid.cellText(0, 2).isEmpty());

        // A block without "*End" at the end of the store runs to the last line.
        grid.refill(store("*Begin*10\r\n" + questions(2)), "10");
        QCOMPARE(grid.cellText(0, 2), QStringLiteral("Q2"));
    }

    // Removed rows take their question and answers with them; the rows below move up, an
    // untypable text with its row; the grid keeps two empty rows under the last question.
    void removeRows_data()
    {
        // Row lists may be unordered, repeat a row, or name empty rows or rows past the grid; e.g.
        // {4,1,4,2} of five questions removes Q1, Q2 and Q4, leaving Q3 and Q5. Twelve questions
        // minus one leave 1+11+2=14 rows.
        QTest::addColumn<int>("questionCount");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QStringList>("left"); // column 0 of the rows left, top to bottom
        QTest::addColumn<int>("gridRows");
        QTest::newRow("one in the middle")
            << 4 << QList<int> { 2 } << QStringList { "Q1", "Q3", "Q4" } << 7;
        QTest::newRow("several, unordered, repeated")
            << 5 << QList<int> { 4, 1, 4, 2 } << QStringList { "Q3", "Q5" } << 7;
        QTest::newRow("all") << 3 << QList<int> { 1, 2, 3 } << QStringList {} << 7;
        QTest::newRow("an empty row and one past the end")
            << 2 << QList<int> { 5, 40 } << QStringList { "Q1", "Q2" } << 7;
        QTest::newRow("a long section keeps two empty rows")
            << 12 << QList<int> { 1 }
            << QStringList { "Q2", "Q3", "Q4", "Q5", "Q6", "Q7", "Q8", "Q9", "Q10", "Q11", "Q12" }
            << 14;
    }
    void removeRows()
    {
        QFETCH(int, questionCount);
        QFETCH(QList<int>, rows);
        QFETCH(QStringList, left);
        QFETCH(int, gridRows);
        QuestGrid grid;
        grid.refill(store("*Begin*10\r\n" + questions(questionCount) + "*End\r\n"), "10");
        // A text the bank cannot hold moves with its row.
        grid.setCellText(2, questionCount, QStringLiteral("5 × 3"));
        QSignalSpy edited(&grid, &QuestGrid::edited);
        grid.removeRows(std::vector<int>(rows.begin(), rows.end()));
        // One removal of several rows sends one edited signal.
        QCOMPARE(edited.size(), 1);
        QStringList got;
        for (int r = 1; r < grid.gridRowCount(); ++r) {
            if (!grid.cellText(0, r).isEmpty())
                got << grid.cellText(0, r);
        }
        QCOMPARE(got, left);
        QCOMPARE(grid.gridRowCount(), gridRows);
        QCOMPARE(grid.rowCount(), grid.gridRowCount() - 1);
        // The answers went with their questions.
        for (int r = 1; r <= int(left.size()); ++r) {
            // k is the question's number, e.g. Q3 moved to row 1 must carry R3 and W33.
            const QString k = left[r - 1].mid(1);
            QCOMPARE(grid.cellText(1, r), "R" + k);
            QCOMPARE(grid.cellText(4, r), "W" + k + "3");
        }
        for (int r = int(left.size()) + 1; r < grid.gridRowCount(); ++r)
            QVERIFY(grid.cellText(1, r).isEmpty());
        // If the last question survived, its refused text must have moved with it to its new row
        // and still be reported; if it was removed, no refusal remains.
        const qsizetype at = left.indexOf("Q" + QString::number(questionCount));
        if (at >= 0) {
            QCOMPARE(grid.cellText(2, int(at) + 1), QStringLiteral("5 × 3"));
            QVERIFY(grid.refusal().has_value());
        } else {
            QVERIFY(!grid.refusal().has_value());
        }
    }

    // questionLines skips any row whose question cell is empty even when its answers are filled,
    // and packs each kept row as five lines, empty cells giving empty lines. replaceQuestions
    // writes them into block 10 alone, and a refill shows B in row 2.
    void commitPacksRowsAndDropsRowsWithoutQuestion()
    {
        QuestGrid grid;
        fillRow(grid, 1, { "A", "a", "b", "c", "d" });
        fillRow(grid, 2, { "", "lost", "x", "y", "z" });
        fillRow(grid, 3, { "B" });
        const std::vector<QByteArray> lines = grid.questionLines();
        QCOMPARE(lines, (std::vector<QByteArray> { "A", "a", "b", "c", "d", "B", "", "", "", "" }));

        BlockStore s = store("*Begin*10\r\nold\r\n*End\r\n*Begin*20\r\n*End\r\n");
        s.replaceQuestions("10", lines);
        grid.refill(s, "10");
        QCOMPARE(grid.cellText(0, 2), QStringLiteral("B"));
        QCOMPARE(joined(s),
            QByteArray("*Begin*10\r\nA\r\na\r\nb\r\nc\r\nd\r\nB\r\n\r\n\r\n\r\n\r\n*End\r\n"
                       "*Begin*20\r\n*End\r\n"));
    }

    // Block 10 is replaced by N and M whatever its old length. A missing block is appended at the
    // end; a block without "*End" gets one before the next start line or at the end of the store.
    void replaceQuestionsTouchesNoOtherBlock_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("same length")
            << QByteArray("*Begin*10\r\nx\r\ny\r\n*End\r\n*Begin*20\r\nz\r\n*End\r\n")
            << QByteArray("*Begin*10\r\nN\r\nM\r\n*End\r\n*Begin*20\r\nz\r\n*End\r\n");
        QTest::newRow("shorter")
            << QByteArray("*Begin*10\r\na\r\nb\r\nc\r\n*End\r\n*Begin*20\r\nz\r\n*End\r\n")
            << QByteArray("*Begin*10\r\nN\r\nM\r\n*End\r\n*Begin*20\r\nz\r\n*End\r\n");
        QTest::newRow("longer") << QByteArray("*Begin*10\r\n*End\r\n*Begin*20\r\nz\r\n*End\r\n")
                                << QByteArray(
                                       "*Begin*10\r\nN\r\nM\r\n*End\r\n*Begin*20\r\nz\r\n*End\r\n");
        QTest::newRow("no block: appended")
            << QByteArray("*Begin*20\r\nz\r\n*End\r\n")
            << QByteArray("*Begin*20\r\nz\r\n*End\r\n*Begin*10\r\nN\r\nM\r\n*End\r\n");
        QTest::newRow("no *End: given back")
            << QByteArray("*Begin*10\r\nold\r\n*Begin*20\r\nz\r\n*End\r\n")
            << QByteArray("*Begin*10\r\nN\r\nM\r\n*End\r\n*Begin*20\r\nz\r\n*End\r\n");
        QTest::newRow("no *End, last block")
            << QByteArray("*Begin*20\r\nz\r\n*End\r\n*Begin*10\r\nold\r\n")
            << QByteArray("*Begin*20\r\nz\r\n*End\r\n*Begin*10\r\nN\r\nM\r\n*End\r\n");
    }
    void replaceQuestionsTouchesNoOtherBlock()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        BlockStore s = store(before);
        s.replaceQuestions("10", { "N", "M" });
        QCOMPARE(joined(s), after);
    }

    // removeBlock drops the start line through "*End", or up to the next start line or the end of
    // the store when "*End" is missing; it returns false and changes nothing when no start line
    // has the id. Start lines match in any case, but only exact "*End" closes a block, so "*end"
    // goes as a question line and "keep" stays.
    void removeBlock_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("removed");
        QTest::newRow("whole block")
            << QByteArray("*Begin*20\r\n*End\r\n*begin*10\r\nq\r\n*End\r\n*Begin*30\r\n*End\r\n")
            << QByteArray("*Begin*20\r\n*End\r\n*Begin*30\r\n*End\r\n") << true;
        QTest::newRow("no block: nothing") << QByteArray("*Begin*20\r\nq\r\n*End\r\n")
                                           << QByteArray("*Begin*20\r\nq\r\n*End\r\n") << false;
        QTest::newRow("no *End: up to the next block")
            << QByteArray("*Begin*10\r\nq\r\n*Begin*20\r\n*End\r\n")
            << QByteArray("*Begin*20\r\n*End\r\n") << true;
        QTest::newRow("no *End: to the last line")
            << QByteArray("*Begin*20\r\n*End\r\n*Begin*10\r\nq\r\n")
            << QByteArray("*Begin*20\r\n*End\r\n") << true;
        QTest::newRow("*end in another case is a question line")
            << QByteArray("*Begin*10\r\n*end\r\n*End\r\nkeep\r\n") << QByteArray("keep\r\n")
            << true;
    }
    void removeBlock()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(bool, removed);
        BlockStore s = store(before);
        QCOMPARE(s.removeBlock("10"), removed);
        QCOMPARE(joined(s), after);
    }

    // Refused: exact "*End", anything starting "*Begin*" in any case, the markers "#Pass",
    // "#allowq" and "#CONTROL", and text outside Windows-1251. Another case, a trailing blank or a
    // longer word such as "#Password" passes.
    void refusedTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        QTest::newRow("*End") << "*End" << true;
        QTest::newRow("*Begin* prefix") << "*Begin*10" << true;
        QTest::newRow("*BEGIN* any case") << "*bEgIn*abc" << true;
        QTest::newRow("#Pass") << "#Pass" << true;
        QTest::newRow("#allowq") << "#allowq" << true;
        QTest::newRow("#CONTROL") << "#CONTROL" << true;
        QTest::newRow("outside Windows-1251") << QStringLiteral("угол α") << true;
        QTest::newRow("*end other case") << "*end" << false;
        QTest::newRow("*End with a blank") << "*End " << false;
        QTest::newRow("#Password") << "#Password" << false;
        QTest::newRow("Cyrillic") << QStringLiteral("Сколько будет 2 + 2?") << false;
    }
    // Each text is tried in the question column and in a wrong-answer column; refusal() must name
    // row 2 and that column, not the fine row 1.
    void refusedTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, refused);
        for (int column : { 0, 3 }) {
            QuestGrid grid;
            fillRow(grid, 1, { "fine", "a", "b", "c", "d" });
            fillRow(grid, 2, { "Q", "a", "b", "c", "d" });
            grid.setCellText(column, 2, text);
            const auto refusal = grid.refusal();
            QCOMPARE(refusal.has_value(), refused);
            if (refused) {
                QCOMPARE(refusal->row, 2);
                QCOMPARE(refusal->column, column);
                QCOMPARE(refusal->text, text);
            }
        }
    }

    // A row without a question is not stored, so refused texts in its answers raise no refusal and
    // questionLines stays empty.
    void refusedTextInARowWithoutQuestionIsNotStored()
    {
        QuestGrid grid;
        fillRow(grid, 1, { "", "*End", "#Pass" });
        QVERIFY(!grid.refusal());
        QVERIFY(grid.questionLines().empty());
    }

    // CR and LF each become a blank, so CRLF gives two, as do a tab and a NUL; the bytes match the
    // shown text.
    void lineBreaksTabsAndZerosBecomeBlanks()
    {
        QuestGrid grid;
        grid.setCellText(0, 1, QStringLiteral("a\r\nb\tc") + QChar(0) + "d");
        QCOMPARE(grid.cellText(0, 1), QStringLiteral("a  b c d"));
        QCOMPARE(grid.cellBytes(0, 1), QByteArray("a  b c d"));
    }

    // Enter moves right within a row and from column 4 to column 0 of the next row; only from the
    // last cell of the last row, (4, 8), does it add a row first, taking the grid from nine rows
    // to ten.
    void enterMove_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("nextColumn");
        QTest::addColumn<int>("nextRow");
        QTest::addColumn<int>("rowsAfter");
        QTest::newRow("column 1 -> 2") << 1 << 3 << 2 << 3 << 9;
        QTest::newRow("column 4 -> next row") << 4 << 2 << 0 << 3 << 9;
        QTest::newRow("last cell adds the row first") << 4 << 8 << 0 << 9 << 10;
        QTest::newRow("last row, not last cell") << 2 << 8 << 3 << 8 << 9;
    }
    void enterMove()
    {
        QFETCH(int, column);
        QFETCH(int, row);
        QuestGrid grid;
        const auto [c, r] = grid.enterMove(column, row);
        QTEST(c, "nextColumn");
        QTEST(r, "nextRow");
        QTEST(grid.gridRowCount(), "rowsAfter");
    }

    // growForEdit adds a row when the edited row is one of the last two: row 6 is last of seven,
    // then second-to-last of eight; of nine rows, rows 6 and 4 are too far up.
    void typingIntoTheLastRowsGrowsTheGrid()
    {
        QuestGrid grid;
        grid.refill(store("*Begin*10\r\n*End\r\n"), "10");
        QCOMPARE(grid.gridRowCount(), 7);
        QVERIFY(grid.growForEdit(6));
        QCOMPARE(grid.gridRowCount(), 8);
        QVERIFY(grid.growForEdit(6));
        QCOMPARE(grid.gridRowCount(), 9);
        QVERIFY(!grid.growForEdit(6));
        QVERIFY(!grid.growForEdit(4));
        QCOMPARE(grid.gridRowCount(), 9);
    }

    // Model index (0, 2) writes grid cell column 2, row 1, stored as Windows-1251 bytes and read
    // back as the same text, with one edited signal.
    void modelEditsReachTheCells()
    {
        QuestGrid grid;
        QSignalSpy edited(&grid, &QuestGrid::edited);
        QVERIFY(grid.setData(grid.index(0, 2), QStringLiteral("Ответ")));
        QCOMPARE(grid.cellBytes(2, 1), *cp1251::encode(QStringLiteral("Ответ")));
        QCOMPARE(grid.data(grid.index(0, 2)).toString(), QStringLiteral("Ответ"));
        QCOMPARE(edited.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestQuestGrid)
#include "tst_questgrid.moc"
