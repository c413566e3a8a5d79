// Faults found in the store layer by the fuzz targets and the benchmarks, kept fixed.

#include "store/linelist.h"
#include "store/sectiontree.h"
#include "store/storecodec.h"

#include <QTest>

#include <random>

using namespace kv;

class TestStoreBugs : public QObject
{
    Q_OBJECT

private slots:
    void radioSiblingsOnLoad_data();
    void radioSiblingsOnLoad();
    void wideTreeLoadsAndWalks();
    void siblingWalkAfterChanges_data();
    void siblingWalkAfterChanges();
    void codecAcrossBlocks_data();
    void codecAcrossBlocks();
    void splitAcrossBlocks();
};

// Reading a checked radio button clears the siblings read before it, whatever their kind;
// the reader now does that without going over all siblings for every node.
void TestStoreBugs::radioSiblingsOnLoad_data()
{
    // Each sibling: 'R' checked radio, 'r' unchecked radio, 'C' checked check box.
    QTest::addColumn<QByteArray>("siblings");
    QTest::addColumn<QByteArray>("checkedAfterLoad");
    QTest::newRow("two checked radios") << QByteArray("RR") << QByteArray("01");
    QTest::newRow("check box then radio") << QByteArray("CR") << QByteArray("01");
    QTest::newRow("radio then check box") << QByteArray("RC") << QByteArray("11");
    QTest::newRow("unchecked radio clears nothing") << QByteArray("Rr") << QByteArray("10");
    QTest::newRow("mixed") << QByteArray("CRCCRCr") << QByteArray("0000110");
}

void TestStoreBugs::radioSiblingsOnLoad()
{
    QFETCH(QByteArray, siblings);
    QFETCH(QByteArray, checkedAfterLoad);

    // The siblings at the top level, then a plain node holding the same siblings: each
    // level is cleared on its own.
    SectionTree written;
    const auto addSiblings = [&](SectionNode *parent) {
        for (const char kind : siblings) {
            SectionNode *n = written.AddChild(parent, {});
            // Checked before the kind is set, so that the file holds every flag as given.
            n->setChecked(kind != 'r');
            n->setCheckboxType(kind == 'C' ? SectionNode::CheckBox : SectionNode::RadioButton);
        }
    };
    addSiblings(nullptr);
    addSiblings(written.AddChild(nullptr, "plain"));

    SectionTree read;
    read.loadFromBytes(written.saveToBytes());
    QCOMPARE(read.topLevelCount(), siblings.size() + 1);
    const SectionNode *plain = read.topLevel(read.topLevelCount() - 1);
    QCOMPARE(plain->childCount(), siblings.size());
    QByteArray top, below;
    for (int i = 0; i < int(siblings.size()); ++i) {
        top.append(read.topLevel(i)->checked() ? '1' : '0');
        below.append(plain->child(i)->checked() ? '1' : '0');
    }
    QCOMPARE(top, checkedAfterLoad);
    QCOMPARE(below, checkedAfterLoad);
}

// 100,000 checked radio siblings are legal input; reading them and walking them used to
// take time quadratic in their number.
void TestStoreBugs::wideTreeLoadsAndWalks()
{
    constexpr int kSiblings = 100000;
    SectionTree written;
    for (int i = 0; i < kSiblings; ++i) {
        SectionNode *n = written.AddChild(nullptr, QByteArray::number(i));
        n->setChecked(true);
        n->setCheckboxType(SectionNode::RadioButton);
    }
    SectionTree read;
    read.loadFromBytes(written.saveToBytes());

    int visited = 0;
    int checked = 0;
    const SectionNode *last = nullptr;
    for (const SectionNode *n = read.GetFirstNode(); n; n = n->GetNext()) {
        QCOMPARE(n->index(), visited);
        ++visited;
        checked += n->checked() ? 1 : 0;
        last = n;
    }
    QCOMPARE(visited, kSiblings);
    QCOMPARE(checked, 1);
    QVERIFY(last->checked());
    QCOMPARE(read.count(), kSiblings);
}

// The sibling walk remembers where a node was; after removals and moves it must still
// find the right neighbours.
void TestStoreBugs::siblingWalkAfterChanges_data()
{
    QTest::addColumn<QByteArray>("steps"); // d<i>: delete top-level i; m<i>: move it to the end
    QTest::addColumn<QByteArray>("order");
    QTest::newRow("delete first") << QByteArray("d0") << QByteArray("bcdef");
    QTest::newRow("delete middle") << QByteArray("d2") << QByteArray("abdef");
    QTest::newRow("delete first twice") << QByteArray("d0d0") << QByteArray("cdef");
    QTest::newRow("move first to end") << QByteArray("m0") << QByteArray("bcdefa");
    QTest::newRow("move and delete") << QByteArray("m1d0m0") << QByteArray("defbc");
}

void TestStoreBugs::siblingWalkAfterChanges()
{
    QFETCH(QByteArray, steps);
    QFETCH(QByteArray, order);

    SectionTree tree;
    for (const char name : QByteArray("abcdef"))
        tree.AddChild(nullptr, QByteArray(1, name));
    // Walk once, so that every node has found its place before the changes.
    for (SectionNode *n = tree.GetFirstNode(); n; n = n->GetNextSibling())
        n->index();

    for (qsizetype s = 0; s + 1 < steps.size(); s += 2) {
        SectionNode *node = tree.topLevel(steps[s + 1] - '0');
        if (steps[s] == 'd')
            tree.Delete(node);
        else
            node->MoveTo(tree.topLevel(tree.topLevelCount() - 1));
    }

    QByteArray forward;
    for (SectionNode *n = tree.GetFirstNode(); n; n = n->GetNextSibling()) {
        forward.append(n->text());
        QCOMPARE(tree.topLevel(n->index()), n);
    }
    QCOMPARE(forward, order);
    QByteArray backward;
    for (SectionNode *n = tree.topLevel(tree.topLevelCount() - 1); n; n = n->GetPrevSibling())
        backward.prepend(n->text());
    QCOMPARE(backward, order);
}

// The scrambler works on blocks of 16 bytes and looks for the ending zero byte as it goes;
// texts around the block size, with the zero anywhere, must come out as byte by byte.
void TestStoreBugs::codecAcrossBlocks_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("zeroAt"); // -1: none
    for (const int length : { 15, 16, 17, 31, 32, 33, 100 }) {
        for (const int zeroAt : { -1, 0, 1, 15, 16, 17, 40, length - 1 }) {
            if (zeroAt < length)
                QTest::addRow("%d bytes, zero at %d", length, zeroAt) << length << zeroAt;
        }
    }
}

void TestStoreBugs::codecAcrossBlocks()
{
    QFETCH(int, length);
    QFETCH(int, zeroAt);

    std::mt19937 engine(length * 100 + zeroAt);
    QByteArray plain(length, Qt::Uninitialized);
    for (char &c : plain)
        c = char(std::uniform_int_distribution<int>(1, 255)(engine));
    if (zeroAt >= 0)
        plain[zeroAt] = '\0';
    const qsizetype textLength = zeroAt >= 0 ? zeroAt : length;

    QByteArray expected = plain;
    for (qsizetype i = 0; i < textLength; ++i)
        expected[i] = char(scrambleByte(uchar(plain[i]), i));
    QByteArray scrambled = plain;
    Transform(scrambled);
    QCOMPARE(scrambled, expected); // the zero and what follows it untouched

    QByteArray file = storeSignature().toByteArray() + scrambled;
    QVERIFY(Untransform(file));
    QCOMPARE(file, plain.left(textLength));
}

// The line ends are found 64 bytes at a time; a CR LF may straddle two blocks.
void TestStoreBugs::splitAcrossBlocks()
{
    const auto reference = [](const QByteArray &text) {
        std::vector<QByteArray> lines;
        QByteArray line;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c != '\r' && c != '\n') {
                line.append(c);
                continue;
            }
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        }
        if (!line.isEmpty())
            lines.push_back(line);
        return lines;
    };

    std::mt19937 engine(1251);
    for (int round = 0; round < 3000; ++round) {
        const int length = std::uniform_int_distribution<int>(0, 200)(engine);
        QByteArray text;
        for (int i = 0; i < length; ++i)
            text.append("ab\r\n"[std::uniform_int_distribution<int>(0, 3)(engine)]);
        const std::vector<QByteArray> expected = reference(text);
        QCOMPARE(LineList::split(text).toVector(), expected);
    }
}

QTEST_GUILESS_MAIN(TestStoreBugs)
#include "tst_storebugs.moc"
