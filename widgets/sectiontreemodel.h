#pragma once

#include <QAbstractItemModel>

#include <functional>

namespace kv {

class SectionNode;
class SectionTree;

// A one-column item model over a SectionTree that it does not own. Changes of shape made
// through the model's own operations are announced to views; after changing the tree
// behind its back, call reset().
class SectionTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role { NodeRole = Qt::UserRole + 1 };

    explicit SectionTreeModel(SectionTree *tree, QObject *parent = nullptr);

    SectionTree *tree() const { return m_tree; }
    SectionNode *nodeAt(const QModelIndex &index) const;
    QModelIndex indexOf(const SectionNode *node) const;

    SectionNode *addChild(SectionNode *parent, const QByteArray &text);
    void remove(SectionNode *node);
    void moveTo(SectionNode *node, SectionNode *destination);
    // Runs `change` on the tree between the reset's two halves, so that no view looks at
    // nodes the change frees.
    void reset(const std::function<void()> &change = {});
    // The node's fields changed; a null node means all of them.
    void nodeChanged(SectionNode *node);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    SectionTree *m_tree;
};

} // namespace kv
