#include "editor/PassUnit.h"
#include "editor/editbase.h"
#include "editor/password.h"
#include "editor/restoredialog.h"
#include "editor/session/bankbackups.h"
#include "platform/fakeplatform.h"
#include "store/cp1251.h"
#include "store/sectiontree.h"
#include "store/storefile.h"
#include "tests/store/interruptedsaves.h"
#include "widgets/bevelpanel.h"
#include "widgets/led.h"
#include "widgets/linklabel.h"
#include "widgets/picturecheckbox.h"
#include "widgets/picturepanel.h"
#include "widgets/sectiontreeview.h"
#include "widgets/shadowbutton.h"
#include "widgets/shadowedlabel.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTableWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QUndoStack>

#include <csignal>

#include <sys/stat.h>
#include <QTest>

using namespace kv;

namespace {
QByteArray cp(const QString &text)
{
    return *cp1251::encode(text);
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A modal answer that types `text` and presses OK, or Cancel.
std::function<int(QDialog &)> enter(const QString &text)
{
    return [text](QDialog &d) {
        static_cast<TPassword &>(d).Pass->setText(text);
        return int(QDialog::Accepted);
    };
}
std::function<int(QDialog &)> cancel()
{
    return [](QDialog &) { return int(QDialog::Rejected); };
}
} // namespace

class TestEditBase : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TPassword> m_dialog;
    std::unique_ptr<TBase> m_base;
    int m_mainClosed = 0;

    TBase &base() { return *m_base; }
    SectionNode *node(const char *id)
    {
        for (SectionNode *n = base().TreeView->Items().GetFirstNode(); n; n = n->GetNext())
            if (n->id() == id)
                return n;
        return nullptr;
    }
    void select(SectionNode *n) { base().TreeView->setSelected(n); }
    // Typing into the grid: it has the focus (flag clear), the cell changes.
    void type(int column, int row, const QString &text)
    {
        base().QuestDatEnter();
        base().Grid->setCellText(column, row, text);
        base().QuestDatSetEditText(column, row, text);
    }
    void typeRow(int row, const QStringList &cells)
    {
        for (int c = 0; c < cells.size(); ++c)
            type(c, row, cells[c]);
    }
    SectionNode *newItem(const QString &name)
    {
        base().NewItemClick();
        SectionNode *n = base().TreeView->Selected();
        base().NameItem->setText(name);
        base().NameItemChange(name);
        return n;
    }
    SectionNode *newSubItem(const QString &name)
    {
        base().NewSubItemClick();
        SectionNode *n = base().TreeView->Selected();
        base().NameItemChange(name);
        return n;
    }
    LineList savedStore() { return readStore(storePathIn(m_dir->path())); }

    // Subject "S" (10) with sections "A" (20, two questions) and "B" (30, one question).
    void buildSmallBank()
    {
        SectionNode *s = newItem("S");
        newSubItem("A");
        typeRow(1, { "qa1", "r", "w1", "w2", "w3" });
        typeRow(2, { "qa2", "r", "w1", "w2", "w3" });
        select(s);
        newSubItem("B");
        typeRow(1, { "qb1", "r", "w1", "w2", "w3" });
        select(s);
    }

private slots:
    void init()
    {
        m_platform = std::make_unique<FakePlatform>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_platform->setDataDirectory(m_dir->path());
        m_dialog = std::make_unique<TPassword>();
        m_base = std::make_unique<TBase>();
        m_base->setPasswordDialog(m_dialog.get());
        m_mainClosed = 0;
        m_base->setCloseMain([this] { ++m_mainClosed; });
    }
    void cleanup()
    {
        m_base.reset();
        m_dialog.reset();
        m_platform.reset();
    }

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

        m_platform->answers = { Platform::Answer::Yes }; // "Удалить раздел …?"
        b.DelItemClick(); // 30
        select(child);
        SectionNode *next = newItem("C");
        QCOMPARE(next->id(), QByteArray("40"));
        QCOMPARE(b.TreeView->idCounter, 40);
    }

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
        QCOMPARE(n->selectedIndex(), n->imageIndex());
    }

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

    void selectionChangeStoresTheGridInTheOldBlock()
    {
        buildSmallBank();
        TBase &b = base();
        select(node("20"));
        QCOMPARE(b.Grid->cellText(0, 2), QStringLiteral("qa2"));
        QCOMPARE(b.Grid->gridRowCount(), 7);
        type(0, 3, "qa3");
        // A status click while typing refills nothing.
        b.StatusbarClick();
        QCOMPARE(b.Grid->cellText(0, 3), QStringLiteral("qa3"));
        select(node("30"));
        QCOMPARE(b.Grid->cellText(0, 1), QStringLiteral("qb1"));
        QVERIFY(b.Grid->cellText(0, 2).isEmpty());
        select(node("20"));
        QCOMPARE(b.Grid->cellText(0, 3), QStringLiteral("qa3"));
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
        const int dx = got.width() - 417, dy = got.height() - 481;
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
        const int border = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(border, 7));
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
        b.ClickClick();
        b.Number->setValue(start);
        b.Number->setFocus();
        QLineEdit *edit = b.Number->findChild<QLineEdit *>();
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

    // "Удалить вопрос": from the grid's menu or Ctrl+Delete, the selected rows' questions go
    // at once with their answers (a question first when there are several); the save keeps
    // the rest. Delete alone clears the selected cells.
    void deleteQuestions_data()
    {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<int>("answer"); // -1: no question expected
        QTest::addColumn<QStringList>("left");
        QTest::newRow("one, from the menu")
            << QList<int> { 2 } << false << -1 << QStringList { "q1", "q3" };
        QTest::newRow("one, Ctrl+Delete")
            << QList<int> { 1 } << true << -1 << QStringList { "q2", "q3" };
        QTest::newRow("two, agreed")
            << QList<int> { 1, 3 } << true << int(Platform::Answer::Yes) << QStringList { "q2" };
        QTest::newRow("two, refused") << QList<int> { 1, 2 } << false << int(Platform::Answer::No)
                                      << QStringList { "q1", "q2", "q3" };
    }
    void deleteQuestions()
    {
        QFETCH(QList<int>, rows);
        QFETCH(bool, byKey);
        QFETCH(int, answer);
        QFETCH(QStringList, left);
        TBase &b = base();
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        newItem("S");
        newSubItem("A");
        for (int r = 1; r <= 3; ++r)
            typeRow(r,
                { QStringLiteral("q%1").arg(r), "r", "w1", "w2", QStringLiteral("w3-%1").arg(r) });
        b.QuestDat->setFocus();
        QItemSelectionModel *selection = b.QuestDat->selectionModel();
        selection->clearSelection();
        for (int r : rows)
            selection->select(b.Grid->index(r - 1, 1), QItemSelectionModel::Select);
        if (answer >= 0)
            m_platform->answers.push_back(Platform::Answer(answer));

        if (byKey) {
            QTest::keyClick(b.QuestDat, Qt::Key_Delete, Qt::ControlModifier);
        } else {
            b.QuestDatContextMenu(
                b.QuestDat->visualRect(b.Grid->index(rows.first() - 1, 1)).center());
            QAction *remove = b.gridMenu()->actions().first();
            QCOMPARE(remove->text(), QStringLiteral("Удалить вопрос"));
            QVERIFY(remove->isEnabled());
            b.gridMenu()->hide();
            remove->trigger();
        }
        QCOMPARE(m_platform->questions.size(), answer >= 0 ? 1 : 0);
        if (answer >= 0)
            QVERIFY(
                m_platform->questions[0].text.contains(QStringLiteral("(%1)").arg(rows.size())));
        QStringList shown;
        for (int r = 1; r < b.Grid->gridRowCount(); ++r) {
            if (!b.Grid->cellText(0, r).isEmpty()) {
                shown << b.Grid->cellText(0, r);
                // Each question keeps its own answers.
                QCOMPARE(b.Grid->cellText(4, r), "w3-" + b.Grid->cellText(0, r).mid(1));
            } else {
                QVERIFY(b.Grid->cellText(4, r).isEmpty());
            }
        }
        QCOMPARE(shown, left);

        QVERIFY(b.SaveClick());
        int saved = 0;
        for (qsizetype i = 0; i < savedStore().count(); ++i)
            saved += savedStore().at(i).toByteArray().startsWith("w3-") ? 1 : 0;
        QCOMPARE(saved, left.size());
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
        QFile help(QStringLiteral(KV_SOURCE_DIR "/assets/help/Start.html"));
        QVERIFY(help.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(help.readAll());
        QVERIFY2(text.contains(phrase.arg(b.NewItem->text())), qPrintable(b.NewItem->text()));
    }

    void deleteKeyClearsTheSelectedCells()
    {
        TBase &b = base();
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        newItem("S");
        newSubItem("A");
        typeRow(1, { "q1", "r", "w1", "w2", "w3" });
        typeRow(2, { "q2", "r", "w1", "w2", "w3" });
        b.QuestDat->setFocus();
        b.QuestDat->setCurrentIndex(b.Grid->index(0, 1));
        b.QuestDat->selectionModel()->select(
            QItemSelection(b.Grid->index(0, 1), b.Grid->index(1, 2)),
            QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(b.QuestDat, Qt::Key_Delete);
        for (int r = 1; r <= 2; ++r) {
            QCOMPARE(b.Grid->cellText(0, r), QStringLiteral("q%1").arg(r));
            QVERIFY(b.Grid->cellText(1, r).isEmpty());
            QVERIFY(b.Grid->cellText(2, r).isEmpty());
            QCOMPARE(b.Grid->cellText(3, r), QStringLiteral("w2"));
        }
        QVERIFY(m_platform->questions.isEmpty());
        QVERIFY(!b.gridCommitted());
    }

    void enterMovesAndKeepsTheCellInsideTheGrid()
    {
        TBase &b = base();
        b.QuestDat->setCurrentIndex(b.Grid->index(1, 4)); // row 2, column 4
        b.QuestDatKeyPress(QChar(13));
        QCOMPARE(b.QuestDat->currentIndex(), b.Grid->index(2, 0));
        b.QuestDatKeyPress(u'a');
        QCOMPARE(b.QuestDat->currentIndex(), b.Grid->index(2, 0));
        b.QuestDat->setCurrentIndex(b.Grid->index(7, 4)); // last cell of row 8
        b.QuestDatKeyPress(QChar(13));
        QCOMPARE(b.Grid->gridRowCount(), 10);
        QCOMPARE(b.QuestDat->currentIndex(), b.Grid->index(8, 0));
    }

    // The whole road: settings in, both files written, read back as saved.
    void saveWritesSettingsAroundTheBlocks()
    {
        buildSmallBank();
        TBase &b = base();
        m_platform->modalAnswers = { enter("Pw"), enter("Pw") };
        b.ChangePassClick();
        b.ClickClick();
        b.AllowR->setChecked(true);
        b.Number->setValue(15);
        b.Time->setText("00.25.00");
        m_platform->answers = { Platform::Answer::Yes }; // nothing ticked: save as it is
        QVERIFY(b.SaveClick());
        QVERIFY(m_platform->messages.isEmpty());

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
        SectionTree tree;
        tree.LoadFromFile(treePathIn(m_dir->path()));
        QTEST(tree.GetFirstNode()->checked(), "firstTicked");
        QVERIFY(!savedStore().contains("#Control"));
    }

    void emptyPasswordWritesNoLinesAndLoadingKeepsTheEditorsPassword()
    {
        buildSmallBank();
        QVERIFY(base().SaveClick());
        QVERIFY(!savedStore().contains("#Pass"));
        m_platform->modalAnswers = { enter("New"), enter("New") };
        base().ChangePassClick();
        QVERIFY(
            base().LoadClick() == false); // a changed password asks first; no answer is "Отмена"
        m_platform->answers = { Platform::Answer::No };
        QVERIFY(base().LoadClick());
        QCOMPARE(base().password(), QByteArray("New"));
    }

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
        if (!control)
            b.ClickClick();
        QVERIFY(b.LoadClick() || !m_platform->questions.isEmpty());
        if (!m_platform->questions.isEmpty()) {
            m_platform->answers = { Platform::Answer::No };
            QVERIFY(b.LoadClick());
        }
        QCOMPARE(b.controlMode(), control);
        QCOMPARE(b.Contr->isHidden(), !control);
        QCOMPARE(b.Block->isHidden(), control);
        QTEST(b.Number->value(), "shown");
        QCOMPARE(b.Time->text(), QStringLiteral("01.02.03"));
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
        QCOMPARE(b.password(), QByteArray("Old"));
        QVERIFY(b.SaveClick());
        const LineList lines = savedStore();
        QVERIFY(password::isHash(lines.line(1)));
        QVERIFY(password::matches(lines.line(1), "Old"));
        QVERIFY(!lines.contains("Old"));
        // The old-password step verifies against the hash, letter case counting.
        m_platform->modalAnswers = { enter("old") };
        b.ChangePassClick();
        QCOMPARE(m_platform->messages.last().text, QStringLiteral("Пароль введен неверно !"));
        m_platform->modalAnswers = { enter("Old"), enter("N"), enter("N") };
        b.ChangePassClick();
        QCOMPARE(b.password(), QByteArray("N"));
    }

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
        QTest::newRow("empty new removes it")
            << QByteArray("P") << QList<QString> { "P", "", "" } << QByteArray() << QString();
    }
    void passwordChange()
    {
        QFETCH(QByteArray, before);
        QFETCH(QList<QString>, entries);
        QFETCH(QString, message);
        if (!before.isEmpty()) {
            m_platform->modalAnswers = { enter(before), enter(before) };
            base().ChangePassClick();
        }
        m_platform->modalAnswers.clear();
        QStringList labels;
        for (const QString &e : entries) {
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
        QCOMPARE(m_platform->modalAnswers.size(), size_t(0));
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

    // Closing or loading with edits not saved asks first.
    void unsavedChangesAreAskedFor_data()
    {
        QTest::addColumn<bool>("changed");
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
        b.ClickClick();
        QVERIFY(b.hasUnsavedChanges());
        b.ClickClick();
        QVERIFY(!b.hasUnsavedChanges());
        newItem("S");
        QVERIFY(b.SaveClick());
        QVERIFY(!b.hasUnsavedChanges());
        select(node("10"));
        type(0, 1, "q");
        QCOMPARE(b.FormClose(), false); // asked, "Отмена"
        QVERIFY(b.gridCommitted());
        QVERIFY(b.hasUnsavedChanges());
    }

    void refusedTextStopsTheStepThatAskedForTheCommit()
    {
        buildSmallBank();
        TBase &b = base();
        select(node("20"));
        type(1, 2, "#control");
        select(node("30"));
        QCOMPARE(b.TreeView->Selected(), node("20"));
        QCOMPARE(m_platform->messages.size(), 1);
        QVERIFY(m_platform->messages[0].text.contains(QStringLiteral("Строка 2, столбец 2")));
        QVERIFY(m_platform->messages[0].text.contains("#control"));
        QCOMPARE(b.QuestDat->currentIndex(), b.Grid->index(1, 1));
        QVERIFY(!b.storeLines().toLineList().join().contains("#control"));

        QVERIFY(!b.SaveClick());
        QVERIFY(!QFile::exists(storePathIn(m_dir->path())));
        b.NewItemClick();
        QCOMPARE(b.TreeView->Items().count(), 3);
        QVERIFY(!b.FormClose());
        QCOMPARE(m_mainClosed, 0);

        type(1, 2, "fine");
        select(node("30"));
        QCOMPARE(b.TreeView->Selected(), node("30"));
    }

    void nodeWithoutBlockGetsOneAtItsFirstCommit()
    {
        TBase &b = base();
        SectionTree tree;
        SectionNode *s = tree.AddChild(nullptr, "S");
        s->setId("10");
        tree.AddChild(s, "Lost")->setId("20");
        writeBank(m_dir->path(), tree,
            composeStore(LineList::split("*Begin*10\r\nq\r\nr\r\nw\r\nw\r\nw\r\n*End\r\n"),
                { .idCounter = "20" }));
        QVERIFY(b.LoadClick());
        select(node("20"));
        QVERIFY(b.Grid->cellText(0, 1).isEmpty());
        type(0, 1, "new");
        select(node("10"));
        QCOMPARE(b.Grid->cellText(0, 1), QStringLiteral("q"));
        QCOMPARE(b.storeLines().toLineList().join(),
            QByteArray("*Begin*10\r\nq\r\nr\r\nw\r\nw\r\nw\r\n*End\r\n*Begin*"
                       "20\r\nnew\r\n\r\n\r\n\r\n\r\n*End\r\n"));
    }

    void failedLoadKeepsEverything_data()
    {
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
        if (broken == "trailer")
            lines = composeStore(LineList::split("*Begin*10\r\n*End\r\n"), { .idCounter = "x1" });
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
            f.write("\x05\x00\x00", 3);
        }

        TBase &b = base();
        newItem("Mine");
        m_platform->answers = { Platform::Answer::No };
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
        test::leaveKilledSave(dir, test::KilledAt::BetweenRenames, test::oldAndNewBanks());
        SectionTree copied;
        copied.AddChild(nullptr, "Copied")->setId("10");
        const QByteArray treeBytes = copied.saveToBytes();
        const QByteArray storeBytes = encodeStore(
            composeStore(LineList::split("*Begin*10\r\nq\r\nr\r\nw\r\nw\r\nw\r\n*End\r\n"),
                { .idCounter = "10" }));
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
        QVERIFY2(m_platform->messages[0].text.contains("qovrad.dat.unfinished-"),
            qPrintable(m_platform->messages[0].text));
        QFile store(storePathIn(dir));
        QVERIFY(store.open(QIODevice::ReadOnly));
        QCOMPARE(store.readAll(), storeBytes);
    }

    void failedSaveLosesNothing()
    {
        // The tree file's place is taken by a folder: nothing can be written there.
        const QString dir = m_dir->path();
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
        QVERIFY(!QFile::exists(storePathIn(dir)));
        QCOMPARE(b.storeLines().toLineList().join(), before);
        QCOMPARE(b.TreeView->Items().count(), 3);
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
        if (!mount.waitForFinished() || mount.exitCode() != 0)
            QSKIP("no tmpfs can be mounted here");
        const auto unmount = qScopeGuard([dir] { QProcess::execute("umount", { dir }); });
        m_platform->setDataDirectory(dir);
        TBase &b = base();
        newItem("S");
        // Far more than 64 KiB of questions.
        b.Grid->setGridRowCount(1503);
        for (int r = 1; r <= 1500; ++r)
            typeRow(r,
                { QString("Вопрос номер %1, довольно длинный, чтобы занять место").arg(r), "Да",
                    "Нет", "Неверно", "Мимо" });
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
        if (room.hasMatch()) {
            QVERIFY2(room.captured(1).toInt() > room.captured(2).toInt(), qPrintable(text));
            QCOMPARE(room.captured(3).toInt(), room.captured(1).toInt() - room.captured(2).toInt());
        }
        QCOMPARE(room.hasMatch(), options == QStringLiteral("size=64k"));
        QVERIFY(!QFile::exists(storePathIn(dir)));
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
        QVERIFY(QDir().rename(dir, m_dir->filePath("moved")));
        newItem("Later");

        m_platform->messages.clear();
        m_platform->answers = { Platform::Answer::No, // still no password
            elsewhere ? Platform::Answer::Yes : Platform::Answer::No };
        m_platform->modalAnswers = { [&](QDialog &d) {
            static_cast<QFileDialog &>(d).selectFile(other);
            return int(QDialog::Accepted);
        } };
        QCOMPARE(b.SaveClick(), elsewhere);
        QVERIFY(!QFileInfo::exists(dir));
        QVERIFY(!m_platform->questions.isEmpty());
        QVERIFY2(m_platform->questions.last().text.contains(QStringLiteral("больше нет")),
            qPrintable(m_platform->questions.last().text));
        if (elsewhere) {
            SectionTree saved;
            saved.LoadFromFile(treePathIn(other));
            QCOMPARE(saved.count(), b.TreeView->Items().count());
            QCOMPARE(m_platform->messages.size(), 1);
            QVERIFY(m_platform->messages[0].text.contains(QDir::toNativeSeparators(other)));
        } else {
            QVERIFY(!QFileInfo::exists(treePathIn(other)));
            QVERIFY(b.hasUnsavedChanges());
        }
    }

    void examTimeNeedsItsSeconds()
    {
        TBase &b = base();
        b.ClickClick();
        QCOMPARE(b.timeText(), QStringLiteral("00.25.00"));
        b.Time->setText("01.30.00");
        QVERIFY(b.Time->hasAcceptableInput());
        b.Time->setText("  .  .  ");
        QCOMPARE(b.timeText(), QStringLiteral("  .  .  "));
        QVERIFY(!b.TimeExit());
        QCOMPARE(m_platform->beeps, 1);
        QCOMPARE(m_platform->messages.size(), 1);
        QCOMPARE(m_platform->messages[0].text,
            QStringLiteral("Invalid input value.  Use escape key to abandon changes"));
        QVERIFY(!b.SaveClick());
        QVERIFY(!QFile::exists(storePathIn(m_dir->path())));
        b.Time->setText(".05.1");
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
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        b.Time->setFocus();
        QCoreApplication::processEvents();
        b.Time->setText("11.11.1 ");
        QTest::keyClick(b.Time, Qt::Key_Escape);
        QCOMPARE(b.Time->text(), QStringLiteral("00.25.00"));
    }

    // The grid keeps the focus through a selection change made without it (a delete, a
    // node picked while the grid is being edited); what is typed after it is stored at the
    // next commit, whatever ends the editing.
    void editsAfterTheGridKeptTheFocus_data()
    {
        QTest::addColumn<QString>("before"); // how the selection moved under the focus
        QTest::addColumn<QString>("then"); // how the editing ends
        for (const char *before : { "delete", "select" }) {
            for (const char *then : { "save", "close Да", "status click, save" })
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(before, then)))
                    << QString(before) << QString(then);
        }
    }
    void editsAfterTheGridKeptTheFocus()
    {
        QFETCH(QString, before);
        QFETCH(QString, then);
        buildSmallBank();
        TBase &b = base();
        b.show();
        QVERIFY(QTest::qWaitForWindowActive(&b));
        select(node("20"));
        b.QuestDat->setFocus();
        QVERIFY(b.QuestDat->hasFocus());
        if (before == "delete") {
            m_platform->answers = { Platform::Answer::Yes };
            b.DelItemClick(); // the selection goes on to "B" (30)
        } else {
            select(node("30"));
        }
        QCOMPARE(b.TreeView->Selected(), node("30"));
        QVERIFY(b.QuestDat->hasFocus());
        QCOMPARE(b.Grid->cellText(0, 1), QStringLiteral("qb1"));

        // Typed as the teacher types: a key opens the cell, the rest goes into its editor.
        b.QuestDat->setCurrentIndex(b.Grid->index(1, 0));
        QTest::keyClick(b.QuestDat, Qt::Key_N);
        QWidget *editor = QApplication::focusWidget();
        QVERIFY(editor && editor != b.QuestDat);
        QTest::keyClicks(editor, "ew");
        QCOMPARE(b.Grid->cellText(0, 2), QStringLiteral("new"));

        if (then.startsWith("status click")) {
            b.StatusbarClick();
            QCOMPARE(b.Grid->cellText(0, 2), QStringLiteral("new"));
        }
        // The row has no answers yet: the save warns, and "Да" saves it as it is.
        if (then == "close Да") {
            m_platform->answers = { Platform::Answer::Yes, Platform::Answer::Yes };
            QVERIFY(b.FormClose());
        } else {
            m_platform->answers = { Platform::Answer::Yes };
            QVERIFY(b.SaveClick());
        }
        const LineList saved = savedStore();
        const qsizetype at = saved.indexOf("*Begin*30");
        QVERIFY(at >= 0);
        QCOMPARE(saved.line(at + 6), QByteArray("new"));
        QCOMPARE(saved.contains("*Begin*20"), before != "delete");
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

    // A save (and a load) shows the bank again as it was: the same node selected and its
    // questions in the grid, the same branches open.
    void saveKeepsTheSelectionAndTheOpenBranches()
    {
        buildSmallBank();
        TBase &b = base();
        select(node("30"));
        QVERIFY(b.TreeView->isExpanded(b.TreeView->indexOf(node("10"))));
        QVERIFY(b.SaveClick());
        QCOMPARE(b.TreeView->Selected(), node("30"));
        QVERIFY(b.TreeView->isExpanded(b.TreeView->indexOf(node("10"))));
        QCOMPARE(b.NameItem->text(), QStringLiteral("B"));
        QVERIFY(b.NameItem->isEnabled());
        QCOMPARE(b.Grid->cellText(0, 1), QStringLiteral("qb1"));
        typeRow(2, { "qb2", "r", "w1", "w2", "w3" });
        QVERIFY(!b.LoadClick()); // asked, "Отмена": the edit stays
        QCOMPARE(b.Grid->cellText(0, 2), QStringLiteral("qb2"));
        QVERIFY(b.SaveClick());
        QCOMPARE(b.TreeView->Selected(), node("30"));
        QCOMPARE(b.Grid->cellText(0, 2), QStringLiteral("qb2"));
        QCOMPARE(savedStore().indexOf("qb2"), savedStore().indexOf("*Begin*30") + 6);

        // A node the files no longer hold leaves nothing selected.
        b.TreeView->collapse(b.TreeView->indexOf(node("10")));
        SectionTree other;
        other.AddChild(nullptr, "Other")->setId("10");
        writeBank(m_dir->path(), other,
            composeStore(LineList::split("*Begin*10\r\n*End\r\n"), { .idCounter = "10" }));
        QVERIFY(b.LoadClick());
        QVERIFY(!b.TreeView->Selected());
        QVERIFY(!(b.Grid->flags(b.Grid->index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(b.Grid->questionLines().empty());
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
        m_platform->answers = { Platform::Answer(answer) };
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

    // One message before anything is written lists what would fail in front of the class;
    // "Нет" goes back to the first place, "Да" saves as it is.
    void saveWarnsBeforeWriting_data()
    {
        QTest::addColumn<QString>("bank");
        QTest::addColumn<QStringList>("warnings"); // parts of the message, in order
        QTest::addColumn<QByteArray>("backTo"); // the node "Нет" selects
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
            newSubItem("C");
        }
        if (bank.startsWith("control"))
            b.ClickClick();
        if (bank.contains("B ticked"))
            node("30")->setChecked(true);
        if (bank.contains("C empty ticked"))
            node("40")->setChecked(true);
        if (bank.contains("in use"))
            node("40")->setMarks("Work");
        if (bank.contains("answers missing")) {
            select(node("20"));
            type(2, 2, "");
            select(node("30"));
            type(4, 1, "");
            type(1, 3, "an answer without its question");
        }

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
        QCOMPARE(m_platform->questions[0].choice.defaultButton, Platform::Answer::No);
        if (!backTo.isEmpty())
            QCOMPARE(b.TreeView->Selected(), node(backTo.constData()));
        if (backRow > 0)
            QCOMPARE(b.QuestDat->currentIndex(), b.Grid->index(backRow - 1, backColumn));

        m_platform->questions.clear();
        m_platform->answers = { Platform::Answer::Yes, Platform::Answer::No };
        QVERIFY(b.SaveClick());
        QVERIFY(QFile::exists(storePathIn(m_dir->path())));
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
        b.Time->setModified(true);
        newItem("S"); // the focus leaves the box: accepted
        QVERIFY(m_platform->messages.isEmpty());
        b.Time->setFocus();
        QCoreApplication::processEvents();
        b.Time->setText("5 .  .  ");
        b.Time->setModified(true);
        b.NameItem->setFocus();
        QCoreApplication::processEvents();
        QCOMPARE(m_platform->messages.size(), 1); // refused
        QTRY_VERIFY(b.Time->hasFocus()); // and back in the box, as after the message
        QTest::keyClick(b.Time, Qt::Key_Escape);
        QCOMPARE(b.timeText(), QStringLiteral("01.30.00"));

        b.Time->setText("5 .  .  ");
        b.ClickClick(); // to the game: the box hides
        QVERIFY(b.Contr->isHidden());
        QCOMPARE(b.timeText(), QStringLiteral("01.30.00"));
        QCOMPARE(m_platform->messages.size(), 1);
    }

    void refusalNamesTheCharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("told");
        QTest::newRow("times") << "2×2"
                               << "Строка 1, столбец 2: символ «×» нельзя сохранить в "
                                  "банке.\r\nЗамените его на «x».";
        QTest::newRow("minus") << "−1"
                               << "символ «−» нельзя сохранить в банке.\r\nЗамените его на «-».";
        QTest::newRow("accent") << "café"
                                << "символ «é» нельзя сохранить в банке.\r\nЗамените его на «e».";
        QTest::newRow("emoji")
            << "ok 😀"
            << "символ «😀» нельзя сохранить в банке.\r\nУберите его или напишите словами.";
        QTest::newRow("marker line") << "*End"
                                     << "строку «*End» банк читает как свою служебную";
    }
    void refusalNamesTheCharacter()
    {
        QFETCH(QString, text);
        QFETCH(QString, told);
        TBase &b = base();
        newItem("S");
        type(0, 1, "q");
        type(1, 1, text);
        QVERIFY(!b.SaveClick());
        QCOMPARE(m_platform->messages.size(), 1);
        QVERIFY2(m_platform->messages[0].text.startsWith(
                     QStringLiteral("Этот текст нельзя сохранить в банке.\r\n")),
            qPrintable(m_platform->messages[0].text));
        QVERIFY2(
            m_platform->messages[0].text.contains(told), qPrintable(m_platform->messages[0].text));
    }

    // Enter after a drag over several cells goes on from the selection's top-left cell.
    void enterAfterASelectionOfCells()
    {
        TBase &b = base();
        newItem("S");
        QItemSelectionModel *sel = b.QuestDat->selectionModel();
        b.QuestDat->setCurrentIndex(b.Grid->index(0, 1));
        sel->select(QItemSelection(b.Grid->index(0, 1), b.Grid->index(2, 3)),
            QItemSelectionModel::ClearAndSelect);
        b.QuestDat->setCurrentIndex(b.Grid->index(2, 3)); // where the drag ended
        sel->select(QItemSelection(b.Grid->index(0, 1), b.Grid->index(2, 3)),
            QItemSelectionModel::ClearAndSelect);
        b.QuestDatKeyPress(QChar(13));
        QCOMPARE(b.QuestDat->currentIndex(), b.Grid->index(0, 2));
    }

    // Enter in an open cell: the text stays, the next cell is current, and Qt has nothing to
    // say about editors handed to the wrong view.
    void enterInAnOpenCellIsQuiet()
    {
        TBase &b = base();
        b.show();
        QVERIFY(QTest::qWaitForWindowActive(&b));
        newItem("S");
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous
            = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                         const QString &message) { warnings << message; });
        b.QuestDat->setFocus();
        b.QuestDat->setCurrentIndex(b.Grid->index(0, 0));
        QTest::keyClick(b.QuestDat, Qt::Key_Q);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents();
        qInstallMessageHandler(previous);
        QCOMPARE(b.Grid->cellText(0, 1), QStringLiteral("q"));
        QCOMPARE(b.Grid->cellText(1, 1), QStringLiteral("r"));
        QCOMPARE(b.QuestDat->currentIndex(), b.Grid->index(0, 2));
        QVERIFY2(warnings.filter("editor that does not belong").isEmpty(),
            qPrintable(warnings.join('\n')));
    }

    void passwordPromptsFitTheDialog_data()
    {
        QTest::addColumn<QString>("prompt");
        for (const char *p : { "Пожалуйста, введите пароль", "Введите старый пароль",
                 "Введите новый пароль", "Повторите Ввод." })
            QTest::newRow(p) << QString::fromUtf8(p);
    }
    void passwordPromptsFitTheDialog()
    {
        QFETCH(QString, prompt);
        TPassword &d = *m_dialog;
        d.PassLabel->setText(prompt);
        d.fitPrompt();
        QCOMPARE(d.size(), QSize(272, 128));
        QCOMPARE(d.PassLabel->pos(), QPoint(8, 16));
        QVERIFY(QFontMetrics(d.PassLabel->font()).horizontalAdvance(prompt) <= 272 - 16);
        QVERIFY(d.PassLabel->font().pixelSize() >= 12);
        if (prompt.size() < 22)
            QCOMPARE(d.PassLabel->font().pixelSize(), 19); // short ones keep the designed size
    }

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

    // Two editors on one bank, or the files replaced while the editor is open: the save
    // writes nothing over what it did not load until the teacher decides.
    void bankChangedOnDiskIsAsked_data()
    {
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
        m_platform->answers = { Platform::Answer::No }; // no password: not now
        for (int a : answers)
            m_platform->answers.push_back(Platform::Answer(a));
        const bool saved = b.SaveClick();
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
            QVERIFY(b.TreeView->Items().count() == 4);
            QVERIFY(!b.hasUnsavedChanges());
        } else {
            QVERIFY(!saved);
            QCOMPARE(fileBytes(storePathIn(dir)), theirs);
            QVERIFY(b.storeLines().toLineList().contains("mine"));
            QVERIFY(b.hasUnsavedChanges());
            // The next save asks again: the disk still differs from what was loaded.
            m_platform->questions.clear();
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
            writeBank(dir, tree,
                composeStore(LineList::split("*Begin*10\r\nq\r\nr\r\nw\r\nw\r\nw\r\n*End\r\n"),
                    { .password = "x", .idCounter = "10" }));
        }
        const QByteArray before = fileBytes(storePathIn(dir));
        TBase &b = base();
        newItem("Mine");
        m_platform->answers = { Platform::Answer::No }; // no password
        if (answer >= 0)
            m_platform->answers.push_back(Platform::Answer(answer));
        QCOMPARE(b.SaveClick(), written);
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

    void restoreFromACopy()
    {
        TBase &b = base();
        m_platform->modalAnswers = { enter("Pw"), enter("Pw") };
        b.ChangePassClick();
        newItem("First");
        QVERIFY(b.SaveClick());
        newItem("Second");
        QVERIFY(b.SaveClick());
        QCOMPARE(b.TreeView->Items().count(), 2);
        QVERIFY(m_platform->messages.isEmpty());

        // The list shows the bank the second save replaced; "Восстановить" takes it.
        QStringList shown;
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
        QVERIFY(!b.hasUnsavedChanges());
        // The restore kept the bank it replaced, as every save does.
        QCOMPARE(backups::list(m_dir->path()).size(), size_t(2));
    }

    void aCopyThatCannotBeKeptIsTold()
    {
        TBase &b = base();
        m_platform->modalAnswers = { enter("Pw"), enter("Pw") };
        b.ChangePassClick();
        newItem("First");
        QVERIFY(b.SaveClick());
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
        for (QAction *a : b.actions())
            if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Z))
                undo = a;
        QVERIFY(undo);
        b.undoStack()->clear(); // the building's own commits are steps too
        const QByteArray built = b.storeLines().toLineList().join();

        // A grid edit, still in the grid: Ctrl+Z takes it back.
        select(node("20"));
        type(0, 1, "changed");
        undo->trigger();
        QCOMPARE(b.storeLines().toLineList().join(), built);
        QCOMPARE(b.TreeView->Selected(), node("20"));
        QCOMPARE(b.Grid->cellText(0, 1), QStringLiteral("qa1"));

        // A subject deleted with its sections, then back with the questions in its sections.
        select(node("10"));
        m_platform->answers = { Platform::Answer::Yes };
        b.DelItemClick();
        QVERIFY(b.TreeView->Items().isEmpty());
        undo->trigger();
        QCOMPARE(b.TreeView->Items().count(), 3);
        QCOMPARE(b.TreeView->Selected(), node("10"));
        QCOMPARE(b.storeLines().toLineList().join(), built);
        select(node("30"));
        QCOMPARE(b.Grid->cellText(0, 1), QStringLiteral("qb1"));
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
        m_platform->modalAnswers = { enter("Pw"), enter("Pw") };
        b.ChangePassClick();
        newItem("Saved");
        QVERIFY(b.SaveClick());
        // The only edit is still in the grid.
        typeRow(1, { "typed", "r", "w1", "w2", "w3" });
        ::raise(SIGTERM);
        QTRY_COMPARE(m_platform->terminations, 1);
        m_platform->terminations = 0;

        // Kept for its owner alone; the bank on disk is as saved.
        const QString kept = QDir(m_dir->path()).filePath(".unsaved-edits");
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(kept).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        for (const QString &file : { storePathIn(kept), treePathIn(kept) }) {
            QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, 0600u);
        }
        QVERIFY(!fileBytes(storePathIn(kept)).contains("Pw"));
        QCOMPARE(savedStore().count(), 2 + 2 + 3);

        // The next opening offers them, and the offer is made once.
        m_base.reset();
        m_base = std::make_unique<TBase>();
        m_base->setPasswordDialog(m_dialog.get());
        m_platform->questions.clear();
        m_platform->answers = { answer };
        QVERIFY(base().showLoaded());
        QCOMPARE(m_platform->questions.size(), 1);
        QCOMPARE(
            m_platform->questions[0].text, QStringLiteral("Восстановить несохранённые изменения?"));
        QCOMPARE(base().TreeView->Items().count(), 1);
        QCOMPARE(
            base().storeLines().toLineList().contains("typed"), answer == Platform::Answer::Yes);
        QCOMPARE(base().hasUnsavedChanges(), answer == Platform::Answer::Yes);
        QVERIFY(password::matches(base().password(), "Pw"));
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
        QVERIFY(!b.writeRecovery());
        QVERIFY(!QFileInfo::exists(QDir(m_dir->path()).filePath(".unsaved-edits")));
    }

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

QTEST_MAIN(TestEditBase)
#include "tst_editbase.moc"
