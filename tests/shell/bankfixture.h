#pragma once

#include "store/sectiontree.h"
#include "store/storefile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <initializer_list>

namespace kv::test {

// A node for building small trees in tests: name, id, marks, checked, children.
struct NodeSpec
{
    QByteArray text;
    QByteArray id;
    QByteArray marks;
    bool checked = false;
    std::initializer_list<NodeSpec> children = {};
};

inline void addNodes(SectionTree &tree, SectionNode *parent, std::initializer_list<NodeSpec> nodes,
                     quint8 topType)
{
    for (const NodeSpec &spec : nodes) {
        SectionNode *n = tree.AddChild(parent, spec.text);
        n->setId(spec.id);
        n->setMarks(spec.marks);
        n->setCheckboxType(parent ? SectionNode::NoCheckbox : topType);
        n->setChecked(spec.checked);
        addNodes(tree, n, spec.children, topType);
    }
}

// Writes both files of a bank: the tree from `nodes`, the store from `lines` as they stand.
inline void writeBank(const QString &dir, std::initializer_list<NodeSpec> nodes, const LineList &lines,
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
