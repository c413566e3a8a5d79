// The game window playing a game the journal's server runs, against a real PostgreSQL server:
// the server draws, judges and grades, the window shows it and records nothing itself.

#include "journal/pgserver.h"

#include "game/LuckForm.h"
#include "game/luckgame.h"
#include "journal/database.h"
#include "journal/journal.h"
#include "journal/live.h"
#include "journal/livewatch.h"
#include "journal/pq.h"
#include "journal/publish.h"
#include "journal/pupilcodes.h"
#include "journal/serverrunner.h"
#include "journal/serversitting.h"
#include "journal/sittingcheck.h"
#include "platform/fakeplatform.h"
#include "widgets/effectlabel.h"
#include "widgets/led.h"

#include <QLabel>
#include <QTest>
#include <QUuid>

#include <map>
#include <memory>

using namespace kv;

namespace {

// Every pupil is pasted into this class and signs in under it, so all tests share one class and
// one set of codes.
const QString Class = QStringLiteral("7Б");
// The two playable section ids. gameBank keys its questions by them, and GoOnServer is asked for
// one of them.
const QByteArray Big("\x14"); // 20 questions
const QByteArray Small("\x0a"); // 6 questions

// A game over two sections; a right answer reads "Верно …", a wrong one "Неверно …".
PublishedBank gameBank()
{
    PublishedBank b;
    b.mode = SittingMode::Game;
    // Three sections. Only the two playable ones hold questions, and both carry the first
    // section's one-byte id in their second field.
    b.sections = { { QByteArray("\x00", 1), {}, QStringLiteral("Алгебра"), false, {} },
        { Small, QByteArray("\x00", 1), QStringLiteral("Дроби"), true, {} },
        { Big, QByteArray("\x00", 1), QStringLiteral("Степени"), false, {} } };
    // Small gets 6 questions and Big 20. A Big game can climb the whole ladder, while a Small game
    // runs out of questions after its sixth.
    for (const auto &[id, n] : { std::pair { Small, 6 }, { Big, 20 } }) {
        for (int i = 0; i < n; ++i) {
            // The tag joins the section's id byte, as a number, with the question's index, so
            // every text in the bank differs. wholeGame checks the question's prefix against it.
            const QString tag = QStringLiteral("%1-%2").arg(int(id[0])).arg(i);
            // The first text after the question is the right answer and the other three are wrong.
            // labelWith tells them apart by prefix, not by which label shows them.
            b.questions.push_back(
                { id, QStringLiteral("Вопрос ") + tag, QStringLiteral("Верно ") + tag,
                    { QStringLiteral("Неверно а ") + tag, QStringLiteral("Неверно б ") + tag,
                        QStringLiteral("Неверно в ") + tag } });
        }
    }
    return b;
}

// A step run through `runner`, awaited here; none when it never came back.
template <typename T>
std::optional<StepOutcome<T>> await(
    ServerSittingRunner &runner, std::function<T(ServerSitting &)> step)
{
    // The result is held through a shared pointer because the callback may fire after this
    // function has returned, when the wait below has timed out. A reference to a local would
    // dangle then.
    auto out = std::make_shared<std::optional<StepOutcome<T>>>();
    runner.run<T>(std::move(step), [out](const StepOutcome<T> &o) { *out = o; });
    (void)QTest::qWaitFor([out] { return out->has_value(); }, 30000); // none tells it
    // The result is empty when the step did not come back within 30 s. Callers test the optional
    // before calling ok().
    return *out;
}

} // namespace

// Each test signs a pupil in on a fresh runner and opens a fresh window wired to log its callbacks
// into m_events. It then plays and reads the sitting back through the teacher's journal. The
// server, the class, the pupils' codes and the bank are set up once in initTestCase.
class TestGameServer : public QObject
{
    Q_OBJECT

    kv::test::PgServer m_server;
    // The folder that each read-back opens the teacher's journal in.
    QTemporaryDir m_dir;
    // Maps each pupil's name to their sign-in code, filled once from makePupilCodes. Lookups use
    // at(), which throws for a pupil not pasted in initTestCase.
    std::map<QString, QString> m_codes;
    // Made fresh for each test. The window's error texts land in its messages, which the tests
    // count.
    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<TLucky> m_form;
    // Replaced by every signIn. The window holds only its raw pointer, which is why cleanup
    // destroys the window first.
    std::unique_ptr<ServerSittingRunner> m_runner;
    // An ordered log of the window's callbacks, compared whole against the expected lists.
    QStringList m_events;
    int m_recorded = 0; // the window's own records: none on the server
    // A fake clock in milliseconds that gains a minute on every read, so no two presses are ever
    // close together.
    qint64 m_now = 0;

    // The pupil's connection with sittings kept on the server. The runners, pupil codes, bank
    // publishing and journal reads all use it.
    JournalSettings settings() const
    {
        JournalSettings s = m_server.pupilSettings();
        s.sittings = SittingsAt::Server;
        return s;
    }

    // The pupil signed in on a runner of their own; with `resume`, the running sitting taken over.
    bool signIn(const QString &pupil, bool resume = false)
    {
        // A new runner for each sign-in, so a resumed sign-in carries nothing over from the runner
        // it replaces.
        m_runner = std::make_unique<ServerSittingRunner>(settings());
        const QString code = m_codes.at(pupil);
        // Sign-in and resume run as one step. resume's bool tells whether a running sitting was
        // found.
        const auto done = await<bool>(*m_runner, [pupil, code, resume](ServerSitting &s) {
            s.signIn(Class, pupil, code, QStringLiteral("class-pc-07"), QStringLiteral("pupil07"));
            return resume ? s.resume() : true;
        });
        // False when the step timed out, failed, or resumed nothing.
        return done && done->ok() && *done->value;
    }

    TLucky &form()
    {
        // Any earlier window is destroyed here, so each call gives a window with no state from the
        // last game.
        m_form = std::make_unique<TLucky>();
        TLucky *f = m_form.get();
        // Every callback appends one line. A whole game logs companion start, one step per answer,
        // the grade, marks, companion end and then the server's result.
        f->setCompanionStart([this] { m_events << "companion start"; });
        f->setQuestionStep([this](int c) { m_events << QStringLiteral("step %1").arg(c); });
        f->setCompanionEnd([this] { m_events << "companion end"; });
        f->setMarksPrepare([this](int g) { m_events << QStringLiteral("grade %1").arg(g); });
        f->setMarksStart([this] { m_events << "marks"; });
        f->setShowMainForm([this] { m_events << "main"; });
        // Both local-record callbacks only count. On the server they must never fire, which the
        // tests check with m_recorded == 0.
        f->setSittingFinished([this](const SittingRecord &) { ++m_recorded; });
        f->setSittingProgress([this](const SittingRecord &) { ++m_recorded; });
        f->setServerFinished([this](const ServerResult &r) {
            m_events << QStringLiteral("server: %1 of %2, grade %3")
                            .arg(r.rungs)
                            .arg(r.questionCount)
                            .arg(r.mark);
        });
        // A pupil who takes a minute over every question: no press is half of a double click.
        f->answerGate().setClock([this] { return m_now += 60000; });
        return *f;
    }

    // Returns the first of the four answer labels whose text does (right) or does not (wrong)
    // start with "Верно", or null when no label fits.
    static EffectLabel *labelWith(TLucky &f, bool right)
    {
        for (EffectLabel *l : { f.AnswA, f.AnswB, f.AnswC, f.AnswD })
            if (l->text().startsWith(QStringLiteral("Верно")) == right)
                return l;
        return nullptr;
    }
    static void click(EffectLabel *label) { QTest::mouseClick(label, Qt::LeftButton); }

    // Answers right and waits for the next question.
    static bool climb(TLucky &f)
    {
        // True only when the verdict came back within 30 s and the counter rose by exactly one. A
        // wrong verdict or a lost server makes it false.
        const int before = f.questionCounter();
        click(labelWith(f, true));
        return QTest::qWaitFor([&] { return !f.waitingForServer(); }, 30000)
            && f.questionCounter() == before + 1;
    }

    std::optional<SittingRecord> inJournal()
    {
        // The id comes from the pupil's runner, but the record is read through a separate teacher
        // connection, so what is checked is what the server stored.
        const auto id = await<QString>(*m_runner, [](ServerSitting &s) { return s.sittingId(); });
        if (!id || !id->ok())
            return std::nullopt;
        auto teacher = openJournal(settings(), m_dir.path(), m_server.teacher());
        return teacher->sitting(QUuid::fromString(*id->value));
    }

private slots:
    // Runs once. It starts PostgreSQL, then as the teacher enters six pupils into the class,
    // issues their codes and publishes the bank.
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        auto teacher = openJournal(settings(), m_dir.path(), m_server.teacher());
        teacher->pasteNames(Class,
            QStringLiteral(
                "Петрова Анна\nИванов Иван\nСидоров Пётр\nОрлова Ольга\nЗуев Захар\nЯковлев Яков"));
        for (const PupilCode &c : makePupilCodes(settings(), m_server.teacher(), Class, false))
            m_codes[c.pupil] = c.code;
        publishBank(settings(), m_server.teacher(), gameBank(), {});
    }
    void init()
    {
        // A fresh platform and an empty log for each test.
        m_platform = std::make_unique<FakePlatform>();
        m_events.clear();
        m_recorded = 0;
    }
    void cleanup()
    {
        // The window goes first because it holds the runner's raw pointer, and the runner goes
        // before the platform.
        m_form.reset();
        m_runner.reset();
        m_platform.reset();
    }

    // Played to its end: each question from the server, the LED on its rung, the server's
    // verdict moving on or ending it, the server's grade on the grade screen and in the journal.
    void wholeGame_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<int>("right"); // right answers before a wrong one
        QTest::addColumn<bool>("won");
        QTest::addColumn<int>("grade");
        // Big rows answer 0, 4 or 14 right before a wrong one, for grades 2, 3 and 4. Fifteen
        // right on Big is a win graded 5. On Small the sixth right answer ends the game as a win,
        // graded by gameGrade itself.
        QTest::newRow("wrong at once") << Big << 0 << false << 2;
        QTest::newRow("wrong after 4") << Big << 4 << false << 3;
        QTest::newRow("wrong on the fifteenth") << Big << 14 << false << 4;
        QTest::newRow("fifteen right") << Big << 15 << true << 5;
        QTest::newRow("a small section's last") << Small << 6 << true << gameGrade(6, true);
    }
    void wholeGame()
    {
        QFETCH(QByteArray, section);
        QFETCH(int, right);
        QFETCH(bool, won);
        QFETCH(int, grade);
        QVERIFY(signIn(QStringLiteral("Петрова Анна")));
        TLucky &f = form();
        // The false argument starts a new game; the resume tests pass true.
        f.GoOnServer(section, m_runner.get(), false);
        QVERIFY(f.isVisible());
        // The window shows at once but has no question until the server sends one.
        QVERIFY(f.waitingForServer());
        QTRY_VERIFY_WITH_TIMEOUT(!f.waitingForServer(), 30000);
        QSet<QString> questions;
        for (int n = 1; n <= right; ++n) {
            QCOMPARE(f.questionCounter(), n - 1);
            // The LED's top rises 24 px a rung: 368 on the first question, 344 on the second.
            QCOMPARE(f.Status->y(), 392 - 24 * n);
            questions << f.QuestLab->text();
            QVERIFY(
                f.QuestLab->text().startsWith(QStringLiteral("Вопрос %1-").arg(int(section[0]))));
            // On a win the last right answer ends the game, so there is no next question and climb
            // would fail.
            if (n == right && won) {
                click(labelWith(f, true));
                break;
            }
            QVERIFY(climb(f));
        }
        // Each right answer brought a different question, with none repeated.
        QCOMPARE(questions.size(), right);
        if (!won)
            click(labelWith(f, false));
        QTRY_VERIFY_WITH_TIMEOUT(!f.isVisible(), 30000);
        QVERIFY(!f.onServer());

        // One step is logged per answered question, counted from 0, and a loss adds one for the
        // wrong answer. For "wrong after 4" that is steps 0 to 4, then "server: 4 of 5, grade 3".
        QStringList expected { "companion start" };
        for (int c = 0; c < right + (won ? 0 : 1); ++c)
            expected << QStringLiteral("step %1").arg(c);
        expected << QStringLiteral("grade %1").arg(grade) << "marks"
                 << "companion end"
                 << QStringLiteral("server: %1 of %2, grade %3")
                        .arg(right)
                        .arg(right + (won ? 0 : 1))
                        .arg(grade);
        QCOMPARE(m_events, expected);
        QCOMPARE(m_recorded, 0);

        const auto back = inJournal();
        QVERIFY(back);
        // The record must be marked as graded by the server, not sent in by the window.
        QVERIFY(back->scoredOnServer);
        QCOMPARE(back->pupil, QStringLiteral("Петрова Анна"));
        QCOMPARE(back->rungs, right);
        QCOMPARE(back->mark, grade);
        // One answer is stored per question answered, which is the same count as the steps above.
        QCOMPARE(back->answers.size(), size_t(right + (won ? 0 : 1)));
    }

    // A press while the last answer is on its way answers nothing: not a wrong one after a
    // right one, not the same one twice.
    void secondPressWhileWaiting()
    {
        QVERIFY(signIn(QStringLiteral("Иванов Иван")));
        TLucky &f = form();
        f.GoOnServer(Big, m_runner.get(), false);
        click(f.AnswA); // the first question is not there yet
        QTRY_VERIFY_WITH_TIMEOUT(!f.waitingForServer(), 30000);
        // The early press counted for nothing: the window is still on the first question.
        QCOMPARE(f.questionCounter(), 0);
        click(labelWith(f, true));
        QVERIFY(f.waitingForServer());
        // Both presses land while the first answer is in flight, and both must be dropped.
        click(labelWith(f, false));
        click(labelWith(f, true));
        QTRY_VERIFY_WITH_TIMEOUT(!f.waitingForServer(), 30000);
        QVERIFY(f.isVisible());
        // Only the first right answer moved the game on.
        QCOMPARE(f.questionCounter(), 1);
        QVERIFY(f.QuestLab->text().startsWith(QStringLiteral("Вопрос")));
        click(labelWith(f, false));
        QTRY_VERIFY_WITH_TIMEOUT(!f.isVisible(), 30000);
        const auto back = inJournal();
        QVERIFY(back);
        // One rung is stored with two answers: the first right one and the final wrong one.
        QCOMPARE(back->rungs, 1);
        QCOMPARE(back->answers.size(), size_t(2));
    }

    // The program killed mid-game: signed in again, the game goes on at the rung it reached.
    void resumedGameGoesOnAtItsRung_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<int>("answered"); // right answers before the program was killed
        QTest::newRow("three rungs up") << Big << 3;
        // Killed after the last right answer, before the grade: the grade comes at once.
        QTest::newRow("every question answered") << Small << 6;
    }
    void resumedGameGoesOnAtItsRung()
    {
        QFETCH(QByteArray, section);
        QFETCH(int, answered);
        const QString pupil = QStringLiteral("Сидоров Пётр");
        QString onScreen;
        {
            // A sitting driven without the window and dropped at the end of this block, as if the
            // program had died. Its state is only on the server.
            ServerSitting killed(settings());
            killed.signIn(Class, pupil, m_codes.at(pupil), {}, {});
            killed.start(SittingMode::Game, { section });
            // Answers question k with the index of its right answer.
            for (int k = 1; k <= answered; ++k) {
                const ServerQuestion q = killed.next();
                for (int i = 0; i < 4; ++i)
                    if (q.answers[i].startsWith(QStringLiteral("Верно")))
                        killed.answer(k, i);
            }
            // The question that was on show when the program died. It is empty when the section
            // has none left, as for Small after 6.
            onScreen = killed.next().question;
        }
        QVERIFY(signIn(pupil, true));
        TLucky &f = form();
        // The true argument takes up the running sitting instead of starting one.
        f.GoOnServer(section, m_runner.get(), true);
        QTRY_VERIFY_WITH_TIMEOUT(!f.waitingForServer(), 30000);
        QStringList expected;
        int rungs = answered;
        if (!onScreen.isEmpty()) {
            QCOMPARE(f.questionCounter(), answered);
            // The LED stands on the rung already reached, not at the bottom.
            QCOMPARE(f.Status->y(), statusTopFor(answered));
            QCOMPARE(f.QuestLab->text(), onScreen);
            QVERIFY(climb(f));
            click(labelWith(f, false));
            ++rungs;
            // After a resume, step numbers go on from the rung reached. With 3 answered, the log
            // has steps 3 and 4.
            expected << "companion start" << QStringLiteral("step %1").arg(answered)
                     << QStringLiteral("step %1").arg(rungs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!f.isVisible(), 30000);
        // With a question still on show, one more was asked than climbed: 3 answered becomes 4
        // rungs of 5 asked. Small's 6 of 6 is a whole game, so its grade is logged with no
        // companion.
        const int asked = rungs + (onScreen.isEmpty() ? 0 : 1);
        const int grade = gameGrade(rungs, rungs == asked);
        expected << QStringLiteral("grade %1").arg(grade) << "marks"
                 << "companion end"
                 << QStringLiteral("server: %1 of %2, grade %3")
                        .arg(rungs)
                        .arg(asked)
                        .arg(grade);
        QCOMPARE(m_events, expected);
        const auto back = inJournal();
        QVERIFY(back);
        QCOMPARE(back->rungs, rungs);
        QCOMPARE(back->mark, grade);
        QCOMPARE(back->answers.size(), size_t(asked));
    }

    // Alt+F4 mid-game: no grade screen, the main window back, and the server ends the game as
    // it stands, after an answer still on its way.
    void leavingFinishesOnTheServer_data()
    {
        QTest::addColumn<bool>("answerOnItsWay");
        QTest::addColumn<int>("rungs");
        QTest::newRow("settled") << false << 3;
        QTest::newRow("an answer on its way") << true << 4;
    }
    void leavingFinishesOnTheServer()
    {
        QFETCH(bool, answerOnItsWay);
        QFETCH(int, rungs);
        QVERIFY(signIn(QStringLiteral("Орлова Ольга")));
        TLucky &f = form();
        f.GoOnServer(Big, m_runner.get(), false);
        QTRY_VERIFY_WITH_TIMEOUT(!f.waitingForServer(), 30000);
        // Three climbs give 3 rungs. In the other row, a fourth right answer still in flight is
        // counted by the server, giving 4.
        for (int i = 0; i < 3; ++i)
            QVERIFY(climb(f));
        if (answerOnItsWay)
            click(labelWith(f, true));
        // Cleared so that only the close's own events are compared.
        m_events.clear();
        // close() stands in for Alt+F4, and the window must accept it.
        QVERIFY(f.close());
        QVERIFY(!f.isVisible());
        QVERIFY(!f.onServer());
        QTest::qWait(300); // an answer that comes back now belongs to no game
        QCOMPARE(m_events, (QStringList { "companion end", "main" }));
        QCOMPARE(m_recorded, 0);
        // Waits until the runner has sent every queued step, including the finish that follows any
        // answer in flight.
        QTRY_COMPARE_WITH_TIMEOUT(m_runner->pending(), 0, 30000);
        const auto back = inJournal();
        QVERIFY(back);
        QCOMPARE(back->rungs, rungs);
        // A game left unfinished is graded by ladderGrade on its rungs.
        QCOMPARE(back->mark, ladderGrade(rungs));
        // In both rows the journal holds one more answer than rungs.
        QCOMPARE(back->answers.size(), size_t(rungs + 1));
        // Over on the server: there is nothing to resume.
        const auto resumed = await<bool>(*m_runner, [](ServerSitting &s) { return s.resume(); });
        QVERIFY(resumed && resumed->ok());
        QVERIFY(!*resumed->value);
    }

    // The server gone mid-game: the pupil is told, gets the main window back, and once the
    // server is back takes up the same game at the rung it reached.
    void serverLostMidGame()
    {
        const QString pupil = QStringLiteral("Яковлев Яков");
        QVERIFY(signIn(pupil));
        TLucky &f = form();
        f.GoOnServer(Big, m_runner.get(), false);
        QTRY_VERIFY_WITH_TIMEOUT(!f.waitingForServer(), 30000);
        QVERIFY(climb(f));
        QVERIFY(climb(f));
        const QString third = f.QuestLab->text();
        QString error;
        // The server stops while the third question is on show.
        QVERIFY2(m_server.stop(&error), qPrintable(error));
        m_events.clear();
        // This answer goes to a dead server. The window must give up, tell the pupil and close, so
        // the wait is longer here.
        click(labelWith(f, true));
        QTRY_VERIFY_WITH_TIMEOUT(!f.isVisible(), 60000);
        // The server restarts before any further check, so a failing check below cannot leave it
        // down for later tests.
        const bool restarted = m_server.restart(&error);
        QVERIFY2(restarted, qPrintable(error));
        QVERIFY(!f.onServer());
        QCOMPARE(m_events, (QStringList { "companion end", "main" }));
        QCOMPARE(m_platform->messages.size(), 1);
        QCOMPARE(
            m_platform->messages.front().text, QStringLiteral("Нет связи с сервером журнала."));
        QCOMPARE(m_recorded, 0);

        QVERIFY(signIn(pupil, true));
        m_events.clear();
        TLucky &again = form();
        again.GoOnServer(Big, m_runner.get(), true);
        QTRY_VERIFY_WITH_TIMEOUT(!again.waitingForServer(), 30000);
        // The lost answer never counted: the game is still at 2 rungs and shows the third question
        // again.
        QCOMPARE(again.questionCounter(), 2);
        QCOMPARE(again.QuestLab->text(), third);
        click(labelWith(again, false));
        QTRY_VERIFY_WITH_TIMEOUT(!again.isVisible(), 30000);
        // Two rungs of three questions asked: the two right answers and the wrong one after the
        // resume.
        QVERIFY(m_events.contains(QStringLiteral("server: 2 of 3, grade %1").arg(ladderGrade(2))));
    }

    // A game that cannot begin: the reason, and the main window back.
    void noGameFromTheServer_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QString>("message");
        QTest::newRow("no server") << false << Big
                                   << QStringLiteral("Сервер журнала недоступен: работу начать "
                                                     "нельзя. Обратитесь к учителю.");
        // A section id that no section in the bank has, so the server refuses the game and gives
        // its own reason.
        QTest::newRow("no such section") << true << QByteArray("\x63") << QString();
    }
    void noGameFromTheServer()
    {
        QFETCH(bool, reachable);
        QFETCH(QByteArray, section);
        QFETCH(QString, message);
        if (reachable) {
            QVERIFY(signIn(QStringLiteral("Зуев Захар")));
        } else {
            JournalSettings nowhere = settings();
            // A port the test server is not on, so even the first step fails.
            nowhere.port = 1;
            // No sign-in in this row: the runner is built directly, since signing in would fail
            // too.
            m_runner = std::make_unique<ServerSittingRunner>(nowhere);
        }
        TLucky &f = form();
        f.GoOnServer(section, m_runner.get(), false);
        QTRY_VERIFY_WITH_TIMEOUT(!f.isVisible(), 30000);
        QVERIFY(!f.onServer());
        // Only the main window comes back, because the companion was never started.
        QCOMPARE(m_events, QStringList { "main" });
        QCOMPARE(m_platform->messages.size(), 1);
        if (message.isEmpty()) // the server's own reason
            QVERIFY(!m_platform->messages.front().text.isEmpty());
        else
            QCOMPARE(m_platform->messages.front().text, message);
    }

    // The teacher ends the game mid-way: the program hears it, the game ends at the rung it
    // reached and the grade screen shows the server's grade.
    void teacherEndsTheGame()
    {
        QVERIFY(signIn(QStringLiteral("Петрова Анна")));
        TLucky &f = form();
        // The watch listens on the pupil's connection, and its ended signal goes to the window's
        // serverEnded.
        LiveWatch watch(m_runner.get(),
            journalConnectOptions(settings(), settings().user, settings().password));
        connect(&watch, &LiveWatch::ended, &f, &TLucky::serverEnded);
        f.GoOnServer(Big, m_runner.get(), false);
        QTRY_VERIFY_WITH_TIMEOUT(!f.waitingForServer(), 30000);
        QVERIFY(climb(f));
        QVERIFY(climb(f));
        // The end is only sent once the watch is listening.
        QTRY_VERIFY_WITH_TIMEOUT(watch.listening(), 5000);
        const auto id = await<QString>(*m_runner, [](ServerSitting &s) { return s.sittingId(); });
        QVERIFY(id && id->ok());
        pq::Connection teacher(m_server.connectOptions(m_server.teacher()));
        // Exactly one live sitting is ended: this pupil's.
        QCOMPARE(endLive(teacher, { *id->value }), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!f.isVisible(), 5000);
        QVERIFY(!f.onServer());
        const auto back = inJournal();
        QVERIFY(back);
        QCOMPARE(back->rungs, 2);
        // The grade is not fixed here. It is taken from what the server stored.
        QVERIFY(m_events.contains(QStringLiteral("grade %1").arg(back->mark)));
        QVERIFY(m_events.contains(QStringLiteral("marks")));
        QCOMPARE(m_events.last(),
            QStringLiteral("server: 2 of %1, grade %2").arg(back->questionCount).arg(back->mark));
    }
};

QTEST_MAIN(TestGameServer)
#include "tst_gameserver.moc"
