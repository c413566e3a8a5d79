/*
 * Exercises TreeCombo through its public calls and simulated mouse and key input, each test over
 * its own SectionTree, usually the small one fill builds. Assign gives the combo its own copy of a
 * tree, so a node found with byName belongs either to that copy (combo.Items()) or to the source,
 * and the tests rely on that difference. The popup is a QTreeView whose model is reached through
 * indexOf, and its rows follow the GetNext walk of the combo's items. The tests check that only
 * leaves can be picked, that the popup is laid out fully expanded, that the key hook runs before
 * the box reacts, and that a 30000-level chain still opens and picks.
 */
#include "store/cp1251.h"
#include "store/sectiontree.h"
#include "widgets/sectionlistmodel.h"
#include "widgets/treecombo.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

using kv::SectionNode;
using kv::SectionTree;
using kv::TreeCombo;

namespace {
// Turns a UTF-8 literal into the Windows-1251 bytes the tree stores; value() throws
// std::bad_optional_access if encode returns no value, so only literals that Windows-1251 can hold
// belong here.
QByteArray cp(const char *utf8)
{
    return kv::cp1251::encode(QString::fromUtf8(utf8)).value();
}

// A1 and A2 under A (A2 with a child A2a), then B on its own.
void fill(SectionTree &tree)
{
    // A null parent adds a top-level node; the nodes are added in the order Алгебра, Дроби,
    // Уравнения, Линейные, Геометрия.
    SectionNode *a = tree.AddChild(nullptr, cp("Алгебра"));
    tree.AddChild(a, cp("Дроби"));
    SectionNode *a2 = tree.AddChild(a, cp("Уравнения"));
    tree.AddChild(a2, cp("Линейные"));
    tree.AddChild(nullptr, cp("Геометрия"));
}

// Linear search over every node by GetNext, comparing decoded text, and returns the first match or
// nullptr. Passing combo.Items() or the source tree decides which copy's node comes back.
SectionNode *byName(const SectionTree &tree, const QString &name)
{
    for (SectionNode *n = tree.GetFirstNode(); n; n = n->GetNext()) {
        if (kv::cp1251::decode(n->text()) == name)
            return n;
    }
    return nullptr;
}

QModelIndex indexOf(TreeCombo &combo, const SectionNode *node)
{
    // The static_cast holds only while the popup's model is a SectionListModel.
    auto *model = static_cast<kv::SectionListModel *>(combo.popupView()->model());
    return model->indexOf(node);
}
} // namespace

class TestTreeCombo : public QObject
{
    Q_OBJECT

private slots:
    // Before any pick the box shows the default placeholder and has no selected node;
    // setPlaceholderText then changes what is shown.
    void placeholderUntilPick()
    {
        TreeCombo combo;
        SectionTree source;
        fill(source);
        combo.Assign(source);
        QCOMPARE(combo.displayText(), QStringLiteral("Выберите тест"));
        QCOMPARE(combo.SelectedNode(), nullptr);
        combo.setPlaceholderText(QStringLiteral("—"));
        QCOMPARE(combo.displayText(), QStringLiteral("—"));
    }

    // Equal saved bytes but different first-node pointers show that Assign copies the tree rather
    // than sharing it.
    void assignCopies()
    {
        SectionTree source;
        fill(source);
        TreeCombo combo;
        combo.Assign(source);
        QCOMPARE(combo.Items().saveToBytes(), source.saveToBytes());
        QVERIFY(combo.Items().GetFirstNode() != source.GetFirstNode());

        // A pick does not survive new items: its node is gone.
        QVERIFY(combo.pick(byName(combo.Items(), QStringLiteral("Дроби"))));
        // The source changes only after the first Assign, so the combo sees the extra node only
        // once it is assigned again; 3 is fill's two top-level nodes plus "x".
        source.AddChild(nullptr, "x");
        combo.Assign(source);
        QCOMPARE(combo.SelectedNode(), nullptr);
        QCOMPARE(combo.Items().topLevelCount(), 3);
    }

    // Five nodes, each once by mouse and once by keys, give ten rows: the three leaves are
    // pickable, the two nodes with children are not.
    void onlyLeavesArePicked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("byKeyboard");
        QTest::addColumn<bool>("pickable");
        for (bool keys : { false, true }) {
            const char *how = keys ? "keys" : "mouse";
            QTest::addRow("%s: leaf under a subject", how)
                << QStringLiteral("Дроби") << keys << true;
            QTest::addRow("%s: leaf two levels down", how)
                << QStringLiteral("Линейные") << keys << true;
            QTest::addRow("%s: top-level leaf", how) << QStringLiteral("Геометрия") << keys << true;
            QTest::addRow("%s: subject with children", how)
                << QStringLiteral("Алгебра") << keys << false;
            QTest::addRow("%s: section with a child", how)
                << QStringLiteral("Уравнения") << keys << false;
        }
    }
    void onlyLeavesArePicked()
    {
        QFETCH(QString, name);
        QFETCH(bool, byKeyboard);
        QFETCH(bool, pickable);
        SectionTree source;
        fill(source);
        TreeCombo combo;
        combo.resize(121, 21);
        combo.Assign(source);
        combo.show();
        // The spy exists before the popup opens, so every picked emission during the test is
        // counted.
        QSignalSpy picked(&combo, &TreeCombo::picked);

        combo.showPopup();
        QVERIFY(combo.isPopupVisible());
        QTreeView *view = combo.popupView();
        SectionNode *node = byName(combo.Items(), name);
        const QModelIndex index = indexOf(combo, node);
        QVERIFY(index.isValid());
        if (byKeyboard) {
            // Walk down from the top with the arrow keys, as a pupil would.
            QCOMPARE(view->currentIndex(), indexOf(combo, combo.Items().GetFirstNode()));
            // The number of Down presses is the node's position in the GetNext walk; for Линейные,
            // fourth in fill's order, that is three presses.
            int steps = 0;
            for (SectionNode *n = combo.Items().GetFirstNode(); n != node; n = n->GetNext())
                ++steps;
            for (int i = 0; i < steps; ++i)
                QTest::keyClick(view, Qt::Key_Down);
            QCOMPARE(view->currentIndex(), index);
            QTest::keyClick(view, Qt::Key_Return);
        } else {
            QTest::mouseClick(
                view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        }

        // A pick sets the node, shows its name, emits picked once and closes the list; a refused
        // row leaves the placeholder, emits nothing and keeps the list open.
        if (pickable) {
            QCOMPARE(combo.SelectedNode(), node);
            QCOMPARE(combo.displayText(), name);
            QCOMPARE(picked.count(), 1);
            QVERIFY(!combo.isPopupVisible());
        } else {
            QCOMPARE(combo.SelectedNode(), nullptr);
            QCOMPARE(combo.displayText(), QStringLiteral("Выберите тест"));
            QCOMPARE(picked.count(), 0);
            QVERIFY(combo.isPopupVisible());
        }
    }

    // pick returns false for a node of the source tree, for a node with children and for null, and
    // none of these sets a selection.
    void pickRefusesForeignAndParents()
    {
        SectionTree source;
        fill(source);
        TreeCombo combo;
        combo.Assign(source);
        QVERIFY(!combo.pick(byName(source, QStringLiteral("Дроби")))); // not among its items
        QVERIFY(!combo.pick(byName(combo.Items(), QStringLiteral("Алгебра"))));
        QVERIFY(!combo.pick(nullptr));
        QCOMPARE(combo.SelectedNode(), nullptr);
    }

    void popupShowsWholeTreeExpanded()
    {
        SectionTree source;
        fill(source);
        TreeCombo combo;
        combo.Assign(source);
        combo.show();
        combo.showPopup();
        QTreeView *view = combo.popupView();
        // Every node has its row, in the tree's order, each level further in.
        int rows = 0;
        // Each node's row equals its place in the GetNext walk, and a child's delegate size hint
        // is wider than its parent's, which is how deeper levels show further in.
        for (SectionNode *n = combo.Items().GetFirstNode(); n; n = n->GetNext(), ++rows) {
            QCOMPARE(indexOf(combo, n).row(), rows);
            if (n->Parent()) {
                QVERIFY(view->visualRect(indexOf(combo, n)).height() > 0);
                QVERIFY(view->itemDelegate()->sizeHint({}, indexOf(combo, n)).width()
                    > view->itemDelegate()->sizeHint({}, indexOf(combo, n->Parent())).width());
            }
        }
        QCOMPARE(view->model()->rowCount(), rows);
        // Eight rows at most are in view at once.
        for (int i = 0; i < 20; ++i)
            source.AddChild(nullptr, QByteArray::number(i));
        // The popup is closed before the new Assign and reopened so its height is worked out for
        // the new rows.
        combo.hidePopup();
        combo.Assign(source);
        combo.showPopup();
        const int row = view->visualRect(indexOf(combo, combo.Items().GetFirstNode())).height();
        // Viewport height divided by one row's height gives the rows in view; with 25 rows it must
        // be 8.
        QCOMPARE(view->viewport()->height() / row, 8);
    }

    void keysReachTheHookFirst()
    {
        SectionTree source;
        fill(source);
        TreeCombo combo;
        combo.Assign(source);
        combo.show();
        QList<int> keys;
        bool popupWasUp = true;
        // The handler records each key and whether the popup was open at that moment.
        connect(&combo, &TreeCombo::keyPressed, &combo, [&](QKeyEvent *e) {
            keys << e->key();
            popupWasUp = combo.isPopupVisible();
        });
        QTest::keyClick(&combo, Qt::Key_F12);
        QTest::keyClick(&combo, Qt::Key_F4); // the hook runs before the box opens its list
        QCOMPARE(keys, (QList<int> { Qt::Key_F12, Qt::Key_F4 }));
        // The F4 handler saw the popup still closed, yet the popup is open afterwards, so the
        // signal came before the box's own handling.
        QVERIFY(!popupWasUp);
        QVERIFY(combo.isPopupVisible());
        // Keys sent to the popup's view also reach keyPressed.
        QTest::keyClick(combo.popupView(), Qt::Key_F12); // also while the list is down
        QCOMPARE(keys.last(), int(Qt::Key_F12));
        // Escape closes the list without picking anything.
        QTest::keyClick(combo.popupView(), Qt::Key_Escape);
        QVERIFY(!combo.isPopupVisible());
        QCOMPARE(combo.SelectedNode(), nullptr);
    }

    // Any depth the tree file's reader takes: the list drops down and its deepest node can be
    // picked.
    void deepTreeDropsDown()
    {
        SectionTree source;
        SectionNode *parent = nullptr;
        // Each new node is the child of the previous one, a single chain of 30000 levels; the leaf
        // Геометрия after it makes 30001 rows.
        for (int level = 0; level < 30000; ++level)
            parent = source.AddChild(parent, "n" + QByteArray::number(level));
        source.AddChild(nullptr, cp("Геометрия"));
        TreeCombo combo;
        combo.resize(121, 21);
        combo.Assign(source);
        combo.show();
        QTest::keyClick(&combo, Qt::Key_F4);
        QVERIFY(combo.isPopupVisible());
        QTreeView *view = combo.popupView();
        QCOMPARE(view->model()->rowCount(), 30001);
        // End moves to the last row, Геометрия; Up then lands on n29999, the only leaf of the
        // chain and so pickable.
        QTest::keyClick(view, Qt::Key_End);
        QTest::keyClick(view, Qt::Key_Up);
        // grab renders the view once with the deepest row current, so painting at that depth is
        // exercised before the pick.
        view->grab();
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(combo.SelectedNode());
        QCOMPARE(combo.SelectedNode()->text(), QByteArray("n29999"));
        // The top node has level 0, so the deepest of 30000 levels has level 29999.
        QCOMPARE(combo.SelectedNode()->level(), 29999);
    }

    void clickOnBoxOpensList()
    {
        SectionTree source;
        fill(source);
        TreeCombo combo;
        combo.resize(121, 21);
        combo.Assign(source);
        combo.show();
        // A click at the centre of the arrow button area is enough to open the list.
        QTest::mouseClick(&combo, Qt::LeftButton, {}, combo.arrowButtonRect().center());
        QVERIFY(combo.isPopupVisible());
    }
};

QTEST_MAIN(TestTreeCombo)
#include "tst_treecombo.moc"
