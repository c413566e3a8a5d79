#include "editor/editbase.h"

#include "platform/platform.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>

#include <set>

namespace kv {

void TBase::buildGridMenu()
{
    m_gridMenu = new QMenu(this);
    const auto add
        = [this](const QString &caption, const QKeySequence &keys, void (TBase::*slot)()) {
              QAction *action = m_gridMenu->addAction(caption);
              action->setShortcut(keys);
              // In the grid only: an open cell editor keeps these keys for its own text.
              action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
              connect(action, &QAction::triggered, this, slot);
              QuestDat->addAction(action);
              return action;
          };
    add(QStringLiteral("Удалить вопрос"), QKeySequence(Qt::CTRL | Qt::Key_Delete),
        &TBase::DelQuestionClick);
    add(QStringLiteral("Очистить ячейки"), QKeySequence(Qt::Key_Delete), &TBase::ClearCellsClick);

    QuestDat->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(QuestDat, &QWidget::customContextMenuRequested, this, &TBase::QuestDatContextMenu);
}

void TBase::QuestDatContextMenu(const QPoint &pos)
{
    // A right click outside the selection picks the cell under it, as a left click would.
    const QModelIndex under = QuestDat->indexAt(pos);
    if (under.isValid() && !QuestDat->selectionModel()->isSelected(under)) {
        QuestDat->setCurrentIndex(under);
        QuestDat->selectionModel()->select(under, QItemSelectionModel::ClearAndSelect);
    }
    for (QAction *action : m_gridMenu->actions())
        action->setEnabled(Grid->editable() && !selectedGridRows().empty());
    m_gridMenu->popup(QuestDat->viewport()->mapToGlobal(pos));
}

std::vector<int> TBase::selectedGridRows() const
{
    std::set<int> rows;
    for (const QModelIndex &index : QuestDat->selectionModel()->selectedIndexes())
        rows.insert(index.row() + 1);
    if (rows.empty() && QuestDat->currentIndex().isValid())
        rows.insert(QuestDat->currentIndex().row() + 1);
    return { rows.begin(), rows.end() };
}

void TBase::DelQuestionClick()
{
    if (!Grid->editable())
        return;
    const std::vector<int> rows = selectedGridRows();
    if (rows.empty())
        return;
    int questions = 0;
    for (int row : rows) {
        for (int c = 0; c < QuestGrid::Columns; ++c) {
            if (!Grid->cellBytes(c, row).isEmpty()) {
                ++questions;
                break;
            }
        }
    }
    if (questions > 1
        && platform().ask(QStringLiteral("Редактор"),
               QStringLiteral("Удалить выбранные вопросы (%1)?").arg(questions),
               { Platform::Buttons::YesNo, Platform::Answer::No })
            != Platform::Answer::Yes)
        return;
    // An open cell editor is closed first, so that it writes nothing into the row below.
    QuestDat->setCurrentIndex(QModelIndex());
    // The deletion is a step of its own for Ctrl+Z: what was typed before goes in first.
    if (!QuestDatExit())
        return;
    Grid->removeRows(rows);
    QuestDatExit();
    const QModelIndex next = Grid->index(qMin(rows.front(), Grid->gridRowCount() - 1) - 1, 0);
    QuestDat->setCurrentIndex(next);
    QuestDat->selectionModel()->select(next, QItemSelectionModel::ClearAndSelect);
}

void TBase::ClearCellsClick()
{
    if (!Grid->editable())
        return;
    QModelIndexList cells = QuestDat->selectionModel()->selectedIndexes();
    if (cells.isEmpty() && QuestDat->currentIndex().isValid())
        cells << QuestDat->currentIndex();
    for (const QModelIndex &cell : std::as_const(cells))
        Grid->setData(cell, QString(), Qt::EditRole);
}

} // namespace kv
