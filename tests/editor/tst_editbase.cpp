// The editor window itself: its layout, the tree and its buttons, the status and mode
// switches, the room it gives when resized, the question count box and the help.

#include "tests/editor/editfixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QValidator>

using namespace kv;
using namespace kv::test;

// Each test drives the editor window returned by base(). The EditFixture helpers newItem,
// newSubItem, select, node and buildSmallBank act on it. m_platform records asked questions and
// help topics and replays queued answers.
class TestEditBase : public QObject, public EditFixture
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around every test function, so setUp and tearDown bracket
    // each one.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Checks every widget's designed rectangle one by one. It also checks that the control-mode
    // widgets start hidden while Block shows, since the window opens outside control mode.
    void layout()
    {
        TBase &b = base();
        QCOMPARE(b.windowTitle(), QStringLiteral("Редактор"));
        QCOMPARE(b.size(), QSize(417, 481));
        const QList<std::pair<QWidget *, QRect>> places = {
            { b.DeskTop, { 0, 0, 417, 481 } },
            { b.TreeView, { 0, 0, 161, 217 } },
            { b.NewItem, { 176, 0, 110, 30 } },
            { b.NewSubItem, { 176, 40, 110, 30 } },
            { b.DelItem, { 176, 80, 110, 30 } },
            { b.NameItem, { 296, 0, 121, 21 } },
            { b.Save, { 307, 40, 110, 30 } },
            { b.Load, { 307, 80, 110, 30 } },
            { b.Lon, { 185, 149, 25, 17 } },
            { b.ChangePass, { 171, 192, 110, 30 } },
            { b.VrShadowButton1, { 344, 192, 65, 30 } },
            { b.Block, { 96, 248, 201, 41 } },
            { b.Contr, { 56, 224, 297, 41 } },
            { b.Time, { 216, 12, 65, 25 } },
            { b.C1, { 33, 268, 118, 48 } },
            { b.Number, { 161, 284, 41, 22 } },
            { b.C2, { 263, 275, 137, 41 } },
            { b.AllowR, { 212, 272, 53, 41 } },
            { b.QuestDat, { 0, 320, 409, 161 } },
        };
        for (const auto &[w, place] : places)
            QCOMPARE(w->geometry(), place);
        QCOMPARE(b.Click->pos(), QPoint(224, 144));
        QCOMPARE(b.Statusbar->pos(), QPoint(56, 8));
        QCOMPARE(b.NewItem->text(), QStringLiteral("Новый раздел"));
        QCOMPARE(b.NewSubItem->text(), QStringLiteral(" Новый подраздел"));
        QCOMPARE(b.Click->text(), QStringLiteral("Контрольная работа"));
        QCOMPARE(b.Time->text(), QStringLiteral("00.25.00"));
        QCOMPARE(b.Number->value(), 15);
        QCOMPARE(b.Number->minimum(), 1);
        QCOMPARE(b.Number->maximum(), 100);
        QCOMPARE(b.QuestDat->columnWidth(0), 180);
        QCOMPARE(b.QuestDat->columnWidth(4), 50);
        QCOMPARE(b.Grid->gridRowCount(), 9);
        for (QWidget *hidden : { static_cast<QWidget *>(b.Contr), static_cast<QWidget *>(b.C1),
                 static_cast<QWidget *>(b.C2), static_cast<QWidget *>(b.AllowR),
                 static_cast<QWidget *>(b.Number) })
            QVERIFY(hidden->isHidden());
        QVERIFY(!b.Block->isHidden());
        QVERIFY(!b.controlMode());
    }

    // Ids grow by ten: the subject gets 10, its section 20 and the sibling 30. After 30 is deleted
    // the next node still gets 40, so the counter never hands out a freed id.
    void newNodesGetGrowingIdsAndBlocks()
    {
        TBase &b = base();
        SectionNode *first = newItem("S");
        QCOMPARE(first->id(), QByteArray("10"));
        QVERIFY(!first->Parent());
        QCOMPARE(first->checkboxType(), quint8(SectionNode::RadioButton));
        QCOMPARE(b.storeLines().toLineList().join(), QByteArray("*Begin*10\r\n*End\r\n"));
        QCOMPARE(b.NameItem->text(), QStringLiteral("S"));
        // A subject selected: the first button adds subjects.
        QCOMPARE(b.NewItem->text(), QStringLiteral("Новый предмет"));
        QCOMPARE(b.NewItem->outlineColor(), QColor(0, 255, 255));
        QCOMPARE(b.NewItem->textColor(), QColor(255, 255, 0));
        QVERIFY(b.NewItem->font().bold());

        SectionNode *child = newSubItem("A");
        QCOMPARE(child->Parent(), first);
        QCOMPARE(b.NewItem->text(), QStringLiteral("Новый раздел"));
        QCOMPARE(b.NewItem->outlineColor(), QColor(0, 255, 0));
        QVERIFY(!b.NewItem->font().bold());
        SectionNode *sibling = newItem("B");
        QCOMPARE(sibling->Parent(), first);
        QCOMPARE(sibling->id(), QByteArray("30"));

        // Queues the Yes that DelItemClick's confirmation will consume.
        m_platform->answers = { Platform::Answer::Yes }; // "Удалить раздел …?"
        b.DelItemClick(); // 30
        select(child);
        SectionNode *next = newItem("C");
        QCOMPARE(next->id(), QByteArray("40"));
        QCOMPARE(b.TreeView->idCounter, 40);
    }

    // On an empty tree every action must be a no-op and the name box must refuse keys; once a node
    // exists the same key is accepted.
    void operationsWithNothingSelected()
    {
        TBase &b = base();
        b.NewSubItemClick();
        QVERIFY(b.TreeView->Items().isEmpty());
        b.DelItemClick();
        b.StatusbarClick();
        QVERIFY(!b.NameItemKeyPress(u'x'));
        b.NameItemChange("x");
        QVERIFY(b.TreeView->Items().isEmpty());
        newItem("S");
        QVERIFY(b.NameItemKeyPress(u'x'));
    }

    // The validator caps names at 255 characters (255 'я' pass, 256 fail) and rejects the Greek
    // letter while Cyrillic passes.
    void nodeNamesFitTheTreeFile()
    {
        newItem("S");
        QLineEdit *box = base().NameItem;
        QString text = QStringLiteral("угол α");
        int pos = 0;
        QCOMPARE(box->validator()->validate(text, pos), QValidator::Invalid);
        text = QString(255, u'я');
        QCOMPARE(box->validator()->validate(text, pos), QValidator::Acceptable);
        text = QString(256, u'я');
        QCOMPARE(box->validator()->validate(text, pos), QValidator::Invalid);
    }

    // The click toggles only the "Work" mark and keeps "Had". A node with "Work" shows status
    // "Используется" in blue with picture 1; without it, "Разработка" in grey with picture 0.
    void statusToggle_data()
    {
        QTest::addColumn<QByteArray>("marks");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("picture");
        QTest::newRow("none -> Work")
            << QByteArray() << QByteArray("Work") << "Используется" << QColor(0, 0, 255) << 1;
        QTest::newRow("Work -> none")
            << QByteArray("Work") << QByteArray() << "Разработка" << QColor(192, 192, 192) << 0;
        QTest::newRow("HadWork -> Had") << QByteArray("HadWork") << QByteArray("Had")
                                        << "Разработка" << QColor(192, 192, 192) << 0;
        QTest::newRow("Had -> HadWork") << QByteArray("Had") << QByteArray("HadWork")
                                        << "Используется" << QColor(0, 0, 255) << 1;
    }

    void statusToggle()
    {
        QFETCH(QByteArray, marks);
        newItem("S");
        SectionNode *n = newSubItem("A");
        n->setMarks(marks);
        base().StatusbarClick();
        QTEST(n->marks(), "after");
        QTEST(base().Statusbar->text(), "status");
        QTEST(base().Statusbar->color(), "colour");
        QTEST(n->imageIndex(), "picture");
        // The selected picture must follow the normal one, or the node would change icon when
        // selected.
        QCOMPARE(n->selectedIndex(), n->imageIndex());
    }

    // In control mode every node turns into a checkbox with image index −2. Leaving it restores
    // radio buttons on subjects, no checkbox on sections, and pictures from the Work mark: 1 for
    // node 20, which has it, 0 for node 30.
    void modeSwitchSetsBoxesAndPanels()
    {
        buildSmallBank();
        TBase &b = base();
        node("20")->setMarks("Work");
        b.ClickClick();
        QVERIFY(b.controlMode());
        QVERIFY(b.Lon->isLit());
        for (QWidget *w : { static_cast<QWidget *>(b.Contr), static_cast<QWidget *>(b.C1),
                 static_cast<QWidget *>(b.C2), static_cast<QWidget *>(b.AllowR),
                 static_cast<QWidget *>(b.Number) })
            QVERIFY(!w->isHidden());
        QVERIFY(b.Block->isHidden());
        for (SectionNode *n = b.TreeView->Items().GetFirstNode(); n; n = n->GetNext()) {
            QCOMPARE(n->checkboxType(), quint8(SectionNode::CheckBox));
            QCOMPARE(n->imageIndex(), -2);
        }
        b.ClickClick();
        QVERIFY(!b.controlMode());
        QVERIFY(b.Contr->isHidden());
        QVERIFY(!b.Block->isHidden());
        QCOMPARE(node("10")->checkboxType(), quint8(SectionNode::RadioButton));
        QCOMPARE(node("20")->checkboxType(), quint8(SectionNode::NoCheckbox));
        QCOMPARE(node("20")->imageIndex(), 1);
        QCOMPARE(node("30")->imageIndex(), 0);
    }

    // Columns dragged wider than the grid widen the window; narrower ones leave it.
    void gridWidthsFollowTheColumns()
    {
        TBase &b = base();
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        b.QuestDatMouseUp();
        QCOMPARE(b.QuestDat->width(), 409);
        QCOMPARE(b.width(), 417);
        b.QuestDat->setColumnWidth(0, 200);
        b.QuestDatMouseUp();
        QTRY_COMPARE(b.QuestDat->width(), 420);
        QCOMPARE(b.DeskTop->width(), 428);
        QCOMPARE(b.width(), 428);
        QCOMPARE(b.QuestDat->columnWidth(0), 200);
    }

    // The window grows from its designed size, never below it: the tree and the grid take
    // the room, the grid's question column its width, the controls beside the tree move
    // along and the settings under it stay centred.
    void resizedWindowGivesTheRoomToTreeAndGrid_data()
    {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("got");
        QTest::newRow("larger") << QSize(617, 681) << QSize(617, 681);
        QTest::newRow("wider only") << QSize(517, 481) << QSize(517, 481);
        QTest::newRow("smaller than designed") << QSize(300, 300) << QSize(417, 481);
    }

    void resizedWindowGivesTheRoomToTreeAndGrid()
    {
        QFETCH(QSize, asked);
        QFETCH(QSize, got);
        TBase &b = base();
        QCOMPARE(b.minimumSize(), QSize(417, 481));
        QVERIFY(b.maximumSize().width() > 2000);
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        b.resize(asked);
        QCOMPARE(b.size(), got);
        // Worked cases: for "larger", dx = 200, so each answer column is 50 + 25 = 75 and the
        // question column 180 + 200 − 100 = 280. For "wider only", dx = 100, giving 62 and 232,
        // because integer division drops the remainders.
        const int dx = got.width() - 417, dy = got.height() - 481;
        // QTRY waits because the layout catches up with the resize after events are processed.
        QTRY_COMPARE(b.DeskTop->geometry(), QRect(QPoint(0, 0), got));
        QCOMPARE(b.TreeView->geometry(), QRect(0, 0, 161 + dx, 217));
        QCOMPARE(b.QuestDat->geometry(), QRect(0, 320, 409 + dx, 161 + dy));
        // The answers' columns take an eighth of the new width each, the question the rest.
        for (int c = 1; c < 5; ++c)
            QCOMPARE(b.QuestDat->columnWidth(c), 50 + dx / 8);
        QCOMPARE(b.QuestDat->columnWidth(0), 180 + dx - 4 * (dx / 8));
        QCOMPARE(b.NewItem->pos(), QPoint(176 + dx, 0));
        QCOMPARE(b.NameItem->geometry(), QRect(296 + dx, 0, 121, 21));
        QCOMPARE(b.VrShadowButton1->pos(), QPoint(344 + dx, 192));
        QCOMPARE(b.Contr->pos(), QPoint(56 + dx / 2, 224));
        QCOMPARE(b.Number->pos(), QPoint(161 + dx / 2, 284));
        // Back to the designed size: the designed places.
        b.resize(417, 481);
        QTRY_COMPARE(b.QuestDat->geometry(), QRect(0, 320, 409, 161));
        QCOMPARE(b.QuestDat->columnWidth(0), 180);
        QCOMPARE(b.QuestDat->columnWidth(4), 50);
        QCOMPARE(b.NewItem->pos(), QPoint(176, 0));
    }

    // A column border dragged in the header: the release fits the grid and the window.
    void draggedColumnBorderRefits()
    {
        TBase &b = base();
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        QHeaderView *header = b.QuestDat->horizontalHeader();
        // The last pixel of column 0 in viewport coordinates, where the header's resize handle
        // sits.
        const int border = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(border, 7));
        // The move is built by hand so it carries the held left button, making the header treat it
        // as a drag that widens column 0 from 180 to 200.
        QMouseEvent move(QEvent::MouseMove, QPointF(border + 20, 7),
            header->viewport()->mapToGlobal(QPointF(border + 20, 7)), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier);
        QCoreApplication::sendEvent(header->viewport(), &move);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(border + 20, 7));
        QTRY_COMPARE(b.QuestDat->width(), 20 + b.QuestDat->columnWidth(0) + 4 * 50);
        QCOMPARE(b.QuestDat->columnWidth(0), 200);
        QCOMPARE(b.DeskTop->width(), 428);
    }

    // The count box works as any spin box: typed over, Backspace, Enter, the arrows, the
    // Up and Down keys, held within 1 to 100.
    void questionCountTakesTypingAndSteps_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("keys"); // "<" is Backspace, "^" Up, "v" Down, "~" select all
        QTest::addColumn<int>("value");
        QTest::newRow("select all and type 12") << 10 << "~12" << 12;
        QTest::newRow("backspace then a digit") << 15 << "<<7" << 7;
        QTest::newRow("appended digit") << 1 << "5" << 15;
        QTest::newRow("above the range") << 15 << "~250" << 25;
        QTest::newRow("up at the top") << 100 << "^" << 100;
        QTest::newRow("down") << 100 << "v" << 99;
    }

    void questionCountTakesTypingAndSteps()
    {
        QFETCH(int, start);
        QFETCH(QString, keys);
        QFETCH(int, value);
        TBase &b = base();
        b.show();
        // Switching to control mode shows Number; hidden, it would not take focus or keys.
        b.ClickClick();
        b.Number->setValue(start);
        b.Number->setFocus();
        QLineEdit *edit = b.Number->findChild<QLineEdit *>();
        // Puts the cursor at the end without selecting, so typed digits append: 1 then 5 gives 15,
        // and two Backspaces clear "15".
        edit->end(false);
        for (const QChar key : keys) {
            if (key == u'<')
                QTest::keyClick(b.Number, Qt::Key_Backspace);
            else if (key == u'^')
                QTest::keyClick(b.Number, Qt::Key_Up);
            else if (key == u'v')
                QTest::keyClick(b.Number, Qt::Key_Down);
            else if (key == u'~')
                QTest::keyClick(b.Number, Qt::Key_A, Qt::ControlModifier);
            else
                QTest::keyClick(b.Number, key.toLatin1());
        }
        QTest::keyClick(b.Number, Qt::Key_Return);
        QCOMPARE(b.Number->value(), value);
    }

    // The help's first steps name the top button as it reads in each state.
    void helpFollowsTheNewItemButton_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("phrase");
        QTest::newRow("empty editor") << "empty"
                                      << "В пустом редакторе верхняя кнопка называется «%1»";
        QTest::newRow("subject selected") << "subject"
                                          << "Пока выбран предмет, та же кнопка называется «%1»";
        QTest::newRow("section selected")
            << "section"
            << "Пока выбран раздел, верхняя кнопка снова называется «%1»";
    }

    void helpFollowsTheNewItemButton()
    {
        QFETCH(QString, state);
        QFETCH(QString, phrase);
        TBase &b = base();
        if (state != QLatin1String("empty")) {
            SectionNode *subject = newItem("S");
            SectionNode *section = newSubItem("A");
            select(state == QLatin1String("subject") ? subject : section);
        }
        // Reads the help page from the source tree, so the check follows the shipped text rather
        // than a copy.
        QFile help(QStringLiteral(KV_SOURCE_DIR "/assets/help/Start.html"));
        QVERIFY(help.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(help.readAll());
        QVERIFY2(text.contains(phrase.arg(b.NewItem->text())), qPrintable(b.NewItem->text()));
    }

    // With nothing selected, the name box and the grid show nothing and take nothing.
    void nothingSelectedLocksTheNameAndTheGrid()
    {
        TBase &b = base();
        const auto gridTakesTyping
            = [&b] { return bool(b.Grid->flags(b.Grid->index(0, 0)) & Qt::ItemIsEditable); };
        QVERIFY(!b.NameItem->isEnabled());
        QVERIFY(!gridTakesTyping());
        buildSmallBank();
        select(node("30"));
        QVERIFY(b.NameItem->isEnabled());
        QVERIFY(gridTakesTyping());
        m_platform->answers = { Platform::Answer::Yes };
        select(node("10"));
        b.DelItemClick(); // a subject without siblings: nothing left to select
        QVERIFY(!b.TreeView->Selected());
        QVERIFY(b.NameItem->text().isEmpty());
        QVERIFY(!b.NameItem->isEnabled());
        QVERIFY(!gridTakesTyping());
        QVERIFY(b.Grid->questionLines().empty());
        QVERIFY(!b.Grid->setData(b.Grid->index(0, 0), "lost"));
    }

    // The counts in the questions come from buildSmallBank: section A holds 2 questions; subject S
    // holds none itself but has 2 nested sections with 3 questions between them.
    void deletingAsksFirst_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("question");
        const QString section = QStringLiteral("Удалить раздел «A» и его вопросы (2)?");
        const QString subject
            = QStringLiteral("Удалить раздел «S» и его вопросы (0)?\r\n"
                             "Вместе с ним удаляются вложенные разделы (2) и их вопросы (3).");
        QTest::newRow("section, Да") << QByteArray("20") << int(Platform::Answer::Yes) << section;
        QTest::newRow("section, Нет") << QByteArray("20") << int(Platform::Answer::No) << section;
        QTest::newRow("subject with sections, Да")
            << QByteArray("10") << int(Platform::Answer::Yes) << subject;
        QTest::newRow("subject with sections, Нет")
            << QByteArray("10") << int(Platform::Answer::No) << subject;
    }

    // Exactly one question is asked, with Yes and No buttons and No as the default. Only Yes
    // removes the node and its *Begin* block; No leaves the tree and the store lines as they were.
    void deletingAsksFirst()
    {
        QFETCH(QByteArray, id);
        QFETCH(int, answer);
        buildSmallBank();
        TBase &b = base();
        select(node(id.constData()));
        const int before = b.TreeView->Items().count();
        m_platform->answers = { Platform::Answer(answer) };
        b.DelItemClick();
        QCOMPARE(m_platform->questions.size(), 1);
        QTEST(m_platform->questions[0].text, "question");
        QCOMPARE(m_platform->questions[0].choice.buttons, Platform::Buttons::YesNo);
        QCOMPARE(m_platform->questions[0].choice.defaultButton, Platform::Answer::No);
        const bool gone = Platform::Answer(answer) == Platform::Answer::Yes;
        QCOMPARE(node(id.constData()) == nullptr, gone);
        QCOMPARE(b.TreeView->Items().count() < before, gone);
        QCOMPARE(b.storeLines().toLineList().contains("*Begin*" + id), !gone);
    }

    // Caption colour lightness above 128 on the dark desk, and every grid header aligned left.
    void readableCaptionsAndHeaders()
    {
        TBase &b = base();
        const QColor caption = b.C2->color();
        QVERIFY2(caption.lightness() > 128, qPrintable(caption.name()));
        for (int c = 0; c < QuestGrid::Columns; ++c) {
            const auto align = b.Grid->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole)
                                   .value<Qt::Alignment>();
            QVERIFY(align & Qt::AlignLeft);
        }
    }

    // A press on one node let go over another leaves the selection on the node pressed.
    void pressAndReleaseOnDifferentNodes()
    {
        buildSmallBank();
        TBase &b = base();
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        select(node("20"));
        QWidget *vp = b.TreeView->viewport();
        const QPoint a = b.TreeView->nodeLayout(node("20")).label.center();
        const QPoint c = b.TreeView->nodeLayout(node("30")).label.center();
        QTest::mousePress(vp, Qt::LeftButton, {}, c);
        QCOMPARE(b.TreeView->Selected(), node("30"));
        QMouseEvent move(
            QEvent::MouseMove, a, vp->mapToGlobal(a), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(vp, &move);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, a);
        QCOMPARE(b.TreeView->Selected(), node("30"));
    }

    // The button asks for topic "WorkEdit" and F1 for "Editor". The window has to be active first
    // so the key event reaches it.
    void help()
    {
        base().VrShadowButton1Click();
        QCOMPARE(m_platform->helpTopics, QStringList { "WorkEdit" });
        base().show();
        QVERIFY(QTest::qWaitForWindowActive(&base()));
        QTest::keyClick(&base(), Qt::Key_F1);
        QCOMPARE(m_platform->helpTopics, (QStringList { "WorkEdit", "Editor" }));
    }
};

// Uses a full application since the tests show windows and send mouse and key events.
QTEST_MAIN(TestEditBase)
#include "tst_editbase.moc"
