// The editor's settings, and loading and saving the bank through its session.

#include "editor/editbase.h"

#include "editor/PassUnit.h"
#include "editor/password.h"
#include "editor/restoredialog.h"
#include "editor/session/bankbackups.h"
#include "platform/platform.h"
#include "store/cp1251.h"
#include "store/sectiontree.h"
#include "store/storecodec.h"
#include "store/storefile.h"
#include "widgets/bevelpanel.h"
#include "widgets/led.h"
#include "widgets/picturecheckbox.h"
#include "widgets/sectiontreeview.h"
#include "widgets/shadowedlabel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSet>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QUndoStack>

namespace kv {

namespace {

// Turns an exception's text, read as UTF-8, into the message shown to the teacher.
QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

void TBase::setControlMode(bool on)
{
    // A box that hides must not keep a refused time: the last accepted one comes back.
    if (!on && !Time->hasAcceptableInput())
        TimeEscape();
    Lon->setLit(on);
    Contr->setVisible(on);
    // The selected node's attributes are recalculated once the mode has changed, before the
    // mode-dependent widgets are shown or hidden.
    TreeViewCalcNodeAttributes(TreeView, TreeView->Selected(), 0);
    C1->setVisible(on);
    C2->setVisible(on);
    AllowR->setVisible(on);
    Number->setVisible(on);
    Block->setVisible(!on);
}

void TBase::ClickClick()
{
    setControlMode(!controlMode());
}

QString TBase::timeText() const
{
    // Empty optional places read as blanks: always eight characters.
    return Time->displayText();
}

// Returns whether focus may leave the time box, and accepted text becomes the value that Escape
// brings back. While the message box is open, m_timeFailed makes a nested call return true without
// a second box. Focus comes back on the next event-loop turn, and only if the box is still
// visible.
bool TBase::TimeExit()
{
    if (Time->hasAcceptableInput()) {
        m_timeAccepted = Time->displayText();
        return true;
    }
    if (m_timeFailed)
        return true;
    m_timeFailed = true;
    platform().beep();
    platform().messageBox(QStringLiteral("Внимание"),
        QStringLiteral("Invalid input value.  Use escape key to abandon changes"),
        Platform::Icon::Error);
    m_timeFailed = false;
    QTimer::singleShot(0, Time, [this] {
        if (Contr->isVisible())
            Time->setFocus();
    });
    return false;
}

void TBase::TimeEscape()
{
    Time->setText(m_timeAccepted);
    // Clearing the modified flag keeps the restored text from counting as an edit.
    Time->setModified(false);
}

BankStamp TBase::Saveall(
    const LineList &storeLines, const std::optional<BankStamp> &expected, const QString &dir)
{
    return m_session.save(
        dir.isEmpty() ? dataDirectory() : dir, TreeView->Items(), storeLines, expected);
}

std::vector<SaveWarning> TBase::saveWarnings() const
{
    std::vector<SaveWarning> warnings = kv::saveWarnings(TreeView->Items(), m_lines, controlMode());
    // The commit drops a row without a question, answers and all; the grid still shows it.
    if (SectionNode *s = TreeView->Selected()) {
        // Dropped-row warnings go first, so "No" in confirmWarnings jumps to the grid row the
        // commit would lose.
        const std::vector<SaveWarning> dropped = droppedRowWarnings(*Grid, *s);
        warnings.insert(warnings.begin(), dropped.begin(), dropped.end());
    }
    return warnings;
}

void TBase::goTo(const SaveWarning &warning)
{
    SectionNode *node = nullptr;
    // With an empty warning id the loop never runs, node stays null and nothing is selected.
    for (SectionNode *n = TreeView->Items().GetFirstNode(); n && !warning.id.isEmpty();
         n = n->GetNext()) {
        if (n->id() == warning.id) {
            node = n;
            break;
        }
    }
    if (!node)
        return;
    TreeView->setSelected(node);
    // If the selection did not move to the node, or the row is below 1 (a warning about the node
    // itself), only the node is selected. Rows are 1-based, so row 3 becomes model row 2.
    if (TreeView->Selected() != node || warning.row < 1)
        return;
    const QModelIndex cell = Grid->index(warning.row - 1, warning.column);
    QuestDat->setCurrentIndex(cell);
    QuestDat->selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect);
    QuestDat->scrollTo(cell);
    QuestDat->setFocus();
}

bool TBase::confirmWarnings()
{
    const std::vector<SaveWarning> warnings = saveWarnings();
    if (warnings.empty())
        return true;
    // The whole list would not fit on the screen; the first ones say enough.
    constexpr size_t shown = 12;
    QStringList lines;
    for (size_t i = 0; i < warnings.size() && i < shown; ++i)
        lines << QStringLiteral("• ") + warnings[i].text;
    if (warnings.size() > shown)
        lines << QStringLiteral("… и ещё %1.").arg(warnings.size() - shown);
    // The default answer is No, so pressing Enter does not save over the warnings.
    const Platform::Answer answer = platform().ask(QStringLiteral("Редактор"),
        QStringLiteral("Перед сохранением проверьте:\r\n%1\r\n\r\n"
                       "Сохранить как есть? «Нет» вернёт вас к первому из этих мест.")
            .arg(lines.join(QStringLiteral("\r\n"))),
        { Platform::Buttons::YesNo, Platform::Answer::No });
    if (answer == Platform::Answer::Yes)
        return true;
    goTo(warnings.front());
    return false;
}

void TBase::offerPassword()
{
    // Asked only while no password is set. "Yes" opens the password dialog, and the save goes on
    // whatever the answer.
    if (!m_password.isEmpty())
        return;
    if (platform().ask(QStringLiteral("Редактор"),
            QStringLiteral("Пароль не задан: любой ученик откроет редактор клавишей F12. "
                           "Задать пароль сейчас?"),
            { Platform::Buttons::YesNo, Platform::Answer::Yes })
        == Platform::Answer::Yes)
        ChangePassClick();
}

std::optional<BankStamp> TBase::expectedOnDisk(const QString &dir)
{
    if (std::optional<BankStamp> expected = m_session.expectedOnDisk(dir))
        return expected;
    // A bank there goes only when the teacher says so, and then only the one they were asked
    // about.
    const BankStamp now = stampBank(dir);
    if (platform().ask(QStringLiteral("Редактор"),
            QStringLiteral("В папке %1 уже есть банк, но редактор его не загружал. "
                           "Сохранение заменит его тем, что показывает редактор, и всё, что "
                           "было в том банке, пропадёт.\r\n\r\nЗаписать поверх?")
                .arg(QDir::toNativeSeparators(dir)),
            { Platform::Buttons::YesNo, Platform::Answer::No })
        == Platform::Answer::Yes)
        return now;
    return std::nullopt;
}

QString TBase::folderInstead(const QString &gone)
{
    if (platform().ask(QStringLiteral("Редактор"),
            QStringLiteral("Папки банка %1 больше нет: её переместили или удалили. "
                           "Сохранить банк в другую папку?")
                .arg(QDir::toNativeSeparators(gone)),
            { Platform::Buttons::YesNo, Platform::Answer::Yes })
        != Platform::Answer::Yes)
        return {};
    QFileDialog dialog(this, QStringLiteral("Папка для банка"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // A cancelled dialog, like a "No" above, returns an empty path, which makes SaveClick stop
    // without writing.
    if (platform().execModal(dialog) != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

TBase::ChangedBank TBase::askAboutChangedBank()
{
    // "Yes" writes over and Cancel keeps the edits. "No" leads to a second question, and only a
    // "Yes" there reloads; any other answer also keeps the edits.
    switch (platform().ask(QStringLiteral("Редактор"),
        QStringLiteral("Банк изменён другой программой после загрузки. "
                       "Записать ваши изменения поверх?"),
        { Platform::Buttons::YesNoCancel, Platform::Answer::No })) {
    case Platform::Answer::Yes:
        return ChangedBank::WriteOver;
    case Platform::Answer::Cancel:
        return ChangedBank::Keep;
    case Platform::Answer::No:
        break;
    }
    // Reloading throws away what the teacher typed: said plainly, and only once agreed to.
    if (platform().ask(QStringLiteral("Редактор"),
            QStringLiteral("Загрузить банк с диска? Ваши изменения, не записанные в файлы, "
                           "будут потеряны."),
            { Platform::Buttons::YesNo, Platform::Answer::No })
        == Platform::Answer::Yes)
        return ChangedBank::Reload;
    return ChangedBank::Keep;
}

bool TBase::SaveClick()
{
    // The order matters: pending grid edits are committed and the time is checked before warnings
    // are built. Then come the password offer, the folder and the expected stamp, and only after
    // all of them is anything written.
    if (!commitPending())
        return false;
    if (!Time->hasAcceptableInput()) {
        TimeExit();
        return false;
    }
    NameItem->setFocus();
    if (!confirmWarnings())
        return false;
    offerPassword();
    // A folder that went away after the bank was loaded (moved or deleted) is not made again,
    // empty, at its old path: the teacher may put the bank in another folder instead.
    QString dir = dataDirectory();
    // A gone folder is replaced by one the teacher picks; an empty answer cancels the save.
    const bool elsewhere = m_session.folderGone();
    if (elsewhere) {
        dir = folderInstead(dir);
        if (dir.isEmpty())
            return false;
    }
    std::optional<BankStamp> expected = expectedOnDisk(dir);
    if (!expected)
        return false;

    // Done before composing, so the composed store already has the change.
    if (!controlMode())
        m_edit->tickFirstIfNone();
    LineList store;
    try {
        store = composedStore();
        // The files are compared with those loaded under the save's own folder lock; when
        // another program changed them, nothing is written until the teacher decides.
        for (;;) {
            try {
                Saveall(store, expected, dir);
                break;
            } catch (const BankChangedError &) {
                switch (askAboutChangedBank()) {
                case ChangedBank::WriteOver:
                    expected = stampBank(dir);
                    continue;
                case ChangedBank::Reload:
                    m_session.setStamp(std::nullopt);
                    return loadFromDisk();
                case ChangedBank::Keep:
                    return false;
                }
            }
        }
    } catch (const BankSaveError &error) {
        platform().messageBox(QStringLiteral("Внимание"), describe(error), Platform::Icon::Error);
        return false;
    } catch (const Error &error) {
        // The reason is built from the folder, the error and the bytes this save needed: the
        // tree's bytes plus the encoded store.
        platform().messageBox(QStringLiteral("Внимание"),
            QStringLiteral("Банк не сохранён: %1.\r\nФайлы банка на диске остались прежними, "
                           "ваши изменения остаются в редакторе.")
                .arg(saveFailureReason(dir, error,
                    TreeView->Items().saveToBytes().size() + encodeStore(store).size())),
            Platform::Icon::Error);
        return false;
    }
    // Nothing is loaded back from the other folder. The snapshot marks the editor's state as
    // saved, so leaving does not ask again.
    if (elsewhere) {
        // The program still works on its own data folder; the copy is the teacher's to move.
        takeSnapshot();
        platform().messageBox(QStringLiteral("Редактор"),
            QStringLiteral("Банк сохранён в папке %1.%2")
                .arg(QDir::toNativeSeparators(dir), backupNote()),
            Platform::Icon::Information);
        return true;
    }
    // Reloading shows what is now on disk and records its stamp. The backup warning and the
    // publish come only after that.
    const bool loaded = loadFromDisk(true);
    tellBackupProblem();
    publishSaved(dir);
    return loaded;
}

QString TBase::backupNote() const
{
    // Empty when there was no backup problem; otherwise it starts with a line break, so callers
    // can append it to their text.
    if (m_session.backupProblem().isEmpty())
        return {};
    return QStringLiteral("\r\nРезервная копия прежнего банка не записана: %1.")
        .arg(m_session.backupProblem());
}

void TBase::tellBackupProblem()
{
    if (!m_session.backupProblem().isEmpty())
        platform().messageBox(QStringLiteral("Внимание"),
            QStringLiteral("Банк сохранён.") + backupNote(), Platform::Icon::Warning);
}

void TBase::RestoreClick()
{
    // Pending edits are committed and saved or discarded first, since the restore replaces the
    // bank on disk and reloads it.
    if (!commitPending() || !askToSave())
        return;
    std::vector<backups::Entry> copies = backups::list(dataDirectory());
    if (copies.empty()) {
        platform().messageBox(QStringLiteral("Редактор"),
            QStringLiteral("Резервных копий банка пока нет: копия прежнего банка появляется "
                           "в папке «Резервные копии» при каждом сохранении."),
            Platform::Icon::Information);
        return;
    }
    RestoreDialog dialog(std::move(copies), this);
    if (platform().execModal(dialog) != QDialog::Accepted)
        return;
    const backups::Entry *chosen = dialog.chosen();
    if (!chosen)
        return;
    // The same stamp check and the same changed-bank loop as SaveClick guard the restore, which
    // writes over the data folder.
    std::optional<BankStamp> expected = expectedOnDisk(dataDirectory());
    if (!expected)
        return;
    try {
        for (;;) {
            try {
                m_session.restore(chosen->path, expected);
                break;
            } catch (const BankChangedError &) {
                switch (askAboutChangedBank()) {
                case ChangedBank::WriteOver:
                    expected = stampBank(dataDirectory());
                    continue;
                case ChangedBank::Reload:
                    m_session.setStamp(std::nullopt);
                    loadFromDisk();
                    return;
                case ChangedBank::Keep:
                    return;
                }
            }
        }
    } catch (const Error &error) {
        platform().messageBox(QStringLiteral("Внимание"), describe(error), Platform::Icon::Error);
        return;
    }
    // A successful restore is reloaded, backup trouble is reported and the restored bank is
    // published like a saved one.
    loadFromDisk(true);
    tellBackupProblem();
    publishSaved(dataDirectory());
}

LineList TBase::composedStore() const
{
    BankSettings settings;
    settings.control = controlMode();
    settings.allowReview = AllowR->isChecked();
    // Counts are stored as decimal text, so 25 questions become the bytes "25".
    settings.questionCount = QByteArray::number(Number->value());
    settings.time = *cp1251::encode(timeText());
    settings.idCounter = QByteArray::number(TreeView->idCounter);
    // The store keeps a hash; a password typed in (or read from an older bank) is hashed now.
    settings.password = m_password.isEmpty() || password::isHash(m_password)
        ? m_password
        : password::hash(m_password);
    return composeStore(m_lines.toLineList(), settings);
}

bool TBase::writeRecovery()
{
    if (!m_built)
        return false;
    // What the grid holds counts too, refused texts aside (they stay as the block was).
    SectionNode *s = TreeView->Selected();
    // The grid's text is committed first so that it counts as unsaved, except when the grid
    // refuses its text.
    if (s && !m_gridCommitted && !Grid->refusal())
        m_edit->commitQuestions(s->id(), Grid->questionLines());
    // Without unsaved changes, or before the editor is built, no recovery file is written and the
    // result is false.
    if (!hasUnsavedChanges())
        return false;
    try {
        m_session.writeRecovery(TreeView->Items(), composedStore());
        return true;
    } catch (const Error &) {
        // The program is ending: there is no one left to tell.
        return false;
    }
}

void TBase::offerRecovery()
{
    if (!m_session.hasRecovery())
        return;
    if (platform().ask(QStringLiteral("Редактор"),
            QStringLiteral("Восстановить несохранённые изменения?"),
            { Platform::Buttons::YesNo, Platform::Answer::Yes })
        == Platform::Answer::Yes) {
        try {
            // Shown as unsaved edits over the bank on disk, which stays as it is until saved.
            apply(m_session.loadRecovery());
        } catch (const Error &error) {
            platform().messageBox(QStringLiteral("Внимание"),
                QStringLiteral("Несохранённые изменения не восстановлены: %1").arg(describe(error)),
                Platform::Icon::Error);
        }
    }
    // The recovery is dropped whether it was taken, declined or failed to load, so it is offered
    // only once.
    m_session.dropRecovery();
}

EditorBank TBase::Loadall() const
{
    return m_session.load();
}

void TBase::apply(EditorBank bank)
{
    // Steps undo edits of the bank held so far, not of the one loaded.
    m_undo->clear();
    TreeView->Assign(*bank.tree);
    m_lines = std::move(bank.lines);
    // A bank without a password leaves the current one as it is.
    if (bank.password)
        m_password = *bank.password;
    Lon->setLit(bank.control);
    Contr->setVisible(bank.control);
    C1->setVisible(bank.control);
    C2->setVisible(bank.control);
    AllowR->setVisible(bank.control);
    Number->setVisible(bank.control);
    Block->setVisible(!bank.control);
    AllowR->setChecked(bank.allowReview);
    TreeView->idCounter = bank.idCounter;
    Time->setText(bank.time);
    Time->setModified(false);
    // The accepted time is updated only when the loaded text is valid, so Escape never brings back
    // an invalid value.
    if (Time->hasAcceptableInput())
        m_timeAccepted = Time->displayText();
    Number->setValue(bank.questionCount);
    TreeViewCalcNodeAttributes(TreeView, TreeView->Selected(), 0);
}

bool TBase::loadFromDisk(bool justSaved)
{
    // The teacher goes on where they were: the same node selected, the same branches open.
    const TreePlace place = treePlace();
    // The stamp is recorded only after a successful apply, so a failed load keeps the session's
    // previous stamp.
    BankStamp stamp;
    QStringList setAside;
    try {
        EditorBank loaded = Loadall();
        stamp = loaded.stamp;
        setAside = loaded.setAside;
        apply(std::move(loaded));
    } catch (const Error &error) {
        // Only a load error right after a save gets the gentler warning, because the files were
        // written; any other error is shown as it is.
        const auto *load = dynamic_cast<const BankLoadError *>(&error);
        if (justSaved && load)
            platform().messageBox(QStringLiteral("Внимание"),
                QStringLiteral("Банк сохранён, но прочитать его снова не удалось: %1.\r\n"
                               "Ваши изменения записаны в файлы банка и остаются в редакторе.")
                    .arg(load->reason()),
                Platform::Icon::Warning);
        else
            platform().messageBox(
                QStringLiteral("Внимание"), describe(error), Platform::Icon::Error);
        return false;
    }
    m_session.setStamp(stamp);
    if (!setAside.isEmpty()) {
        QStringList names;
        for (const QString &path : setAside)
            names << QDir::toNativeSeparators(path);
        platform().messageBox(QStringLiteral("Внимание"),
            QStringLiteral("В папке банка остались файлы прерванного сохранения, но они сделаны "
                           "не для тех файлов банка, что лежат в ней сейчас (их, видимо, "
                           "заменили). Банк загружен таким, какой он в папке; оставшиеся файлы "
                           "не применены и сохранены под именами:\r\n%1")
                .arg(names.join(QStringLiteral("\r\n"))),
            Platform::Icon::Warning);
    }
    // The tree place is restored and a snapshot taken, so the freshly loaded bank counts as
    // unchanged.
    restoreTreePlace(place);
    takeSnapshot();
    return true;
}

bool TBase::LoadClick()
{
    if (!commitPending() || !askToSave())
        return false;
    return loadFromDisk();
}

bool TBase::showLoaded()
{
    // A bank that fails to load returns false before the window is shown, and recovery is not
    // offered.
    ensureBuilt();
    // A bank that does not load is not opened: an empty editor would save over it.
    if (!loadFromDisk())
        return false;
    show();
    offerRecovery();
    return true;
}

BankSnapshot TBase::snapshot() const
{
    // Holds every value that is saved, so comparing it with the session's copy tells whether
    // anything changed.
    BankSnapshot s;
    s.tree = TreeView->Items().saveToBytes();
    s.lines = m_lines.lines();
    s.control = controlMode();
    s.allowReview = AllowR->isChecked();
    s.questionCount = Number->value();
    s.time = Time->displayText();
    s.idCounter = TreeView->idCounter;
    s.password = m_password;
    return s;
}

bool TBase::hasUnsavedChanges() const
{
    return m_session.differs(snapshot());
}

bool TBase::askToSave()
{
    // Returns true when there is nothing to save, when the save succeeds or when the teacher says
    // No; it returns false on Cancel or a failed save.
    if (!hasUnsavedChanges())
        return true;
    switch (platform().ask(QStringLiteral("Редактор"), QStringLiteral("Сохранить изменения?"))) {
    case Platform::Answer::Yes:
        return SaveClick();
    case Platform::Answer::No:
        return true;
    case Platform::Answer::Cancel:
        break;
    }
    return false;
}

} // namespace kv
