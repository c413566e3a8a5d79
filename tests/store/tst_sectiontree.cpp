/*
 * Tests SectionTree's byte stream and its tree operations. The stream is a little-endian 32-bit
 * top-level count, then one entry per node in the order GetNext walks. Each entry has a record
 * size, fixed fields, the text, and then id and marks after the record. The tests build streams by
 * hand with le32 and entry, check exact bytes and round trips, and feed in truncated and damaged
 * input that must raise StreamError. Further tests cover depth, file errors, moving, deleting and
 * the radio and check box rules.
 */
#include "store/errors.h"
#include "store/sectiontree.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using kv::SectionNode;
using kv::SectionTree;

namespace {
// Lowest byte first: le32(294) gives 0x26 0x01 0x00 0x00.
QByteArray le32(qint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((quint32(v) >> (8 * i)) & 0xff);
    return b;
}

// One node entry as the stream holds it.
QByteArray entry(const QByteArray &text, const QByteArray &id, const QByteArray &marks, int children,
                 quint8 checkboxType = 0, quint8 flags = 0, qint32 stateIndex = -1, int extra = 0)
{
    // The 39 counts the fixed part after the size field: 16 for four ints, 2 flag bytes, 8 for two
    // ints, 12 for three lengths and 1 text-length byte. The id length therefore sits at byte 4 +
    // 26 = 30 of an entry, which the damaged-stream rows patch.
    QByteArray e = le32(39 + int(text.size()) + extra);
    e += le32(0) + le32(0) + le32(stateIndex) + le32(-1);
    e += char(checkboxType);
    e += char(flags);
    e += le32(0) + le32(0);
    e += le32(int(id.size())) + le32(int(marks.size())) + le32(children);
    // The text length is a single byte, so the stream cannot hold a name longer than 255 bytes.
    e += char(text.size());
    e += text;
    e += QByteArray(extra, 'x');
    // Id and marks lie outside the record size, so extra bytes must be skipped before they are
    // read.
    e += id + marks;
    return e;
}

// One dash per level, with top-level nodes at level 0, so the list shows both the walk order and
// the nesting.
QStringList shape(const SectionTree &tree)
{
    QStringList out;
    for (SectionNode *n = tree.GetFirstNode(); n; n = n->GetNext())
        out << QString(n->level(), QLatin1Char('-')) + QString::fromLatin1(n->text());
    return out;
}
} // namespace

class TestSectionTree : public QObject
{
    Q_OBJECT

private slots:
    void emptyTree()
    {
        SectionTree tree;
        // An empty tree writes only a zero top-level count.
        QCOMPARE(tree.saveToBytes(), QByteArray(4, '\0'));
        tree.AddChild(nullptr, "x");
        // Loading replaces what the tree held: the node added just before is gone.
        tree.loadFromBytes(QByteArray(4, '\0'));
        QVERIFY(tree.isEmpty());
    }

    void exactBytes()
    {
        SectionTree tree;
        SectionNode *a = tree.AddChild(nullptr, "A");
        a->setId("10");
        a->setMarks("Work");
        a->setCheckboxType(SectionNode::RadioButton);
        a->setChecked(true);
        a->setGrayed(true);
        a->setImageIndex(1);
        a->setSelectedIndex(1);
        a->setData(0);
        tree.AddChild(a, "");

        // First record size 40 = 39 + one text byte. A checked, grayed radio node writes type 2
        // and flags 3, and its id "10" and marks "Work" give lengths 2 and 4 after one child.
        QByteArray want = le32(1);
        want += le32(40) + le32(1) + le32(1) + le32(1) + le32(-1) + char(2) + char(3) + le32(0) + le32(0)
                + le32(2) + le32(4) + le32(1) + char(1) + "A" + "10" + "Work";
        // A node with empty id and marks writes lengths 0 and no string bytes.
        want += le32(39) + le32(0) + le32(0) + le32(-1) + le32(-1) + char(0) + char(0) + le32(0) + le32(0)
                + le32(0) + le32(0) + le32(0) + char(0);
        QCOMPARE(tree.saveToBytes(), want);

        SectionTree back;
        back.loadFromBytes(want);
        QCOMPARE(back.saveToBytes(), want);
        // The empty-named node reads back as A's child with no id or marks.
        SectionNode *c = back.GetFirstNode()->GetFirstChild();
        QVERIFY(c->id().isEmpty() && c->marks().isEmpty());
    }

    void longNameIsCut()
    {
        SectionTree tree;
        tree.AddChild(nullptr, QByteArray(300, 'n'));
        const QByteArray bytes = tree.saveToBytes();
        // 300 bytes are cut to 255, so the record size is 39 + 255 = 294, and the file is 4 for
        // the count + 4 for the size + 294, as id and marks are empty.
        QCOMPARE(bytes.mid(4, 4), le32(294));
        QCOMPARE(bytes.size(), 4 + 4 + 294);
        SectionTree back;
        back.loadFromBytes(bytes);
        QCOMPARE(back.GetFirstNode()->text(), QByteArray(255, 'n'));
    }

    void orderAndShape()
    {
        SectionTree tree;
        SectionNode *a = tree.AddChild(nullptr, "A");
        tree.AddChild(a, "A1");
        tree.AddChild(tree.AddChild(a, "A2"), "A21");
        tree.AddChild(nullptr, "B");
        const QStringList want{"A", "-A1", "-A2", "--A21", "B"};
        QCOMPARE(shape(tree), want);

        QTemporaryDir dir;
        const QString path = dir.filePath("t.dat");
        // The file round trip and Assign must both keep the walk order and the levels.
        tree.SaveToFile(path);
        SectionTree back;
        back.LoadFromFile(path);
        QCOMPARE(shape(back), want);

        SectionTree copy;
        copy.Assign(tree);
        QCOMPARE(shape(copy), want);
    }

    void laterRadioSiblingWins()
    {
        // Type 2 with flags 1 is a checked radio and type 1 a checked check box. R2 is read after
        // R1 and unchecks it, while C, read later, unchecks nothing.
        const QByteArray bytes = le32(3) + entry("R1", "10", "", 0, 2, 1) + entry("R2", "20", "", 0, 2, 1)
                                 + entry("C", "30", "", 0, 1, 1);
        SectionTree tree;
        tree.loadFromBytes(bytes);
        QVERIFY(!tree.topLevel(0)->checked());
        QVERIFY(tree.topLevel(1)->checked());
        QVERIFY(tree.topLevel(2)->checked());
    }

    void stateIndexFollowsCheckboxType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("read");
        // On load the stored state index is replaced: check box and radio read 1 whatever was
        // stored, and no check box reads -1 even when 0 was stored.
        QTest::newRow("check box") << 1 << 7 << 1;
        QTest::newRow("radio") << 2 << -1 << 1;
        QTest::newRow("none") << 0 << 5 << -1;
        QTest::newRow("none, zero") << 0 << 0 << -1;
    }
    void stateIndexFollowsCheckboxType()
    {
        QFETCH(int, type);
        QFETCH(int, stored);
        QFETCH(int, read);
        SectionTree tree;
        tree.loadFromBytes(le32(1) + entry("n", "10", "", 0, quint8(type), 0, stored));
        QCOMPARE(tree.GetFirstNode()->stateIndex(), read);
    }

    void truncatedAtEveryByte()
    {
        // Top count 2: A with children A1 and A2, then B. Every shorter prefix, including zero
        // bytes, must throw.
        const QByteArray whole = le32(2) + entry("A", "10", "Work", 2) + entry("A1", "20", "", 0)
                                 + entry("A2", "30", "Work", 0) + entry("B", "40", "", 0);
        SectionTree ok;
        ok.loadFromBytes(whole);
        QCOMPARE(ok.count(), 4);
        for (int n = 0; n < whole.size(); ++n) {
            SectionTree tree;
            QVERIFY_THROWS_EXCEPTION(kv::StreamError, tree.loadFromBytes(whole.left(n)));
            // A failed load may keep the nodes read so far, but never more than the whole stream
            // holds.
            QVERIFY(tree.count() <= 4);
        }
    }

    void damagedStreams_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("negative top count") << le32(-1);
        QTest::newRow("count beyond the bytes") << le32(1000) + entry("A", "", "", 0);
        // An extra of -1 adds no bytes but lowers the size to 40, while the two-byte text needs 39
        // + 2 = 41.
        QTest::newRow("record below 39 + L") << le32(1) + entry("AB", "", "", 0, 0, 0, -1, -1);
        QTest::newRow("record size negative") << le32(1) + le32(-5) + QByteArray(60, '\0');
        QTest::newRow("negative child count") << le32(1) + entry("A", "", "", -1);
        // The child count claims far more nodes than the empty rest of the stream can hold.
        QTest::newRow("huge child count") << le32(1) + entry("A", "", "", 0x7fffffff);
        // The replace works on the entry alone, so offset 30 is its id length, set to 2^30, far
        // past the end of the bytes.
        QTest::newRow("id longer than the file") << le32(1) + entry("A", "", "", 0).replace(4 + 26, 4, le32(1 << 30));
    }
    void damagedStreams()
    {
        QFETCH(QByteArray, bytes);
        SectionTree tree;
        try {
            tree.loadFromBytes(bytes);
            QFAIL("no error");
        } catch (const kv::StreamError &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("Stream read error"));
        }
    }

    void largerRecordSkipsExtraBytes()
    {
        SectionTree tree;
        // Extra 6 makes A's record 39 + 1 + 6 = 46; the reader skips the six bytes and still finds
        // A's id and marks, then B.
        tree.loadFromBytes(le32(2) + entry("A", "10", "Work", 0, 0, 0, -1, 6) + entry("B", "20", "", 0));
        QCOMPARE(shape(tree), (QStringList{"A", "B"}));
        QCOMPARE(tree.GetFirstNode()->id(), QByteArray("10"));
        QCOMPARE(tree.GetFirstNode()->marks(), QByteArray("Work"));
    }

    void negativeTextLengthsReadEmpty()
    {
        SectionTree tree;
        QByteArray e = entry("A", "", "", 0);
        // The id length at offset 30 becomes -3; the load still succeeds and the id is empty.
        e.replace(4 + 26, 4, le32(-3));
        tree.loadFromBytes(le32(1) + e);
        QVERIFY(tree.GetFirstNode()->id().isEmpty());
    }

    // A chain as deep as the bytes allow reads, writes and frees without recursion.
    void deepNesting()
    {
        const int depth = 200000;
        QByteArray bytes = le32(1);
        const QByteArray one = entry("n", "", "", 1);
        // Reserving once keeps the 200000 appends from reallocating again and again.
        bytes.reserve(one.size() * depth + 64);
        for (int i = 0; i < depth - 1; ++i)
            bytes += one;
        bytes += entry("leaf", "", "", 0);
        {
            SectionTree tree;
            tree.loadFromBytes(bytes);
            // Each node holds one child, so the chain is as deep as it has nodes, and writing it
            // must give back the same bytes.
            QCOMPARE(tree.saveToBytes(), bytes);
            // The inner scope makes the tree free its whole chain inside the test.
            QCOMPARE(tree.depth(), depth);
        }
    }

    void depthCountsLevels()
    {
        SectionTree tree;
        QCOMPARE(tree.depth(), 0);
        SectionNode *a = tree.AddChild(nullptr, "A");
        tree.AddChild(nullptr, "B");
        // Two top-level leaves give depth 1: a node counts as one level.
        QCOMPARE(tree.depth(), 1);
        SectionNode *a1 = tree.AddChild(a, "A1");
        tree.AddChild(tree.AddChild(a1, "A1a"), "A1a1");
        tree.AddChild(a, "A2");
        QCOMPARE(tree.depth(), 4);
        // subtreeDepth counts the node itself: A1, A1a and A1a1 give 3, and the leaf B gives 1.
        QCOMPARE(tree.subtreeDepth(a1), 3);
        QCOMPARE(tree.subtreeDepth(tree.topLevel(1)), 1);
    }

    void openErrors()
    {
        QTemporaryDir dir;
        SectionTree tree;
        tree.AddChild(nullptr, "kept");
        const QString missing = dir.filePath("none.dat");
        try {
            tree.LoadFromFile(missing);
            QFAIL("no error");
        } catch (const kv::StreamError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Cannot open file ") + missing);
        }
        // A failed open leaves the tree's nodes as they were.
        QCOMPARE(tree.count(), 1);
        QVERIFY_THROWS_EXCEPTION(kv::StreamError, tree.SaveToFile(dir.filePath("no/such/dir/t.dat")));
    }

    void operations()
    {
        SectionTree tree;
        SectionNode *a = tree.AddChild(nullptr, "A");
        SectionNode *a1 = tree.AddChild(a, "A1");
        SectionNode *a2 = tree.AddChild(a, "A2");
        tree.AddChild(a2, "A21");
        SectionNode *b = tree.AddChild(nullptr, "B");

        QCOMPARE(a1->Parent(), a);
        QCOMPARE(a->GetNextSibling(), b);
        QCOMPARE(b->GetNextSibling(), nullptr);
        // GetNext leaves A's subtree from its deepest last node and goes on to the next top-level
        // node.
        QCOMPARE(a2->GetFirstChild()->GetNext(), b);

        // MoveTo a top-level destination: last top-level node, subtree along.
        a2->MoveTo(b);
        QCOMPARE(shape(tree), (QStringList{"A", "-A1", "B", "A2", "-A21"}));
        // The destination A21 is a child of A2, so A1 ends up after it under A2, at level 1.
        a1->MoveTo(a2->GetFirstChild());
        QCOMPARE(shape(tree), (QStringList{"A", "B", "A2", "-A21", "-A1"}));

        // Deleting A2 takes its child A21 with it.
        tree.Delete(a2);
        QCOMPARE(shape(tree), (QStringList{"A", "B"}));
        tree.Clear();
        QVERIFY(tree.GetFirstNode() == nullptr);
    }

    void setters()
    {
        SectionTree tree;
        SectionNode *r1 = tree.AddChild(nullptr, "R1");
        SectionNode *r2 = tree.AddChild(nullptr, "R2");
        for (SectionNode *n : {r1, r2})
            n->setCheckboxType(SectionNode::RadioButton);
        // Turning a node into a radio button sets its state index to 1.
        QCOMPARE(r1->stateIndex(), 1);
        r1->setChecked(true);
        // Checking r2 unchecks its radio sibling r1.
        r2->setChecked(true);
        QVERIFY(!r1->checked() && r2->checked());
        // Check boxes are independent.
        for (SectionNode *n : {r1, r2})
            n->setCheckboxType(SectionNode::CheckBox);
        // r2 stays checked from before; checking r1 no longer clears it.
        r1->setChecked(true);
        QVERIFY(r1->checked() && r2->checked());
        r1->setCheckboxType(SectionNode::NoCheckbox);
        // Removing the check box sets the state index back to -1.
        QCOMPARE(r1->stateIndex(), -1);
    }
};

QTEST_GUILESS_MAIN(TestSectionTree)
#include "tst_sectiontree.moc"
