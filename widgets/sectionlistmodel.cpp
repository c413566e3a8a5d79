/*
 * Flattens a SectionTree into rows. rebuild walks the tree depth-first into m_rows, each row a
 * node with its level, and fills m_rowOf so indexOf finds a node's row by hash lookup. The
 * constructor builds the list once. reset runs a caller's change between beginResetModel and
 * endResetModel and rebuilds before the end, also when the change throws, before rethrowing.
 * Display text goes through cp1251::decode.
 */
#include "widgets/sectionlistmodel.h"

#include "store/cp1251.h"
#include "store/sectiontree.h"

namespace kv {

SectionListModel::SectionListModel(SectionTree *tree, QObject *parent)
    : QAbstractListModel(parent)
    , m_tree(tree)
{
    rebuild();
}

SectionNode *SectionListModel::nodeAt(const QModelIndex &index) const
{
    // An index past the last row gives null rather than reading outside m_rows.
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return nullptr;
    return m_rows[size_t(index.row())].node;
}

QModelIndex SectionListModel::indexOf(const SectionNode *node) const
{
    const auto it = m_rowOf.constFind(node);
    return it == m_rowOf.constEnd() ? QModelIndex() : index(*it, 0);
}

int SectionListModel::levelAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return 0;
    return m_rows[size_t(index.row())].level;
}

void SectionListModel::reset(const std::function<void()> &change)
{
    beginResetModel();
    try {
        if (change)
            change();
    } catch (...) {
        // The rows are rebuilt even after a failed change, so they match whatever state the tree
        // was left in before views reconnect.
        rebuild();
        endResetModel();
        throw;
    }
    rebuild();
    endResetModel();
}

void SectionListModel::rebuild()
{
    m_rows.clear();
    m_rowOf.clear();
    // Depth-first with a stack of (parent, next child) pairs: no recursion, levels counted
    // on the way rather than walked up for each node.
    struct Frame
    {
        const SectionNode *parent;
        int next;
    };
    std::vector<Frame> stack { { nullptr, 0 } };
    while (!stack.empty()) {
        Frame &frame = stack.back();
        const int count = frame.parent ? frame.parent->childCount() : m_tree->topLevelCount();
        if (frame.next >= count) {
            stack.pop_back();
            continue;
        }
        SectionNode *node
            = frame.parent ? frame.parent->child(frame.next) : m_tree->topLevel(frame.next);
        ++frame.next;
        m_rowOf.insert(node, int(m_rows.size()));
        // The level is the stack depth minus one. A top-level node is recorded while only the root
        // frame is on the stack, giving level 0. For top-level A with child B, A becomes row 0 at
        // level 0 and B row 1 at level 1.
        m_rows.push_back({ node, int(stack.size()) - 1 });
        if (node->hasChildren())
            stack.push_back({ node, 0 }); // `frame` is not used past this point
    }
}

int SectionListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SectionListModel::data(const QModelIndex &index, int role) const
{
    const SectionNode *node = nodeAt(index);
    if (!node || role != Qt::DisplayRole)
        return {};
    return cp1251::decode(node->text());
}

Qt::ItemFlags SectionListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // No row has children; nesting shows only through levelAt.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace kv
