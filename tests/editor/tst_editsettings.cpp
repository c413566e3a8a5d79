// The settings the editor window saves with a bank: the password and its dialog, the mode,
// the question count and the exam time, and how they come back at a load.

#include "editor/password.h"
#include "tests/editor/editfixture.h"

#include <QFontMetrics>

using namespace kv;
using namespace kv::test;

// Qt Test case for the editor window's bank settings. Every slot works on base(), m_dialog,
// m_platform and m_dir, which the class does not declare itself and so come from EditFixture. init
// and cleanup wrap every test function, so each one starts from a fresh fixture.
class TestEditSettings : public QObject, public EditFixture
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and each data row, so setUp gives every row its
    // own window and platform stub. Queued answers, messages and beeps from one row never carry
    // into the next.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // The pixel sizes and rectangles are compared exactly, so any layout change in the password
    // dialog has to be repeated here. BitBtn1 being the default button means Enter accepts the
    // dialog.
    void passwordDialogLook()
    {
        TPassword &d = *m_dialog;
        QCOMPARE(d.size(), QSize(272, 128));
        QVERIFY(d.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(d.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(d.palette().color(QPalette::Window), QColor(0, 0, 128));
        QCOMPARE(d.PassLabel->text(), QStringLiteral("Пожалуйста, введите пароль"));
        QCOMPARE(d.Pass->geometry(), QRect(8, 56, 257, 24));
        QCOMPARE(d.Pass->echoMode(), QLineEdit::Password);
        QCOMPARE(d.BitBtn1->geometry(), QRect(16, 96, 75, 25));
        QCOMPARE(d.BitBtn2->geometry(), QRect(184, 96, 75, 25));
        QVERIFY(d.BitBtn1->isDefault());
    }

    // The whole road: settings in, both files written, read back as saved.
    void saveWritesSettingsAroundTheBlocks()
    {
        buildSmallBank();
        TBase &b = base();
        // modalAnswers is used up in order, one entry per modal dialog. No password is set yet, so
        // the two entries answer the new-password prompt and its repeat.
        m_platform->modalAnswers = { enter("Pw"), enter("Pw") };
        b.ChangePassClick();
        // The window starts in game mode and ClickClick switches it, so here it goes to control
        // mode. That is why #Control is written and the Time box counts.
        b.ClickClick();
        b.AllowR->setChecked(true);
        b.Number->setValue(15);
        b.Time->setText("00.25.00");
        // A password is set, so the save asks no password question
        // (saveWithoutAPasswordOffersOne). The single Yes therefore meets only the nothing-ticked
        // question.
        m_platform->answers = { Platform::Answer::Yes }; // nothing ticked: save as it is
        QVERIFY(b.SaveClick());
        // messages records every message box, so an empty list means the save warned about
        // nothing.
        QVERIFY(m_platform->messages.isEmpty());

        // The expected layout has the directive lines first (#Pass with its hash on the next line,
        // then #AllowQ and #Control), then the blocks from *Begin. The last three lines hold the
        // question count, the exam time and the id counter.
        const LineList lines = savedStore();
        QCOMPARE(lines.line(0), QByteArray("#Pass"));
        QVERIFY(password::isHash(lines.line(1)));
        QVERIFY(password::matches(lines.line(1), "Pw"));
        QCOMPARE(lines.line(2), QByteArray("#AllowQ"));
        QCOMPARE(lines.line(3), QByteArray("#Control"));
        QCOMPARE(lines.line(4), QByteArray("*Begin*10"));
        QCOMPARE(lines.line(lines.count() - 3), QByteArray("15"));
        QCOMPARE(lines.line(lines.count() - 2), QByteArray("00.25.00"));
        QCOMPARE(lines.line(lines.count() - 1), QByteArray("30"));

        // The reload: the same node selected, settings and password back, no directive lines.
        QCOMPARE(b.TreeView->Selected(), node("10"));
        QVERIFY(b.controlMode());
        QVERIFY(b.AllowR->isChecked());
        QVERIFY(password::matches(b.password(), "Pw"));
        // storeLines is what the window holds after the reload. It must be blocks only, since the
        // directives and the hash are stripped at load, so joined with CRLF it starts at *Begin*10
        // and ends at *End.
        const QByteArray held = b.storeLines().toLineList().join();
        QVERIFY(held.startsWith("*Begin*10\r\n"));
        QVERIFY(!held.contains("#Pass") && !held.contains("#Control") && !held.contains("$argon2"));
        QVERIFY(held.endsWith("*End\r\n"));
        QCOMPARE(b.TreeView->idCounter, 30);
        QVERIFY(!b.hasUnsavedChanges());
        // The hash is kept as it is: no new hash at the next save.
        const QByteArray hash = b.password();
        m_platform->answers = { Platform::Answer::Yes };
        QVERIFY(b.SaveClick());
        QCOMPARE(b.password(), hash);
    }

    // Two rows. With nothing ticked, the save ticks the first subject. With section 20 ticked, the
    // first subject stays unticked.
    void gameSaveTicksTheFirstSubjectWhenNoneIs_data()
    {
        QTest::addColumn<QByteArray>("ticked");
        QTest::addColumn<bool>("firstTicked");
        QTest::newRow("none ticked") << QByteArray() << true;
        QTest::newRow("a section ticked") << QByteArray("20") << false;
    }

    void gameSaveTicksTheFirstSubjectWhenNoneIs()
    {
        QFETCH(QByteArray, ticked);
        buildSmallBank();
        newItem("T");
        if (!ticked.isEmpty())
            node(ticked.constData())->setChecked(true);
        QVERIFY(base().SaveClick());
        // A separate SectionTree reads the tree file from disk, so the check sees what was written
        // rather than the window's own tree.
        SectionTree tree;
        tree.LoadFromFile(treePathIn(m_dir->path()));
        QTEST(tree.GetFirstNode()->checked(), "firstTicked");
        // The window never left game mode, so the store must not carry the control directive.
        QVERIFY(!savedStore().contains("#Control"));
    }

    void emptyPasswordWritesNoLinesAndLoadingKeepsTheEditorsPassword()
    {
        buildSmallBank();
        QVERIFY(base().SaveClick());
        // A bank saved with no password writes no #Pass line at all, not an empty one.
        QVERIFY(!savedStore().contains("#Pass"));
        m_platform->modalAnswers = { enter("New"), enter("New") };
        base().ChangePassClick();
        // The changed password counts as unsaved, so the load asks first. With the answers queue
        // empty the stub gives Cancel, the load is dropped and it returns false.
        QVERIFY(
            base().LoadClick() == false); // a changed password asks first; no answer is "Отмена"
        m_platform->answers = { Platform::Answer::No };
        // Answering No lets the load go on. The file has no #Pass, so the editor keeps the
        // password it holds, still the plain "New" rather than a hash.
        QVERIFY(base().LoadClick());
        QCOMPARE(base().password(), QByteArray("New"));
    }

    // The shown count is clamped to 1..100, so 150 shows as 100 and 0 shows as 1.
    void loadingSwitchesTheMode_data()
    {
        QTest::addColumn<bool>("control");
        QTest::addColumn<QByteArray>("count");
        QTest::addColumn<int>("shown");
        QTest::newRow("control store") << true << QByteArray("20") << 20;
        QTest::newRow("game store") << false << QByteArray("15") << 15;
        QTest::newRow("count above 100") << true << QByteArray("150") << 100;
        QTest::newRow("count below 1") << false << QByteArray("0") << 1;
    }

    void loadingSwitchesTheMode()
    {
        QFETCH(bool, control);
        QFETCH(QByteArray, count);
        SectionTree tree;
        tree.AddChild(nullptr, "S")->setId("10");
        writeBank(m_dir->path(), tree,
            composeStore(LineList::split("*Begin*10\r\n*End\r\n"),
                { .control = control,
                    .questionCount = count,
                    .time = "01.02.03",
                    .idCounter = "10" }));
        TBase &b = base();
        // This puts the window in the other mode first, so the load itself has to switch it: a
        // game store is loaded into a control-mode window.
        if (!control)
            b.ClickClick();
        // The load either succeeds at once or asks a question because of the mode change. In that
        // case No is queued and the load runs again.
        QVERIFY(b.LoadClick() || !m_platform->questions.isEmpty());
        if (!m_platform->questions.isEmpty()) {
            m_platform->answers = { Platform::Answer::No };
            QVERIFY(b.LoadClick());
        }
        QCOMPARE(b.controlMode(), control);
        // The Contr panel shows only in control mode and the Block panel only in game mode.
        QCOMPARE(b.Contr->isHidden(), !control);
        QCOMPARE(b.Block->isHidden(), control);
        QTEST(b.Number->value(), "shown");
        QCOMPARE(b.Time->text(), QStringLiteral("01.02.03"));
        // Subjects get checkboxes in control mode and radio buttons in game mode.
        QCOMPARE(b.TreeView->Items().GetFirstNode()->checkboxType(),
            quint8(control ? SectionNode::CheckBox : SectionNode::RadioButton));
    }

    // A bank from an older editor keeps its password in the clear: it still opens, and the
    // next save writes the hash instead.
    void legacyPlainPasswordIsHashedAtTheNextSave()
    {
        SectionTree tree;
        tree.AddChild(nullptr, "S")->setId("10");
        writeBank(m_dir->path(), tree,
            composeStore(LineList::split("*Begin*10\r\n*End\r\n"),
                { .password = "Old", .idCounter = "10" }));
        TBase &b = base();
        QVERIFY(b.LoadClick());
        // The plain text is kept as it was loaded until the next save.
        QCOMPARE(b.password(), QByteArray("Old"));
        QVERIFY(b.SaveClick());
        const LineList lines = savedStore();
        QVERIFY(password::isHash(lines.line(1)));
        QVERIFY(password::matches(lines.line(1), "Old"));
        // After the save, the clear password must appear on no line of the store.
        QVERIFY(!lines.contains("Old"));
        // The old-password step verifies against the hash, letter case counting.
        m_platform->modalAnswers = { enter("old") };
        b.ChangePassClick();
        QCOMPARE(m_platform->messages.last().text, QStringLiteral("Пароль введен неверно !"));
        // A right old password, then the new one and its repeat, replace the password.
        m_platform->modalAnswers = { enter("Old"), enter("N"), enter("N") };
        b.ChangePassClick();
        QCOMPARE(b.password(), QByteArray("N"));
    }

    // Each entry answers one dialog in order. "after" is the password expected at the end, and
    // "message" is the text of the single error box, or empty for none.
    void passwordChange_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QList<QString>>("entries"); // "\x1b" is Cancel
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("message");
        QTest::newRow("none set: new and repeat")
            << QByteArray() << QList<QString> { "A", "A" } << QByteArray("A") << QString();
        QTest::newRow("different repeat")
            << QByteArray() << QList<QString> { "A", "B" } << QByteArray() << "Пароли не совпадают";
        QTest::newRow("wrong old") << QByteArray("P") << QList<QString> { "p" } << QByteArray("P")
                                   << "Пароль введен неверно !";
        QTest::newRow("cancel old")
            << QByteArray("P") << QList<QString> { "\x1b" } << QByteArray("P") << QString();
        QTest::newRow("cancel new")
            << QByteArray("P") << QList<QString> { "P", "\x1b" } << QByteArray("P") << QString();
        QTest::newRow("cancel repeat") << QByteArray("P") << QList<QString> { "P", "N", "\x1b" }
                                       << QByteArray("P") << QString();
        // An empty new password, repeated, removes the password instead of setting an empty one.
        QTest::newRow("empty new removes it")
            << QByteArray("P") << QList<QString> { "P", "", "" } << QByteArray() << QString();
    }

    void passwordChange()
    {
        QFETCH(QByteArray, before);
        QFETCH(QList<QString>, entries);
        QFETCH(QString, message);
        // A starting password is set with two entries, because with none set the flow asks only
        // for the new one and its repeat.
        if (!before.isEmpty()) {
            m_platform->modalAnswers = { enter(before), enter(before) };
            base().ChangePassClick();
        }
        // This drops any entries left unused by the setup, so only this row's entries answer the
        // change below.
        m_platform->modalAnswers.clear();
        QStringList labels;
        for (const QString &e : entries) {
            // Each lambda records the prompt the dialog shows, then rejects for "\x1b" or types
            // the entry and accepts. They capture labels by reference, which is only valid because
            // ChangePassClick runs them before the function returns.
            m_platform->modalAnswers.push_back([e, &labels](QDialog &d) {
                auto &dialog = static_cast<TPassword &>(d);
                labels << dialog.PassLabel->text();
                if (e == "\x1b")
                    return int(QDialog::Rejected);
                dialog.Pass->setText(e);
                return int(QDialog::Accepted);
            });
        }
        base().ChangePassClick();
        QTEST(base().password(), "after");
        // Every queued answer must be used, so the flow asked exactly as many times as there are
        // entries. For example, "wrong old" stops after its one entry.
        QCOMPARE(m_platform->modalAnswers.size(), size_t(0));
        // The first prompt depends on whether a password was set before.
        QCOMPARE(labels.value(0),
            before.isEmpty() ? QStringLiteral("Введите новый пароль")
                             : QStringLiteral("Введите старый пароль"));
        if (message.isEmpty()) {
            QVERIFY(m_platform->messages.isEmpty());
        } else {
            QCOMPARE(m_platform->messages.size(), 1);
            QCOMPARE(m_platform->messages[0].text, message);
            QCOMPARE(m_platform->messages[0].caption, QStringLiteral("Внимание"));
            QCOMPARE(m_platform->messages[0].icon, Platform::Icon::Error);
        }
    }

    void examTimeNeedsItsSeconds()
    {
        TBase &b = base();
        b.ClickClick();
        // Switching to control mode fills the box with the default time.
        QCOMPARE(b.timeText(), QStringLiteral("00.25.00"));
        b.Time->setText("01.30.00");
        QVERIFY(b.Time->hasAcceptableInput());
        b.Time->setText("  .  .  ");
        // timeText returns the blank mask unchanged, spaces and dots included.
        QCOMPARE(b.timeText(), QStringLiteral("  .  .  "));
        // Leaving the blank box is refused with one beep and one message, and the save is refused
        // too, so no store file appears.
        QVERIFY(!b.TimeExit());
        QCOMPARE(m_platform->beeps, 1);
        QCOMPARE(m_platform->messages.size(), 1);
        QCOMPARE(m_platform->messages[0].text,
            QStringLiteral("Invalid input value.  Use escape key to abandon changes"));
        QVERIFY(!b.SaveClick());
        QVERIFY(!QFile::exists(storePathIn(m_dir->path())));
        b.Time->setText(".05.1");
        // A partial seconds field fails the box's own check. Blank hours with full minutes and
        // seconds pass and are saved as typed, spaces included.
        QVERIFY(!b.Time->hasAcceptableInput());
        b.Time->setText("  .05.10");
        QVERIFY(b.Time->hasAcceptableInput());
        m_platform->answers = { Platform::Answer::Yes }; // nothing ticked: save as it is
        QVERIFY(b.SaveClick());
        QCOMPARE(savedStore().line(savedStore().count() - 2), QByteArray("  .05.10"));
    }

    void escapeBringsBackTheEarlierTime()
    {
        TBase &b = base();
        b.ClickClick();
        // Key events need a shown window with real focus, so the window is exposed and the events
        // are processed before the Esc click.
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        b.Time->setFocus();
        QCoreApplication::processEvents();
        b.Time->setText("11.11.1 ");
        QTest::keyClick(b.Time, Qt::Key_Escape);
        // Esc drops the unaccepted edit and restores the control-mode default.
        QCOMPARE(b.Time->text(), QStringLiteral("00.25.00"));
    }

    void saveWithoutAPasswordOffersOne_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("entered"); // the new password typed twice, if asked
        QTest::newRow("Да, a password") << int(Platform::Answer::Yes) << "Pw";
        QTest::newRow("Нет") << int(Platform::Answer::No) << "";
    }

    void saveWithoutAPasswordOffersOne()
    {
        QFETCH(int, answer);
        QFETCH(QString, entered);
        TBase &b = base();
        newItem("S");
        // The data column holds an int, so it is cast back to the answer type.
        m_platform->answers = { Platform::Answer(answer) };
        // Only the Yes row types a password, twice, for the new prompt and its repeat.
        if (!entered.isEmpty())
            m_platform->modalAnswers = { enter(entered), enter(entered) };
        QVERIFY(b.SaveClick());
        QCOMPARE(m_platform->questions.size(), 1);
        QCOMPARE(m_platform->questions[0].text,
            QStringLiteral("Пароль не задан: любой ученик откроет редактор клавишей F12. "
                           "Задать пароль сейчас?"));
        QCOMPARE(m_platform->questions[0].choice.buttons, Platform::Buttons::YesNo);
        const LineList saved = savedStore();
        QCOMPARE(saved.contains("#Pass"), !entered.isEmpty());
        if (!entered.isEmpty())
            QVERIFY(password::matches(saved.line(saved.indexOf("#Pass") + 1), entered));
        // With a password set, a save asks nothing.
        m_platform->questions.clear();
        if (!entered.isEmpty()) {
            QVERIFY(b.SaveClick());
            QVERIFY(m_platform->questions.isEmpty());
        }
    }

    // Esc brings back the last time accepted, also after a refusal; a hidden box never keeps
    // a refused time.
    void refusedTimeComesBack()
    {
        TBase &b = base();
        b.ClickClick();
        b.show();
        QVERIFY(QTest::qWaitForWindowActive(&b));
        b.Time->setFocus();
        QCoreApplication::processEvents();
        b.Time->setText("01.30.00");
        // QLineEdit::setText clears the modified flag, so it is raised by hand and leaving the box
        // sees an edit, as typing would.
        b.Time->setModified(true);
        // Focus moving to the new item accepts 01.30.00, which becomes the time that Esc restores.
        newItem("S"); // the focus leaves the box: accepted
        QVERIFY(m_platform->messages.isEmpty());
        b.Time->setFocus();
        QCoreApplication::processEvents();
        b.Time->setText("5 .  .  ");
        b.Time->setModified(true);
        b.NameItem->setFocus();
        QCoreApplication::processEvents();
        QCOMPARE(m_platform->messages.size(), 1); // refused
        // QTRY_VERIFY polls, because the focus comes back through the event loop and not at once.
        QTRY_VERIFY(b.Time->hasFocus()); // and back in the box, as after the message
        QTest::keyClick(b.Time, Qt::Key_Escape);
        QCOMPARE(b.timeText(), QStringLiteral("01.30.00"));

        b.Time->setText("5 .  .  ");
        // Switching to game hides the box. The hidden box drops the refused "5 .  .  " and
        // restores 01.30.00 without a second message.
        b.ClickClick(); // to the game: the box hides
        QVERIFY(b.Contr->isHidden());
        QCOMPARE(b.timeText(), QStringLiteral("01.30.00"));
        QCOMPARE(m_platform->messages.size(), 1);
    }

    void passwordPromptsFitTheDialog_data()
    {
        QTest::addColumn<QString>("prompt");
        // These are the four prompts the password dialog can show.
        for (const char *p : { "Пожалуйста, введите пароль", "Введите старый пароль",
                 "Введите новый пароль", "Повторите Ввод." })
            QTest::newRow(p) << QString::fromUtf8(p);
    }

    void passwordPromptsFitTheDialog()
    {
        QFETCH(QString, prompt);
        TPassword &d = *m_dialog;
        d.PassLabel->setText(prompt);
        // fitPrompt must keep the dialog size and the label position. It must also make the prompt
        // fit within 272 minus 16 pixels, with the font no smaller than 12 pixels.
        d.fitPrompt();
        QCOMPARE(d.size(), QSize(272, 128));
        QCOMPARE(d.PassLabel->pos(), QPoint(8, 16));
        QVERIFY(QFontMetrics(d.PassLabel->font()).horizontalAdvance(prompt) <= 272 - 16);
        QVERIFY(d.PassLabel->font().pixelSize() >= 12);
        // Prompts shorter than 22 characters must keep the 19-pixel font unchanged.
        if (prompt.size() < 22)
            QCOMPARE(d.PassLabel->font().pixelSize(), 19); // short ones keep the designed size
    }
};

QTEST_MAIN(TestEditSettings)
#include "tst_editsettings.moc"
