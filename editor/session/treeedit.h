#pragma once

#include "editor/session/blockstore.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QUndoStack;

namespace kv {

class SectionNode;
class SectionTree;

// Where the editing steps find the tree and through which they change its shape, so that a
// view showing it follows. The plain form works on the tree alone.
class TreeHost
{
public:
    virtual ~TreeHost() = default;
    virtual SectionTree &tree() = 0;
    // The last section id handed out.
    virtual int &idCounter() = 0;
    virtual SectionNode *addChild(SectionNode *parent);
    virtual void remove(SectionNode *node);
    // A node's fields changed (name, marks, boxes).
    virtual void nodeChanged(SectionNode *) { }
    // All nodes replaced by a copy of `from`'s.
    virtual void replaceTree(const SectionTree &from);
};

// The tree and the store lines as an undo step puts them back.
struct TreeState
{
    QByteArray tree; // the node stream
    std::vector<QByteArray> lines;
    bool operator==(const TreeState &) const = default;
};

// The tree's editing steps on the tree and the store lines together: each keeps a node and
// its block in step.
class TreeEdit
{
public:
    TreeEdit(TreeHost &host, BlockStore &lines)
        : m_host(host)
        , m_lines(lines)
    {
    }

    // A new node under `parent` (top level when none) with the next id and an empty block.
    // A new subject gets a radio button when `topLevelRadio`.
    SectionNode *addNode(SectionNode *parent, bool topLevelRadio);

    // What deleting a node takes besides itself: its nested sections and their questions.
    struct Deletion
    {
        int sections = 0;
        int questionsInSections = 0;
    };
    Deletion whatDeletionTakes(const SectionNode &node) const;
    // "Удалить раздел …?" with the node's own question count (the grid's, which may hold
    // rows not yet committed).
    QString deletionQuestion(const SectionNode &node, int ownQuestions) const;
    // The node and its subtree leave the tree; only the node's own block leaves the lines.
    void deleteNode(SectionNode *node);

    // A name fits the tree file: Windows-1251 only, at most 255 bytes.
    static bool nameFits(const QString &text);
    // False (nothing changed) when the name does not fit.
    bool rename(SectionNode *node, const QString &text);
    // "Используется" <-> "Разработка": the node's "Work" mark.
    void toggleInUse(SectionNode *node);
    // The boxes and pictures of every node for the mode: check boxes and no pictures in a
    // control work; radio buttons on subjects and the in-use picture in the game.
    void showMode(bool control);
    // A game needs one ticked subject: the first when none is.
    void tickFirstIfNone();
    // The grid's questions into the node's block.
    void commitQuestions(const QByteArray &id, std::vector<QByteArray> questionLines);

    // With a stack, deletions and question commits that change something become steps on
    // it; `restored` runs after a step is undone or redone.
    void setUndoStack(QUndoStack *stack, std::function<void()> restored = {});
    TreeState state() const;
    void restore(const TreeState &state);

private:
    class Step;
    // Runs `change` as one undo step named `text`, when it changes anything.
    template <typename Change> void asStep(const QString &text, Change change);

    TreeHost &m_host;
    BlockStore &m_lines;
    QUndoStack *m_undo = nullptr;
    std::function<void()> m_restored;
    bool m_restoring = false;
};

// A tree of its own, for the steps without a view.
class PlainTreeHost : public TreeHost
{
public:
    PlainTreeHost();
    ~PlainTreeHost() override;
    SectionTree &tree() override { return *m_tree; }
    int &idCounter() override { return m_idCounter; }

private:
    std::unique_ptr<SectionTree> m_tree;
    int m_idCounter = 0;
};

} // namespace kv
