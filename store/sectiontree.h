#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

class SectionTree;

// The deepest tree the program reads, writes or makes: the bank tool's JSON takes two levels
// of nesting per tree level, and its reader stops at 1024.
inline constexpr int kMaxTreeDepth = 500;

// One subject or section of the bank's tree. Texts are Windows-1251 bytes.
class SectionNode
{
public:
    enum CheckboxType : quint8 { NoCheckbox = 0, CheckBox = 1, RadioButton = 2 };

    ~SectionNode();
    SectionNode(const SectionNode &) = delete;
    SectionNode &operator=(const SectionNode &) = delete;

    const QByteArray &text() const { return m_text; }
    void setText(const QByteArray &text) { m_text = text; }
    const QByteArray &id() const { return m_id; }
    void setId(const QByteArray &id) { m_id = id; }
    const QByteArray &marks() const { return m_marks; }
    void setMarks(const QByteArray &marks) { m_marks = marks; }
    bool hasMark(const char *mark) const { return m_marks.contains(mark); }

    quint8 checkboxType() const { return m_checkboxType; }
    // Also sets StateIndex: 1 for a check box or radio button, -1 for none.
    void setCheckboxType(quint8 type);
    bool checked() const { return m_checked; }
    // On a radio-button node, also clears Checked on its siblings.
    void setChecked(bool checked);
    bool grayed() const { return m_grayed; }
    void setGrayed(bool grayed) { m_grayed = grayed; }

    qint32 imageIndex() const { return m_imageIndex; }
    void setImageIndex(qint32 index) { m_imageIndex = index; }
    qint32 selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(qint32 index) { m_selectedIndex = index; }
    qint32 stateIndex() const { return m_stateIndex; }
    // A state index of 0 is taken as -1.
    void setStateIndex(qint32 index) { m_stateIndex = index == 0 ? -1 : index; }
    qint32 overlayIndex() const { return m_overlayIndex; }
    void setOverlayIndex(qint32 index) { m_overlayIndex = index; }
    qint32 data() const { return m_data; }
    void setData(qint32 data) { m_data = data; }

    SectionNode *Parent() const { return m_parent; }
    SectionNode *GetFirstChild() const;
    SectionNode *GetNextSibling() const;
    SectionNode *GetPrevSibling() const;
    // Depth-first successor over all levels.
    SectionNode *GetNext() const;
    int childCount() const { return int(m_children.size()); }
    SectionNode *child(int i) const { return m_children[size_t(i)].get(); }
    // Position among its siblings (top-level nodes count as siblings).
    int index() const;
    int level() const;
    bool hasChildren() const { return !m_children.empty(); }

    // Moves the node with its subtree to be the last sibling of `destination`
    // (the last top-level node when the destination is top-level).
    void MoveTo(SectionNode *destination);

    SectionTree *tree() const { return m_tree; }

private:
    friend class SectionTree;
    friend void destroyIteratively(std::vector<std::unique_ptr<SectionNode>> &nodes);
    explicit SectionNode(SectionTree *tree) : m_tree(tree) {}
    std::vector<std::unique_ptr<SectionNode>> &siblings() const;

    SectionTree *m_tree;
    SectionNode *m_parent = nullptr;
    // Where index() last found the node among its siblings; checked first, so that walking
    // a long sibling list stays linear.
    mutable int m_indexHint = 0;
    std::vector<std::unique_ptr<SectionNode>> m_children;

    QByteArray m_text;
    QByteArray m_id;
    QByteArray m_marks;
    quint8 m_checkboxType = NoCheckbox;
    bool m_checked = false;
    bool m_grayed = false;
    qint32 m_imageIndex = 0;
    qint32 m_selectedIndex = 0;
    qint32 m_stateIndex = -1;
    qint32 m_overlayIndex = -1;
    qint32 m_data = 0;
};

// The tree of subjects and sections and its node stream (the tree file's format).
class SectionTree
{
public:
    SectionTree() = default;
    ~SectionTree();
    SectionTree(const SectionTree &) = delete;
    SectionTree &operator=(const SectionTree &) = delete;

    SectionNode *GetFirstNode() const;
    int topLevelCount() const { return int(m_roots.size()); }
    SectionNode *topLevel(int i) const { return m_roots[size_t(i)].get(); }
    bool isEmpty() const { return m_roots.empty(); }
    int count() const;
    // The number of levels: 0 for an empty tree, 1 when only top-level nodes.
    int depth() const;

    // A new node as the last child of `parent`, or the last top-level node when none.
    SectionNode *AddChild(SectionNode *parent, const QByteArray &text);
    // Removes the node with its whole subtree.
    void Delete(SectionNode *node);
    // Removes, in one pass, the children of `parent` (the top-level nodes when none) for
    // which `drop(node)` is true, each with its subtree. Deleting them one at a time would
    // move the rest of the list once per node.
    template<typename Drop>
    void removeChildrenIf(SectionNode *parent, Drop drop);
    // Moves the children of `from` for which `pick(node)` is true, in their order and with
    // their subtrees, to the end of `to`'s children (the top level when none), in one pass.
    // `to` must not lie within a moved subtree.
    template<typename Pick>
    void moveChildrenIf(SectionNode *from, SectionNode *to, Pick pick);
    void Clear();
    // Replaces the items by a copy of another tree's, made through the node stream.
    void Assign(const SectionTree &other);

    // Throws StreamError: "Cannot open file %s" (tree unchanged), "Stream read error"
    // (the tree holds the nodes read so far).
    void LoadFromFile(const QString &path);
    // Throws StreamError: "Cannot create file %s", "Stream write error". The file is
    // replaced only once the whole stream is written.
    void SaveToFile(const QString &path) const;

    // The node stream in memory.
    QByteArray saveToBytes() const;
    // Clears, then reads; throws StreamError("Stream read error") on a damaged stream.
    void loadFromBytes(const QByteArray &bytes);

    // The levels of `top`'s subtree, itself included (the whole tree when none).
    int subtreeDepth(const SectionNode *top) const;

private:
    friend class SectionNode;
    std::vector<std::unique_ptr<SectionNode>> m_roots;
};

// Frees a subtree without recursion, so that any depth is safe.
void destroyIteratively(std::vector<std::unique_ptr<SectionNode>> &nodes);

template<typename Drop>
void SectionTree::removeChildrenIf(SectionNode *parent, Drop drop)
{
    auto &list = parent ? parent->m_children : m_roots;
    std::vector<std::unique_ptr<SectionNode>> gone;
    std::vector<std::unique_ptr<SectionNode>> kept;
    kept.reserve(list.size());
    for (auto &node : list)
        (drop(static_cast<const SectionNode *>(node.get())) ? gone : kept).push_back(std::move(node));
    list = std::move(kept);
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->m_indexHint = int(i);
    destroyIteratively(gone);
}

template<typename Pick>
void SectionTree::moveChildrenIf(SectionNode *from, SectionNode *to, Pick pick)
{
    auto &source = from ? from->m_children : m_roots;
    auto &target = to ? to->m_children : m_roots;
    if (&source == &target)
        return;
    std::vector<std::unique_ptr<SectionNode>> kept;
    kept.reserve(source.size());
    for (auto &node : source) {
        if (pick(static_cast<const SectionNode *>(node.get()))) {
            node->m_parent = to;
            node->m_indexHint = int(target.size());
            target.push_back(std::move(node));
        } else {
            kept.push_back(std::move(node));
        }
    }
    source = std::move(kept);
    for (size_t i = 0; i < source.size(); ++i)
        source[i]->m_indexHint = int(i);
}

} // namespace kv
