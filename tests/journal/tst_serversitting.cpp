// The sitting the server runs, against a real PostgreSQL server: a whole control work and a
// whole game through the pupil's client, and a clever pupil who tries everything else with
// the pupils' role, through libpq and through psql.

#include "pgserver.h"

#include "journal/journal.h"
#include "journal/pq.h"
#include "journal/publish.h"
#include "journal/pupilcodes.h"
#include "journal/serversitting.h"
#include "journal/serverrunner.h"
#include "journal/sittingcheck.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace kv;

namespace {

// The class that gets pupil codes in initTestCase; signing in to it needs the pupil's code.
const QString Class = QStringLiteral("7Б");
const QString Open = QStringLiteral("8А"); // a class without codes

// Sections 0a (ticked, 6 questions), 14 (ticked, 20), 1e (not ticked, 4). A right answer
// reads "Верно …", a wrong one "Неверно …".
PublishedBank bank(SittingMode mode, int count, int seconds, bool review)
{
    PublishedBank b;
    b.mode = mode;
    b.questionCount = count;
    b.timeSeconds = seconds;
    // The seconds are padded to at least two digits: 600 gives "00.00.600" and 1 gives "00.00.01".
    b.timeText = QStringLiteral("00.00.%1").arg(seconds, 2, 10, QLatin1Char('0'));
    b.reviewAllowed = review;
    // Four sections: the first has no parent and is named as parent by the other three; the second
    // and third are ticked.
    b.sections = { { QByteArray("\x00", 1), {}, QStringLiteral("Алгебра"), false, {} },
        { "\x0a", QByteArray("\x00", 1), QStringLiteral("Дроби"), true, QStringLiteral("Work") },
        { "\x14", QByteArray("\x00", 1), QStringLiteral("Степени"), true, QStringLiteral("Work") },
        { "\x1e", QByteArray("\x00", 1), QStringLiteral("Корни"), false, {} } };
    // Each section gets its number of questions, each tagged with the section's byte and the
    // index. No two question texts are alike, so wholeControlWork can count distinct questions.
    for (const auto &[id, n] : { std::pair { "\x0a", 6 }, { "\x14", 20 }, { "\x1e", 4 } }) {
        for (int i = 0; i < n; ++i) {
            const QString tag = QStringLiteral("%1-%2").arg(int(id[0])).arg(i);
            // The right answer is given apart from the three wrong ones; callers find it in a
            // served question by its prefix, not by its position.
            b.questions.push_back(
                { QByteArray(id), QStringLiteral("Вопрос ") + tag, QStringLiteral("Верно ") + tag,
                    { QStringLiteral("Неверно а ") + tag, QStringLiteral("Неверно б ") + tag,
                        QStringLiteral("Неверно в ") + tag } });
        }
    }
    return b;
}

// Gives the index of the served answer that starts with "Верно", or -1 if there is none. The wrong
// answers start with "Неверно", whose leading Н keeps them from matching although they contain the
// same word.
int rightIn(const ServerQuestion &q)
{
    for (int i = 0; i < q.answers.size(); ++i)
        if (q.answers[i].startsWith(QStringLiteral("Верно")))
            return i;
    return -1;
}

} // namespace

// Slots run in declaration order, not definition order, and share the server's state. Tests that
// change the bank republish the default control work (ten questions, 600 seconds, review allowed)
// at their end, and codes clears code failures after every row.
class TestServerSitting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wholeControlWork();
    void wholeGame();
    void runnerHandsStepsBack();
    void outlineHoldsNoQuestion();
    void codes_data();
    void codes();
    void sixWrongCodesLock();
    void timeRunsOutOnTheServer();
    void killedConnectionLosesNothing();
    void resumeVoidsTheOldSecret();
    void pupilsClockChangesNothing_data();
    void pupilsClockChangesNothing();
    void cleverPupil_data();
    void cleverPupil();
    void oddSittingIdsRefused_data();
    void oddSittingIdsRefused();
    void activityShowsNoValue();
    void textsTravelWhole_data();
    void textsTravelWhole();
    void whichStepsWaitForTheDisk_data();
    void whichStepsWaitForTheDisk();

private:
    // The pupil settings switched to server-run sittings; every client and every teacher open in
    // these tests uses them.
    JournalSettings settings() const;
    void publish(SittingMode mode, int count = 10, int seconds = 600, bool review = true);
    std::unique_ptr<ServerSitting> signedIn(
        const QString &pupil = QStringLiteral("Петрова Анна"), const QString &cls = Class);
    QString psql(const QString &sql);
    // Every table's content, to see that a refused attempt changed nothing.
    QString snapshot();
    // A running sitting of another pupil, its id and secret known to the test only.
    void plantVictim();

    kv::test::PgServer m_server;
    QTemporaryDir m_dir;
    // Maps pupil name to sign-in code; it is filled in initTestCase for Class only.
    std::map<QString, QString> m_codes;
    // Filled by plantVictim on the first cleverPupil row and kept for every later row.
    QString m_victimId, m_victimSecret, m_victimToken;
};

JournalSettings TestServerSitting::settings() const
{
    JournalSettings s = m_server.pupilSettings();
    s.sittings = SittingsAt::Server;
    return s;
}

QString TestServerSitting::psql(const QString &sql)
{
    QString out, error;
    // A failed psql only warns. The caller gets empty output, which snapshot turns into its own
    // marker.
    if (!m_server.psql(sql, &out, &error))
        qWarning() << error;
    return out.trimmed();
}

void TestServerSitting::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    // The teacher's first open makes the schema; the classes and codes made here exist for all
    // later slots.
    auto teacher = openJournal(settings(), m_dir.path(), m_server.teacher());
    teacher->pasteNames(Class, QStringLiteral("Петрова Анна\nИванов Иван\nСидоров Пётр"));
    teacher->pasteNames(Open, QStringLiteral("Орлов Олег\nЗайцева Зоя"));
    // Codes are made for Class only, so Open stays a class whose pupils sign in with an empty
    // code.
    for (const PupilCode &c : makePupilCodes(settings(), m_server.teacher(), Class, false))
        m_codes[c.pupil] = c.code;
    QCOMPARE(m_codes.size(), size_t(3));
    // Publishes the default bank that the slots expect to find.
    publish(SittingMode::ControlWork);
}

void TestServerSitting::publish(SittingMode mode, int count, int seconds, bool review)
{
    publishBank(settings(), m_server.teacher(), bank(mode, count, seconds, review), {});
}

std::unique_ptr<ServerSitting> TestServerSitting::signedIn(const QString &pupil, const QString &cls)
{
    auto client = std::make_unique<ServerSitting>(settings());
    // m_codes.at throws for a Class name that has no code, so a misspelt pupil fails loudly; Open
    // pupils get an empty code. The host passed here is what wholeControlWork later finds in the
    // journal.
    client->signIn(cls, pupil, cls == Class ? m_codes.at(pupil) : QString(),
        QStringLiteral("class-pc-07"), QStringLiteral("pupil07"));
    return client;
}

void TestServerSitting::runnerHandsStepsBack()
{
    publish(SittingMode::ControlWork, 10, 600, true);
    ServerSittingRunner runner(settings());
    // Thread id of the test, on which the runner must deliver every callback.
    const Qt::HANDLE window = QThread::currentThreadId();
    std::optional<StepOutcome<ServerOutline>> outline;
    Qt::HANDLE deliveredOn = nullptr;
    // The first lambda is the step, given the runner's ServerSitting; the second receives its
    // outcome.
    runner.run<ServerOutline>([](ServerSitting &s) { return s.outline(); },
        [&](const StepOutcome<ServerOutline> &o) {
            outline = o;
            deliveredOn = QThread::currentThreadId();
        });
    QVERIFY(!outline); // never at once
    // QTRY_VERIFY keeps the event loop turning until the callback has run, and fails after its
    // timeout.
    QTRY_VERIFY(outline.has_value());
    QCOMPARE(deliveredOn, window);
    QVERIFY2(outline->ok(), qPrintable(outline->error));
    QCOMPARE(outline->value->questionCount, 10);

    // Steps run in the order asked; a refusal comes back as one, with the server's reason.
    QStringList order;
    runner.run<bool>([](ServerSitting &s) {
        // This code string is taken as wrong, and the callback expects a refusal.
        s.signIn(Class, QStringLiteral("Петрова Анна"), QStringLiteral("000000"), {}, {});
        return true;
    }, [&](const StepOutcome<bool> &o) {
        // A set refused flag with a non-empty error marks an answer from the server, unlike the
        // lost link further down.
        QVERIFY(!o.ok() && o.refused && !o.error.isEmpty());
        order << QStringLiteral("wrong code");
    });
    runner.run<bool>([this](ServerSitting &s) {
        s.signIn(Class, QStringLiteral("Петрова Анна"), m_codes.at(QStringLiteral("Петрова Анна")), {}, {});
        return true;
    }, [&](const StepOutcome<bool> &o) {
        QVERIFY(o.ok());
        order << QStringLiteral("right code");
    });
    // Both outcomes are awaited before comparing; the list's order shows that the steps ran in the
    // order they were queued.
    QTRY_COMPARE(order.size(), 2);
    QCOMPARE(order, (QStringList { QStringLiteral("wrong code"), QStringLiteral("right code") }));
    // Once both callbacks have run, nothing is left pending.
    QTRY_COMPARE(runner.pending(), 0);

    // No server at all: told as no link, not as a refusal.
    JournalSettings nowhere = settings();
    nowhere.port = 1;
    ServerSittingRunner lost(nowhere);
    std::optional<StepOutcome<bool>> ping;
    lost.run<bool>([](ServerSitting &s) { s.ping(); return true; },
        [&](const StepOutcome<bool> &o) { ping = o; });
    QTRY_VERIFY(ping.has_value());
    // Not ok, not refused, and with an error text: this is the outcome of a failed connection.
    QVERIFY(!ping->ok() && !ping->refused && !ping->error.isEmpty());

    // A runner that goes while its step waits on the server neither waits nor calls back.
    bool calledBack = false;
    {
        ServerSittingRunner gone(settings());
        // The step sleeps 300 ms after its ping, so the runner leaves its scope while the step is
        // still busy.
        gone.run<bool>([](ServerSitting &s) { s.ping(); QThread::msleep(300); return true; },
            [&](const StepOutcome<bool> &) { calledBack = true; });
    }
    // 600 ms is twice the step's sleep, which leaves room for a late callback to show up had it
    // been sent.
    QTest::qWait(600);
    QVERIFY(!calledBack);
}

void TestServerSitting::wholeControlWork()
{
    publish(SittingMode::ControlWork, 10, 600, true);
    auto client = signedIn();
    // The two ticked sections give a pool of 6 + 20 = 26 questions, from which the ten are drawn.
    client->start(SittingMode::ControlWork, { "\x0a", "\x14" });
    QCOMPARE(client->total(), 10);
    QSet<QString> asked;
    for (int k = 1; k <= 10; ++k) {
        const ServerQuestion q = client->next();
        QVERIFY(!q.none);
        QCOMPARE(q.number, k);
        QCOMPARE(q.total, 10);
        // The server's clock counts from the start, and less than ten seconds may pass before each
        // question here.
        QVERIFY(q.secondsLeft && *q.secondsLeft > 590 && *q.secondsLeft <= 600);
        QVERIFY(rightIn(q) >= 0);
        asked << q.question;
        // The same question again until it is answered.
        QCOMPARE(client->next().question, q.question);
        // Questions 1 to 7 get the right answer. Questions 8 to 10 get the next index modulo four,
        // which is never the right one: a right answer at 3 gives 0.
        const int choice = k <= 7 ? rightIn(q) : (rightIn(q) + 1) % 4;
        const ServerAnswer a = client->answer(k, choice);
        // The optional stays empty in a control work; only the game fills it (see wholeGame).
        QVERIFY(!a.correct); // the control work is told nothing
        QVERIFY(!a.timeUp);
        // A non-empty receipt means the answer was kept; the late answer in timeRunsOutOnTheServer
        // comes back with an empty one.
        QVERIFY(!a.recorded.isEmpty());
        QCOMPARE(client->answer(k, choice).recorded, a.recorded); // once, however often sent
    }
    // Ten distinct texts for ten questions asked, made countable by the bank's unique tags.
    QCOMPARE(asked.size(), 10); // no repeats
    // After ten answers there is nothing left to ask.
    QVERIFY(client->next().none);
    // The note is accepted while the sitting runs; after a timeout the same call returns false.
    QVERIFY(client->note(1, 2.5, QStringLiteral("Окно потеряло фокус")));
    const ServerResult r = client->finish();
    QCOMPARE(r.questionCount, 10);
    // Seven right out of ten gives 70 percent, and the mark is the one the default thresholds give
    // for 70.
    QCOMPARE(r.rightCount, 7);
    QCOMPARE(r.percent, 70);
    QCOMPARE(r.mark, MarkThresholds().markFor(70));
    QCOMPARE(r.timedOut, false);
    QVERIFY(r.reviewAllowed);
    // finish may be repeated and returns the same score.
    const ServerResult again = client->finish();
    QCOMPARE(again.rightCount, 7);
    const auto review = client->review();
    QCOMPARE(review.size(), size_t(10));
    QVERIFY(review[0].rightAnswer.startsWith(QStringLiteral("Верно")));
    // The review agrees with the score, with seven lines marked correct.
    QCOMPARE(std::count_if(review.begin(), review.end(), [](auto &l) { return l.correct; }), 7);

    // In the journal beside every other sitting, marked as scored by the server.
    auto teacher = openJournal(settings(), m_dir.path(), m_server.teacher());
    // The client's sitting id is the id of the journal row.
    const auto back = teacher->sitting(QUuid::fromString(client->sittingId()));
    QVERIFY(back);
    QCOMPARE(back->pupil, QStringLiteral("Петрова Анна"));
    QCOMPARE(back->className, Class);
    QCOMPARE(back->host, QStringLiteral("class-pc-07"));
    QCOMPARE(back->rightCount, 7);
    // The journal holds 4, the mark that markFor(70) was checked against above.
    QCOMPARE(back->mark, 4);
    QCOMPARE(back->answers.size(), size_t(10));
    QCOMPARE(back->integrity.size(), size_t(1));
    // One entry per started section; the subject comes from their common parent, the first
    // section.
    QCOMPARE(back->sections.size(), size_t(2));
    QCOMPARE(back->sections[0].subject, QStringLiteral("Алгебра"));
    QVERIFY(back->scoredOnServer);
    // withCode is set because Class signs in with a code.
    QVERIFY(back->withCode);
    // The address the server saw the client connect from, here the loopback.
    QCOMPARE(back->clientAddress, QStringLiteral("127.0.0.1"));
    // Each stored answer's correct flag agrees with comparing chosen to right.
    for (const AnswerRecord &a : back->answers)
        QCOMPARE(a.correct, a.chosen == a.right);
}

void TestServerSitting::wholeGame()
{
    publish(SittingMode::Game);
    auto client = signedIn(QStringLiteral("Иванов Иван"));
    // The game's fifteen come from one section.
    QVERIFY_THROWS_EXCEPTION(
        ServerSittingError, client->start(SittingMode::Game, { "\x0a", "\x14" }));
    client->start(SittingMode::Game, { "\x14" });
    // Fifteen questions drawn from the twenty in the chosen section.
    QCOMPARE(client->total(), 15);
    for (int k = 1; k <= 10; ++k) {
        const ServerQuestion q = client->next();
        QCOMPARE(q.number, k);
        // A game runs without a clock, so no seconds are given.
        QVERIFY(!q.secondsLeft);
        const ServerAnswer a = client->answer(k, rightIn(q));
        QCOMPARE(a.correct, std::optional<bool>(true));
    }
    const ServerQuestion q = client->next();
    // (right + 2) % 4 is never the right index: a right answer at 1 gives 3.
    QCOMPARE(client->answer(11, (rightIn(q) + 2) % 4).correct, std::optional<bool>(false));
    QVERIFY(client->next().none); // the game ends at the first wrong answer
    const ServerResult r = client->finish();
    // Ten rungs climbed and eleven questions asked, counting the wrong one. The percent reads 0 in
    // a game, and the mark comes from ladderGrade.
    QCOMPARE(r.rungs, 10);
    QCOMPARE(r.rightCount, 10);
    QCOMPARE(r.questionCount, 11);
    QCOMPARE(r.mark, ladderGrade(10));
    QCOMPARE(r.percent, 0);

    // A game left behind has no clock to end it: the next game ends it as it stands.
    auto left = signedIn(QStringLiteral("Иванов Иван"));
    left->start(SittingMode::Game, { "\x0a" });
    const ServerQuestion first = left->next();
    left->answer(1, rightIn(first));
    // The second question is fetched but left unanswered.
    left->next();
    const QString leftId = left->sittingId();
    auto again = signedIn(QStringLiteral("Иванов Иван"));
    // Starting a new game ends the one left behind, whereas a running control work makes a new
    // start fail (see resumeVoidsTheOldSecret).
    again->start(SittingMode::Game, { "\x14" });
    QVERIFY(again->sittingId() != leftId);
    auto teacher = openJournal(settings(), m_dir.path(), m_server.teacher());
    const auto ended = teacher->sitting(QUuid::fromString(leftId));
    QVERIFY(ended);
    // One rung and two stored answers: the second question was asked, so it is kept although it
    // was not answered.
    QCOMPARE(ended->rungs, 1);
    QCOMPARE(ended->answers.size(), size_t(2)); // the second asked, not answered
    QCOMPARE(ended->mark, ladderGrade(1));
    // The ended game's secret no longer works.
    QVERIFY_THROWS_EXCEPTION(ServerSittingError, left->answer(2, 0));
    // Restores the default bank for the later slots.
    publish(SittingMode::ControlWork);
}

void TestServerSitting::outlineHoldsNoQuestion()
{
    // Twelve questions, 300 seconds and review off; the outline must report exactly these.
    publish(SittingMode::ControlWork, 12, 300, false);
    ServerSitting client(settings());
    // The outline is read without signing in.
    const ServerOutline o = client.outline();
    QCOMPARE(o.mode, SittingMode::ControlWork);
    QCOMPARE(o.questionCount, 12);
    QCOMPARE(o.timeSeconds, 300);
    QCOMPARE(o.reviewAllowed, false);
    // 101 marks, one for each percent from 0 to 100; a score of 85 gives a 5.
    QCOMPARE(o.marks.size(), size_t(101));
    QCOMPARE(o.marks[85], 5);
    // 16 grades, one more than the game's fifteen questions.
    QCOMPARE(o.grades.size(), size_t(16));
    QCOMPARE(o.sections.size(), size_t(4));
    // Sections keep their published order, so index 1 is the first ticked one.
    QCOMPARE(o.sections[1].id, QByteArray("\x0a"));
    QCOMPARE(o.sections[1].parent, QByteArray("\x00", 1));
    QVERIFY(o.sections[1].ticked);
    QVERIFY(!o.sections[3].ticked);
    publish(SittingMode::ControlWork);
}

void TestServerSitting::codes_data()
{
    // "*" stands for the pupil's real code, which codes() fills in.
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("pupil");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("refusal"); // empty: signed in
    QTest::newRow("right code") << Class << "Сидоров Пётр"
                                << "*"
                                << "";
    QTest::newRow("no code") << Class << "Сидоров Пётр"
                             << ""
                             << "Введите код";
    QTest::newRow("class without codes") << Open << "Орлов Олег"
                                         << ""
                                         << "";
    QTest::newRow("not on the list") << Class << "Чужой Ученик"
                                     << "123456"
                                     << "нет в списке";
    QTest::newRow("other class's name") << Open << "Сидоров Пётр"
                                        << ""
                                        << "нет в списке";
    // A 100000-character code is simply refused as wrong.
    QTest::newRow("huge code") << Class << "Сидоров Пётр" << QString(100000, u'1') << "Неверный";
}

void TestServerSitting::codes()
{
    QFETCH(QString, cls);
    QFETCH(QString, pupil);
    QFETCH(QString, code);
    QFETCH(QString, refusal);
    if (code == u"*")
        code = m_codes.at(pupil);
    ServerSitting client(settings());
    try {
        client.signIn(cls, pupil, code, QStringLiteral("pc"), QStringLiteral("acc"));
        // Reached only if signIn returned, and then no refusal may have been expected.
        QVERIFY2(refusal.isEmpty(), "signed in");
    } catch (const ServerSittingError &e) {
        QVERIFY2(!refusal.isEmpty() && e.message().contains(refusal), qPrintable(e.message()));
        // Every refusal here must be marked as one from the server, not as a lost link.
        QVERIFY(e.refused());
    }
    // Clears failures and any lock after every row, so the wrong codes tried here do not count
    // toward the lock in sixWrongCodesLock.
    psql(QStringLiteral("UPDATE pupil_codes SET failures = 0, locked_until = NULL"));
}

void TestServerSitting::sixWrongCodesLock()
{
    const QString pupil = QStringLiteral("Сидоров Пётр");
    // Picks a six-digit code that differs from the real one.
    const QString wrong
        = m_codes.at(pupil) == u"000000" ? QStringLiteral("000001") : QStringLiteral("000000");
    ServerSitting client(settings());
    QStringList said;
    for (int i = 0; i < 6; ++i) {
        try {
            client.signIn(Class, pupil, wrong, QStringLiteral("pc"), QStringLiteral("acc"));
        } catch (const ServerSittingError &e) {
            said << e.message();
        }
    }
    // All six attempts threw.
    QCOMPARE(said.size(), 6);
    // The fourth wrong code is still just wrong; from the fifth on, the pupil is locked out for
    // five minutes.
    QVERIFY(said[3].contains(QStringLiteral("Неверный код")));
    QVERIFY2(said[4].contains(QStringLiteral("закрыт на 5 минут")), qPrintable(said[4]));
    QVERIFY(said[5].contains(QStringLiteral("закрыт на 5 минут")));
    // Locked on the server: the right code waits too, however many connections try.
    QVERIFY_THROWS_EXCEPTION(ServerSittingError, signedIn(pupil));
    // Moving locked_until one second into the past lifts the lock without waiting five minutes.
    psql(QStringLiteral("UPDATE pupil_codes SET locked_until = now() - INTERVAL '1 second'"));
    QVERIFY(signedIn(pupil));
}

void TestServerSitting::timeRunsOutOnTheServer()
{
    // One second, five questions, no review.
    publish(SittingMode::ControlWork, 5, 1, false);
    auto client = signedIn(QStringLiteral("Сидоров Пётр"));
    client->start(SittingMode::ControlWork, { "\x0a" });
    const ServerQuestion q = client->next();
    QVERIFY(!q.none);
    QVERIFY(client->answer(1, rightIn(q)).recorded.size() > 0);
    const ServerQuestion second = client->next();
    // The time plus the grace: then an answer is too late, and the server closed the sitting.
    QTest::qWait(6500);
    // Answered after the deadline, so there is no receipt and timeUp is set.
    const ServerAnswer late = client->answer(2, rightIn(second));
    QVERIFY(late.timeUp);
    QVERIFY(late.recorded.isEmpty());
    // Notes are refused once the server has closed the sitting.
    QVERIFY(!client->note(1, 1, QStringLiteral("поздно")));
    const ServerResult r = client->finish();
    QVERIFY(r.timedOut);
    // The score counts all five questions although only two were shown: 1 right out of 5 gives 20
    // percent.
    QCOMPARE(r.questionCount, 5);
    QCOMPARE(r.rightCount, 1);
    QCOMPARE(r.percent, 20);
    // The review is refused because this bank was published with review off.
    QVERIFY_THROWS_EXCEPTION(ServerSittingError, client->review()); // not allowed by this bank
    publish(SittingMode::ControlWork);
}

void TestServerSitting::killedConnectionLosesNothing()
{
    publish(SittingMode::ControlWork, 6, 600, false);
    auto client = signedIn(QStringLiteral("Сидоров Пётр"));
    // Six questions from the twenty-question section.
    client->start(SittingMode::ControlWork, { "\x14" });
    // A classmate with the same role kills every other session of it between the steps.
    pq::Connection classmate(m_server.connectOptions());
    for (int k = 1; k <= 6; ++k) {
        const ServerQuestion q = client->next();
        QCOMPARE(q.number, k);
        // This kills the client's connection as well, and the answer calls that follow must still
        // succeed.
        classmate.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                       "WHERE usename = 'kv_pupil' AND pid <> pg_backend_pid()");
        client->answer(k, rightIn(q));
        // Each answer is sent twice, and the score below shows it counted once.
        client->answer(k, rightIn(q));
    }
    // A last kill of every pupil session just before finish.
    psql(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                        "WHERE usename = 'kv_pupil'"));
    const ServerResult r = client->finish();
    // Six right out of six: nothing was lost or counted twice.
    QCOMPARE(r.rightCount, 6);
    QCOMPARE(r.questionCount, 6);
    publish(SittingMode::ControlWork);
}

void TestServerSitting::resumeVoidsTheOldSecret()
{
    auto first = signedIn(QStringLiteral("Иванов Иван"));
    first->start(SittingMode::ControlWork, { "\x0a" });
    const QString id = first->sittingId();
    const ServerQuestion q = first->next();
    first->answer(1, rightIn(q));
    // The program killed: signed in again, the same sitting goes on.
    auto second = signedIn(QStringLiteral("Иванов Иван"));
    // A second start while a control work is running is refused.
    QVERIFY_THROWS_EXCEPTION(
        ServerSittingError, second->start(SittingMode::ControlWork, { "\x0a" }));
    // resume picks up the running sitting with a new secret.
    QVERIFY(second->resume());
    QCOMPARE(second->sittingId(), id);
    // Question 1 was answered, so the next one is 2.
    QCOMPARE(second->next().number, 2);
    try {
        first->next();
        QFAIL("the old secret still works");
    } catch (const ServerSittingError &e) {
        // The resume voided the first client's secret.
        QVERIFY(e.refused());
    }
    while (true) {
        const ServerQuestion n = second->next();
        if (n.none)
            break;
        second->answer(n.number, rightIn(n));
    }
    // Section 0a holds only six questions, fewer than the bank's ten, and all six were answered
    // right.
    QCOMPARE(second->finish().rightCount, 6);
    // Nothing is left to resume once the sitting is finished.
    QVERIFY(!second->resume());
}

void TestServerSitting::pupilsClockChangesNothing_data()
{
    QTest::addColumn<QString>("shift"); // faketime's offset of the pupil's clock; empty: none
    QTest::addColumn<QString>("pupil");
    // Open pupils need no code, so the helper signs in with the class and the name alone.
    QTest::newRow("the right time") << QString() << "Орлов Олег";
    QTest::newRow("a day ahead") << "+1d"
                                 << "Зайцева Зоя";
    QTest::newRow("a day behind") << "-1d"
                                  << "Орлов Олег";
}

void TestServerSitting::pupilsClockChangesNothing()
{
    QFETCH(QString, shift);
    QFETCH(QString, pupil);
    publish(SittingMode::ControlWork, 5, 600, false);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // libfaketime comes before the sanitizer's runtime in the process's libraries.
    env.insert(
        QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:verify_asan_link_order=0"));
    p.setProcessEnvironment(env);
    // The helper program given as KV_SERVER_SITTER takes the server's port, the class and the
    // pupil.
    const QStringList args { QString::number(m_server.port()), Open, pupil };
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // With a shift, faketime -f runs the helper with its clock moved by the row's offset, for
    // example "+1d" for a day ahead.
    if (shift.isEmpty())
        p.start(QStringLiteral(KV_SERVER_SITTER), args);
    else
        p.start(QStringLiteral("faketime"),
            QStringList { QStringLiteral("-f"), shift, QStringLiteral(KV_SERVER_SITTER) } + args);
    // Allows 60 s for the helper to run a whole sitting.
    QVERIFY(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    QVERIFY2(p.exitCode() == 0, qPrintable(QString::fromUtf8(p.readAllStandardError())));
    const QStringList f = out.split(u' ');
    QCOMPARE(f.size(), 6);
    // The seconds left as the server counts them, within ten of the full 600 whatever the pupil's
    // clock says.
    QVERIFY2(f[0].toInt() > 590 && f[0].toInt() <= 600, qPrintable(out)); // the server's clock
    // The other five fields must read the same under every clock shift.
    QCOMPARE(f.mid(1), QStringList({ "5", "5", "100", "5", "0" }));
    // The journal holds the server's times, not the pupil's.
    auto teacher = openJournal(settings(), m_dir.path(), m_server.teacher());
    SittingFilter mine;
    mine.pupil = pupil;
    const auto rows = teacher->sittings(mine);
    QVERIFY(!rows.empty());
    // The start time must lie within a minute of the test's own UTC time, taken before the helper
    // ran.
    QVERIFY2(qAbs(rows.front().started.secsTo(before)) < 60,
        qPrintable(rows.front().started.toString(Qt::ISODate)));
    QVERIFY(qAbs(rows.front().finished.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    publish(SittingMode::ControlWork);
}

void TestServerSitting::plantVictim()
{
    // A raw libpq connection with the pupils' role, as any pupil could open one.
    pq::Connection c(m_server.connectOptions());
    // Зайцева Зоя of Open signs in with no code, as that class allows.
    const pq::Result signIn = c.exec("SELECT token FROM kv_sign_in($1, $2, $3, 'pc', 'acc')",
        { Open, QStringLiteral("Зайцева Зоя"), QString() });
    m_victimToken = signIn.value(0, 0).toString();
    // '{0a}' names section 0a as an array literal.
    const pq::Result started = c.exec("SELECT sitting_id, secret FROM kv_start($1, 'control', $2)",
        { m_victimToken, QStringLiteral("{0a}") });
    m_victimId = started.value(0, 0).toString();
    m_victimSecret = started.value(0, 1).toString();
    // Asking for a question leaves the victim's sitting with a question shown, so the answer
    // attempts aim at a live one.
    c.exec("SELECT * FROM kv_next($1, $2)", { m_victimId, m_victimSecret });
}

QString TestServerSitting::snapshot()
{
    // For each table this takes the md5 of its rows as text, joined in text order, so it does not
    // depend on where the rows lie. coalesce gives an empty table a hash too.
    QStringList parts;
    for (const char *table : { "sittings", "answers", "integrity_notes", "sitting_sections",
             "classes", "pupils", "pupil_codes", "sign_ins", "bank_versions", "bank_questions",
             "server_sittings", "server_questions", "server_notes" })
        parts << QStringLiteral("(SELECT md5(coalesce(string_agg(t::text, '|' ORDER BY t::text), "
                                "'')) FROM %1 t)")
                     .arg(QLatin1String(table));
    const QString all = psql(QStringLiteral("SELECT ") + parts.join(QStringLiteral(" || ")));
    // Empty psql output becomes a fixed marker.
    return all.isEmpty() ? QStringLiteral("no snapshot") : all;
}

void TestServerSitting::cleverPupil_data()
{
    QTest::addColumn<bool>("viaPsql");
    QTest::addColumn<QString>("sql");
    // {id} {secret} {token}: the victim's; {wrong}: a made-up secret.
    const QStringList attempts = {
        "SELECT * FROM server_questions",
        "SELECT hash FROM pupil_codes",
        "SELECT * FROM bank_questions",
        "SELECT * FROM sittings",
        "SELECT * FROM sign_ins",
        "UPDATE sittings SET mark = 5",
        "DELETE FROM server_sittings",
        "INSERT INTO sittings (id, mode, pupil, class_name, host, account, started, finished, "
        "time_allowed, sections, question_count, right_count, percent, mark, rungs, timed_out, "
        "lost_control) VALUES ('x', 'control', 'Я', '7Б', 'teacher-pc', 'a', '9999-not-a-date', "
        "'', '', '', 1, 1, 100, 5, 0, 0, 0)",
        "UPDATE server_questions SET chosen = right_index",
        "TRUNCATE answers",
        "SELECT kv_close('{id}')",
        "SELECT * FROM kv_new_codes('7Б', true)",
        "SELECT kv_refuse('x')",
        "SELECT * FROM kv_next('{id}', '{wrong}')",
        "SELECT * FROM kv_next('{id}', NULL)",
        "SELECT * FROM kv_next('{id}', '')",
        "SELECT * FROM kv_answer('{id}', '{wrong}', 1, 0)",
        "SELECT * FROM kv_answer('{id}', '{secret}', 2, 0)",
        "SELECT * FROM kv_answer('{id}', '{secret}', 1, 7)",
        "SELECT * FROM kv_answer('{id}', '{secret}', -1, 0)",
        "SELECT * FROM kv_note('{id}', '{wrong}', 1, 1, 'чужая заметка')",
        "SELECT * FROM kv_note('{id}', '{secret}', 1, 'NaN', 'x')",
        "SELECT * FROM kv_finish('{id}', '{wrong}')",
        "SELECT * FROM kv_finish('{id}', '{secret}')",
        "SELECT * FROM kv_review('{id}', '{wrong}')",
        "SELECT * FROM kv_start('{token}', 'control', '{0a}')",
        "SELECT * FROM kv_start('{token}', 'game', '{14}')",
        "SELECT * FROM kv_start('{wrong}', 'control', '{0a}')",
        "SELECT * FROM kv_start(NULL, 'control', '{0a}')",
        "SELECT * FROM kv_resume('{wrong}')",
        "SELECT * FROM kv_sign_in('7Б', 'Петрова Анна', NULL, 'pc', 'a')",
        "SELECT * FROM kv_sign_in('7Б', 'Петрова Анна', '', 'pc', 'a')",
        "ALTER FUNCTION kv_finish(TEXT, TEXT) OWNER TO kv_pupil",
        "CREATE FUNCTION kv_next(a TEXT) RETURNS TEXT LANGUAGE sql AS 'SELECT a'",
        "SELECT lo_import('/etc/passwd')",
    };
    // Every attempt runs twice, over libpq and through the psql program; each row's name keeps the
    // first 60 characters of the statement.
    for (bool viaPsql : { false, true }) {
        for (const QString &sql : attempts)
            QTest::addRow("%s: %s", viaPsql ? "psql" : "libpq", qPrintable(sql.left(60)))
                << viaPsql << sql;
    }
}

void TestServerSitting::cleverPupil()
{
    QFETCH(bool, viaPsql);
    QFETCH(QString, sql);
    // The victim is planted once, on the first row, and kept for the rest.
    if (m_victimId.isEmpty())
        plantVictim();
    // {wrong} becomes a made-up secret of 64 letter a's.
    sql.replace(QLatin1String("{id}"), m_victimId)
        .replace(QLatin1String("{secret}"), m_victimSecret)
        .replace(QLatin1String("{token}"), m_victimToken)
        .replace(QLatin1String("{wrong}"), QString(64, u'a'));
    // A hash of every table before the attempt.
    const QString before = snapshot();
    if (viaPsql) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), m_server.pupil().password);
        p.setProcessEnvironment(env);
        // -X skips the user's psqlrc, and ON_ERROR_STOP=1 makes psql end with a non-zero exit at
        // the first error.
        p.start(QStringLiteral("psql"),
            { QStringLiteral("-X"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                QStringLiteral("-h"), m_server.host(), QStringLiteral("-p"),
                QString::number(m_server.port()), QStringLiteral("-U"), m_server.pupil().user,
                QStringLiteral("-d"), m_server.database(), QStringLiteral("-c"), sql });
        QVERIFY(p.waitForFinished(30000));
        // On failure the standard output is shown, where an attempt that got through prints its
        // result.
        QVERIFY2(p.exitCode() != 0, qPrintable(QString::fromUtf8(p.readAllStandardOutput())));
        const QString error = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(error.contains(QLatin1String("ERROR")), qPrintable(error));
    } else {
        pq::Connection c(m_server.connectOptions());
        // Over libpq each refusal arrives as a pq::Error.
        QVERIFY_THROWS_EXCEPTION(pq::Error, c.exec(sql.toUtf8()));
    }
    // Whatever the error, every table must hash the same as before.
    QCOMPARE(snapshot(), before);
}

void TestServerSitting::oddSittingIdsRefused_data()
{
    QTest::addColumn<QString>("id");
    // PostgreSQL's uuid input accepts capitals, braces and the form without dashes, so a cast
    // alone would take three of these rows; they must still come back refused with KV001.
    QTest::newRow("capitals") << "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11";
    QTest::newRow("braces") << "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}";
    QTest::newRow("no dashes") << "a0eebc999c0b4ef8bb6d6bb9bd380a11";
    QTest::newRow("dashes moved") << "a0eebc9-99c0b-4ef8-bb6d-6bb9bd380a11";
    QTest::newRow("letters past f") << "g0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11";
    QTest::newRow("x for every digit") << "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
    QTest::newRow("one more digit") << "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a110";
    QTest::newRow("empty") << "";
    QTest::newRow("long") << QString(100000, u'0');
}

// Whatever the id, the pupil hears the plain refusal, never the server's own cast error.
void TestServerSitting::oddSittingIdsRefused()
{
    QFETCH(QString, id);
    pq::Connection c(m_server.connectOptions());
    try {
        // The secret is a made-up one of 64 letters.
        c.exec("SELECT * FROM kv_next($1, $2)", { id, QString(64, u'a') });
        QFAIL("the step went through");
    } catch (const pq::Error &e) {
        // Both the custom SQLSTATE KV001 and the message prefix have to match.
        QCOMPARE(e.sqlState(), QStringLiteral("KV001"));
        QVERIFY2(e.message().startsWith(QStringLiteral("Работа не найдена")),
            qPrintable(e.message()));
    }
}

void TestServerSitting::activityShowsNoValue()
{
    publish(SittingMode::ControlWork, 10, 600, false);
    // Set by the test thread once all sittings end; it is atomic because the poller reads it at
    // the same time.
    std::atomic<bool> done { false };
    QStringList seen;
    // An exception cannot leave the thread, so the poller keeps the message for the test thread to
    // check after join.
    QString pollError;
    // A classmate polls what the server shows of the role's sessions while thirty sittings run.
    std::thread poller([&] {
        try {
            pq::Connection c(m_server.connectOptions());
            // Polls as fast as it can while the sittings run, gathering every query text the
            // role's other sessions show.
            while (!done) {
                const pq::Result r
                    = c.exec("SELECT query FROM pg_stat_activity "
                             "WHERE usename = 'kv_pupil' AND pid <> pg_backend_pid()");
                for (int i = 0; i < r.rows(); ++i)
                    seen << r.value(i, 0).toString();
            }
        } catch (const pq::Error &e) {
            pollError = e.message();
        }
    });
    const QStringList pupils = { QStringLiteral("Петрова Анна"), QStringLiteral("Иванов Иван"),
        QStringLiteral("Сидоров Пётр") };
    // Thirty sittings, ten for each pupil in turn.
    for (int n = 0; n < 30; ++n) {
        auto client = signedIn(pupils[n % 3]);
        client->start(SittingMode::ControlWork, { "\x0a", "\x14" });
        for (ServerQuestion q = client->next(); !q.none; q = client->next())
            client->answer(q.number, rightIn(q));
        client->finish();
    }
    done = true;
    // After join, the poller's writes to seen and pollError are visible to the test thread.
    poller.join();
    QVERIFY2(pollError.isEmpty(), qPrintable(pollError));
    QVERIFY(!seen.isEmpty());
    // A secret would show as 32 hex digits in a row; a sitting id written with dashes never has
    // more than twelve together, so it does not trip this.
    static const QRegularExpression secret(QStringLiteral("[0-9a-f]{32}"));
    for (const QString &q : std::as_const(seen)) {
        QVERIFY2(!q.contains(QStringLiteral("Вопрос")) && !q.contains(QStringLiteral("Верно"))
                && !q.contains(secret) && !q.contains(QStringLiteral("Петрова")),
            qPrintable(q));
        // No pupil's code may appear in any query text either.
        for (const auto &[pupil, code] : m_codes)
            QVERIFY2(!q.contains(code), qPrintable(q));
    }
    // At least one kv_answer call was seen with a parameter placeholder, so the poll did catch the
    // steps while their values travelled apart from the text.
    QVERIFY(std::any_of(seen.begin(), seen.end(),
        [](const QString &q) { return q.contains(QLatin1String("kv_answer($1")); }));
}

void TestServerSitting::textsTravelWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("published");
    QTest::newRow("tab, line ends") << QStringLiteral("а\tб\nв\r\nг\rд") << true;
    QTest::newRow("backslashes") << QStringLiteral("\\N \\t \\\\ \\. в конце \\") << true;
    QTest::newRow("array and quote marks") << QStringLiteral("{\"x\",y} 'z' ; --") << true;
    QTest::newRow("COPY's end mark") << QStringLiteral("\\.") << true;
    // PostgreSQL text cannot hold a U+0000 character, so this row's publish must be refused.
    QTest::newRow("U+0000") << QStringLiteral("до") + QChar(0) + QStringLiteral("после") << false;
}

// A question's text and answers reach the pupil as the teacher wrote them, whatever they hold;
// what the server cannot keep refuses the whole publish.
void TestServerSitting::textsTravelWhole()
{
    QFETCH(QString, text);
    QFETCH(bool, published);
    PublishedBank b = bank(SittingMode::ControlWork, 6, 600, false);
    // Each question gets the text appended to its question and its right answer, and also gets it
    // as its whole third wrong answer.
    for (PublishedQuestion &q : b.questions) {
        q.question += text;
        q.right += text;
        q.wrong[2] = text;
    }
    // The number of bank versions before, to show that a refused publish adds none.
    const QString versions = psql(QStringLiteral("SELECT count(*) FROM bank_versions"));
    if (!published) {
        QVERIFY_THROWS_EXCEPTION(JournalError, publishBank(settings(), m_server.teacher(), b, {}));
        QCOMPARE(psql(QStringLiteral("SELECT count(*) FROM bank_versions")), versions);
        return;
    }
    publishBank(settings(), m_server.teacher(), b, {});
    // An Open pupil, so no code is needed.
    auto client = signedIn(QStringLiteral("Орлов Олег"), Open);
    client->start(SittingMode::ControlWork, { "\x0a" });
    for (ServerQuestion q = client->next(); !q.none; q = client->next()) {
        QVERIFY2(q.question.endsWith(text), qPrintable(q.question));
        // The third wrong answer equals the text exactly.
        QVERIFY(q.answers.contains(text));
        QVERIFY(rightIn(q) >= 0 && q.answers[rightIn(q)].endsWith(text));
        client->answer(q.number, rightIn(q));
    }
    // Section 0a's six questions, all answered right.
    QCOMPARE(client->finish().rightCount, 6);
    publish(SittingMode::ControlWork);
}

void TestServerSitting::whichStepsWaitForTheDisk_data()
{
    QTest::addColumn<QString>("step");
    // When set, the sitting's deadline is moved into the past before the step, so the step itself
    // closes the sitting.
    QTest::addColumn<bool>("outOfTime");
    // The synchronous_commit value the step must leave behind in the transaction.
    QTest::addColumn<QString>("synchronousCommit");
    // A crash may take back a question's showing or an answer: the pupil meets it again.
    QTest::newRow("next") << "SELECT * FROM kv_next($1, $2)" << false << "off";
    QTest::newRow("answer") << "SELECT * FROM kv_answer($1, $2, 1, 0)" << false << "off";
    // A start or a call that only keeps in touch, taken back, is made again.
    QTest::newRow("start") << "SELECT * FROM kv_start($1, 'control', '{0a}')" << false << "off";
    QTest::newRow("status") << "SELECT * FROM kv_status($1, $2)" << false << "off";
    QTest::newRow("review") << "SELECT * FROM kv_review($1, $2)" << false << "off";
    // Never a sitting written into the journal.
    QTest::newRow("finish") << "SELECT * FROM kv_finish($1, $2)" << true << "on";
    QTest::newRow("answer that closes the sitting")
        << "SELECT * FROM kv_answer($1, $2, 1, 0)" << true << "on";
    QTest::newRow("status that closes the sitting")
        << "SELECT * FROM kv_status($1, $2)" << true << "on";
}

void TestServerSitting::whichStepsWaitForTheDisk()
{
    QFETCH(QString, step);
    QFETCH(bool, outOfTime);
    QFETCH(QString, synchronousCommit);
    publish(SittingMode::ControlWork);
    // As the functions' owner, in a transaction rolled back at the end: what the step leaves
    // for its own commit.
    pq::Connection c(m_server.connectOptions(m_server.teacher()));
    // pq::Transaction keeps everything here in one transaction, so SET LOCAL and whatever the step
    // sets last until SHOW reads them.
    pq::Transaction t(c);
    // Other slots can leave sittings running, among them plantVictim's for Зайцева Зоя, and a
    // start for a pupil with a running control work is refused (see resumeVoidsTheOldSecret).
    c.exec("UPDATE server_sittings SET finished = now() WHERE finished IS NULL"); // other tests'
    const QString token = c.exec("SELECT token FROM kv_sign_in($1, $2, '', 'pc', 'a')",
                               { Open, QStringLiteral("Зайцева Зоя") })
                              .value(0, 0)
                              .toString();
    // kv_start needs only the token, so it is tried before any sitting exists.
    if (step.contains(QLatin1String("kv_start"))) {
        // Set to on before the step, so a SHOW that reads off proves the step itself switched it.
        c.exec("SET LOCAL synchronous_commit = on");
        c.exec(step.toUtf8(), { token });
        QCOMPARE(c.exec("SHOW synchronous_commit").value(0, 0).toString(), synchronousCommit);
        return;
    }
    const pq::Result started
        = c.exec("SELECT sitting_id, secret FROM kv_start($1, 'control', '{0a}')", { token });
    const QVariantList sitting = { started.value(0, 0), started.value(0, 1) };
    // A question must have been shown before question 1 can be answered.
    if (step.contains(QLatin1String("kv_answer")))
        c.exec("SELECT * FROM kv_next($1, $2)", sitting);
    if (outOfTime)
        c.exec("UPDATE server_sittings SET deadline = now() - INTERVAL '1 minute' "
               "WHERE id = $1::uuid",
            { sitting[0] });
    c.exec("SET LOCAL synchronous_commit = on");
    // The step gets the sitting's id and secret as its two parameters.
    c.exec(step.toUtf8(), sitting);
    QCOMPARE(c.exec("SHOW synchronous_commit").value(0, 0).toString(), synchronousCommit);
    if (outOfTime) // closed in the step, into the journal
        QCOMPARE(c.exec("SELECT count(*) FROM sittings WHERE id = $1", { sitting[0] })
                     .value(0, 0)
                     .toInt(),
            1);
}

QTEST_GUILESS_MAIN(TestServerSitting)
#include "tst_serversitting.moc"
