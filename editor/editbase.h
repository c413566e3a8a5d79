#pragma once

#include "editor/session/banksession.h"
#include "editor/session/blockstore.h"
#include "editor/session/questgrid.h"
#include "editor/session/savecheck.h"
#include "editor/session/treeedit.h"
#include "store/storefile.h"

#include <QSet>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QTableView;
class QUndoStack;

namespace kv {

class BankPublisher;
class BevelPanel;
class FrameWidget;
class Led;
class LinkLabel;
class PictureCheckBox;
class PicturePanel;
class SectionNode;
class SectionTree;
class SectionTreeView;
class ShadowButton;
class ShadowedLabel;
class TPassword;

// The teacher's editor: the tree of subjects and sections, the questions of the selected
// node, the bank-wide settings, saving and loading both files, and the password change.
class TBase : public QWidget
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 9;

    // Deferred: the controls are built when the window first shows (or is first used), so
    // that a start-up which never opens the editor does not pay for them.
    enum class Build { Now, Deferred };

    explicit TBase(QWidget *parent = nullptr, Build build = Build::Now);
    ~TBase() override;

    // Hand-overs: closing the editor closes the main window (which ends the program); the
    // folder of the bank's files is the main window's; the password dialog is shared.
    void setCloseMain(std::function<void()> closeMain) { m_closeMain = std::move(closeMain); }
    void setDataDirectory(std::function<QString()> dir) { m_dataDirectory = std::move(dir); }
    void setPasswordDialog(TPassword *dialog) { m_passwordDialog = dialog; }

    // Shown by the gate: the bank on disk is loaded first, as "Загрузить" loads it. A bank
    // that does not load is told and the editor stays hidden (false).
    bool showLoaded();
    void ensureBuilt();
    bool isBuilt() const { return m_built; }
    void setVisible(bool visible) override;

    void FormCreate();
    void FormDestroy();
    // False when the close was called off (an edit refused, "Отмена", a failed save).
    bool FormClose();
    void NewItemClick();
    void NewSubItemClick();
    void DelItemClick();
    void NameItemChange(const QString &text);
    // False when the character is discarded.
    bool NameItemKeyPress(QChar key);
    void StatusbarClick();
    void TreeViewChanging(SectionTreeView *sender, SectionNode *node, bool &allowChange);
    void TreeViewChange(SectionTreeView *sender, SectionNode *node);
    // True when a drag would start: the press is on a node's name.
    bool TreeViewMouseDown(SectionTreeView *sender, Qt::MouseButton button, const QPoint &pos);
    void TreeViewCalcNodeAttributes(SectionTreeView *sender, SectionNode *node, int state);

    void QuestDatSetup();
    void QuestDatRefill(SectionNode *node);
    // The grid commit; false when a text is refused (told, the cell selected, nothing stored).
    bool QuestDatExit();
    void QuestDatEnter();
    void QuestDatKeyPress(QChar key);
    void QuestDatSetEditText(int column, int row, const QString &value);
    void QuestDatMouseUp();
    // The grid's context menu and its keys: "Удалить вопрос" (Ctrl+Delete) takes the
    // selected rows' questions out, asking first when there are several; Delete clears the
    // selected cells.
    void QuestDatContextMenu(const QPoint &pos);
    void DelQuestionClick();
    void ClearCellsClick();
    // Ctrl+Z: the last deletion or grid edit of the session is undone (what the grid holds
    // is committed first, as the latest edit).
    void UndoClick();
    QUndoStack *undoStack() const { return m_undo; }
    QMenu *gridMenu() const { return m_gridMenu; }

    // The section tree's context menu (also its shortcuts, which act on the selected node):
    // questions in and out, the printed paper and the results journal. It moves none of the
    // window's controls.
    void TreeViewContextMenu(const QPoint &pos);
    void ImportClick();
    void ExportClick();
    void PrintClick();
    void JournalClick();
    // The journal window, on one of its pages (TJournalWindow::Page) once the journal is open.
    void openJournalPage(int page);
    // "Восстановить из копии…": a copy the saves kept, saved back as the bank.
    void RestoreClick();
    QMenu *sectionMenu() const { return m_sectionMenu; }

    void ClickClick();
    // True when both files were written and read back.
    bool SaveClick();
    // A publish of the saved bank on the journal's server is still on its way.
    bool publishing() const;
    // Writes both files when the disk still holds `expected` (none: whatever it holds);
    // throws BankChangedError, writing nothing, when it does not.
    // Writes the bank into `dir` (the data directory when empty).
    BankStamp Saveall(const LineList &storeLines, const std::optional<BankStamp> &expected,
        const QString &dir = {});
    bool LoadClick();
    EditorBank Loadall() const;
    void ChangePassClick();
    void VrShadowButton1Click();

    // The exam time as it stands: eight characters, "." between the parts.
    QString timeText() const;
    // Validates an edited exam time; false (told) when the seconds are not filled in.
    bool TimeExit();
    void TimeEscape();

    bool controlMode() const;
    const QByteArray &password() const { return m_password; }
    const BlockStore &storeLines() const { return m_lines; }
    bool gridCommitted() const { return m_gridCommitted; }
    // The tree, the grid, a setting or the password differ from the last load or save.
    bool hasUnsavedChanges() const;
    // Keeps unsaved edits in a recovery file when the program is ended from outside (SIGTERM,
    // the desktop's session end); the next opening offers them. False when nothing was kept.
    bool writeRecovery();
    QString dataDirectory() const;
    QString storePath() const;
    QString treePath() const;

    // Controls, named as the window's design names them.
    PicturePanel *DeskTop;
    SectionTreeView *TreeView;
    ShadowButton *NewItem;
    ShadowButton *NewSubItem;
    ShadowButton *DelItem;
    QLineEdit *NameItem;
    ShadowButton *Save;
    ShadowButton *Load;
    FrameWidget *VrBorder1;
    LinkLabel *Click;
    Led *Lon;
    ShadowButton *ChangePass;
    ShadowButton *VrShadowButton1;
    BevelPanel *Block;
    ShadowedLabel *Statusbar;
    BevelPanel *Contr;
    ShadowedLabel *VrLabel1;
    QLineEdit *Time;
    ShadowedLabel *C1;
    QSpinBox *Number;
    ShadowedLabel *C2;
    PictureCheckBox *AllowR;
    QTableView *QuestDat;
    QuestGrid *Grid; // the contents of QuestDat
    // Over the empty grid while the bank has nothing in it: the first steps, as links.
    QLabel *FirstSteps = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    BankSnapshot snapshot() const;
    void takeSnapshot() { m_session.markSaved(snapshot()); }

    // Where the teacher is in the tree, by id: what a reload or an undo keeps.
    struct TreePlace
    {
        QByteArray selected;
        QSet<QByteArray> expanded;
    };
    TreePlace treePlace() const;
    // Opens the branches `place` names and selects its node, or `prefer` when given.
    void restoreTreePlace(const TreePlace &place, SectionNode *prefer = nullptr);

    SectionNode *addNode(SectionNode *parent, bool topLevelRadio);
    void setControlMode(bool on);
    void apply(EditorBank bank);
    // `justSaved`: the files were written a moment ago; a failure to read them back does not
    // blame them.
    bool loadFromDisk(bool justSaved = false);
    // Commits a grid that may hold edits; false when the commit was refused.
    bool commitPending();
    // "Сохранить изменения?" when something changed; false when the step is called off.
    bool askToSave();
    void refuse(const QuestGrid::Refusal &refusal);
    void focusChanged(QWidget *old, QWidget *now);
    bool inGrid(const QWidget *w) const;
    void drawPictures();
    // The name box and the grid take typing only while a node is selected.
    void followSelection();
    // Before a save writes anything: what would fail in front of the class (false: the
    // teacher went back to the first place), the password, files the editor never loaded.
    std::vector<SaveWarning> saveWarnings() const;
    bool confirmWarnings();
    void goTo(const SaveWarning &warning);
    void offerPassword();
    // What the save expects on disk: the files loaded; with none loaded, what is there now,
    // after the teacher agreed to write over a bank the editor never read (none: they did not).
    std::optional<BankStamp> expectedOnDisk(const QString &dir);
    // The bank's folder has gone since it was loaded: another folder the teacher picks, or
    // none.
    QString folderInstead(const QString &gone);
    enum class ChangedBank { WriteOver, Reload, Keep };
    ChangedBank askAboutChangedBank();
    // Why the copy of the replaced bank was not kept, as a line to add to a message.
    QString backupNote() const;
    void tellBackupProblem();
    void offerRecovery();
    // The store as a save writes it: the blocks with the settings and the password's hash.
    LineList composedStore() const;
    // With the sittings on the journal's server, the bank just saved in `dir` is published
    // there too, off this thread; a failure is told after the save, the files stay saved.
    void publishSaved(const QString &dir);
    // Before the editor ends the program: a publish on its way would be dropped with it. The
    // window stays painted meanwhile and takes no input.
    void awaitPublish();
    // The first steps' links while the tree is empty.
    void updateFirstSteps();
    // The help pages' links to the editor's windows, while the editor is shown.
    void offerHelpActions(bool offer);
    void buildSectionMenu();
    void buildGridMenu();
    // Room beyond the designed size: the tree takes the width, the grid the width and the
    // height (its question column the width), the controls beside the tree move along.
    void layOutForSize();
    // The grid rows the selection touches, or the current cell's row; top to bottom.
    std::vector<int> selectedGridRows() const;

    BlockStore m_lines;
    bool m_gridCommitted = false;
    QByteArray m_password;
    QString m_timeAccepted; // the exam time last accepted, which Esc brings back
    bool m_timeFailed = false;
    // One refusal message per user action, however many steps ask for the commit.
    bool m_refusalTold = false;
    bool m_committing = false;
    bool m_picturesDrawn = false;
    bool m_built = false;
    BankSession m_session;
    BankPublisher *m_publisher = nullptr; // made at the first publish
    // The tree's editing steps, through the view; made with the controls.
    std::unique_ptr<TreeHost> m_treeHost;
    std::unique_ptr<TreeEdit> m_edit;
    QUndoStack *m_undo = nullptr;
    QMenu *m_sectionMenu = nullptr;
    QMenu *m_gridMenu = nullptr;
    QSize m_designSize;
    QList<std::pair<QWidget *, QPoint>> m_designPlaces;
    int m_gridWidth = 0;

    std::function<void()> m_closeMain;
    std::function<QString()> m_dataDirectory;
    TPassword *m_passwordDialog = nullptr;
};

} // namespace kv
