#include "editor/editbase.h"

#include "widgets/sectiontreeview.h"

#include <QAction>
#include <QMenu>

namespace kv {

// The commands that came after the window's design have no button of their own: they live in
// the tree's context menu, and their shortcuts work anywhere in the editor.
void TBase::buildSectionMenu()
{
    m_sectionMenu = new QMenu(this);
    const auto add = [this](const QString &caption, const QKeySequence &keys, void (TBase::*slot)()) {
        QAction *action = m_sectionMenu->addAction(caption);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action); // so that the shortcut works while the menu is closed
        return action;
    };
    add(QStringLiteral("Импорт…"), QKeySequence(Qt::CTRL | Qt::Key_I), &TBase::ImportClick);
    add(QStringLiteral("Экспорт…"), QKeySequence(Qt::CTRL | Qt::Key_E), &TBase::ExportClick);
    add(QStringLiteral("Печать…"), QKeySequence(Qt::CTRL | Qt::Key_P), &TBase::PrintClick);
    add(QStringLiteral("Восстановить из копии…"), QKeySequence(), &TBase::RestoreClick);
    m_sectionMenu->addSeparator();
    add(QStringLiteral("Журнал…"), QKeySequence(Qt::CTRL | Qt::Key_J), &TBase::JournalClick);

    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TreeView, &QWidget::customContextMenuRequested, this, &TBase::TreeViewContextMenu);
}

void TBase::TreeViewContextMenu(const QPoint &pos)
{
    // A right click picks the node under it first, as a left click would.
    if (SectionNode *node = TreeView->nodeAt(TreeView->indexAt(pos)))
        TreeView->setSelected(node);
    m_sectionMenu->popup(TreeView->viewport()->mapToGlobal(pos));
}

} // namespace kv
