/*
 * Tests TreeEdit, which edits a section tree through a PlainTreeHost and keeps the matching
 * question blocks in a BlockStore in step. init() builds a fresh host, store and editor before
 * every test, so each case starts from an empty tree. The cases cover id numbering, deleting nodes
 * and their blocks, the deletion prompt, name limits, in-use marks, display modes and ticks,
 * committing questions, and which edits become undoable steps on a QUndoStack.
 */
#include "editor/session/blockstore.h"
#include "editor/session/treeedit.h"
#include "store/cp1251.h"
#include "store/sectiontree.h"

#include <QTest>
#include <QUndoStack>

using namespace kv;

namespace {
// Windows-1251 bytes of text, used for the expected name after a rename that fits.
QByteArray cp(const QString &text)
{
    return *cp1251::encode(text);
}
} // namespace

// The tree's editing steps on a tree and store lines of their own, no window.
class TestTreeEdit : public QObject
{
    Q_OBJECT

    std::unique_ptr<PlainTreeHost> m_host;
    // The editor works on this member itself: lines() reads it, and reassigning it in
    // onlyChangesAreSteps changes what the editor edits.
    BlockStore m_lines;
    std::unique_ptr<TreeEdit> m_edit;

    TreeEdit &edit() { return *m_edit; }
    SectionTree &tree() { return m_host->tree(); }
    QByteArray lines() const { return m_lines.toLineList().join(); }
    // Linear search over the tree's nodes by id; null when none matches.
    SectionNode *node(const char *id)
    {
        for (SectionNode *n = tree().GetFirstNode(); n; n = n->GetNext())
            if (n->id() == id)
                return n;
        return nullptr;
    }
    // Subject 10 with sections 20 (two questions) and 30 (one); subject 40, empty.
    void buildSmallBank()
    {
        // The four nodes get ids 10, 20, 30 and 40 in order of creation, which later lookups rely
        // on.
        SectionNode *s = edit().addNode(nullptr, true);
        edit().addNode(s, false);
        edit().addNode(s, false);
        edit().addNode(nullptr, true);
        edit().commitQuestions("20", { "q1", "r", "w", "w", "w", "q2", "r", "w", "w", "w" });
        edit().commitQuestions("30", { "q3", "r", "w", "w", "w" });
    }

private slots:
    // Runs before each test function, so no state carries over between tests.
    void init()
    {
        m_host = std::make_unique<PlainTreeHost>();
        m_lines = BlockStore();
        m_edit = std::make_unique<TreeEdit>(*m_host, m_lines);
    }

    // From counter 70 each new node takes the next multiple of ten, 80, 90, 100, and the counter
    // keeps the last id; each node gets an empty block appended in creation order.
    void newNodesGetGrowingIdsAndBlocks()
    {
        m_host->idCounter() = 70; // a loaded bank goes on from its counter
        SectionNode *subject = edit().addNode(nullptr, true);
        SectionNode *section = edit().addNode(subject, true);
        SectionNode *plain = edit().addNode(nullptr, false);
        QCOMPARE(subject->id(), QByteArray("80"));
        QCOMPARE(section->id(), QByteArray("90"));
        QCOMPARE(section->Parent(), subject);
        QCOMPARE(plain->id(), QByteArray("100"));
        QCOMPARE(m_host->idCounter(), 100);
        // Only a subject made as one gets the radio button.
        QCOMPARE(subject->checkboxType(), quint8(SectionNode::RadioButton));
        QCOMPARE(section->checkboxType(), quint8(SectionNode::NoCheckbox));
        QCOMPARE(plain->checkboxType(), quint8(SectionNode::NoCheckbox));
        QCOMPARE(lines(),
            QByteArray("*Begin*80\r\n*End\r\n*Begin*90\r\n*End\r\n*Begin*100\r\n*End\r\n"));
    }

    void deletingASubjectRemovesOnlyItsBlock()
    {
        buildSmallBank();
        edit().deleteNode(node("10"));
        // The sections went with their subject, leaving node 40 alone.
        QCOMPARE(tree().count(), 1);
        QCOMPARE(tree().GetFirstNode()->id(), QByteArray("40"));
        QVERIFY(!lines().contains("*Begin*10"));
        // The nested sections' blocks stay behind in the store, as the bank always kept them.
        QVERIFY(lines().contains("*Begin*20\r\nq1"));
        QVERIFY(lines().contains("*Begin*30\r\nq3"));
    }

    // The prompt names the node and the own question count the caller passes; for a node with
    // nested sections it adds their count and total questions, here sections 20 and 30 with 2+1=3.
    void deletionQuestionCountsWhatGoes_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<int>("ownQuestions");
        QTest::addColumn<QString>("question");
        QTest::newRow("subject with sections")
            << QByteArray("10") << 0
            << QStringLiteral("Удалить раздел «S» и его вопросы (0)?\r\nВместе с ним удаляются "
                              "вложенные разделы (2) и их вопросы (3).");
        QTest::newRow("section") << QByteArray("20") << 2
                                 << QStringLiteral("Удалить раздел «A» и его вопросы (2)?");
        QTest::newRow("empty subject after one with sections")
            << QByteArray("40") << 0 << QStringLiteral("Удалить раздел «» и его вопросы (0)?");
    }
    void deletionQuestionCountsWhatGoes()
    {
        QFETCH(QByteArray, id);
        QFETCH(int, ownQuestions);
        buildSmallBank();
        QVERIFY(edit().rename(node("10"), QStringLiteral("S")));
        QVERIFY(edit().rename(node("20"), QStringLiteral("A")));
        QTEST(edit().deletionQuestion(*node(id), ownQuestions), "question");
    }

    // 255 letters "я" fit and 256 do not, each being one Windows-1251 byte; the Greek letter
    // cannot be encoded at all. A failed rename leaves the old text.
    void namesFitTheTreeFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fits");
        QTest::newRow("Cyrillic") << QStringLiteral("Физика, 7 класс") << true;
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("Greek letter") << QStringLiteral("угол α") << false;
        QTest::newRow("255 bytes") << QString(255, u'я') << true;
        QTest::newRow("256 bytes") << QString(256, u'я') << false;
    }
    void namesFitTheTreeFile()
    {
        QFETCH(QString, name);
        QFETCH(bool, fits);
        QCOMPARE(TreeEdit::nameFits(name), fits);
        SectionNode *n = edit().addNode(nullptr, true);
        n->setText("old");
        QCOMPARE(edit().rename(n, name), fits);
        QCOMPARE(n->text(), fits ? cp(name) : QByteArray("old"));
    }

    // toggleInUse flips Work on and off while keeping a Had prefix: Had gains Work, HadWork loses
    // it.
    void inUseToggle_data()
    {
        QTest::addColumn<QByteArray>("marks");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("none -> Work") << QByteArray() << QByteArray("Work");
        QTest::newRow("Work -> none") << QByteArray("Work") << QByteArray();
        QTest::newRow("HadWork -> Had") << QByteArray("HadWork") << QByteArray("Had");
        QTest::newRow("Had -> HadWork") << QByteArray("Had") << QByteArray("HadWork");
    }
    void inUseToggle()
    {
        QFETCH(QByteArray, marks);
        SectionNode *n = edit().addNode(nullptr, true);
        n->setMarks(marks);
        edit().toggleInUse(n);
        QTEST(n->marks(), "after");
    }

    // Mode true gives every node a checkbox and image -2; mode false gives top-level subjects
    // radio buttons and sections none, with image 1 for a section marked Work and 0 otherwise.
    void modeSetsBoxesAndPictures()
    {
        buildSmallBank();
        node("20")->setMarks("Work");
        edit().showMode(true);
        for (SectionNode *n = tree().GetFirstNode(); n; n = n->GetNext()) {
            QCOMPARE(n->checkboxType(), quint8(SectionNode::CheckBox));
            QCOMPARE(n->imageIndex(), -2);
        }
        edit().showMode(false);
        QCOMPARE(node("10")->checkboxType(), quint8(SectionNode::RadioButton));
        QCOMPARE(node("40")->checkboxType(), quint8(SectionNode::RadioButton));
        QCOMPARE(node("20")->checkboxType(), quint8(SectionNode::NoCheckbox));
        QCOMPARE(node("20")->imageIndex(), 1);
        QCOMPARE(node("20")->selectedIndex(), 1);
        QCOMPARE(node("30")->imageIndex(), 0);
    }

    // With nothing ticked, the first node, 10, gets ticked; any ticked node, even a section, stops
    // that.
    void gameNeedsOneTickedSubject_data()
    {
        QTest::addColumn<QByteArray>("ticked"); // empty: none
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("none ticked: the first") << QByteArray() << QByteArray("10");
        QTest::newRow("a later one ticked stays") << QByteArray("40") << QByteArray("40");
        QTest::newRow("a section ticked stays") << QByteArray("30") << QByteArray("30");
    }
    void gameNeedsOneTickedSubject()
    {
        QFETCH(QByteArray, ticked);
        QFETCH(QByteArray, after);
        buildSmallBank();
        if (!ticked.isEmpty())
            node(ticked)->setChecked(true);
        edit().tickFirstIfNone();
        QByteArrayList tickedNow;
        for (SectionNode *n = tree().GetFirstNode(); n; n = n->GetNext())
            if (n->checked())
                tickedNow << n->id();
        QCOMPARE(tickedNow, QByteArrayList { after });
    }

    // Both calls on an empty tree must leave it untouched.
    void emptyTreeIsLeftAlone()
    {
        edit().tickFirstIfNone();
        edit().showMode(false);
        QVERIFY(tree().isEmpty());
    }

    // A commit, the deletion of 20 and the deletion of 10 make three steps; each undo restores the
    // whole state before it, putting 20 back as first child of 10 with its block, and redo
    // reapplies the commit.
    void undoBringsBackDeletionsAndCommits()
    {
        buildSmallBank();
        QUndoStack stack;
        edit().setUndoStack(&stack);
        const TreeState built = edit().state();
        edit().commitQuestions("30", { "new", "r", "w", "w", "w" });
        const TreeState committed = edit().state();
        edit().deleteNode(node("20"));
        const TreeState oneDeleted = edit().state();
        edit().deleteNode(node("10"));
        QCOMPARE(stack.count(), 3);
        QCOMPARE(tree().count(), 1);

        stack.undo();
        QCOMPARE(edit().state(), oneDeleted);
        stack.undo();
        QCOMPARE(edit().state(), committed);
        // The section is back where it was, with its block.
        QCOMPARE(node("20")->Parent(), node("10"));
        QCOMPARE(node("20")->index(), 0);
        QVERIFY(lines().contains("*Begin*20\r\nq1"));
        stack.undo();
        QCOMPARE(edit().state(), built);
        QVERIFY(lines().contains("*Begin*30\r\nq3"));
        stack.redo();
        QCOMPARE(edit().state(), committed);
    }

    void onlyChangesAreSteps()
    {
        buildSmallBank();
        QUndoStack stack;
        edit().setUndoStack(&stack);
        // The grid committed as it was loaded: nothing to undo.
        edit().commitQuestions("30", { "q3", "r", "w", "w", "w" });
        QCOMPARE(stack.count(), 0);
        // New nodes, names and marks are not among the steps.
        SectionNode *n = edit().addNode(nullptr, true);
        edit().rename(n, QStringLiteral("Новый"));
        edit().toggleInUse(n);
        QCOMPARE(stack.count(), 0);
        // A block that lost its "*End" gets it back: that is a change.
        m_lines = BlockStore(LineList::split("*Begin*10\r\nq\r\nr\r\nw\r\nw\r\nw\r\n"));
        edit().commitQuestions("10", { "q", "r", "w", "w", "w" });
        QCOMPARE(stack.count(), 1);
        stack.undo();
        // Undoing the repair takes the "*End" line away again.
        QVERIFY(!lines().contains("*End"));
    }

    // A commit replaces block 20's lines in place, before block 30; for node 40, whose block was
    // removed, it appends a new block at the end of the store.
    void committedQuestionsReplaceTheBlock()
    {
        buildSmallBank();
        edit().commitQuestions("20", { "only", "r", "w", "w", "w" });
        QVERIFY(lines().contains("*Begin*20\r\nonly\r\nr\r\nw\r\nw\r\nw\r\n*End\r\n*Begin*30"));
        // A node whose block went missing gets one at its first commit.
        m_lines.removeBlock("40");
        edit().commitQuestions("40", { "q", "r", "w", "w", "w" });
        QVERIFY(lines().endsWith("*Begin*40\r\nq\r\nr\r\nw\r\nw\r\nw\r\n*End\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestTreeEdit)
#include "tst_treeedit.moc"
