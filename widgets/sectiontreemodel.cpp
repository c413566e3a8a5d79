/*
 * Presents a SectionTree as a Qt item model whose indexes carry the SectionNode pointer itself, so
 * nodeAt is a cast and parent() follows the node's own Parent(). addChild, remove and moveTo wrap
 * the matching tree call in Qt's begin/end row notifications. reset covers any other change, and
 * nodeChanged reports text changes for one node or for each node in turn.
 */
#include "widgets/sectiontreemodel.h"

#include "store/cp1251.h"
#include "store/sectiontree.h"

namespace kv {

SectionTreeModel::SectionTreeModel(SectionTree *tree, QObject *parent)
    : QAbstractItemModel(parent)
    , m_tree(tree)
{
}

SectionNode *SectionTreeModel::nodeAt(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<SectionNode *>(index.internalPointer()) : nullptr;
}

QModelIndex SectionTreeModel::indexOf(const SectionNode *node) const
{
    if (!node)
        return {};
    // The row is node->index(); it has to agree with the position index() gives this node under
    // its parent, or views will see two indexes for one node.
    return createIndex(node->index(), 0, const_cast<SectionNode *>(node));
}

SectionNode *SectionTreeModel::addChild(SectionNode *parent, const QByteArray &text)
{
    // The insertion is announced as a row after the last existing child.
    const int row = parent ? parent->childCount() : m_tree->topLevelCount();
    beginInsertRows(indexOf(parent), row, row);
    SectionNode *node = m_tree->AddChild(parent, text);
    endInsertRows();
    return node;
}

void SectionTreeModel::remove(SectionNode *node)
{
    if (!node)
        return;
    const int row = node->index();
    beginRemoveRows(indexOf(node->Parent()), row, row);
    m_tree->Delete(node);
    endRemoveRows();
}

void SectionTreeModel::moveTo(SectionNode *node, SectionNode *destination)
{
    if (!node || !destination || node == destination)
        return;
    // Refuses when node is destination's parent or any ancestor of it, since node would then
    // become its own descendant.
    for (const SectionNode *p = destination->Parent(); p; p = p->Parent()) {
        if (p == node)
            return;
    }
    SectionNode *newParent = destination->Parent();
    // The node is announced as moving to the end of destination's sibling list.
    const int newRow = newParent ? newParent->childCount() : m_tree->topLevelCount();
    const QModelIndex from = indexOf(node->Parent());
    const QModelIndex to = indexOf(newParent);
    if (!beginMoveRows(from, node->index(), node->index(), to, newRow)) {
        // Already the last sibling there: nothing moves.
        return;
    }
    node->MoveTo(destination);
    endMoveRows();
}

void SectionTreeModel::reset(const std::function<void()> &change)
{
    beginResetModel();
    try {
        if (change)
            change();
    } catch (...) {
        // Nothing is rebuilt on failure: indexes hold node pointers, and the model caches no rows.
        endResetModel();
        throw;
    }
    endResetModel();
}

void SectionTreeModel::nodeChanged(SectionNode *node)
{
    if (node) {
        const QModelIndex i = indexOf(node);
        emit dataChanged(i, i);
        return;
    }
    // A null node reports each node reached from GetFirstNode through GetNext, one dataChanged per
    // node.
    for (SectionNode *n = m_tree->GetFirstNode(); n; n = n->GetNext()) {
        const QModelIndex i = indexOf(n);
        emit dataChanged(i, i);
    }
}

QModelIndex SectionTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    const SectionNode *p = nodeAt(parent);
    if (p) {
        // A row past the last child gives an invalid index instead of asking the node for a child
        // it lacks.
        if (row >= p->childCount())
            return {};
        return createIndex(row, 0, p->child(row));
    }
    if (row >= m_tree->topLevelCount())
        return {};
    return createIndex(row, 0, m_tree->topLevel(row));
}

QModelIndex SectionTreeModel::parent(const QModelIndex &child) const
{
    const SectionNode *n = nodeAt(child);
    return n ? indexOf(n->Parent()) : QModelIndex();
}

int SectionTreeModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children.
    if (parent.column() > 0)
        return 0;
    const SectionNode *p = nodeAt(parent);
    return p ? p->childCount() : m_tree->topLevelCount();
}

int SectionTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant SectionTreeModel::data(const QModelIndex &index, int role) const
{
    const SectionNode *n = nodeAt(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cp1251::decode(n->text());
    case NodeRole:
        // NodeRole hands out the node pointer as void *, for code that holds only an index.
        return QVariant::fromValue(static_cast<void *>(const_cast<SectionNode *>(n)));
    default:
        return {};
    }
}

Qt::ItemFlags SectionTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace kv
