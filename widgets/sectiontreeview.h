#pragma once

#include "store/sectiontree.h"

#include <QColor>
#include <QPixmap>
#include <QTreeView>
#include <QVector>

#include <functional>

namespace kv {

class SectionTreeModel;

// The three states a check box steps through with each click.
enum class TickState { Unticked, Ticked, TickedGrey };

// Unticked -> ticked -> ticked and grey -> unticked.
TickState nextTickState(TickState state);
// A grey box is ticked as well; grey without the tick counts as unticked.
TickState tickStateOf(const SectionNode &node);
void applyTickState(SectionNode &node, TickState state);
// What a click on the node's box does: a check box steps to its next state, a radio button
// becomes ticked (and clears its siblings); a node without a box is left alone.
void clickNodeBox(SectionNode &node);

// Where the parts of one row go, left to right: the box (when the node has one), the
// picture (ImageIndex -2 takes no room), the label.
struct NodeLayout
{
    QRect box;
    QRect picture;
    QRect label;
};
NodeLayout layoutNode(const SectionNode &node, const QRect &cell, const QFontMetrics &metrics,
    const QSize &pictureSize);

// The editor's tree of subjects and sections, drawn the classic way: black, lime dotted
// lines, white names, check boxes or radio buttons and a picture per node.
//
// The selection is the view's own: `changing(from, to)` runs before it moves and
// `changed(node)` after, whether the user moved it or setSelected() did. Change the tree's
// shape only through AddChild, Delete, MoveTo, Clear, Assign and LoadFromFile here, so the
// view follows; after changing node fields directly, call nodeChanged() or refresh().
class SectionTreeView : public QTreeView
{
    Q_OBJECT
    Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor)

public:
    explicit SectionTreeView(QWidget *parent = nullptr);
    ~SectionTreeView() override;

    SectionTree &Items() { return m_items; }
    const SectionTree &Items() const { return m_items; }

    SectionNode *Selected() const { return m_selected; }
    // Runs changing() and changed() like a user's pick; nothing when `node` already is.
    void setSelected(SectionNode *node);
    // Asked before the selection moves, after changing(); false keeps it where it is.
    void setChangeGuard(std::function<bool(SectionNode *from, SectionNode *to)> guard)
    {
        m_changeGuard = std::move(guard);
    }

    SectionNode *AddChild(SectionNode *parent, const QByteArray &text);
    // Deletes the node and its subtree. When the selection was in it, the selection goes,
    // without any event for the deleted node, to the next sibling, else the previous one,
    // else the parent; changing(nullptr, that node) and changed(that node) then run.
    void Delete(SectionNode *node);
    // Refused (nothing moves) when the tree would grow deeper than kMaxDepth.
    void MoveTo(SectionNode *node, SectionNode *destination);
    // These replace all nodes: the selection is dropped without events. A tree deeper than
    // kMaxDepth is refused with a StreamError that says so: Assign leaves the nodes as they
    // were, LoadFromFile leaves none.
    void Clear();
    void Assign(const SectionTree &other);
    void LoadFromFile(const QString &path);

    // The view lays out each open level one call deeper, and some tens of thousands of them
    // would overflow the stack; the bank's own bound is far below that.
    static constexpr int kMaxDepth = kMaxTreeDepth;
    void SaveToFile(const QString &path) const { m_items.SaveToFile(path); }

    void nodeChanged(SectionNode *node);
    // Every node's fields may have changed (names, boxes, pictures).
    void refresh();

    // The picture list: index i is picture i. By default 0 "in development", 1 "in use".
    void setImages(const QVector<QPixmap> &images);
    QSize pictureSize() const { return m_pictureSize; }
    QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor &color);

    QModelIndex indexOf(const SectionNode *node) const;
    SectionNode *nodeAt(const QModelIndex &index) const;
    // The row parts of a node as drawn now, in viewport coordinates.
    NodeLayout nodeLayout(const SectionNode *node) const;
    QPixmap picture(int imageIndex) const;

    // The editor's id counter (the last section id handed out).
    int idCounter = 0;

signals:
    void changing(kv::SectionNode *from, kv::SectionNode *to);
    void changed(kv::SectionNode *node);
    // The user ticked or unticked a node's box.
    void nodeChecked(kv::SectionNode *node);

protected:
    void drawBranches(
        QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    friend class SectionSelectionGate;
    friend class SectionNodeDelegate;

    bool clickBoxAt(const QPoint &pos);
    void dropSelectionSilently();
    void expandAncestors(const SectionNode *node);

    SectionTree m_items;
    SectionTreeModel *m_model;
    SectionNode *m_selected = nullptr;
    bool m_silent = false;
    std::function<bool(SectionNode *, SectionNode *)> m_changeGuard;
    QVector<QPixmap> m_images;
    QSize m_pictureSize = QSize(18, 18);
    QColor m_lineColor = QColor(0, 255, 0);
};

} // namespace kv
