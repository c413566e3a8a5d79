// Loading and saving in the editor window: the questions before closing or loading, what
// a failed load or save keeps, the warnings before writing and banks changed on disk.

#include "tests/editor/editfixture.h"
#include "tests/store/interruptedsaves.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>

using namespace kv;
using namespace kv::test;

// Each slot runs on a fresh fixture from setUp. The fake platform's queued answers reply to
// questions in the order they are asked, and its messages and questions lists hold what the
// teacher would have seen.
class TestEditSave : public QObject, public EditFixture
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Closing or loading with edits not saved asks first.
    void unsavedChangesAreAskedFor_data()
    {
        QTest::addColumn<bool>("changed");
        // The answer column holds the reply to "Сохранить изменения?". The closes column says
        // whether FormClose returns true and the main window is closed. The saved column says
        // whether the store file exists afterwards.
        QTest::addColumn<int>("answer"); // -1: none asked
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("saved");
        QTest::newRow("nothing changed") << false << -1 << true << false;
        QTest::newRow("Да") << true << int(Platform::Answer::Yes) << true << true;
        QTest::newRow("Нет") << true << int(Platform::Answer::No) << true << false;
        QTest::newRow("Отмена") << true << int(Platform::Answer::Cancel) << false << false;
    }

    void unsavedChangesAreAskedFor()
    {
        QFETCH(bool, changed);
        QFETCH(int, answer);
        QFETCH(bool, closes);
        QFETCH(bool, saved);
        if (changed)
            buildSmallBank();
        // The "nothing changed" row queues no answer, so any question asked would go unanswered
        // and the count check below would fail.
        if (answer >= 0)
            m_platform->answers = { Platform::Answer(answer) };
        QCOMPARE(base().FormClose(), closes);
        QCOMPARE(m_mainClosed, closes ? 1 : 0);
        // A save also offers a password, which the bank has none of.
        QCOMPARE(m_platform->questions.size(), answer >= 0 ? (saved ? 2 : 1) : 0);
        if (answer >= 0)
            QCOMPARE(m_platform->questions[0].text, QStringLiteral("Сохранить изменения?"));
        QCOMPARE(QFile::exists(storePathIn(m_dir->path())), saved);
    }

    void gridEditsAndSettingsCountAsChanges()
    {
        TBase &b = base();
        QVERIFY(!b.hasUnsavedChanges());
        // ClickClick changes a setting. A second click undoes it, and the bank counts as unchanged
        // again, so the state is compared with what was saved rather than counted in edits.
        b.ClickClick();
        QVERIFY(b.hasUnsavedChanges());
        b.ClickClick();
        QVERIFY(!b.hasUnsavedChanges());
        newItem("S");
        QVERIFY(b.SaveClick());
        QVERIFY(!b.hasUnsavedChanges());
        select(node("10"));
        type(0, 1, "q");
        // No answer is queued, and the fake platform replies "Отмена", so the editor stays open.
        QCOMPARE(b.FormClose(), false); // asked, "Отмена"
        // The cell typed into is committed before the question, which is why the change is
        // counted.
        QVERIFY(b.gridCommitted());
        QVERIFY(b.hasUnsavedChanges());
    }

    void failedLoadKeepsEverything_data()
    {
        // Each row names one way to damage a bank that was written valid, and the file name the
        // message must carry.
        QTest::addColumn<QString>("broken"); // which file, and how
        QTest::addColumn<QString>("named");
        QTest::newRow("store missing") << "store missing"
                                       << "qovrad.dat";
        QTest::newRow("tree missing") << "tree missing"
                                      << "qovraz.dat";
        QTest::newRow("no signature") << "no signature"
                                      << "qovrad.dat";
        QTest::newRow("trailer not a number") << "trailer"
                                              << "qovrad.dat";
        QTest::newRow("too short") << "short"
                                   << "qovrad.dat";
        QTest::newRow("tree damaged") << "tree damaged"
                                      << "qovraz.dat";
    }

    void failedLoadKeepsEverything()
    {
        QFETCH(QString, broken);
        QFETCH(QString, named);
        const QString dir = m_dir->path();
        SectionTree tree;
        tree.AddChild(nullptr, "Disk")->setId("10");
        LineList lines
            = composeStore(LineList::split("*Begin*10\r\n*End\r\n"), { .idCounter = "10" });
        // Here the trailer's id counter is not a number.
        if (broken == "trailer")
            lines = composeStore(LineList::split("*Begin*10\r\n*End\r\n"), { .idCounter = "x1" });
        // Here the store is only two lines long.
        if (broken == "short")
            lines = LineList::split("15\r\n10\r\n");
        writeBank(dir, tree, lines);
        if (broken == "store missing")
            QFile::remove(storePathIn(dir));
        if (broken == "tree missing")
            QFile::remove(treePathIn(dir));
        if (broken == "no signature") {
            QFile f(storePathIn(dir));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("no bank here");
        }
        if (broken == "tree damaged") {
            QFile f(treePathIn(dir));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Three bytes overwrite the tree file.
            f.write("\x05\x00\x00", 3);
        }

        TBase &b = base();
        newItem("Mine");
        // The editor's own one-node bank is unsaved, so the load first asks to save it; "Нет" goes
        // on to the load, which fails.
        m_platform->answers = { Platform::Answer::No };
        // A failed load neither terminates the program nor touches the editor: the one message
        // names the damaged file, and the tree and store are still the editor's own.
        QVERIFY(!b.LoadClick());
        QCOMPARE(m_platform->terminations, 0);
        QCOMPARE(m_platform->messages.size(), 1);
        QVERIFY2(
            m_platform->messages[0].text.contains(named), qPrintable(m_platform->messages[0].text));
        QCOMPARE(b.TreeView->Items().count(), 1);
        QCOMPARE(b.TreeView->Items().GetFirstNode()->text(), QByteArray("Mine"));
        QCOMPARE(b.storeLines().toLineList().join(), QByteArray("*Begin*10\r\n*End\r\n"));
    }

    // A save was cut between its renames, then another bank was copied into the folder (cp
    // writes into the files in place): what the cut save left is not applied over the copy,
    // and the teacher is told where it was kept.
    void leftoverOfACutSaveIsReported()
    {
        const QString dir = m_dir->path();
        // This leaves the files of a save that was cut between its renames, as
        // test::leaveKilledSave sets them up.
        test::leaveKilledSave(dir, test::KilledAt::BetweenRenames, test::oldAndNewBanks());
        SectionTree copied;
        copied.AddChild(nullptr, "Copied")->setId("10");
        const QByteArray treeBytes = copied.saveToBytes();
        const QByteArray storeBytes = encodeStore(
            composeStore(LineList::split("*Begin*10\r\nq\r\nr\r\nw\r\nw\r\nw\r\n*End\r\n"),
                { .idCounter = "10" }));
        // The copied bank is written over the existing files in place with Truncate, the way cp
        // writes.
        for (const auto &[path, bytes] : { std::pair { treePathIn(dir), treeBytes },
                 std::pair { storePathIn(dir), storeBytes } }) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        }
        TBase &b = base();
        QVERIFY(b.LoadClick());
        QCOMPARE(b.TreeView->Items().GetFirstNode()->text(), QByteArray("Copied"));
        QCOMPARE(m_platform->messages.size(), 1);
        // The message names where the leftover of the cut save was kept.
        QVERIFY2(m_platform->messages[0].text.contains("qovrad.dat.unfinished-"),
            qPrintable(m_platform->messages[0].text));
        QFile store(storePathIn(dir));
        QVERIFY(store.open(QIODevice::ReadOnly));
        // The store on disk is still exactly the copied bytes: nothing from the cut save was
        // applied over it.
        QCOMPARE(store.readAll(), storeBytes);
    }

    void failedSaveLosesNothing()
    {
        // The tree file's place is taken by a folder: nothing can be written there.
        const QString dir = m_dir->path();
        // A folder named like the tree file takes its place.
        QVERIFY(QDir(dir).mkdir("qovraz.dat"));
        buildSmallBank();
        TBase &b = base();
        const QByteArray before = b.storeLines().toLineList().join();
        QVERIFY(!b.SaveClick());
        QCOMPARE(m_platform->messages.size(), 1);
        QVERIFY(m_platform->messages[0].text.contains("qovraz.dat"));
        // Said in Russian, with what stands in the way.
        QVERIFY2(m_platform->messages[0].text.contains(QStringLiteral("на месте файла"))
                && !m_platform->messages[0].text.contains("Cannot"),
            qPrintable(m_platform->messages[0].text));
        // The store file is not written either, so the folder never holds half a bank.
        QVERIFY(!QFile::exists(storePathIn(dir)));
        QCOMPARE(b.storeLines().toLineList().join(), before);
        QCOMPARE(b.TreeView->Items().count(), 3);
        // The editor's lines and tree are untouched, and the edits still count as unsaved.
        QVERIFY(b.hasUnsavedChanges());
    }

    // A save the folder cannot take tells why in Russian, and the editor keeps everything.
    // A small file system of its own (mounting needs root; elsewhere the test is skipped).
    void folderThatCannotTakeTheSave_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("told");
        QTest::newRow("disk full") << "size=64k"
                                   << "на диске не хватает места";
        QTest::newRow("read-only") << "size=64k,ro"
                                   << "нет прав на запись в папку";
    }

    void folderThatCannotTakeTheSave()
    {
        QFETCH(QString, options);
        QFETCH(QString, told);
        const QString dir = m_dir->path() + "/small";
        QVERIFY(QDir().mkpath(dir));
        QProcess mount;
        mount.start("mount", { "-t", "tmpfs", "-o", options, "tmpfs", dir });
        // Without root the mount fails and the row is skipped rather than failed.
        if (!mount.waitForFinished() || mount.exitCode() != 0)
            QSKIP("no tmpfs can be mounted here");
        // The guard unmounts even when a check below fails and leaves the slot early.
        const auto unmount = qScopeGuard([dir] { QProcess::execute("umount", { dir }); });
        // Only saves are redirected into the small file system.
        m_platform->setDataDirectory(dir);
        TBase &b = base();
        newItem("S");
        // Far more than 64 KiB of questions.
        b.Grid->setGridRowCount(1503);
        for (int r = 1; r <= 1500; ++r)
            typeRow(r,
                { QString("Вопрос номер %1, довольно длинный, чтобы занять место").arg(r), "Да",
                    "Нет", "Неверно", "Мимо" });
        // Typing made the bank dirty, so the only question the save asks is the password offer,
        // and "Нет" declines it.
        m_platform->answers = { Platform::Answer::No }; // no password
        QVERIFY(!b.SaveClick());
        QCOMPARE(m_platform->messages.size(), 1);
        const QString text = m_platform->messages[0].text;
        QVERIFY2(text.contains(told) && !text.contains("Cannot") && !text.contains("Stream"),
            qPrintable(text));
        // What is missing is said with the reserve counted: never "нужно 1991, свободно 1992".
        const QRegularExpressionMatch room
            = QRegularExpression(QStringLiteral("нужно (\\d+) КБ.*свободно (\\d+) КБ, "
                                                "освободите ещё (\\d+) КБ"))
                  .match(text);
        // When the sizes are given, the needed figure must exceed the free one, and the amount to
        // free must be their difference. For example, needing 1993 KB with 1991 KB free must ask
        // to free 2 KB.
        if (room.hasMatch()) {
            QVERIFY2(room.captured(1).toInt() > room.captured(2).toInt(), qPrintable(text));
            QCOMPARE(room.captured(3).toInt(), room.captured(1).toInt() - room.captured(2).toInt());
        }
        // Only the full-disk row reports sizes. The read-only row tells about write rights
        // instead.
        QCOMPARE(room.hasMatch(), options == QStringLiteral("size=64k"));
        QVERIFY(!QFile::exists(storePathIn(dir)));
        // The failed save leaves no file behind in the folder, hidden ones included.
        QVERIFY(QDir(dir).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QCOMPARE(b.storeLines().toLineList().count(), 2 + 1500 * 5);
        QVERIFY(b.hasUnsavedChanges());
    }

    // The folder the bank was loaded from goes away (moved or deleted) while the editor is
    // open: it is not made again, empty, at its old path; the teacher is told and may save in
    // another folder.
    void goneFolderIsNotMadeAgain_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("saved in another folder") << true;
        QTest::newRow("not saved") << false;
    }

    void goneFolderIsNotMadeAgain()
    {
        QFETCH(bool, elsewhere);
        const QString dir = m_dir->filePath("bank");
        const QString other = m_dir->filePath("other");
        QVERIFY(QDir().mkpath(other));
        m_platform->setDataDirectory(dir);
        TBase &b = base();
        buildSmallBank();
        m_platform->answers = { Platform::Answer::No }; // no password
        QVERIFY(b.SaveClick());
        // The bank's folder is moved away while the editor still holds its bank.
        QVERIFY(QDir().rename(dir, m_dir->filePath("moved")));
        newItem("Later");

        m_platform->messages.clear();
        // The first answer declines the password again. The second answers the question about the
        // missing folder: "Да" goes on to the file dialog, which picks the other folder.
        m_platform->answers = { Platform::Answer::No, // still no password
            elsewhere ? Platform::Answer::Yes : Platform::Answer::No };
        m_platform->modalAnswers = { [&](QDialog &d) {
            static_cast<QFileDialog &>(d).selectFile(other);
            return int(QDialog::Accepted);
        } };
        QCOMPARE(b.SaveClick(), elsewhere);
        // In both rows the old path is never made again.
        QVERIFY(!QFileInfo::exists(dir));
        QVERIFY(!m_platform->questions.isEmpty());
        QVERIFY2(m_platform->questions.last().text.contains(QStringLiteral("больше нет")),
            qPrintable(m_platform->questions.last().text));
        if (elsewhere) {
            SectionTree saved;
            saved.LoadFromFile(treePathIn(other));
            QCOMPARE(saved.count(), b.TreeView->Items().count());
            QCOMPARE(m_platform->messages.size(), 1);
            // The success message names the chosen folder with native separators.
            QVERIFY(m_platform->messages[0].text.contains(QDir::toNativeSeparators(other)));
        } else {
            QVERIFY(!QFileInfo::exists(treePathIn(other)));
            QVERIFY(b.hasUnsavedChanges());
        }
    }

    // A save (and a load) shows the bank again as it was: the same node selected and its
    // questions in the grid, the same branches open.
    void saveKeepsTheSelectionAndTheOpenBranches()
    {
        buildSmallBank();
        TBase &b = base();
        select(node("30"));
        // Selecting node 30 opened its parent, node 10; the save and the load must keep that
        // branch open.
        QVERIFY(b.TreeView->isExpanded(b.TreeView->indexOf(node("10"))));
        QVERIFY(b.SaveClick());
        QCOMPARE(b.TreeView->Selected(), node("30"));
        QVERIFY(b.TreeView->isExpanded(b.TreeView->indexOf(node("10"))));
        QCOMPARE(b.NameItem->text(), QStringLiteral("B"));
        QVERIFY(b.NameItem->isEnabled());
        QCOMPARE(b.Grid->cellText(0, 1), QStringLiteral("qb1"));
        typeRow(2, { "qb2", "r", "w1", "w2", "w3" });
        // No answer is queued, so the save question is answered "Отмена" and the load does not
        // happen.
        QVERIFY(!b.LoadClick()); // asked, "Отмена": the edit stays
        QCOMPARE(b.Grid->cellText(0, 2), QStringLiteral("qb2"));
        QVERIFY(b.SaveClick());
        QCOMPARE(b.TreeView->Selected(), node("30"));
        QCOMPARE(b.Grid->cellText(0, 2), QStringLiteral("qb2"));
        // Row 1 of node 30 takes five lines after "*Begin*30" (the question and four answers), so
        // row 2's question sits at that line plus 6.
        QCOMPARE(savedStore().indexOf("qb2"), savedStore().indexOf("*Begin*30") + 6);

        // A node the files no longer hold leaves nothing selected.
        b.TreeView->collapse(b.TreeView->indexOf(node("10")));
        SectionTree other;
        other.AddChild(nullptr, "Other")->setId("10");
        writeBank(m_dir->path(), other,
            composeStore(LineList::split("*Begin*10\r\n*End\r\n"), { .idCounter = "10" }));
        QVERIFY(b.LoadClick());
        // Node 30 is gone from the new files, so nothing is selected, the grid's first cell is not
        // editable and the grid holds no questions.
        QVERIFY(!b.TreeView->Selected());
        QVERIFY(!(b.Grid->flags(b.Grid->index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(b.Grid->questionLines().empty());
    }

    // One message before anything is written lists what would fail in front of the class;
    // "Нет" goes back to the first place, "Да" saves as it is.
    void saveWarnsBeforeWriting_data()
    {
        QTest::addColumn<QString>("bank");
        // The warnings are searched in this order; each must come after the end of the previous
        // one.
        QTest::addColumn<QStringList>("warnings"); // parts of the message, in order
        QTest::addColumn<QByteArray>("backTo"); // the node "Нет" selects
        // backRow is one-based, as in the message, and is compared below with grid model row
        // backRow - 1.
        QTest::addColumn<int>("backRow"); // and the grid cell, 0 for none
        QTest::addColumn<int>("backColumn");
        QTest::newRow("control work, nothing ticked")
            << "control" << QStringList { "ученики увидят: «В выбранных разделах нет вопросов»" }
            << QByteArray() << 0 << 0;
        QTest::newRow("control work, an empty section ticked")
            << "control, B ticked, C empty ticked"
            << QStringList { "Раздел «C» отмечен для контрольной, но в нём нет вопросов." }
            << QByteArray("40") << 0 << 0;
        QTest::newRow("game, an empty section in use")
            << "game, C empty in use"
            << QStringList { "Раздел «C» используется в игре, но в нём нет вопросов." }
            << QByteArray("40") << 0 << 0;
        QTest::newRow("empty answers and a row without its question")
            << "game, answers missing"
            << QStringList { "Раздел «B», строка 3: есть ответы, но нет вопроса",
                   "Раздел «A», строка 2: пустой ответ (столбец 3).",
                   "Раздел «B», строка 1: пустой ответ (столбец 5)." }
            << QByteArray("30") << 3 << 0;
    }

    void saveWarnsBeforeWriting()
    {
        QFETCH(QString, bank);
        QFETCH(QStringList, warnings);
        QFETCH(QByteArray, backTo);
        QFETCH(int, backRow);
        QFETCH(int, backColumn);
        buildSmallBank();
        TBase &b = base();
        if (bank.contains("C empty")) {
            select(node("10"));
            // The new subsection C goes under node 10, and the rows below expect it to get id 40.
            newSubItem("C");
        }
        if (bank.startsWith("control"))
            b.ClickClick();
        if (bank.contains("B ticked"))
            node("30")->setChecked(true);
        if (bank.contains("C empty ticked"))
            node("40")->setChecked(true);
        // Marking C "Work" puts the empty section in use in the game.
        if (bank.contains("in use"))
            node("40")->setMarks("Work");
        if (bank.contains("answers missing")) {
            select(node("20"));
            // The cell helpers take a column and then a row, with columns counted from 0. Column 2
            // of row 2 is blanked here, which the message reports as "строка 2 ... столбец 3".
            type(2, 2, "");
            select(node("30"));
            type(4, 1, "");
            // This puts an answer in row 3 of section B, whose question column stays empty.
            type(1, 3, "an answer without its question");
        }

        // "Нет" to the warnings: nothing is written, and the editor goes back to the first problem
        // listed.
        m_platform->answers = { Platform::Answer::No };
        QVERIFY(!b.SaveClick());
        QVERIFY(!QFile::exists(storePathIn(m_dir->path())));
        QCOMPARE(m_platform->questions.size(), 1);
        const QString text = m_platform->questions[0].text;
        qsizetype at = 0;
        for (const QString &w : warnings) {
            const qsizetype found = text.indexOf(w, at);
            QVERIFY2(found >= 0, qPrintable(text));
            at = found + w.size();
        }
        // The warning question defaults to "Нет".
        QCOMPARE(m_platform->questions[0].choice.defaultButton, Platform::Answer::No);
        if (!backTo.isEmpty())
            QCOMPARE(b.TreeView->Selected(), node(backTo.constData()));
        if (backRow > 0)
            QCOMPARE(b.QuestDat->currentIndex(), b.Grid->index(backRow - 1, backColumn));

        m_platform->questions.clear();
        // "Да" saves despite the warnings, and the following "Нет" declines the password offer.
        m_platform->answers = { Platform::Answer::Yes, Platform::Answer::No };
        QVERIFY(b.SaveClick());
        QVERIFY(QFile::exists(storePathIn(m_dir->path())));
    }

    // Two editors on one bank, or the files replaced while the editor is open: the save
    // writes nothing over what it did not load until the teacher decides.
    void bankChangedOnDiskIsAsked_data()
    {
        // The answers are the replies to the "changed on disk" question and, after "Нет", to the
        // follow-up about losing edits.
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QString>("outcome"); // what the disk and the editor hold after
        using A = Platform::Answer;
        QTest::newRow("Да: written over") << QList<int> { int(A::Yes) } << "mine";
        QTest::newRow("Нет, then Да: the disk's bank loaded")
            << QList<int> { int(A::No), int(A::Yes) } << "theirs loaded";
        QTest::newRow("Нет, then Нет: nothing happens")
            << QList<int> { int(A::No), int(A::No) } << "theirs kept, mine shown";
        QTest::newRow("Отмена") << QList<int> { int(A::Cancel) } << "theirs kept, mine shown";
    }

    void bankChangedOnDiskIsAsked()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QString, outcome);
        const QString dir = m_dir->path();
        buildSmallBank();
        TBase &b = base();
        QVERIFY(b.SaveClick());

        // Another editor, on the same folder, adds a section and saves first.
        TBase other;
        QVERIFY(other.LoadClick());
        other.TreeView->setSelected(nullptr);
        other.NewItemClick();
        other.NameItemChange("Theirs");
        m_platform->answers = { Platform::Answer::No }; // no password: not now
        QVERIFY(other.SaveClick());
        const QByteArray theirs = fileBytes(storePathIn(dir));

        select(node("30"));
        typeRow(2, { "mine", "r", "w1", "w2", "w3" });
        m_platform->questions.clear();
        // The first answer declines the password; the queued row answers follow.
        m_platform->answers = { Platform::Answer::No }; // no password: not now
        for (int a : answers)
            m_platform->answers.push_back(Platform::Answer(a));
        const bool saved = b.SaveClick();
        // Question 0 is the password offer and question 1 is the one about the changed disk.
        QVERIFY(m_platform->questions.size() >= 2);
        QCOMPARE(m_platform->questions[1].text,
            QStringLiteral("Банк изменён другой программой после загрузки. "
                           "Записать ваши изменения поверх?"));
        QCOMPARE(m_platform->questions[1].choice.buttons, Platform::Buttons::YesNoCancel);
        QCOMPARE(m_platform->questions[1].choice.defaultButton, Platform::Answer::No);
        if (answers.size() > 1) {
            QVERIFY(m_platform->questions[2].text.contains(QStringLiteral("будут потеряны")));
            QCOMPARE(m_platform->questions[2].choice.defaultButton, Platform::Answer::No);
        }
        const LineList disk = savedStore();
        if (outcome == "mine") {
            QVERIFY(saved);
            QVERIFY(disk.contains("mine"));
            QVERIFY(b.storeLines().toLineList().contains("mine"));
        } else if (outcome == "theirs loaded") {
            QCOMPARE(fileBytes(storePathIn(dir)), theirs);
            QVERIFY(!b.storeLines().toLineList().contains("mine"));
            // Four nodes: the three built plus the other editor's "Theirs".
            QVERIFY(b.TreeView->Items().count() == 4);
            QVERIFY(!b.hasUnsavedChanges());
        } else {
            QVERIFY(!saved);
            QCOMPARE(fileBytes(storePathIn(dir)), theirs);
            QVERIFY(b.storeLines().toLineList().contains("mine"));
            QVERIFY(b.hasUnsavedChanges());
            // The next save asks again: the disk still differs from what was loaded.
            m_platform->questions.clear();
            // A second save declines the password and cancels; it asks the disk question again and
            // writes nothing.
            m_platform->answers = { Platform::Answer::No, Platform::Answer::Cancel };
            QVERIFY(!b.SaveClick());
            QCOMPARE(m_platform->questions.size(), 2);
            QCOMPARE(fileBytes(storePathIn(dir)), theirs);
        }
    }

    // An editor that never loaded (opened on an empty folder) writes over a bank that has
    // appeared there only when the teacher agrees, in a question that says so.
    void unloadedEditorAsksBeforeWritingOverABank_data()
    {
        QTest::addColumn<bool>("bankThere");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("written");
        QTest::newRow("no bank: written, nothing asked") << false << -1 << true;
        QTest::newRow("a bank, Нет") << true << int(Platform::Answer::No) << false;
        QTest::newRow("a bank, Да") << true << int(Platform::Answer::Yes) << true;
    }

    void unloadedEditorAsksBeforeWritingOverABank()
    {
        QFETCH(bool, bankThere);
        QFETCH(int, answer);
        QFETCH(bool, written);
        const QString dir = m_dir->path();
        SectionTree tree;
        tree.AddChild(nullptr, "Disk")->setId("10");
        if (bankThere) {
            // The bank on disk has its own password and a single section. The editor under test
            // never loads it.
            writeBank(dir, tree,
                composeStore(LineList::split("*Begin*10\r\nq\r\nr\r\nw\r\nw\r\nw\r\n*End\r\n"),
                    { .password = "x", .idCounter = "10" }));
        }
        // These bytes are what the "Нет" row must find unchanged after the refused save.
        const QByteArray before = fileBytes(storePathIn(dir));
        TBase &b = base();
        newItem("Mine");
        m_platform->answers = { Platform::Answer::No }; // no password
        if (answer >= 0)
            m_platform->answers.push_back(Platform::Answer(answer));
        QCOMPARE(b.SaveClick(), written);
        // Without a bank on disk, only the password offer is asked. With one, a second question
        // follows, saying the editor never loaded that bank and defaulting to "Нет".
        QCOMPARE(m_platform->questions.size(), answer >= 0 ? 2 : 1);
        if (answer >= 0) {
            QVERIFY(
                m_platform->questions[1].text.contains(QStringLiteral("редактор его не загружал")));
            QCOMPARE(m_platform->questions[1].choice.defaultButton, Platform::Answer::No);
        }
        if (written)
            QVERIFY(savedStore().contains("*Begin*10") && savedStore().count() == 5);
        else
            QCOMPARE(fileBytes(storePathIn(dir)), before);
    }
};

QTEST_MAIN(TestEditSave)
#include "tst_editsave.moc"
