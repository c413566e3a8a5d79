#pragma once

#include "store/sectiontree.h"
#include "store/storefile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <initializer_list>

namespace kv::test {

// A node for building small trees in tests: name, id, marks, checked, children.
struct TestNode
{
    QByteArray text;
    QByteArray id;
    QByteArray marks;
    bool checked = false;
    std::initializer_list<TestNode> children = {};
};

inline void addNodes(SectionTree &tree, SectionNode *parent, std::initializer_list<TestNode> nodes,
                     quint8 topType)
{
    for (const TestNode &node : nodes) {
        SectionNode *n = tree.AddChild(parent, node.text);
        n->setId(node.id);
        n->setMarks(node.marks);
        n->setCheckboxType(parent ? SectionNode::NoCheckbox : topType);
        n->setChecked(node.checked);
        addNodes(tree, n, node.children, topType);
    }
}

// Writes both files of a bank: the tree from `nodes`, the store from `lines` as they stand.
inline void writeBank(const QString &dir, std::initializer_list<TestNode> nodes, const LineList &lines,
                      quint8 topType = SectionNode::RadioButton)
{
    SectionTree tree;
    addNodes(tree, nullptr, nodes, topType);
    kv::writeBank(dir, tree, lines);
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

} // namespace kv::test
