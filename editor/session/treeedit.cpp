/*
 * Edits a section tree together with its question store so that each node keeps its own block of
 * lines. TreeHost supplies the tree and can be told of changes so that a view follows, and
 * PlainTreeHost owns a bare tree. Deleting a node and committing questions go through asStep,
 * which takes full snapshots of the tree and the lines and pushes a Step onto the undo stack when
 * they differ. Undoing or redoing a Step calls restore with one of its snapshots. The other edits
 * change the tree directly and push no step.
 */
#include "editor/session/treeedit.h"

#include "editor/session/savecheck.h"
#include "store/cp1251.h"
#include "store/sectiontree.h"

#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>

namespace kv {

// The new node starts with an empty name; addNode gives it its id and block.
SectionNode *TreeHost::addChild(SectionNode *parent)
{
    return tree().AddChild(parent, QByteArray());
}

void TreeHost::remove(SectionNode *node)
{
    tree().Delete(node);
}

// Copies every node of `from` into the host's own tree through Assign; the method is virtual so a
// host with a view can follow the change.
void TreeHost::replaceTree(const SectionTree &from)
{
    tree().Assign(from);
}

// One step of the editing: the tree and the lines before and after it.
class TreeEdit::Step : public QUndoCommand
{
public:
    // Holds two full snapshots, so undo and redo each replace the whole tree and all lines rather
    // than replay the change.
    Step(TreeEdit &edit, const QString &text, TreeState before, TreeState after)
        : QUndoCommand(text)
        , m_edit(edit)
        , m_before(std::move(before))
        , m_after(std::move(after))
    {
    }
    void undo() override { m_edit.restore(m_before); }
    void redo() override
    {
        // Pushed after the change was made: the first redo has nothing to do.
        if (m_done) {
            m_done = false;
            return;
        }
        m_edit.restore(m_after);
    }

private:
    TreeEdit &m_edit;
    TreeState m_before;
    TreeState m_after;
    // QUndoStack::push calls redo at once, and asStep pushes only after the change ran: this flag
    // is true only until that first call, and later redos restore m_after.
    bool m_done = true;
};

// The header only forward-declares SectionTree, so the unique_ptr's construction and destruction
// are defined here, where the full type is known.
PlainTreeHost::PlainTreeHost()
    : m_tree(std::make_unique<SectionTree>())
{
}

PlainTreeHost::~PlainTreeHost() = default;

// Ids step by 10 on the host's counter: with the counter at 30 the node gets id "40" and the
// counter is left at 40. The radio button is set only when the node really landed at top level. An
// empty block is appended under the new id. This edit is not an undo step.
SectionNode *TreeEdit::addNode(SectionNode *parent, bool topLevelRadio)
{
    SectionNode *node = m_host.addChild(parent);
    if (topLevelRadio && !node->Parent())
        node->setCheckboxType(SectionNode::RadioButton);
    int &counter = m_host.idCounter();
    counter += 10;
    node->setId(QByteArray::number(counter));
    m_lines.appendBlock(node->id());
    m_host.nodeChanged(node);
    return node;
}

// Walks forward from the first child with GetNext and counts each node deeper than `node`,
// stopping at the first that is not. Each counted section adds the questions in its block. A node
// with no children gives zeros.
TreeEdit::Deletion TreeEdit::whatDeletionTakes(const SectionNode &node) const
{
    Deletion d;
    for (SectionNode *n = node.GetFirstChild(); n; n = n->GetNext()) {
        if (n->level() <= node.level())
            break;
        ++d.sections;
        d.questionsInSections += questionsIn(m_lines, n->id());
    }
    return d;
}

QString TreeEdit::deletionQuestion(const SectionNode &node, int ownQuestions) const
{
    const Deletion d = whatDeletionTakes(node);
    QString text = QStringLiteral("Удалить раздел «%1» и его вопросы (%2)?")
                       .arg(cp1251::decode(node.text()), QString::number(ownQuestions));
    // The nested part is added only when there is at least one nested section; the node's own
    // count comes from the caller.
    if (d.sections > 0) {
        text += QStringLiteral("\r\nВместе с ним удаляются вложенные разделы (%1) и их вопросы "
                               "(%2).")
                    .arg(d.sections)
                    .arg(d.questionsInSections);
    }
    return text;
}

void TreeEdit::deleteNode(SectionNode *node)
{
    // The block and the node are removed inside one asStep, so with an undo stack both come back
    // together.
    asStep(QStringLiteral("Удаление раздела"), [&] {
        // A node that lost its block leaves only the tree.
        m_lines.removeBlock(node->id());
        m_host.remove(node);
    });
}

bool TreeEdit::nameFits(const QString &text)
{
    const std::optional<QByteArray> bytes = cp1251::encode(text);
    // Encoding fails on any character outside the code page; the 255 limit applies to the encoded
    // bytes, not to the characters.
    return bytes && bytes->size() <= 255;
}

bool TreeEdit::rename(SectionNode *node, const QString &text)
{
    // The same rule as nameFits, checked again so that a bad name is never stored. This edit is
    // not an undo step.
    const std::optional<QByteArray> bytes = cp1251::encode(text);
    if (!bytes || bytes->size() > 255)
        return false;
    node->setText(*bytes);
    m_host.nodeChanged(node);
    return true;
}

void TreeEdit::toggleInUse(SectionNode *node)
{
    QByteArray marks = node->marks();
    // Removes the first "Work" found, or appends one when there is none: with marks "Work", one
    // call gives an empty mark set and a second call gives "Work" back.
    const qsizetype at = marks.indexOf("Work");
    if (at >= 0)
        marks.remove(at, 4);
    else
        marks.append("Work");
    node->setMarks(marks);
}

void TreeEdit::showMode(bool control)
{
    for (SectionNode *n = m_host.tree().GetFirstNode(); n; n = n->GetNext()) {
        if (control) {
            n->setImageIndex(-2);
            n->setCheckboxType(SectionNode::CheckBox);
        } else {
            // Outside control mode only nodes without a parent get a radio button, and the
            // selected picture follows the plain one.
            n->setCheckboxType(n->Parent() ? SectionNode::NoCheckbox : SectionNode::RadioButton);
            n->setImageIndex(n->hasMark("Work") ? 1 : 0);
            n->setSelectedIndex(n->imageIndex());
        }
    }
}

void TreeEdit::tickFirstIfNone()
{
    SectionNode *first = m_host.tree().GetFirstNode();
    // Any checked node anywhere in the tree stops it; on an empty tree nothing happens.
    for (SectionNode *n = first; n; n = n->GetNext()) {
        if (n->checked())
            return;
    }
    if (first) {
        first->setChecked(true);
        m_host.nodeChanged(first);
    }
}

void TreeEdit::commitQuestions(const QByteArray &id, std::vector<QByteArray> questionLines)
{
    // A commit that changes nothing (the grid left as it was) is no step.
    const BlockStore::Range range = m_lines.find(id);
    // The existing lines must form a found block with an end and match the new lines in number and
    // order. Otherwise the replace runs, and asStep still pushes nothing if the state comes out
    // unchanged.
    if (range.found() && range.hasEnd
        && std::equal(m_lines.lines().begin() + range.first, m_lines.lines().begin() + range.end,
            questionLines.begin(), questionLines.end()))
        return;
    asStep(QStringLiteral("Изменение вопросов"),
        [&] { m_lines.replaceQuestions(id, std::move(questionLines)); });
}

void TreeEdit::setUndoStack(QUndoStack *stack, std::function<void()> restored)
{
    m_undo = stack;
    m_restored = std::move(restored);
}

TreeState TreeEdit::state() const
{
    // The tree is serialised to bytes and the lines are copied, so a snapshot shares nothing with
    // the live tree.
    return { m_host.tree().saveToBytes(), m_lines.lines() };
}

void TreeEdit::restore(const TreeState &state)
{
    // The bytes load into a temporary tree that the host copies in. m_restoring stays set through
    // the restored callback, so a commit the callback triggers runs directly and pushes no step of
    // its own.
    m_restoring = true;
    SectionTree tree;
    tree.loadFromBytes(state.tree);
    m_host.replaceTree(tree);
    m_lines = BlockStore(LineList::fromVector(state.lines));
    if (m_restored)
        m_restored();
    m_restoring = false;
}

template <typename Change> void TreeEdit::asStep(const QString &text, Change change)
{
    // Without a stack, or while restoring, the change just runs. Otherwise full snapshots are
    // taken before and after, and nothing is pushed when they compare equal.
    if (!m_undo || m_restoring) {
        change();
        return;
    }
    TreeState before = state();
    change();
    TreeState after = state();
    if (after != before)
        m_undo->push(new Step(*this, text, std::move(before), std::move(after)));
}

} // namespace kv
