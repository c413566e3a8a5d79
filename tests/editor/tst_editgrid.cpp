// The question grid of the editor window: typing, Enter, deleting questions and cells,
// the commit of what was typed when the selection moves, and texts the bank cannot take.

#include "tests/editor/editfixture.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMenu>

using namespace kv;
using namespace kv::test;

// The fixture's setUp and tearDown run around each slot.
class TestEditGrid : public QObject, public EditFixture
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Node "20" opens with questions in rows 1 and 2 and seven grid rows. "qa3" is typed into row
    // 3 and must reach that node's block when the selection moves to "30" and back.
    void selectionChangeStoresTheGridInTheOldBlock()
    {
        buildSmallBank();
        TBase &b = base();
        select(node("20"));
        QCOMPARE(b.Grid->cellText(0, 2), QStringLiteral("qa2"));
        QCOMPARE(b.Grid->gridRowCount(), 7);
        // type takes the column first, then the row, like cellText.
        type(0, 3, "qa3");
        // A status click while typing refills nothing.
        b.StatusbarClick();
        QCOMPARE(b.Grid->cellText(0, 3), QStringLiteral("qa3"));
        // Node "30" shows its own single question, with row 2 empty.
        select(node("30"));
        QCOMPARE(b.Grid->cellText(0, 1), QStringLiteral("qb1"));
        QVERIFY(b.Grid->cellText(0, 2).isEmpty());
        select(node("20"));
        QCOMPARE(b.Grid->cellText(0, 3), QStringLiteral("qa3"));
    }

    // "Удалить вопрос": from the grid's menu or Ctrl+Delete, the selected rows' questions go
    // at once with their answers (a question first when there are several); the save keeps
    // the rest. Delete alone clears the selected cells.
    void deleteQuestions_data()
    {
        // Rows are grid rows counted from 1. answer is the Platform::Answer queued for the
        // confirmation, and left lists the questions expected to remain.
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<int>("answer"); // -1: no question expected
        QTest::addColumn<QStringList>("left");
        QTest::newRow("one, from the menu")
            << QList<int> { 2 } << false << -1 << QStringList { "q1", "q3" };
        QTest::newRow("one, Ctrl+Delete")
            << QList<int> { 1 } << true << -1 << QStringList { "q2", "q3" };
        // Deleting several questions asks once, and the question's text holds the count, for
        // example "(2)".
        QTest::newRow("two, agreed")
            << QList<int> { 1, 3 } << true << int(Platform::Answer::Yes) << QStringList { "q2" };
        QTest::newRow("two, refused") << QList<int> { 1, 2 } << false << int(Platform::Answer::No)
                                      << QStringList { "q1", "q2", "q3" };
    }

    void deleteQuestions()
    {
        QFETCH(QList<int>, rows);
        QFETCH(bool, byKey);
        QFETCH(int, answer);
        QFETCH(QStringList, left);
        TBase &b = base();
        // The window is shown and exposed so the grid can take the focus and real key clicks.
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        newItem("S");
        newSubItem("A");
        for (int r = 1; r <= 3; ++r)
            typeRow(r,
                { QStringLiteral("q%1").arg(r), "r", "w1", "w2", QStringLiteral("w3-%1").arg(r) });
        b.QuestDat->setFocus();
        QItemSelectionModel *selection = b.QuestDat->selectionModel();
        selection->clearSelection();
        // Grid row r is model row r - 1, so row 2 is index(1, 1). A cell in column 1 is enough to
        // name its row.
        for (int r : rows)
            selection->select(b.Grid->index(r - 1, 1), QItemSelectionModel::Select);
        if (answer >= 0)
            m_platform->answers.push_back(Platform::Answer(answer));

        if (byKey) {
            QTest::keyClick(b.QuestDat, Qt::Key_Delete, Qt::ControlModifier);
        } else {
            // The menu is opened at the centre of the first selected row's cell. Its first action
            // must be "Удалить вопрос" and enabled; the menu is hidden before the action is
            // triggered.
            b.QuestDatContextMenu(
                b.QuestDat->visualRect(b.Grid->index(rows.first() - 1, 1)).center());
            QAction *remove = b.gridMenu()->actions().first();
            QCOMPARE(remove->text(), QStringLiteral("Удалить вопрос"));
            QVERIFY(remove->isEnabled());
            b.gridMenu()->hide();
            remove->trigger();
        }
        QCOMPARE(m_platform->questions.size(), answer >= 0 ? 1 : 0);
        if (answer >= 0)
            QVERIFY(
                m_platform->questions[0].text.contains(QStringLiteral("(%1)").arg(rows.size())));
        QStringList shown;
        for (int r = 1; r < b.Grid->gridRowCount(); ++r) {
            if (!b.Grid->cellText(0, r).isEmpty()) {
                shown << b.Grid->cellText(0, r);
                // Each question keeps its own answers.
                QCOMPARE(b.Grid->cellText(4, r), "w3-" + b.Grid->cellText(0, r).mid(1));
            } else {
                QVERIFY(b.Grid->cellText(4, r).isEmpty());
            }
        }
        QCOMPARE(shown, left);

        // Counting saved lines that start with "w3-" gives one per question left, so deleted
        // questions are absent from the file.
        QVERIFY(b.SaveClick());
        int saved = 0;
        for (qsizetype i = 0; i < savedStore().count(); ++i)
            saved += savedStore().at(i).toByteArray().startsWith("w3-") ? 1 : 0;
        QCOMPARE(saved, left.size());
    }

    // Delete alone over model rows 0–1, columns 1–2 clears the right answer and first wrong answer
    // of rows 1 and 2. It keeps the questions and column 3, asks nothing and leaves the grid
    // uncommitted.
    void deleteKeyClearsTheSelectedCells()
    {
        TBase &b = base();
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        newItem("S");
        newSubItem("A");
        typeRow(1, { "q1", "r", "w1", "w2", "w3" });
        typeRow(2, { "q2", "r", "w1", "w2", "w3" });
        b.QuestDat->setFocus();
        b.QuestDat->setCurrentIndex(b.Grid->index(0, 1));
        b.QuestDat->selectionModel()->select(
            QItemSelection(b.Grid->index(0, 1), b.Grid->index(1, 2)),
            QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(b.QuestDat, Qt::Key_Delete);
        for (int r = 1; r <= 2; ++r) {
            QCOMPARE(b.Grid->cellText(0, r), QStringLiteral("q%1").arg(r));
            QVERIFY(b.Grid->cellText(1, r).isEmpty());
            QVERIFY(b.Grid->cellText(2, r).isEmpty());
            QCOMPARE(b.Grid->cellText(3, r), QStringLiteral("w2"));
        }
        QVERIFY(m_platform->questions.isEmpty());
        QVERIFY(!b.gridCommitted());
    }

    // Enter at index(1, 4), the last column, goes to column 0 of the next row. A printable key
    // does not move the cell. Enter at the last cell of row 8 adds rows, making ten, and moves to
    // row 9.
    void enterMovesAndKeepsTheCellInsideTheGrid()
    {
        TBase &b = base();
        b.QuestDat->setCurrentIndex(b.Grid->index(1, 4)); // row 2, column 4
        b.QuestDatKeyPress(QChar(13));
        QCOMPARE(b.QuestDat->currentIndex(), b.Grid->index(2, 0));
        b.QuestDatKeyPress(u'a');
        QCOMPARE(b.QuestDat->currentIndex(), b.Grid->index(2, 0));
        b.QuestDat->setCurrentIndex(b.Grid->index(7, 4)); // last cell of row 8
        b.QuestDatKeyPress(QChar(13));
        QCOMPARE(b.Grid->gridRowCount(), 10);
        QCOMPARE(b.QuestDat->currentIndex(), b.Grid->index(8, 0));
    }

    // The cell typed with type(1, 2) is reported as "Строка 2, столбец 2", and type(1, 1) below as
    // "Строка 1, столбец 2". The refused commit keeps the selection on "20", makes that cell
    // current and keeps the text out of the store lines.
    void refusedTextStopsTheStepThatAskedForTheCommit()
    {
        buildSmallBank();
        TBase &b = base();
        select(node("20"));
        type(1, 2, "#control");
        select(node("30"));
        QCOMPARE(b.TreeView->Selected(), node("20"));
        QCOMPARE(m_platform->messages.size(), 1);
        QVERIFY(m_platform->messages[0].text.contains(QStringLiteral("Строка 2, столбец 2")));
        QVERIFY(m_platform->messages[0].text.contains("#control"));
        QCOMPARE(b.QuestDat->currentIndex(), b.Grid->index(1, 1));
        QVERIFY(!b.storeLines().toLineList().join().contains("#control"));

        // The refusal also blocks saving, a new node (the count stays 3) and closing the window.
        // Once the text is corrected the selection may move.
        QVERIFY(!b.SaveClick());
        QVERIFY(!QFile::exists(storePathIn(m_dir->path())));
        b.NewItemClick();
        QCOMPARE(b.TreeView->Items().count(), 3);
        QVERIFY(!b.FormClose());
        QCOMPARE(m_mainClosed, 0);

        type(1, 2, "fine");
        select(node("30"));
        QCOMPARE(b.TreeView->Selected(), node("30"));
    }

    // Node "20" has no block in the bank. Its first commit appends "*Begin*20", the question, four
    // empty answer lines and "*End" after the block of "10".
    void nodeWithoutBlockGetsOneAtItsFirstCommit()
    {
        TBase &b = base();
        SectionTree tree;
        SectionNode *s = tree.AddChild(nullptr, "S");
        s->setId("10");
        tree.AddChild(s, "Lost")->setId("20");
        writeBank(m_dir->path(), tree,
            composeStore(LineList::split("*Begin*10\r\nq\r\nr\r\nw\r\nw\r\nw\r\n*End\r\n"),
                { .idCounter = "20" }));
        QVERIFY(b.LoadClick());
        select(node("20"));
        QVERIFY(b.Grid->cellText(0, 1).isEmpty());
        type(0, 1, "new");
        select(node("10"));
        QCOMPARE(b.Grid->cellText(0, 1), QStringLiteral("q"));
        QCOMPARE(b.storeLines().toLineList().join(),
            QByteArray("*Begin*10\r\nq\r\nr\r\nw\r\nw\r\nw\r\n*End\r\n*Begin*"
                       "20\r\nnew\r\n\r\n\r\n\r\n\r\n*End\r\n"));
    }

    // The grid keeps the focus through a selection change made without it (a delete, a
    // node picked while the grid is being edited); what is typed after it is stored at the
    // next commit, whatever ends the editing.
    void editsAfterTheGridKeptTheFocus_data()
    {
        // Two ways the selection moved times three endings give six rows.
        QTest::addColumn<QString>("before"); // how the selection moved under the focus
        QTest::addColumn<QString>("then"); // how the editing ends
        for (const char *before : { "delete", "select" }) {
            for (const char *then : { "save", "close Да", "status click, save" })
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(before, then)))
                    << QString(before) << QString(then);
        }
    }

    // The window must be active for the focus checks to hold.
    void editsAfterTheGridKeptTheFocus()
    {
        QFETCH(QString, before);
        QFETCH(QString, then);
        buildSmallBank();
        TBase &b = base();
        b.show();
        QVERIFY(QTest::qWaitForWindowActive(&b));
        select(node("20"));
        b.QuestDat->setFocus();
        QVERIFY(b.QuestDat->hasFocus());
        if (before == "delete") {
            m_platform->answers = { Platform::Answer::Yes };
            // Deleting "20" is confirmed with Yes.
            b.DelItemClick(); // the selection goes on to "B" (30)
        } else {
            select(node("30"));
        }
        QCOMPARE(b.TreeView->Selected(), node("30"));
        QVERIFY(b.QuestDat->hasFocus());
        QCOMPARE(b.Grid->cellText(0, 1), QStringLiteral("qb1"));

        // Typed as the teacher types: a key opens the cell, the rest goes into its editor.
        b.QuestDat->setCurrentIndex(b.Grid->index(1, 0));
        QTest::keyClick(b.QuestDat, Qt::Key_N);
        QWidget *editor = QApplication::focusWidget();
        QVERIFY(editor && editor != b.QuestDat);
        QTest::keyClicks(editor, "ew");
        QCOMPARE(b.Grid->cellText(0, 2), QStringLiteral("new"));

        if (then.startsWith("status click")) {
            b.StatusbarClick();
            QCOMPARE(b.Grid->cellText(0, 2), QStringLiteral("new"));
        }
        // The row has no answers yet: the save warns, and "Да" saves it as it is.
        if (then == "close Да") {
            // Closing is answered with Yes twice, saving with one Yes.
            m_platform->answers = { Platform::Answer::Yes, Platform::Answer::Yes };
            QVERIFY(b.FormClose());
        } else {
            m_platform->answers = { Platform::Answer::Yes };
            QVERIFY(b.SaveClick());
        }
        const LineList saved = savedStore();
        // The block header is followed by qb1's five lines, so the new question is at offset 6.
        const qsizetype at = saved.indexOf("*Begin*30");
        QVERIFY(at >= 0);
        QCOMPARE(saved.line(at + 6), QByteArray("new"));
        // The deleted node's block is gone from the file only in the delete case.
        QCOMPARE(saved.contains("*Begin*20"), before != "delete");
    }

    // Each row holds a text with one character the bank refuses and the substitute the message
    // suggests. A whole cell reading "*End" is refused as a marker line.
    void refusalNamesTheCharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("told");
        QTest::newRow("times") << "2×2"
                               << "Строка 1, столбец 2: символ «×» нельзя сохранить в "
                                  "банке.\r\nЗамените его на «x».";
        QTest::newRow("minus") << "−1"
                               << "символ «−» нельзя сохранить в банке.\r\nЗамените его на «-».";
        QTest::newRow("accent") << "café"
                                << "символ «é» нельзя сохранить в банке.\r\nЗамените его на «e».";
        QTest::newRow("emoji")
            << "ok 😀"
            << "символ «😀» нельзя сохранить в банке.\r\nУберите его или напишите словами.";
        QTest::newRow("marker line") << "*End"
                                     << "строку «*End» банк читает как свою служебную";
    }

    // The refused answer text stops the save with one message: a general first line, then the cell
    // and the character.
    void refusalNamesTheCharacter()
    {
        QFETCH(QString, text);
        QFETCH(QString, told);
        TBase &b = base();
        newItem("S");
        type(0, 1, "q");
        type(1, 1, text);
        QVERIFY(!b.SaveClick());
        QCOMPARE(m_platform->messages.size(), 1);
        QVERIFY2(m_platform->messages[0].text.startsWith(
                     QStringLiteral("Этот текст нельзя сохранить в банке.\r\n")),
            qPrintable(m_platform->messages[0].text));
        QVERIFY2(
            m_platform->messages[0].text.contains(told), qPrintable(m_platform->messages[0].text));
    }

    // Enter after a drag over several cells goes on from the selection's top-left cell.
    void enterAfterASelectionOfCells()
    {
        TBase &b = base();
        newItem("S");
        QItemSelectionModel *sel = b.QuestDat->selectionModel();
        b.QuestDat->setCurrentIndex(b.Grid->index(0, 1));
        sel->select(QItemSelection(b.Grid->index(0, 1), b.Grid->index(2, 3)),
            QItemSelectionModel::ClearAndSelect);
        b.QuestDat->setCurrentIndex(b.Grid->index(2, 3)); // where the drag ended
        sel->select(QItemSelection(b.Grid->index(0, 1), b.Grid->index(2, 3)),
            QItemSelectionModel::ClearAndSelect);
        b.QuestDatKeyPress(QChar(13));
        QCOMPARE(b.QuestDat->currentIndex(), b.Grid->index(0, 2));
    }

    // Enter in an open cell: the text stays, the next cell is current, and Qt has nothing to
    // say about editors handed to the wrong view.
    void enterInAnOpenCellIsQuiet()
    {
        // The warnings list is static so the capture-less lambda converts to a QtMessageHandler
        // function pointer. Q opens cell (0, 0); Return stores it and moves to (0, 1); R and
        // Return do the same there, ending at (0, 2).
        TBase &b = base();
        b.show();
        QVERIFY(QTest::qWaitForWindowActive(&b));
        newItem("S");
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous
            = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                         const QString &message) { warnings << message; });
        b.QuestDat->setFocus();
        b.QuestDat->setCurrentIndex(b.Grid->index(0, 0));
        QTest::keyClick(b.QuestDat, Qt::Key_Q);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Pending events are processed while the handler still collects, and the previous handler
        // is restored before any comparison prints.
        QCoreApplication::processEvents();
        qInstallMessageHandler(previous);
        QCOMPARE(b.Grid->cellText(0, 1), QStringLiteral("q"));
        QCOMPARE(b.Grid->cellText(1, 1), QStringLiteral("r"));
        QCOMPARE(b.QuestDat->currentIndex(), b.Grid->index(0, 2));
        QVERIFY2(warnings.filter("editor that does not belong").isEmpty(),
            qPrintable(warnings.join('\n')));
    }
};

QTEST_MAIN(TestEditGrid)
#include "tst_editgrid.moc"
