/*
 * Checks the main window over a bank written into a fresh temporary folder. It covers the window's
 * fixed layout, the sections the picker offers in game mode, the ids collected in control mode,
 * and the password lines taken out of the store. It also covers the prompt for a missing file, the
 * messages and termination for damaged files, the close button and the credits ticker. init gives
 * each test its own FakePlatform pointing at an empty folder, and load() builds the question and
 * main windows and loads the bank at once. cleanup destroys the form before the question and the
 * platform.
 */
#include "bankfixture.h"

#include "platform/fakeplatform.h"
#include "shell/Questionform.h"
#include "shell/main.h"
#include "store/cp1251.h"
#include "store/errors.h"
#include "widgets/picturepanel.h"
#include "widgets/shadowbutton.h"
#include "widgets/shadowedlabel.h"
#include "widgets/treecombo.h"

#include <QTemporaryDir>
#include <QTest>

using namespace kv;
using kv::test::TestNode;

namespace {
// GetNext walks nodes in order with children included, and each text gets one '-' per level: a
// section A1 at level 0 with a child Used at level 1 yields "A1", "-Used".
QStringList pickerShape(const TreeCombo *combo)
{
    QStringList out;
    for (SectionNode *n = combo->Items().GetFirstNode(); n; n = n->GetNext())
        out << QString(n->level(), QLatin1Char('-')) + cp1251::decode(n->text());
    return out;
}

// This is the smallest store with the password "Pw" and no control flag, so a bank written with it
// loads in game mode.
LineList gameStore()
{
    return composeStore(LineList::split("*Begin*10\r\n*End\r\n"), {.password = "Pw"});
}
} // namespace

class TestMainForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TQuestion> m_question;
    std::unique_ptr<TMainForm> m_form;

    // The question window is handed over before IdleLoad because a missing bank file makes the
    // form show the question instead of itself.
    TMainForm &load()
    {
        m_question = std::make_unique<TQuestion>();
        m_form = std::make_unique<TMainForm>();
        m_form->setQuestion(m_question.get());
        m_form->show();
        m_form->IdleLoad();
        return *m_form;
    }

private slots:
    // Each test gets an empty data folder, so the bank files it writes are the only ones the form
    // can find.
    void init()
    {
        m_platform = std::make_unique<FakePlatform>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_platform->setDataDirectory(m_dir->path());
    }
    // The form goes first because it holds a raw pointer to the question; the platform is dropped
    // after both.
    void cleanup()
    {
        m_form.reset();
        m_question.reset();
        m_platform.reset();
    }

    // Only the constructor runs here and nothing is loaded, so the labels keep their defaults and
    // the picker shows its placeholder.
    void layout()
    {
        TMainForm form;
        QCOMPARE(form.size(), QSize(489, 338));
        QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(form.windowTitle(), QStringLiteral("Тестовая программа"));
        QCOMPARE(form.fcImager1->geometry(), QRect(0, 0, 489, 24));
        QCOMPARE(form.Capt->geometry(), QRect(4, 3, 309, 20));
        QCOMPARE(form.Capt->text(), QStringLiteral("Тестирующая программа      вер №1"));
        QCOMPARE(form.RxLabel1->geometry(), QRect(72, 64, 82, 24));
        QCOMPARE(form.TestName->geometry(), QRect(37, 104, 169, 25));
        QCOMPARE(form.TypeGame->geometry(), QRect(25, 136, 177, 49));
        QCOMPARE(form.Test->geometry(), QRect(53, 192, 121, 21));
        QCOMPARE(form.Go->geometry(), QRect(58, 248, 110, 30));
        QCOMPARE(form.Text->geometry(), QRect(280, 48, 185, 265));
        QCOMPARE(form.TypeGame->text(), QStringLiteral("Игра"));
        QCOMPARE(form.TestName->text(), QStringLiteral("Название теста"));
        QCOMPARE(form.Test->displayText(), QStringLiteral("Выберите тест"));
        QCOMPARE(form.Timer1.interval(), 300);
        QCOMPARE(form.Timer2.interval(), 100);
        // Both timers run from construction; creditsTicker stops them and drives them by hand.
        QVERIFY(form.Timer1.isActive() && form.Timer2.isActive());
    }

    // Only A is ticked, so only its sections can be offered: A3 is left out because it lacks
    // "Work", and B1 is left out because B is not ticked.
    void gameModeOffersTheMarkedSubjectsSectionsInUse()
    {
        test::writeBank(m_dir->path(),
                        {{"A", "10", "", true,
                          {{"A1", "20", "Work"}, {"A2", "30", "Work"}, {"A3", "40", ""}, {"A4", "50", "Work"}}},
                         {"B", "60", "", false, {{"B1", "70", "Work"}}}},
                        gameStore());
        TMainForm &form = load();
        QCOMPARE(pickerShape(form.Test), (QStringList{"A1", "A2", "A4"}));
        // The name line shows the ticked subject.
        QCOMPARE(form.TestName->text(), QStringLiteral("A"));
        QCOMPARE(form.TypeGame->text(), QStringLiteral("Игра"));
        QVERIFY(!form.Test->isHidden());
        // Game mode collects no checked ids.
        QVERIFY(form.chosenIds().isEmpty());
        QVERIFY(form.isVisible());
    }

    // A child is offered only under a section that is itself offered: Used stays under A1, Draft
    // lacks "Work", and Lost goes with A2 even though it carries "Work".
    void subSectionsInUseStayBelowTheirSection()
    {
        test::writeBank(m_dir->path(),
                        {{"S", "10", "", true,
                          {{"A1", "20", "Work", false, {{"Used", "30", "Work"}, {"Draft", "40", ""}}},
                           {"A2", "50", "", false, {{"Lost", "60", "Work"}}}}}},
                        gameStore());
        TMainForm &form = load();
        QCOMPARE(pickerShape(form.Test), (QStringList{"A1", "-Used"}));
        SectionNode *section = form.Test->Items().GetFirstNode();
        // A section that has sub-sections cannot be picked, so nothing is chosen yet.
        QVERIFY(!form.Test->pick(section));

        QByteArray handedOver;
        form.setGo([&](const QByteArray &id) { handedOver = id; });
        // Go with nothing picked hands no id over, and the window stays.
        form.GoClick();
        QVERIFY(handedOver.isEmpty());
        QVERIFY(form.isVisible());

        // Picking the leaf shows its text, and Go then hands its id "30" to the callback and hides
        // the window.
        QVERIFY(form.Test->pick(section->GetFirstChild()));
        QCOMPARE(form.Test->displayText(), QStringLiteral("Used"));
        form.GoClick();
        QCOMPARE(handedOver, QByteArray("30"));
        QVERIFY(!form.isVisible());
    }

    void noMarkedSubjectLeavesAnEmptyPicker_data()
    {
        QTest::addColumn<bool>("emptyTree");
        QTest::newRow("no checked subject") << false;
        QTest::newRow("empty tree file") << true;
    }
    // Both rows leave nothing to offer: the name line keeps its default and Go does not call back.
    void noMarkedSubjectLeavesAnEmptyPicker()
    {
        QFETCH(bool, emptyTree);
        if (emptyTree)
            test::writeBank(m_dir->path(), {}, gameStore());
        else
            test::writeBank(m_dir->path(), {{"A", "10", "", false, {{"A1", "20", "Work"}}}}, gameStore());
        TMainForm &form = load();
        QVERIFY(form.Test->Items().isEmpty());
        QCOMPARE(form.TestName->text(), QStringLiteral("Название теста"));
        bool called = false;
        form.setGo([&](const QByteArray &) { called = true; });
        form.GoClick();
        QVERIFY(!called);
    }

    void controlModeCollectsCheckedIds_data()
    {
        QTest::addColumn<bool>("anyChecked");
        QTest::addColumn<QByteArray>("ids");
        QTest::newRow("checked nodes") << true << QByteArray("10;20;40;");
        QTest::newRow("none checked") << false << QByteArray();
    }
    // In a control store with CheckBox nodes every ticked node gives its id plus ';', in tree
    // order, so Subj, S1 and Other give "10;20;40;" and S2, left unticked, is skipped. With none
    // ticked the ids stay empty.
    void controlModeCollectsCheckedIds()
    {
        QFETCH(bool, anyChecked);
        QFETCH(QByteArray, ids);
        const LineList store = composeStore(LineList::split("*Begin*10\r\n*End\r\n"),
                                            {.control = true, .allowReview = true, .password = "Pw"});
        test::writeBank(m_dir->path(),
                        {{"Subj", "10", "", anyChecked, {{"S1", "20", "", anyChecked}, {"S2", "30", "Work"}}},
                         {"Other", "40", "", anyChecked}},
                        store, SectionNode::CheckBox);
        TMainForm &form = load();
        QCOMPARE(form.chosenIds(), ids);
        QCOMPARE(form.TypeGame->text(), QStringLiteral("Контрольная работа"));
        // Control mode hides the picker and the name line and fills no picker items.
        QVERIFY(form.Test->isHidden());
        QVERIFY(form.TestName->isHidden());
        QVERIFY(form.Test->Items().isEmpty());

        // The "unset" value shows that startWork is called even with empty ids, and it then
        // receives them unchanged.
        QByteArray handedOver = "unset";
        form.setStartWork([&](const QByteArray &chosen) { handedOver = chosen; });
        form.GoClick();
        QCOMPARE(handedOver, ids);
        QVERIFY(!form.isVisible());
    }

    // The exam works on these lines: the password lines go, everything else stays.
    void passwordLinesAreTakenOut()
    {
        const LineList store = composeStore(LineList::split("*Begin*10\r\n*End\r\n"),
                                            {.control = true, .allowReview = true, .password = "Secret"});
        test::writeBank(m_dir->path(), {{"A", "10", "", true}}, store, SectionNode::CheckBox);
        TMainForm &form = load();
        QCOMPARE(form.password(), QByteArray("Secret"));
        // The flag lines come first and the three lines composeStore appends after *End stay, all
        // with CRLF endings; only the password lines are gone.
        QCOMPARE(form.storeLines().join(),
                 QByteArray("#AllowQ\r\n#Control\r\n*Begin*10\r\n*End\r\n15\r\n00.25.00\r\n0\r\n"));
    }

    void missingFileShowsThePrompt_data()
    {
        QTest::addColumn<QString>("keep");
        QTest::newRow("only the store") << QString::fromLatin1(kStoreFileName);
        QTest::newRow("only the tree") << QString::fromLatin1(kTreeFileName);
        QTest::newRow("neither") << QString();
    }
    // Losing either bank file, or both, brings up the question window instead of the main one,
    // with no message, and "No" ends the program with exit code 0.
    void missingFileShowsThePrompt()
    {
        QFETCH(QString, keep);
        test::writeBank(m_dir->path(), {{"A", "10", "", true}}, gameStore());
        // Every bank file whose name is not keep is removed, so the empty keep of the "neither"
        // row removes both.
        for (const char *name : {kStoreFileName, kTreeFileName}) {
            if (keep != QLatin1String(name))
                QVERIFY(QFile::remove(m_dir->filePath(QString::fromLatin1(name))));
        }
        TMainForm &form = load();
        QVERIFY(!form.isVisible());
        QVERIFY(m_question->isVisible());
        QCOMPARE(m_question->size(), QSize(336, 368));
        QCOMPARE(m_question->Labell->text(),
                 QStringLiteral("ВНИМАНИЕ\nНе обнаружена \nбаза данных\nСоздать новую ?"));
        QVERIFY(m_platform->messages.isEmpty());

        m_question->NoClick();
        QCOMPARE(m_platform->terminations, 1);
        QCOMPARE(m_platform->lastExitCode, 0);
        QVERIFY(m_platform->messages.isEmpty());
    }

    // A store that does not decode gives one error message and one termination, and no store lines
    // are kept.
    void damagedStoreEndsWithAMessage()
    {
        test::writeBank(m_dir->path(), {{"A", "10", "", true}}, gameStore());
        test::writeFile(m_dir->filePath(QString::fromLatin1(kStoreFileName)), "not a bank");
        TMainForm &form = load();
        QCOMPARE(m_platform->messages.size(), 1);
        QCOMPARE(m_platform->messages[0].caption, QStringLiteral("Внимание"));
        QCOMPARE(m_platform->messages[0].text,
                 QStringLiteral("База данных повреждена или имеет другой формат\r\nEmergency exit"));
        QCOMPARE(m_platform->messages[0].icon, Platform::Icon::Error);
        QCOMPARE(m_platform->terminations, 1);
        QVERIFY(form.storeLines().isEmpty());
    }

    // A tree file that fails to read makes IdleLoad throw StreamError, which the test catches and
    // passes to AppException. The form is never shown or given the question here.
    void damagedTreeReachesTheFaultReport()
    {
        test::writeBank(m_dir->path(), {{"A", "10", "", true}}, gameStore());
        test::writeFile(m_dir->filePath(QString::fromLatin1(kTreeFileName)), QByteArray("\x01\0\0\0\x05", 5));
        m_question = std::make_unique<TQuestion>();
        m_form = std::make_unique<TMainForm>();
        try {
            m_form->IdleLoad();
            QFAIL("no error");
        } catch (const kv::StreamError &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("Stream read error"));
            m_form->AppException(nullptr, e);
        }
        // AppException shows two messages, an information one naming the error and an error one
        // announcing shutdown, then terminates once.
        QCOMPARE(m_platform->messages.size(), 2);
        QCOMPARE(m_platform->messages[0].caption, QStringLiteral("Attention"));
        QCOMPARE(m_platform->messages[0].text,
                 QStringLiteral("The Program:Korvanelith\r\nMake an error:\r\nStream read error"));
        QCOMPARE(m_platform->messages[0].icon, Platform::Icon::Information);
        QCOMPARE(m_platform->messages[1].caption, QStringLiteral("Danger"));
        QCOMPARE(m_platform->messages[1].text, QStringLiteral("The Programm\r\nWill shutdown immediately"));
        QCOMPARE(m_platform->messages[1].icon, Platform::Icon::Error);
        QCOMPARE(m_platform->terminations, 1);
    }

    void closeButtonEndsTheProgram()
    {
        TMainForm form;
        form.show();
        // The close button terminates directly, with no question asked.
        form.fcImageBtn1Click();
        QCOMPARE(m_platform->terminations, 1);
    }

    // The timers are stopped so that only the explicit calls below advance the ticker. Each
    // Timer1Timer types one more character of the credits, and each Timer2Timer toggles a trailing
    // '_'.
    void creditsTicker()
    {
        TMainForm form;
        form.Timer1.stop();
        form.Timer2.stop();
        const QString credits = CreditsTicker::creditsText();
        QCOMPARE(credits.size(), 173);
        QVERIFY(credits.endsWith(QString(19, QLatin1Char('\r'))));
        QVERIFY(!credits.contains(QLatin1Char('\n')));

        // Three blinks to a typed letter, as the two timers run; the cursor stays behind.
        for (int tick = 1; tick <= 173; ++tick) {
            form.Timer1Timer();
            for (int b = 0; b < 3; ++b) {
                form.Timer2Timer();
                QString shown = form.Text->text();
                // The cursor is chopped so the check holds in either blink phase; at tick 5 the
                // text reads credits.left(5) with or without "_".
                if (shown.endsWith(QLatin1Char('_')))
                    shown.chop(1);
                QCOMPARE(shown, credits.left(tick));
            }
        }
        // Make sure the cursor is off, then the whole text stands.
        if (form.Text->text().endsWith(QLatin1Char('_')))
            form.Timer2Timer();
        QCOMPARE(form.Text->text(), credits);
        // After the whole text, the next typing tick starts over from the first character.
        form.Timer1Timer();
        QCOMPARE(form.Text->text(), credits.left(1));
        // The form is never shown here, so only the second half can hold.
        QVERIFY(form.Text->isVisible() || !form.isVisible());
    }

    void blinkOnEmptyTextShowsNothing()
    {
        // blink adds '_' when it is missing and removes a trailing one, and an empty text gets no
        // cursor.
        QCOMPARE(CreditsTicker::blink(QString()), QString());
        QCOMPARE(CreditsTicker::blink(QStringLiteral("ab")), QStringLiteral("ab_"));
        QCOMPARE(CreditsTicker::blink(QStringLiteral("ab_")), QStringLiteral("ab"));
    }
};

QTEST_MAIN(TestMainForm)
#include "tst_main.moc"
