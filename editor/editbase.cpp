#include "editor/editbase.h"
#include "editor/editcontrols.h"

#include "editor/PassUnit.h"
#include "editor/password.h"
#include "platform/platform.h"
#include "store/cp1251.h"
#include "store/sectiontree.h"
#include "widgets/bevelpanel.h"
#include "widgets/led.h"
#include "widgets/sectiontreeview.h"
#include "widgets/shadowbutton.h"
#include "widgets/shadowedlabel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QUndoStack>

namespace kv {

QString TBase::dataDirectory() const
{
    return m_dataDirectory ? m_dataDirectory() : platform().dataDirectory();
}

QString TBase::storePath() const
{
    return storePathIn(dataDirectory());
}

QString TBase::treePath() const
{
    return treePathIn(dataDirectory());
}

bool TBase::controlMode() const
{
    return Lon->isLit();
}

// --- the tree -----------------------------------------------------------------------------

SectionNode *TBase::addNode(SectionNode *parent, bool topLevelRadio)
{
    // The focus goes to the name box: a grid being edited is committed on the way, into
    // the node still selected.
    if (!commitPending())
        return nullptr;
    SectionNode *node = m_edit->addNode(parent, topLevelRadio);
    NameItem->setFocus();
    TreeView->setSelected(node);
    NameItem->setFocus(); // enabled only now, if nothing was selected before
    return node;
}

void TBase::NewItemClick()
{
    SectionNode *selected = TreeView->Selected();
    addNode(selected ? selected->Parent() : nullptr, true);
}

void TBase::NewSubItemClick()
{
    if (SectionNode *selected = TreeView->Selected())
        addNode(selected, false);
}

void TBase::DelItemClick()
{
    SectionNode *selected = TreeView->Selected();
    if (!selected)
        return;
    // The grid shows the node's questions, those typed and not yet committed too.
    const int ownQuestions = int(Grid->questionLines().size()) / QuestGrid::Columns;
    const QString text = m_edit->deletionQuestion(*selected, ownQuestions);
    if (platform().ask(
            QStringLiteral("Редактор"), text, { Platform::Buttons::YesNo, Platform::Answer::No })
        != Platform::Answer::Yes)
        return;
    m_edit->deleteNode(selected);
}

bool TBase::NameItemKeyPress(QChar)
{
    return TreeView->Selected() != nullptr;
}

void TBase::NameItemChange(const QString &text)
{
    SectionNode *selected = TreeView->Selected();
    if (!selected)
        return;
    m_edit->rename(selected, text);
}

void TBase::StatusbarClick()
{
    SectionNode *selected = TreeView->Selected();
    if (!selected)
        return;
    m_edit->toggleInUse(selected);
    TreeViewCalcNodeAttributes(TreeView, selected, 0);
    TreeView->viewport()->update();
}

void TBase::TreeViewChanging(SectionTreeView *, SectionNode *, bool &allowChange)
{
    // The grid goes into the block of the node selected so far; a refused text keeps the
    // selection where it is.
    allowChange = QuestDatExit();
}

void TBase::TreeViewChange(SectionTreeView *sender, SectionNode *node)
{
    TreeViewCalcNodeAttributes(sender, node, 0);
}

bool TBase::TreeViewMouseDown(SectionTreeView *sender, Qt::MouseButton, const QPoint &pos)
{
    // No control takes a drop, so a drag would end without effect: nodes stay where they are.
    SectionNode *node = sender->nodeAt(sender->indexAt(pos));
    return node && sender->nodeLayout(node).label.contains(pos);
}

void TBase::TreeViewCalcNodeAttributes(SectionTreeView *sender, SectionNode *, int)
{
    if (SectionNode *s = sender->Selected()) {
        QFont f = NewItem->font();
        if (!s->Parent()) {
            NewItem->setText(QStringLiteral("Новый предмет"));
            NewItem->setOutlineColor(kAqua);
            NewItem->setTextColor(kYellow);
            f.setBold(true);
        } else {
            NewItem->setText(QStringLiteral("Новый раздел"));
            NewItem->setOutlineColor(kLime);
            NewItem->setTextColor(Qt::white);
            f.setBold(false);
        }
        NewItem->setFont(f);
        NameItem->setText(cp1251::decode(s->text()));
        if (m_gridCommitted)
            QuestDatRefill(s);
        if (s->hasMark("Work")) {
            Statusbar->setText(QStringLiteral("Используется"));
            Statusbar->setColor(QColor(0, 0, 255));
        } else {
            Statusbar->setText(QStringLiteral("Разработка"));
            Statusbar->setColor(QColor(192, 192, 192));
        }
    }
    followSelection();

    m_edit->showMode(controlMode());
    sender->refresh();
}

void TBase::followSelection()
{
    // With no node selected, nothing typed in the name box or the grid would be kept: they
    // show nothing and take nothing.
    const bool selected = TreeView->Selected() != nullptr;
    Grid->setEditable(selected);
    if (!selected) {
        if (!NameItem->text().isEmpty())
            NameItem->clear();
        // An open cell editor closes; what it holds has no node to go to.
        if (static_cast<QuestDatView *>(QuestDat)->editing())
            QuestDat->setCurrentIndex(QModelIndex());
        Grid->clearCells();
        m_gridCommitted = true;
    }
    NameItem->setEnabled(selected);
    updateFirstSteps();
}

// --- the grid -----------------------------------------------------------------------------

void TBase::UndoClick()
{
    if (!commitPending() || !m_undo->canUndo())
        return;
    // The teacher stays where they were: the same node, the same branches open.
    const TreePlace place = treePlace();
    const QSet<QByteArray> before = [this] {
        QSet<QByteArray> ids;
        for (SectionNode *n = TreeView->Items().GetFirstNode(); n; n = n->GetNext())
            ids.insert(n->id());
        return ids;
    }();
    m_undo->undo();
    // The grid showed the node as it was; it is filled again from the restored lines.
    m_gridCommitted = true;
    // An undone deletion shows the node it brought back.
    SectionNode *broughtBack = nullptr;
    for (SectionNode *n = TreeView->Items().GetFirstNode(); n && !broughtBack; n = n->GetNext()) {
        if (!before.contains(n->id()))
            broughtBack = n;
    }
    restoreTreePlace(place, broughtBack);
    TreeViewCalcNodeAttributes(TreeView, TreeView->Selected(), 0);
}

TBase::TreePlace TBase::treePlace() const
{
    TreePlace place;
    if (SectionNode *s = TreeView->Selected())
        place.selected = s->id();
    for (SectionNode *n = TreeView->Items().GetFirstNode(); n; n = n->GetNext()) {
        if (n->GetFirstChild() && TreeView->isExpanded(TreeView->indexOf(n)))
            place.expanded.insert(n->id());
    }
    return place;
}

void TBase::restoreTreePlace(const TreePlace &place, SectionNode *prefer)
{
    SectionNode *reselect = prefer;
    for (SectionNode *n = TreeView->Items().GetFirstNode(); n; n = n->GetNext()) {
        if (place.expanded.contains(n->id()))
            TreeView->expand(TreeView->indexOf(n));
        if (!reselect && !place.selected.isEmpty() && n->id() == place.selected)
            reselect = n;
    }
    if (reselect)
        TreeView->setSelected(reselect);
}

void TBase::QuestDatSetup()
{
    QuestDat->setColumnWidth(0, 180);
    for (int c = 1; c < QuestGrid::Columns; ++c)
        QuestDat->setColumnWidth(c, 50);
}

void TBase::QuestDatRefill(SectionNode *node)
{
    Grid->refill(m_lines, node->id());
}

bool TBase::QuestDatExit()
{
    if (m_committing)
        return false;
    SectionNode *s = TreeView->Selected();
    if (s) {
        if (const std::optional<QuestGrid::Refusal> refusal = Grid->refusal()) {
            refuse(*refusal);
            return false;
        }
        m_edit->commitQuestions(s->id(), Grid->questionLines());
    }
    m_gridCommitted = true;
    return true;
}

void TBase::refuse(const QuestGrid::Refusal &refusal)
{
    const QModelIndex cell = Grid->index(refusal.row - 1, refusal.column);
    QuestDat->setCurrentIndex(cell);
    QuestDat->selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect);
    if (!m_refusalTold) {
        m_refusalTold = true;
        m_committing = true;
        const QString where
            = QStringLiteral("Строка %1, столбец %2: ").arg(refusal.row).arg(refusal.column + 1);
        QString why;
        if (refusal.character.isEmpty()) {
            why = where
                + QStringLiteral("строку «%1» банк читает как свою служебную, её нельзя "
                                 "сохранить в банке. Добавьте к ней слово или знак.")
                      .arg(refusal.text);
        } else {
            why = where
                + QStringLiteral("символ «%1» нельзя сохранить в банке.").arg(refusal.character);
            const QString standIn = QuestGrid::standIn(refusal.character);
            why += standIn.isEmpty() ? QStringLiteral("\r\nУберите его или напишите словами.")
                                     : QStringLiteral("\r\nЗамените его на «%1».").arg(standIn);
        }
        platform().messageBox(QStringLiteral("Внимание"),
            QStringLiteral("Этот текст нельзя сохранить в банке.\r\n") + why,
            Platform::Icon::Error);
        m_committing = false;
        // Later steps of the same action ask again; they stay quiet.
        QTimer::singleShot(0, this, [this] { m_refusalTold = false; });
        QTimer::singleShot(0, QuestDat, [this] { QuestDat->setFocus(); });
    }
}

bool TBase::commitPending()
{
    if (m_gridCommitted && !inGrid(QApplication::focusWidget()))
        return true;
    return QuestDatExit();
}

void TBase::QuestDatEnter()
{
    m_gridCommitted = false;
}

bool TBase::inGrid(const QWidget *w) const
{
    return w && (w == QuestDat || QuestDat->isAncestorOf(w));
}

void TBase::focusChanged(QWidget *old, QWidget *now)
{
    const bool wasIn = inGrid(old);
    const bool isIn = inGrid(now);
    if (!wasIn && isIn)
        QuestDatEnter();
    else if (wasIn && !isIn && !m_gridCommitted)
        QuestDatExit();
    if (old == Time && now != Time && Time->isModified() && isVisible())
        TimeExit();
}

void TBase::QuestDatKeyPress(QChar key)
{
    if (key != QChar(13))
        return;
    const bool editing = static_cast<QuestDatView *>(QuestDat)->editing();
    QModelIndex current = QuestDat->currentIndex();
    // After a drag over several cells the current cell is where the drag ended; Enter goes
    // on from the selection's top-left cell.
    const QModelIndexList selected = QuestDat->selectionModel()->selectedIndexes();
    if (!editing && selected.size() > 1) {
        current = selected.front();
        for (const QModelIndex &i : selected) {
            if (i.row() < current.row()
                || (i.row() == current.row() && i.column() < current.column()))
                current = i;
        }
    }
    const int column = current.isValid() ? current.column() : 0;
    const int row = current.isValid() ? current.row() + 1 : 1;
    const auto [nextColumn, nextRow] = Grid->enterMove(column, row);
    const QModelIndex next = Grid->index(nextRow - 1, nextColumn);
    // Moving the current cell closes an open editor, its text kept in its cell; a closed
    // one opens on the new cell.
    QuestDat->setCurrentIndex(next);
    QuestDat->selectionModel()->select(next, QItemSelectionModel::ClearAndSelect);
    if (!editing && QuestDat->isVisible())
        QuestDat->edit(next);
}

void TBase::QuestDatSetEditText(int, int row, const QString &)
{
    if (Grid->growForEdit(row)) {
        QScrollBar *bar = QuestDat->verticalScrollBar();
        bar->setValue(bar->value() + 1);
    }
}

void TBase::QuestDatMouseUp()
{
    int w = 20;
    for (int c = 0; c < QuestGrid::Columns; ++c)
        w += QuestDat->columnWidth(c);
    // Columns dragged wider than the grid widen the window; the grid never narrows.
    if (w > QuestDat->width()) {
        const int wider = w - QuestDat->width();
        m_gridWidth = w; // the columns already fill the new width
        resize(width() + wider, height());
    }
}

void TBase::ChangePassClick()
{
    if (!m_passwordDialog)
        return;
    TPassword &dialog = *m_passwordDialog;
    dialog.ensureBuilt();
    int result = QDialog::Accepted;
    dialog.Pass->clear();
    if (!m_password.isEmpty()) {
        dialog.PassLabel->setText(QStringLiteral("Введите старый пароль"));
        dialog.fitPrompt();
        result = platform().execModal(dialog);
    }
    if (result != QDialog::Accepted)
        return;
    if (!password::matches(m_password, dialog.Pass->text())) {
        platform().messageBox(QStringLiteral("Внимание"), QStringLiteral("Пароль введен неверно !"),
            Platform::Icon::Error);
        return;
    }
    dialog.Pass->clear();
    dialog.PassLabel->setText(QStringLiteral("Введите новый пароль"));
    dialog.fitPrompt();
    if (platform().execModal(dialog) != QDialog::Accepted)
        return;
    const QString entered = dialog.Pass->text();
    dialog.Pass->clear();
    dialog.PassLabel->setText(QStringLiteral("Повторите Ввод."));
    dialog.fitPrompt();
    if (platform().execModal(dialog) != QDialog::Accepted)
        return;
    if (dialog.Pass->text() != entered) {
        platform().messageBox(QStringLiteral("Внимание"), QStringLiteral("Пароли не совпадают"),
            Platform::Icon::Error);
        return;
    }
    m_password = password::bytesOf(dialog.Pass->text());
    dialog.Pass->clear();
}

void TBase::VrShadowButton1Click()
{
    platform().showHelp(QStringLiteral("WorkEdit"));
}

// --- window events ------------------------------------------------------------------------

bool TBase::FormClose()
{
    if (!commitPending() || !askToSave())
        return false;
    awaitPublish();
    if (m_closeMain)
        m_closeMain();
    return true;
}

void TBase::closeEvent(QCloseEvent *event)
{
    if (platform().terminating()) {
        event->accept();
        return;
    }
    if (FormClose())
        event->accept();
    else
        event->ignore();
}

bool TBase::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == NameItem && type == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->text().isEmpty() && key->text().at(0).isPrint()
            && !NameItemKeyPress(key->text().at(0)))
            return true;
    } else if (watched == Time) {
        if (type == QEvent::FocusIn) {
            // Back from the refusal's message the box still holds the refused text: Esc
            // must bring back the last value accepted, not that one.
            if (Time->hasAcceptableInput())
                m_timeAccepted = Time->displayText();
            Time->setModified(false);
        } else if (type == QEvent::KeyPress
            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            TimeEscape();
            return true;
        }
    } else if (watched == TreeView->viewport() && type == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        TreeViewMouseDown(TreeView, mouse->button(), mouse->position().toPoint());
    } else if (watched == TreeView->viewport() && type == QEvent::MouseMove
        && static_cast<QMouseEvent *>(event)->buttons() != Qt::NoButton) {
        // The view would move its current node along with a held button; the selection is
        // the node pressed, wherever the button is let go.
        return true;
    } else if ((watched == QuestDat->viewport()
                   || watched == QuestDat->horizontalHeader()->viewport())
        && type == QEvent::MouseButtonRelease) {
        QTimer::singleShot(0, this, &TBase::QuestDatMouseUp);
    } else if ((watched == QuestDat || inGrid(qobject_cast<QWidget *>(watched)))
        && type == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            QuestDatKeyPress(QChar(13));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kv
