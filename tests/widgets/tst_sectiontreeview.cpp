/*
 * Tests SectionTreeView, a tree widget over SectionNode items with tick boxes, pictures and
 * selection signals. Fixture builds a fixed two-subject tree and clicks at the rectangles that
 * nodeLayout reports, so the tests follow the view's own geometry. SelectionLog records every
 * changing and changed signal together with what Selected() returned while it ran, which pins the
 * order down: during changing the old node is still selected, and during changed the new one is.
 * The remaining slots cover the three-step tick cycle, radio boxes, picture room in the layout,
 * deleting, moving, saving and loading, defaults, and the depth bound that Assign, LoadFromFile
 * and MoveTo enforce.
 */
#include "store/errors.h"
#include "store/sectiontree.h"
#include "widgets/sectiontreeview.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using kv::SectionNode;
using kv::SectionTreeView;
using kv::TickState;

// Lets TickState serve as a QTest column type, stored in a QVariant.
Q_DECLARE_METATYPE(TickState)

namespace {
// A chain of `levels` nodes, one under the other.
void chain(kv::SectionTree &tree, int levels)
{
    // Each new node becomes the parent of the next, so the chain is levels deep, with nodes named
    // n0, n1, and so on.
    SectionNode *parent = nullptr;
    for (int level = 0; level < levels; ++level)
        parent = tree.AddChild(parent, "n" + QByteArray::number(level));
}

SectionNode *deepest(const kv::SectionTree &tree)
{
    // Follows the last child down from the first node, which reaches the bottom of a chain. On an
    // empty tree it returns null.
    SectionNode *n = tree.GetFirstNode();
    while (n && n->hasChildren())
        n = n->child(n->childCount() - 1);
    return n;
}

// Subjects A (sections A1, A2) and B (section B1), all shown.
struct Fixture
{
    SectionTreeView view;
    SectionNode *a, *a1, *a2, *b, *b1;

    // topBox sets the box kind of A and B, and sectionBox that of their children; which one
    // applies is chosen by whether the node has a parent.
    explicit Fixture(
        quint8 topBox = SectionNode::CheckBox, quint8 sectionBox = SectionNode::CheckBox)
    {
        view.resize(300, 300);
        a = view.AddChild(nullptr, "A");
        a1 = view.AddChild(a, "A1");
        a2 = view.AddChild(a, "A2");
        b = view.AddChild(nullptr, "B");
        b1 = view.AddChild(b, "B1");
        // GetFirstNode and GetNext visit every node, children included, so all five nodes get a
        // box type.
        for (SectionNode *n = view.Items().GetFirstNode(); n; n = n->GetNext())
            n->setCheckboxType(n->Parent() ? sectionBox : topBox);
        view.refresh();
        view.expandAll();
        view.show();
    }

    void clickBox(SectionNode *node)
    {
        // Clicks the viewport at the centre of the node's box rectangle, which nodeLayout gives in
        // viewport coordinates.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.nodeLayout(node).box.center());
    }
    void clickLabel(SectionNode *node)
    {
        QTest::mouseClick(
            view.viewport(), Qt::LeftButton, {}, view.nodeLayout(node).label.center());
    }
};

// Records the selection events with what Selected() said while each ran.
struct SelectionLog
{
    QStringList entries;
    explicit SelectionLog(SectionTreeView &view)
    {
        auto name = [](const SectionNode *n) {
            // A null node prints as "-", so "changing ->B1 at -" means no node was selected
            // before.
            return n ? QString::fromLatin1(n->text()) : QStringLiteral("-");
        };
        // Each entry records Selected() at the moment the signal runs. For example, "changing
        // A1>A2 at A1" shows that the old node is still selected during changing.
        QObject::connect(&view, &SectionTreeView::changing, &view,
            [&view, this, name](SectionNode *from, SectionNode *to) {
                entries << QStringLiteral("changing %1>%2 at %3")
                               .arg(name(from), name(to), name(view.Selected()));
            });
        QObject::connect(
            &view, &SectionTreeView::changed, &view, [&view, this, name](SectionNode *node) {
                entries
                    << QStringLiteral("changed %1 at %2").arg(name(node), name(view.Selected()));
            });
    }
};
} // namespace

class TestSectionTreeView : public QObject
{
    Q_OBJECT

private slots:
    void tickCycle_data()
    {
        QTest::addColumn<TickState>("from");
        QTest::addColumn<TickState>("to");
        // The three states form a closed cycle: after ticked grey comes unticked again.
        QTest::newRow("unticked -> ticked") << TickState::Unticked << TickState::Ticked;
        QTest::newRow("ticked -> ticked grey") << TickState::Ticked << TickState::TickedGrey;
        QTest::newRow("ticked grey -> unticked") << TickState::TickedGrey << TickState::Unticked;
    }
    void tickCycle()
    {
        QFETCH(TickState, from);
        QFETCH(TickState, to);
        QCOMPARE(kv::nextTickState(from), to);
    }

    void tickFields_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("grayed");
        QTest::addColumn<bool>("checkedAfter");
        QTest::addColumn<bool>("grayedAfter");
        // Each row sets the checked and grayed fields directly, then clicks the box once and reads
        // both fields back.
        QTest::newRow("unticked") << false << false << true << false;
        QTest::newRow("ticked") << true << false << true << true;
        // Grey is still Checked, and the next click clears both.
        QTest::newRow("ticked grey") << true << true << false << false;
        QTest::newRow("grey without tick counts as unticked") << false << true << true << false;
    }
    void tickFields()
    {
        QFETCH(bool, checked);
        QFETCH(bool, grayed);
        QFETCH(bool, checkedAfter);
        QFETCH(bool, grayedAfter);
        Fixture f;
        f.a1->setChecked(checked);
        f.a1->setGrayed(grayed);
        f.clickBox(f.a1);
        QCOMPARE(f.a1->checked(), checkedAfter);
        QCOMPARE(f.a1->grayed(), grayedAfter);
    }

    void clickOnBoxKeepsSelection()
    {
        Fixture f;
        f.view.setSelected(f.b);
        QSignalSpy changed(&f.view, &SectionTreeView::changed);
        QSignalSpy checked(&f.view, &SectionTreeView::nodeChecked);
        // A box click ticks A1 and emits nodeChecked once, but leaves B selected and emits no
        // changed.
        f.clickBox(f.a1);
        QCOMPARE(f.view.Selected(), f.b);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(checked.count(), 1);
    }

    void doubleClicks()
    {
        Fixture f;
        f.view.collapseAll();
        // Double clicks go to the window, so at() maps viewport positions into window coordinates.
        QWindow *window = f.view.window()->windowHandle();
        auto at = [&](const QPoint &viewportPos) {
            return f.view.viewport()->mapTo(f.view.window(), viewportPos);
        };
        // On the box: two steps of the cycle, and the node stays collapsed.
        QTest::mouseDClick(window, Qt::LeftButton, {}, at(f.view.nodeLayout(f.a).box.center()));
        // One double click on the box counts as two steps: unticked to ticked, then to ticked
        // grey.
        QCOMPARE(kv::tickStateOf(*f.a), TickState::TickedGrey);
        QVERIFY(!f.view.isExpanded(f.view.indexOf(f.a)));
        // On the name: the node opens.
        QTest::mouseDClick(window, Qt::LeftButton, {}, at(f.view.nodeLayout(f.a).label.center()));
        QVERIFY(f.view.isExpanded(f.view.indexOf(f.a)));
        QCOMPARE(kv::tickStateOf(*f.a), TickState::TickedGrey);
    }

    void radioClickClearsSiblings()
    {
        // Top-level nodes get radio buttons, and sections get no box at all.
        Fixture f(SectionNode::RadioButton, SectionNode::NoCheckbox);
        f.a->setChecked(true);
        f.clickBox(f.b);
        QVERIFY(f.b->checked());
        QVERIFY(!f.a->checked());
        // A second click leaves it ticked: a radio button does not step.
        f.clickBox(f.b);
        QVERIFY(f.b->checked());
        QVERIFY(!f.b->grayed());
    }

    void noBoxNoTick()
    {
        Fixture f(SectionNode::RadioButton, SectionNode::NoCheckbox);
        // A node without a box gets a null box rectangle, while A's radio button has a real one.
        QVERIFY(f.view.nodeLayout(f.a1).box.isNull());
        QVERIFY(!f.view.nodeLayout(f.a).box.isNull());
        // Where a box would be, the click is an ordinary one.
        const QRect cell = f.view.visualRect(f.view.indexOf(f.a1));
        QTest::mouseClick(
            f.view.viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 7, cell.center().y()));
        QVERIFY(!f.a1->checked());
    }

    void pictureRoom_data()
    {
        QTest::addColumn<int>("imageIndex");
        QTest::addColumn<int>("shift");
        // A1 is set to -2 and serves as the reference. Picture indices 0, 1 and -1 all push A2's
        // label 19 pixels to the right of A1's; -2 leaves it level, and only -2 gives a null
        // picture rectangle.
        QTest::newRow("picture 0") << 0 << 19;
        QTest::newRow("picture 1") << 1 << 19;
        QTest::newRow("-1 keeps the room") << -1 << 19;
        QTest::newRow("-2 leaves no room") << -2 << 0;
    }
    void pictureRoom()
    {
        QFETCH(int, imageIndex);
        QFETCH(int, shift);
        Fixture f;
        f.a1->setImageIndex(-2);
        f.a2->setImageIndex(imageIndex);
        f.view.refresh();
        const kv::NodeLayout base = f.view.nodeLayout(f.a1);
        const kv::NodeLayout node = f.view.nodeLayout(f.a2);
        QCOMPARE(node.label.left() - base.label.left(), shift);
        QCOMPARE(node.picture.isNull(), imageIndex == -2);
    }

    void selectionEvents_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("click") << QStringLiteral("click");
        QTest::newRow("arrow key") << QStringLiteral("key");
        QTest::newRow("set in code") << QStringLiteral("code");
    }
    // A click, the Down key and setSelected must all produce the same two entries, in the same
    // order.
    void selectionEvents()
    {
        QFETCH(QString, how);
        Fixture f;
        f.view.setSelected(f.a1);
        SelectionLog log(f.view);
        if (how == QLatin1String("click"))
            f.clickLabel(f.a2);
        else if (how == QLatin1String("key"))
            QTest::keyClick(f.view.viewport(), Qt::Key_Down);
        else
            f.view.setSelected(f.a2);
        QCOMPARE(f.view.Selected(), f.a2);
        QCOMPARE(log.entries, (QStringList { "changing A1>A2 at A1", "changed A2 at A2" }));

        // Setting the node that is already selected runs nothing.
        f.view.setSelected(f.a2);
        QCOMPARE(log.entries.size(), 2);
    }

    void firstSelectionAndNone()
    {
        Fixture f;
        SelectionLog log(f.view);
        f.view.setFocus();
        QCOMPARE(f.view.Selected(), nullptr); // the focus alone selects nothing
        f.view.setSelected(f.b1);
        QVERIFY(f.view.isExpanded(f.view.indexOf(f.b)));
        f.view.setSelected(nullptr);
        // Selecting from nothing logs an empty "from". Clearing with nullptr logs B1>- while B1 is
        // still selected, then changed with nothing selected.
        QCOMPARE(log.entries,
            (QStringList { "changing ->B1 at -", "changed B1 at B1", "changing B1>- at B1",
                "changed - at -" }));
    }

    void deletingTheSelection()
    {
        Fixture f;
        f.view.setSelected(f.a1);
        SelectionLog log(f.view);
        // The deleted node is never the "from" of a change: its block is gone by then.
        f.view.Delete(f.a);
        // Deleting A while A1 is selected moves the selection to B, the only node left at the top
        // level.
        QCOMPARE(f.view.Selected(), f.b);
        QCOMPARE(log.entries, (QStringList { "changing ->B at -", "changed B at B" }));
        QCOMPARE(f.view.Items().topLevelCount(), 1);

        log.entries.clear();
        f.view.Delete(f.b);
        QCOMPARE(f.view.Selected(), nullptr);
        // Once the last node is deleted, only changed runs, and it reports null.
        QCOMPARE(log.entries, (QStringList { "changed - at -" }));
    }

    void deletingElsewhereKeepsSelection()
    {
        Fixture f;
        f.view.setSelected(f.b1);
        SelectionLog log(f.view);
        f.view.Delete(f.a);
        QCOMPARE(f.view.Selected(), f.b1);
        QVERIFY(log.entries.isEmpty());
        // currentIndex still maps to B1 after the rows above it are removed.
        QCOMPARE(f.view.nodeAt(f.view.currentIndex()), f.b1);
    }

    void addAndMoveFollowTheTree()
    {
        Fixture f;
        SectionNode *a3 = f.view.AddChild(f.a, "A3");
        f.view.setSelected(a3);
        QCOMPARE(f.view.nodeAt(f.view.currentIndex()), a3);
        // Moving A1 onto B places it at the top level, at index 2 after A and B, both in the tree
        // and in model row 2. The selection on A3 survives the move.
        f.view.MoveTo(f.a1, f.b);
        QCOMPARE(f.view.Items().topLevel(2), f.a1);
        QCOMPARE(f.view.nodeAt(f.view.model()->index(2, 0)), f.a1);
        QCOMPARE(f.view.Selected(), a3);
    }

    void loadReplacesWithoutEvents()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("tree.dat");
        Fixture f;
        // The file is saved before any selection is made, so it holds the fixture's five nodes.
        f.view.SaveToFile(path);
        f.view.setSelected(f.a1);
        SelectionLog log(f.view);
        // Loading replaces the tree without emitting either selection signal and leaves nothing
        // selected.
        f.view.LoadFromFile(path);
        QCOMPARE(f.view.Selected(), nullptr);
        QVERIFY(log.entries.isEmpty());
        QCOMPARE(f.view.model()->rowCount(), 2);
        // A file that is not there leaves the tree as it was.
        QVERIFY_THROWS_EXCEPTION(std::exception, f.view.LoadFromFile(dir.filePath("missing.dat")));
        QCOMPARE(f.view.model()->rowCount(), 2);
    }

    void defaults()
    {
        SectionTreeView view;
        QCOMPARE(view.indentation(), 35);
        QCOMPARE(view.idCounter, 0);
        QCOMPARE(view.palette().color(QPalette::Base), QColor(Qt::black));
        QCOMPARE(view.palette().color(QPalette::Text), QColor(Qt::white));
        QCOMPARE(view.lineColor(), QColor(0, 255, 0));
        QCOMPARE(view.frameShape(), QFrame::NoFrame);
        // Built-in pictures exist only at indices 0 and 1; index 2 gives a null picture.
        QVERIFY(!view.picture(0).isNull());
        QVERIFY(!view.picture(1).isNull());
        QVERIFY(view.picture(2).isNull());
    }

    // The deepest tree the view takes opens to its last level.
    void deepestShownTreeOpens()
    {
        kv::SectionTree tree;
        // A chain of exactly kMaxDepth levels is accepted. Selecting its bottom node must expand
        // that node's parent, and expandAll followed by grab paints every level.
        chain(tree, SectionTreeView::kMaxDepth);
        SectionTreeView view;
        view.resize(300, 300);
        view.show();
        view.Assign(tree);
        SectionNode *last = deepest(view.Items());
        view.setSelected(last);
        QCOMPARE(view.Selected(), last);
        QVERIFY(view.isExpanded(view.indexOf(last->Parent())));
        view.expandAll();
        view.grab();
    }

    // A deeper tree file gets a message at load, never a crash when shown; Assign keeps
    // what the view held.
    void deeperTreeIsRefused()
    {
        kv::SectionTree tree;
        // A 30000-level chain is far past the bound, yet the plain tree still saves it to the
        // file.
        chain(tree, 30000);
        QTemporaryDir dir;
        const QString path = dir.filePath("qovraz.dat");
        tree.SaveToFile(path);

        SectionTreeView view;
        view.resize(300, 300);
        view.show();
        view.AddChild(nullptr, "kept");
        try {
            // Assign throws a StreamError with the depth message, and the view keeps its single
            // "kept" node.
            view.Assign(tree);
            QFAIL("no error");
        } catch (const kv::StreamError &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                QStringLiteral("Дерево разделов вложено глубже %1 уровней").arg(kv::kMaxTreeDepth));
        }
        QCOMPARE(view.Items().count(), 1);
        try {
            // LoadFromFile also throws, with the file path in its message, but it leaves the view
            // empty rather than keeping the old tree.
            view.LoadFromFile(path);
            QFAIL("no error");
        } catch (const kv::StreamError &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                QStringLiteral("Дерево разделов в файле %1 вложено глубже %2 уровней")
                    .arg(path)
                    .arg(kv::kMaxTreeDepth));
        }
        QVERIFY(view.Items().isEmpty());
        // Expanding and painting the refused view checks that it can still be shown.
        view.expandAll();
        view.grab();

        // Nor does a move nest the tree past the bound.
        const int levels = SectionTreeView::kMaxDepth / 2 + 100;
        kv::SectionTree two;
        chain(two, levels);
        chain(two, levels);
        view.Assign(two);
        SectionNode *second = view.Items().topLevel(1);
        view.MoveTo(second, deepest(view.Items()));
        // The refused move leaves the second chain at the top level.
        QCOMPARE(second->Parent(), nullptr);
        // A shallow move, the second chain's first child placed under the first chain's third
        // node, is allowed and leaves the tree levels + 1 deep.
        view.MoveTo(second->child(0), view.Items().GetFirstNode()->child(0)->child(0));
        QCOMPARE(view.Items().depth(), levels + 1);
    }
};

QTEST_MAIN(TestSectionTreeView)
#include "tst_sectiontreeview.moc"
