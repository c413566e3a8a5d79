#pragma once

#include <QAbstractListModel>
#include <QHash>

#include <functional>
#include <vector>

namespace kv {

class SectionNode;
class SectionTree;

// The nodes of a SectionTree that it does not own, as one flat list in depth-first order,
// each with its level: a tree shown fully expanded. A list view lays it out in one pass at
// any depth, where a tree view's layout goes one call deeper for every level it shows.
// After changing the tree, call reset().
class SectionListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit SectionListModel(SectionTree *tree, QObject *parent = nullptr);

    SectionNode *nodeAt(const QModelIndex &index) const;
    QModelIndex indexOf(const SectionNode *node) const;
    // 0 for a top-level node.
    int levelAt(const QModelIndex &index) const;
    // Runs `change` on the tree between the reset's two halves, so that no view looks at
    // nodes the change frees.
    void reset(const std::function<void()> &change = {});

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void rebuild();

    SectionTree *m_tree;
    struct Row
    {
        SectionNode *node;
        int level;
    };
    std::vector<Row> m_rows;
    QHash<const SectionNode *, int> m_rowOf;
};

} // namespace kv
