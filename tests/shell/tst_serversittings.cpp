// The pupil's program with the journal's server running the sittings, against a real
// PostgreSQL server: a pupil's folder holding only journal.conf, the picker's code, a control
// work the server scores, a sitting continued after the program was killed, and no server.

#include "journal/pgserver.h"
#include "bankfixture.h"

#include "exam/ControlWork.h"
#include "exam/Result.h"
#include "journal/publish.h"
#include "journal/pupilcodes.h"
#include "journal/serversitting.h"
#include "platform/fakeplatform.h"
#include "shell/Questionform.h"
#include "shell/application.h"
#include "shell/journallink.h"
#include "shell/main.h"
#include "shell/pupilform.h"
#include "store/cp1251.h"
#include "store/storefile.h"
#include "widgets/sevensegmentdigit.h"
#include "widgets/shadowbutton.h"
#include "widgets/shadowedlabel.h"
#include "widgets/shapebutton.h"
#include "widgets/treecombo.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kv;

namespace {

const QString Coded = QStringLiteral("7Б");
const QString Open = QStringLiteral("8А"); // a class without codes

// Sections 0a (ticked, 16 questions: a game's fifteen) and 14 (not ticked, 4); a right answer reads
// "Верно …".
PublishedBank bank(SittingMode mode, int count, int seconds)
{
    PublishedBank b;
    b.mode = mode;
    b.questionCount = count;
    b.timeSeconds = seconds;
    b.timeText = QStringLiteral("00.10.00");
    b.reviewAllowed = true;
    b.sections = { { QByteArray("\x01", 1), {}, QStringLiteral("Алгебра"),
                       mode == SittingMode::Game, QStringLiteral("Work") },
        { "\x0a", QByteArray("\x01", 1), QStringLiteral("Дроби"), true, QStringLiteral("Work") },
        { "\x14", QByteArray("\x01", 1), QStringLiteral("Степени"), false,
            QStringLiteral("Work") } };
    for (const auto &[id, n] : { std::pair { "\x0a", 16 }, { "\x14", 4 } })
        for (int i = 0; i < n; ++i) {
            const QString tag = QStringLiteral("%1-%2").arg(int(id[0])).arg(i);
            b.questions.push_back(
                { QByteArray(id), QStringLiteral("Вопрос ") + tag, QStringLiteral("Верно ") + tag,
                    { QStringLiteral("Неверно а ") + tag, QStringLiteral("Неверно б ") + tag,
                        QStringLiteral("Неверно в ") + tag } });
        }
    return b;
}

int rightButton(const TControlForm &c)
{
    const std::array<ShapeButton *, 4> buttons { c.AnswA, c.AnswB, c.AnswC, c.AnswD };
    for (int i = 0; i < 4; ++i)
        if (buttons[size_t(i)]->text().startsWith(QStringLiteral("Верно")))
            return i;
    return -1;
}

ShapeButton *button(const TControlForm &c, int i)
{
    return std::array<ShapeButton *, 4> { c.AnswA, c.AnswB, c.AnswC, c.AnswD }[size_t(i)];
}

// Turns the event loop as the real one does when its queue runs empty, until `done`.
template <typename Pred> bool spin(Pred done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        Application::instance()->queueRanEmpty();
    }
    return done();
}

TPupilForm &loaded(QDialog &d)
{
    auto &form = static_cast<TPupilForm &>(d);
    spin([&] { return !form.loading(); });
    return form;
}

// Picks the pupil in the picker, types `code` when the code's line shows, and presses "Начать"
// (and "Продолжить работу" when `resume` and it is offered). What the picker said is kept.
struct Pick
{
    QString className;
    QString pupil;
    QString code;
    bool resume = false;
};

} // namespace

class TestServerSittings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void outlineInsteadOfBankFiles_data();
    void outlineInsteadOfBankFiles();
    void teachersFolderKeepsTheEditor();
    void pickerAsksTheCode_data();
    void pickerAsksTheCode();
    void controlWorkScoredByTheServer();
    void teacherEndsTheWork();
    void gameGoesToTheServer();
    void killedProgramContinuesTheSitting();
    void noServerNothingStarts();
    void outlineOnItsWayStartsNothing();

private:
    JournalSettings settings() const;
    void publish(SittingMode mode, int count = 5, int seconds = 600);
    // The program's windows over a folder holding only journal.conf, the outline shown.
    void startProgram();
    std::function<int(QDialog &)> picks(const Pick &p);
    int sittingsOnServer(const QString &where = {});

    kv::test::PgServer m_server;
    QTemporaryDir m_data;
    std::map<QString, QString> m_codes;
    FakePlatform *m_platform = nullptr;
    QString m_said; // the picker's last line
};

JournalSettings TestServerSittings::settings() const
{
    JournalSettings s = m_server.pupilSettings();
    s.sittings = SittingsAt::Server;
    return s;
}

void TestServerSittings::publish(SittingMode mode, int count, int seconds)
{
    publishBank(settings(), m_server.teacher(), bank(mode, count, seconds), {});
}

int TestServerSittings::sittingsOnServer(const QString &where)
{
    QString out, error;
    const QString sql
        = QStringLiteral("SELECT count(*) FROM sittings WHERE scored_on_server = 1 %1")
              .arg(where.isEmpty() ? QString() : QStringLiteral("AND ") + where);
    if (!m_server.psql(sql, &out, &error))
        qWarning() << error;
    return out.trimmed().toInt();
}

void TestServerSittings::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    QTemporaryDir scratch;
    auto teacher = openJournal(settings(), scratch.path(), m_server.teacher());
    teacher->pasteNames(Coded, QStringLiteral("Петрова Анна\nИванов Иван"));
    teacher->pasteNames(Open, QStringLiteral("Орлов Олег"));
    for (const PupilCode &c : makePupilCodes(settings(), m_server.teacher(), Coded, false))
        m_codes[c.pupil] = c.code;
    QCOMPARE(m_codes.size(), size_t(2));
    // The pupil's folder: journal.conf and nothing else.
    QVERIFY2(writeJournalSettings(m_data.path(), settings(), &error), qPrintable(error));
}

void TestServerSittings::init()
{
    // One platform for the whole run: the windows of a test live on into the next one.
    if (!m_platform)
        m_platform = new FakePlatform;
    m_platform->setDataDirectory(m_data.path());
    m_platform->messages.clear();
    m_platform->modalAnswers.clear();
    m_platform->modalRuns = 0;
    QDir::setCurrent(QStringLiteral(KV_BUILD_DIR "/app"));
    m_said.clear();
}

void TestServerSittings::startProgram()
{
    Application *app = Application::instance();
    QVERIFY(app->createWindows());
    QVERIFY(spin([&] { return app->mainForm()->outlineShown(); }));
    QVERIFY(app->journal()->serverSittings());
}

std::function<int(QDialog &)> TestServerSittings::picks(const Pick &p)
{
    return [this, p](QDialog &d) {
        auto &form = loaded(d);
        form.ClassBox->setCurrentIndex(form.ClassBox->findText(p.className));
        const QList<QListWidgetItem *> found = form.PupilList->findItems(p.pupil, Qt::MatchExactly);
        if (found.isEmpty())
            return int(QDialog::Rejected);
        // Clicked, as a pupil does: the list's current row changes before its selection.
        QTest::mouseClick(form.PupilList->viewport(), Qt::LeftButton, {},
            form.PupilList->visualItemRect(found.front()).center());
        if (!form.Code->isHidden())
            form.Code->setText(p.code);
        form.OkClick();
        spin([&] { return !form.signingIn(); });
        if (p.resume && form.result() != QDialog::Accepted
            && form.Ok->text() == QStringLiteral("Продолжить работу"))
            form.OkClick();
        m_said = form.Hint->text();
        if (form.result() != QDialog::Accepted)
            form.reject();
        return form.result();
    };
}

void TestServerSittings::outlineInsteadOfBankFiles_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("control work") << int(SittingMode::ControlWork);
    QTest::newRow("game") << int(SittingMode::Game);
}

void TestServerSittings::outlineInsteadOfBankFiles()
{
    QFETCH(int, mode);
    publish(SittingMode(mode));
    startProgram();
    TMainForm *main = Application::instance()->mainForm();
    // No bank files and yet no "no bank" window: the main window shows the server's bank.
    QCOMPARE(
        QDir(m_data.path()).entryList(QDir::Files), QStringList { QStringLiteral("journal.conf") });
    QVERIFY(Application::instance()->question()->isHidden());
    QVERIFY(main->isVisible());
    if (SittingMode(mode) == SittingMode::ControlWork) {
        QCOMPARE(main->TypeGame->text(), QStringLiteral("Контрольная работа"));
        QVERIFY(main->Test->isHidden());
        QCOMPARE(main->chosenIds(), QByteArray("\x0a;"));
        const std::vector<SectionRef> named = sittingSections(*main);
        QCOMPARE(named.size(), size_t(1));
        QCOMPARE(named.front().subject, QStringLiteral("Алгебра"));
        QCOMPARE(named.front().section, QStringLiteral("Дроби"));
    } else {
        QVERIFY(!main->Test->isHidden());
        QCOMPARE(main->TestName->text(), QStringLiteral("Алгебра"));
    }
    // No password came with the outline: F12 opens nothing.
    QVERIFY(!main->FormKeyDown(Qt::Key_F12, {}));
}

// The teachers' folder holds the bank beside journal.conf: the main window still shows the
// server's outline, and F12 asks the bank's password for the editor as ever.
void TestServerSittings::teachersFolderKeepsTheEditor()
{
    publish(SittingMode::ControlWork);
    QTemporaryDir teachers;
    QString error;
    QVERIFY2(writeJournalSettings(teachers.path(), settings(), &error), qPrintable(error));
    test::writeBank(teachers.path(), { { "Local", "10", "Work", true } },
        composeStore(LineList::split("*Begin*10\r\n*End\r\n"), { .password = "Pw" }));
    m_platform->setDataDirectory(teachers.path());
    startProgram();
    TMainForm *main = Application::instance()->mainForm();
    QCOMPARE(main->chosenIds(), QByteArray("\x0a;")); // the server's, not the folder's "10"
    m_platform->modalAnswers.push_back([](QDialog &) { return int(QDialog::Rejected); });
    QVERIFY(main->FormKeyDown(Qt::Key_F12, {}));
    QCOMPARE(m_platform->modalRuns, 1);
    QCOMPARE(main->password(), QByteArray("Pw"));
    m_platform->terminations = 0; // the refused password ends the program; this one goes on
}

void TestServerSittings::pickerAsksTheCode_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("pupil");
    QTest::addColumn<QString>("code"); // "right": the pupil's own
    QTest::addColumn<bool>("codeShown");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("said"); // part of the picker's line when refused
    QTest::newRow("right code") << Coded << QStringLiteral("Иванов Иван") << QStringLiteral("right")
                                << true << true << QString();
    QTest::newRow("wrong code") << Coded << QStringLiteral("Иванов Иван") << QStringLiteral("wrong")
                                << true << false << QStringLiteral("код");
    QTest::newRow("five digits") << Coded << QStringLiteral("Иванов Иван")
                                 << QStringLiteral("12345") << true << false
                                 << QStringLiteral("шесть цифр");
    QTest::newRow("class without codes")
        << Open << QStringLiteral("Орлов Олег") << QString() << false << true << QString();
}

void TestServerSittings::pickerAsksTheCode()
{
    QFETCH(QString, className);
    QFETCH(QString, pupil);
    QFETCH(QString, code);
    QFETCH(bool, codeShown);
    QFETCH(bool, accepted);
    QFETCH(QString, said);
    publish(SittingMode::ControlWork);
    startProgram();
    JournalLink *journal = Application::instance()->journal();
    if (code == u"right")
        code = m_codes.at(pupil);
    else if (code == u"wrong")
        code = m_codes.at(pupil) == u"000000" ? QStringLiteral("111111") : QStringLiteral("000000");
    bool shown = false;
    m_platform->modalAnswers.push_back([&](QDialog &d) {
        auto &form = loaded(d);
        form.ClassBox->setCurrentIndex(form.ClassBox->findText(className));
        const int result = picks({ className, pupil, code })(d);
        shown = !form.Code->isHidden();
        return result;
    });
    QCOMPARE(journal->pickPupil(), accepted);
    QCOMPARE(shown, codeShown);
    if (accepted) {
        QCOMPARE(journal->pupil(), pupil);
        QCOMPARE(journal->className(), className);
        QVERIFY(!journal->resumed());
    } else {
        QVERIFY2(m_said.contains(said, Qt::CaseInsensitive), qPrintable(m_said));
    }
}

void TestServerSittings::controlWorkScoredByTheServer()
{
    publish(SittingMode::ControlWork, 5, 600);
    startProgram();
    Application *app = Application::instance();
    const int before = sittingsOnServer();
    const QString pupil = QStringLiteral("Петрова Анна");
    m_platform->modalAnswers.push_back(picks({ Coded, pupil, m_codes.at(pupil) }));
    app->mainForm()->GoClick();
    TControlForm *control = app->controlForm();
    QVERIFY(control->onServer());
    QVERIFY(spin([&] { return !control->waitingForServer(); }));
    QVERIFY(control->isVisible());
    QCOMPARE(control->questionCount(), 5);
    // The countdown runs from the server's clock: the ten minutes published, less a moment.
    QVERIFY2(control->secondsLeft() > 590 && control->secondsLeft() <= 600,
        qPrintable(QString::number(control->secondsLeft())));

    // Three right, two wrong; a second press while the answer is on its way counts for nothing.
    for (int k = 0; k < 5; ++k) {
        QVERIFY(spin([&] { return !control->waitingForServer() || !control->isVisible(); }));
        QCOMPARE(control->questionCounter(), k);
        const int right = rightButton(*control);
        QVERIFY(right >= 0);
        const int choice = k < 3 ? right : (right + 1) % 4;
        control->AnswAClick(button(*control, choice));
        QVERIFY(control->waitingForServer());
        control->AnswAClick(button(*control, (choice + 1) % 4));
    }
    TResultForm *result = app->resultForm();
    QVERIFY(spin([&] { return result->isVisible(); }));
    QVERIFY(!control->isVisible());
    // 60 %, and the server's mark by its thresholds (85/70/50): 3.
    QCOMPARE(result->Des->value() * 10 + result->Ed->value(), 60);
    QCOMPARE(result->JournalMark->text(), QStringLiteral("Оценка в журнале: 3"));
    QCOMPARE(result->JournalLine->text(), QStringLiteral("Результат записан в журнал"));
    QVERIFY(!result->Static->isHidden()); // review allowed by the bank
    // One sitting, scored by the server, with a code; the pupil's computer recorded nothing.
    QCOMPARE(sittingsOnServer(), before + 1);
    QCOMPARE(
        sittingsOnServer(QStringLiteral("with_code = 1 AND right_count = 3 AND percent = 60")), 1);
}

// The program as it starts: its exam hears the teacher end the sitting on the "Сейчас" page and
// shows the server's result at once, as on a time-out.
void TestServerSittings::teacherEndsTheWork()
{
    publish(SittingMode::ControlWork, 5, 600);
    startProgram();
    Application *app = Application::instance();
    const QString pupil = QStringLiteral("Петрова Анна");
    m_platform->modalAnswers.push_back(picks({ Coded, pupil, m_codes.at(pupil) }));
    app->mainForm()->GoClick();
    TControlForm *control = app->controlForm();
    QVERIFY(spin([&] { return control->isVisible() && !control->waitingForServer(); }));
    QString ended, error;
    QVERIFY2(
        m_server.psql(
            QStringLiteral(
                "SELECT kv_live_end(ARRAY(SELECT s.id::text FROM server_sittings s JOIN pupils p "
                "ON p.id = s.pupil_id WHERE p.name = '%1' AND s.finished IS NULL))")
                .arg(pupil),
            &ended, &error),
        qPrintable(error));
    QCOMPARE(ended.trimmed(), QStringLiteral("1"));
    TResultForm *result = app->resultForm();
    QVERIFY(spin([&] { return result->isVisible(); }));
    QVERIFY(!control->isVisible());
    QVERIFY(control->timedOut());
    QVERIFY(!result->TimeOut->isHidden());
    QCOMPARE(result->JournalLine->text(), QStringLiteral("Результат записан в журнал"));
}

void TestServerSittings::gameGoesToTheServer()
{
    publish(SittingMode::Game);
    startProgram();
    Application *app = Application::instance();
    TMainForm *main = app->mainForm();
    QVERIFY(main->Test->pick(main->Test->Items().GetFirstNode()));
    const QString pupil = QStringLiteral("Орлов Олег");
    const QString running = QStringLiteral(
        "s.finished IS NULL AND s.pupil_id = (SELECT id FROM pupils WHERE name = '%1')")
                                .arg(pupil);
    m_platform->modalAnswers.push_back(picks({ Open, pupil, {} }));
    main->GoClick();
    // The game window starts it on the server (its own tests play it through).
    QString mode;
    QVERIFY(spin([&] {
        m_server.psql(
            QStringLiteral("SELECT s.mode FROM server_sittings s WHERE ") + running, &mode);
        return !mode.trimmed().isEmpty();
    }));
    QCOMPARE(mode.trimmed(), QStringLiteral("game"));
}

void TestServerSittings::killedProgramContinuesTheSitting()
{
    publish(SittingMode::ControlWork, 5, 600);
    const QString pupil = QStringLiteral("Иванов Иван");
    // The program killed after two answers: the sitting stays on the server.
    {
        ServerSitting killed(settings());
        killed.signIn(Coded, pupil, m_codes.at(pupil), QStringLiteral("pc"), QStringLiteral("u"));
        killed.start(SittingMode::ControlWork, { QByteArray("\x0a") });
        for (int k = 1; k <= 2; ++k) {
            const ServerQuestion q = killed.next();
            int right = 0;
            while (!q.answers[right].startsWith(QStringLiteral("Верно")))
                ++right;
            killed.answer(q.number, right);
        }
    }
    const int before = sittingsOnServer();
    startProgram();
    Application *app = Application::instance();
    m_platform->modalAnswers.push_back(picks({ Coded, pupil, m_codes.at(pupil), true }));
    app->mainForm()->GoClick();
    QVERIFY(app->journal()->resumed());
    TControlForm *control = app->controlForm();
    QVERIFY(spin([&] { return control->isVisible() && !control->waitingForServer(); }));
    QCOMPARE(control->questionCounter(), 2); // the third question: two were answered before
    for (int k = 2; k < 5; ++k) {
        QVERIFY(spin([&] { return !control->waitingForServer(); }));
        control->AnswAClick(button(*control, (rightButton(*control) + 1) % 4));
    }
    QVERIFY(spin([&] { return app->resultForm()->isVisible(); }));
    // Two right before the kill, three wrong after: one sitting of 40 %.
    QCOMPARE(app->resultForm()->Des->value() * 10 + app->resultForm()->Ed->value(), 40);
    QCOMPARE(sittingsOnServer(), before + 1);
}

void TestServerSittings::noServerNothingStarts()
{
    publish(SittingMode::ControlWork);
    startProgram();
    Application *app = Application::instance();
    QString error;
    QVERIFY2(m_server.stop(&error), qPrintable(error));
    // The picker waits for its lists, which never come.
    m_platform->modalAnswers.push_back([](QDialog &d) {
        auto &form = static_cast<TPupilForm &>(d);
        spin([&] { return !form.loading() || form.Hint->text() == serverUnavailableText(); });
        return form.result();
    });
    app->mainForm()->GoClick();
    QVERIFY(spin([&] { return !m_platform->messages.isEmpty(); }));
    QCOMPARE(m_platform->messages.back().text,
        QStringLiteral("Сервер журнала недоступен: работу начать нельзя. Обратитесь к учителю."));
    QVERIFY(!app->controlForm()->isVisible());
    QVERIFY(!app->controlForm()->lockDownScreen());
    // A program started while the server is away has no outline: "Begin" says the same.
    m_platform->messages.clear();
    QVERIFY(app->createWindows());
    QVERIFY(spin([&] { return app->mainForm()->outlineMissing(); }));
    QVERIFY(!app->mainForm()->outlineShown());
    app->mainForm()->GoClick();
    QCOMPARE(m_platform->messages.size(), 1);
    QCOMPARE(m_platform->messages.back().text, serverUnavailableText());
    QVERIFY(!app->controlForm()->isVisible());
    QVERIFY2(m_server.restart(&error), qPrintable(error));
}

// A server that takes the connection and never answers: "Begin" before the outline came
// neither starts nor tells the pupil that the server is away.
void TestServerSittings::outlineOnItsWayStartsNothing()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    const auto closeListener = qScopeGuard([listener] { ::close(listener); });
    sockaddr_in at {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&at), size) == 0);
    QVERIFY(::listen(listener, 8) == 0);
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&at), &size) == 0);
    QTemporaryDir silent;
    JournalSettings s = settings();
    s.port = ntohs(at.sin_port);
    QString error;
    QVERIFY2(writeJournalSettings(silent.path(), s, &error), qPrintable(error));
    m_platform->setDataDirectory(silent.path());

    Application *app = Application::instance();
    QVERIFY(app->createWindows());
    spin([&] { return false; }, 500);
    QVERIFY(app->journal()->serverSittings());
    app->mainForm()->GoClick();
    spin([&] { return false; }, 500);
    QVERIFY(!app->mainForm()->outlineShown());
    QCOMPARE(m_platform->messages.size(), 0);
    QCOMPARE(m_platform->modalRuns, 0);
    QVERIFY(!app->controlForm()->isVisible());
}

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kv::Application app(argc, argv);
    TestServerSittings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_serversittings.moc"
