#include "editor/session/treeedit.h"

#include "editor/session/savecheck.h"
#include "store/cp1251.h"
#include "store/sectiontree.h"

namespace kv {

SectionNode *TreeHost::addChild(SectionNode *parent)
{
    return tree().AddChild(parent, QByteArray());
}

void TreeHost::remove(SectionNode *node)
{
    tree().Delete(node);
}

PlainTreeHost::PlainTreeHost()
    : m_tree(std::make_unique<SectionTree>())
{
}

PlainTreeHost::~PlainTreeHost() = default;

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
    // A node that lost its block leaves only the tree.
    m_lines.removeBlock(node->id());
    m_host.remove(node);
}

bool TreeEdit::nameFits(const QString &text)
{
    const std::optional<QByteArray> bytes = cp1251::encode(text);
    return bytes && bytes->size() <= 255;
}

bool TreeEdit::rename(SectionNode *node, const QString &text)
{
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
            n->setCheckboxType(n->Parent() ? SectionNode::NoCheckbox : SectionNode::RadioButton);
            n->setImageIndex(n->hasMark("Work") ? 1 : 0);
            n->setSelectedIndex(n->imageIndex());
        }
    }
}

void TreeEdit::tickFirstIfNone()
{
    SectionNode *first = m_host.tree().GetFirstNode();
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
    m_lines.replaceQuestions(id, std::move(questionLines));
}

} // namespace kv
