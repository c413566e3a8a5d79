#pragma once

#include "store/sectiontree.h"

#include <QColor>
#include <QWidget>

class QFrame;
class QKeyEvent;
class QTreeView;

namespace kv {

class SectionListModel;

// A drop-down list box whose list is a tree: the box shows the picked node's name (or a
// placeholder until a pick), the arrow button or F4 / Alt+Down drops down the whole tree
// fully expanded, and only nodes without children can be picked, with the mouse or with
// the arrow keys and Enter. The box holds its own copy of a tree (its items).
class TreeCombo : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString placeholderText READ placeholderText WRITE setPlaceholderText)
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(int visibleRows READ visibleRows WRITE setVisibleRows)

public:
    explicit TreeCombo(QWidget *parent = nullptr);
    ~TreeCombo() override;

    // The items; change them through Assign, or call itemsChanged() after editing them.
    SectionTree &Items() { return m_items; }
    const SectionTree &Items() const { return m_items; }
    // Replaces the items by a copy of `other` (through the node stream); drops the pick.
    void Assign(const SectionTree &other);
    void itemsChanged();

    // The picked node, or none until one is picked.
    SectionNode *SelectedNode() const { return m_picked; }
    // Picks `node` as a click on it would; refuses (returns false) a node with children
    // or one that is not among the items.
    bool pick(SectionNode *node);

    QString placeholderText() const { return m_placeholder; }
    void setPlaceholderText(const QString &text);
    // What the box shows: the picked node's name or the placeholder.
    QString displayText() const;

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    int visibleRows() const { return m_visibleRows; }
    void setVisibleRows(int rows);

    void showPopup();
    void hidePopup();
    bool isPopupVisible() const;
    QTreeView *popupView() const { return m_view; }
    QRect arrowButtonRect() const;

    QSize sizeHint() const override;

signals:
    // Every key pressed on the box or in its drop-down list, before the box handles it.
    void keyPressed(QKeyEvent *event);
    void picked(kv::SectionNode *node);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isLeafIndex(const QModelIndex &index) const;
    void pickIndex(const QModelIndex &index);
    bool contains(const SectionNode *node) const;

    SectionTree m_items;
    SectionListModel *m_model;
    QFrame *m_popup;
    QTreeView *m_view;
    SectionNode *m_picked = nullptr;
    QString m_placeholder;
    QColor m_color = Qt::white;
    QColor m_textColor = Qt::black;
    int m_visibleRows = 8;
};

} // namespace kv
