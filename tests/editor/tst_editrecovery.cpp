// Getting work back in the editor window: the copies kept at each save, undo, and the
// unsaved edits kept when the program is stopped.

#include "editor/password.h"
#include "editor/restoredialog.h"
#include "editor/session/bankbackups.h"
#include "tests/editor/editfixture.h"

#include <QAction>
#include <QFileInfo>
#include <QTableWidget>
#include <QUndoStack>

#include <csignal>

#include <sys/stat.h>

using namespace kv;
using namespace kv::test;

// Each slot builds the editor afresh with setUp and drops it with tearDown. The fake platform's
// queued modalAnswers and answers stand in for the teacher's replies, and its messages, questions
// and terminations record what the editor showed or did.
class TestEditRecovery : public QObject, public EditFixture
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void restoreFromACopy()
    {
        TBase &b = base();
        // Both answers are queued before ChangePassClick, so the bank has a password before its
        // first save; every later check runs on a bank with one.
        m_platform->modalAnswers = { enter("Pw"), enter("Pw") };
        b.ChangePassClick();
        newItem("First");
        QVERIFY(b.SaveClick());
        // The second save replaces the one-node bank of the first save, so exactly one copy exists
        // when the restore dialog opens.
        newItem("Second");
        QVERIFY(b.SaveClick());
        QCOMPARE(b.TreeView->Items().count(), 2);
        QVERIFY(m_platform->messages.isEmpty());

        // The list shows the bank the second save replaced; "Восстановить" takes it.
        QStringList shown;
        // The answer reads every row of the copies table before deciding. It accepts only while
        // the restore button is enabled, so an empty or disabled list leaves the bank at two nodes
        // and the checks below fail.
        m_platform->modalAnswers = { [&shown](QDialog &d) {
            const auto &dialog = static_cast<RestoreDialog &>(d);
            for (int r = 0; r < dialog.Copies->rowCount(); ++r)
                shown << dialog.Copies->item(r, 1)->text() + "/"
                        + dialog.Copies->item(r, 2)->text();
            return dialog.RestoreButton->isEnabled() ? int(QDialog::Accepted)
                                                     : int(QDialog::Rejected);
        } };
        b.RestoreClick();
        QCOMPARE(shown, QStringList { "1/0" });
        QVERIFY(m_platform->messages.isEmpty());
        QCOMPARE(b.TreeView->Items().count(), 1);
        QCOMPARE(b.TreeView->Items().GetFirstNode()->text(), QByteArray("First"));
        // A restored bank counts as saved: it is what the files now hold.
        QVERIFY(!b.hasUnsavedChanges());
        // The restore kept the bank it replaced, as every save does.
        QCOMPARE(backups::list(m_dir->path()).size(), size_t(2));
    }

    // A plain file placed where the copies folder belongs stops the second save from keeping its
    // copy. The save still writes the bank and reports the lost copy in a single message.
    void aCopyThatCannotBeKeptIsTold()
    {
        TBase &b = base();
        m_platform->modalAnswers = { enter("Pw"), enter("Pw") };
        b.ChangePassClick();
        newItem("First");
        QVERIFY(b.SaveClick());
        // An empty file created at the folder's path means no folder can be made there.
        QFile inTheWay(backups::folderIn(m_dir->path()));
        QVERIFY(inTheWay.open(QIODevice::WriteOnly));
        inTheWay.close();
        newItem("Second");
        QVERIFY(b.SaveClick());
        QCOMPARE(m_platform->messages.size(), 1);
        QVERIFY2(m_platform->messages[0].text.startsWith(
                     QStringLiteral("Банк сохранён.\r\nРезервная "
                                    "копия прежнего банка не записана")),
            qPrintable(m_platform->messages[0].text));
        QVERIFY(savedStore().contains("*Begin*20")); // saved all the same
    }

    void ctrlZUndoesDeletionsAndGridEdits()
    {
        buildSmallBank();
        TBase &b = base();
        QAction *undo = nullptr;
        // The undo action is found by its Ctrl+Z shortcut, which is how the keyboard reaches it.
        // If several actions had that shortcut, the last one would be taken.
        for (QAction *a : b.actions())
            if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Z))
                undo = a;
        QVERIFY(undo);
        b.undoStack()->clear(); // the building's own commits are steps too
        // Serves as the reference store for both undos: each must bring the lines back to exactly
        // this.
        const QByteArray built = b.storeLines().toLineList().join();

        // A grid edit, still in the grid: Ctrl+Z takes it back.
        select(node("20"));
        type(0, 1, "changed");
        // The edit has not left the grid yet, yet one undo step still restores both the store and
        // the cell, and keeps node 20 selected.
        undo->trigger();
        QCOMPARE(b.storeLines().toLineList().join(), built);
        QCOMPARE(b.TreeView->Selected(), node("20"));
        QCOMPARE(b.Grid->cellText(0, 1), QStringLiteral("qa1"));

        // A subject deleted with its sections, then back with the questions in its sections.
        select(node("10"));
        // This is the answer to the deletion's confirmation.
        m_platform->answers = { Platform::Answer::Yes };
        b.DelItemClick();
        QVERIFY(b.TreeView->Items().isEmpty());
        undo->trigger();
        QCOMPARE(b.TreeView->Items().count(), 3);
        QCOMPARE(b.TreeView->Selected(), node("10"));
        QCOMPARE(b.storeLines().toLineList().join(), built);
        select(node("30"));
        QCOMPARE(b.Grid->cellText(0, 1), QStringLiteral("qb1"));
        // The stack was cleared after building, so the grid edit and the whole deletion were one
        // step each; two undos leave nothing to undo.
        QVERIFY(!b.undoStack()->canUndo());
        undo->trigger(); // nothing more to undo
        QCOMPARE(b.TreeView->Items().count(), 3);
    }

    void sigtermKeepsUnsavedEditsForTheNextOpening_data()
    {
        QTest::addColumn<Platform::Answer>("answer");
        QTest::newRow("taken") << Platform::Answer::Yes;
        QTest::newRow("declined") << Platform::Answer::No;
    }

    void sigtermKeepsUnsavedEditsForTheNextOpening()
    {
        QFETCH(Platform::Answer, answer);
        TBase &b = base();
        // This password is distinctive, so the later check can show that it is absent from the
        // kept store.
        m_platform->modalAnswers = { enter("Pw-7394-kept"), enter("Pw-7394-kept") };
        b.ChangePassClick();
        newItem("Saved");
        QVERIFY(b.SaveClick());
        // The only edit is still in the grid.
        typeRow(1, { "typed", "r", "w1", "w2", "w3" });
        ::raise(SIGTERM);
        // The termination is recorded after the signal is handled, so it is waited for rather than
        // checked at once. The counter is then reset for the reopening below.
        QTRY_COMPARE(m_platform->terminations, 1);
        m_platform->terminations = 0;

        // Kept for its owner alone; the bank on disk is as saved.
        const QString kept = QDir(m_dir->path()).filePath(".unsaved-edits");
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(kept).constData(), &st), 0);
        // The kept folder is owner-only (0700) and its two files are owner read-write (0600).
        QCOMPARE(st.st_mode & 0777, 0700u);
        for (const QString &file : { storePathIn(kept), treePathIn(kept) }) {
            QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, 0600u);
        }
        QVERIFY(!fileBytes(storePathIn(kept)).contains("Pw-7394-kept"));
        // The store on disk keeps the line count of the first save. The typed row reached only the
        // kept copy.
        QCOMPARE(savedStore().count(), 2 + 2 + 3);

        // The next opening offers them, and the offer is made once.
        m_base.reset();
        // The new editor reuses the fixture's password dialog. Its showLoaded below is the opening
        // that finds the kept edits.
        m_base = std::make_unique<TBase>();
        m_base->setPasswordDialog(m_dialog.get());
        m_platform->questions.clear();
        // This is the single answer to the recovery question; both rows check that it is asked
        // exactly once.
        m_platform->answers = { answer };
        QVERIFY(base().showLoaded());
        QCOMPARE(m_platform->questions.size(), 1);
        QCOMPARE(
            m_platform->questions[0].text, QStringLiteral("Восстановить несохранённые изменения?"));
        QCOMPARE(base().TreeView->Items().count(), 1);
        QCOMPARE(
            base().storeLines().toLineList().contains("typed"), answer == Platform::Answer::Yes);
        QCOMPARE(base().hasUnsavedChanges(), answer == Platform::Answer::Yes);
        // The saved password survives whether the kept edits are taken or declined.
        QVERIFY(password::matches(base().password(), "Pw-7394-kept"));
        // The kept folder is removed after the offer in both rows, so a later opening asks
        // nothing.
        QVERIFY(!QFileInfo::exists(kept));
        base().hide();
    }

    void nothingUnsavedKeepsNothing()
    {
        TBase &b = base();
        m_platform->modalAnswers = { enter("Pw"), enter("Pw") };
        b.ChangePassClick();
        newItem("Saved");
        QVERIFY(b.SaveClick());
        // With every edit saved, writeRecovery reports that nothing was kept and makes no folder.
        QVERIFY(!b.writeRecovery());
        QVERIFY(!QFileInfo::exists(QDir(m_dir->path()).filePath(".unsaved-edits")));
    }
};

QTEST_MAIN(TestEditRecovery)
#include "tst_editrecovery.moc"
