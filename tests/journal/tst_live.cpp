// The live classroom against a real PostgreSQL server: the teacher's feed follows pupils'
// steps through NOTIFY alone, shows a silent program, ends sittings and adds time through the
// teacher's functions; what the pupils' role may do with the channel and the functions.

#include "pgserver.h"

#include "journal/database.h"
#include "journal/live.h"
#include "journal/livefeed.h"
#include "journal/livelistener.h"
#include "journal/pq.h"
#include "journal/publish.h"
#include "journal/serversitting.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace kv;

namespace {

// The class whose live page the feeds watch; initTestCase pastes three pupils into it, and each
// case signs them in by these exact names.
const QString Class = QStringLiteral("9В");
// A second class with one pupil, so the cases can check that a class's page and its end-all leave
// this class's sittings alone.
const QString Other = QStringLiteral("10А");

// One ticked section "\x0a" of 8 questions; a right answer reads "Верно …".
PublishedBank bank(int count, int seconds)
{
    // Builds a bank of 8 questions in one section, of which `count` are asked per sitting.
    // initTestCase publishes bank(5, 600), which is why the cases expect "1 из 5" … "5 из 5" and
    // more than 590 seconds left at the start.
    PublishedBank b;
    b.mode = SittingMode::ControlWork;
    b.questionCount = count;
    b.timeSeconds = seconds;
    b.timeText = QStringLiteral("00.10.00");
    b.reviewAllowed = true;
    // The section key here is the same byte string that started() passes to start(), so a started
    // sitting draws from this section.
    b.sections = { { "\x0a", {}, QStringLiteral("Дроби"), true, QStringLiteral("Work") } };
    for (int i = 0; i < 8; ++i)
        b.questions.push_back({ QByteArray("\x0a"), QStringLiteral("Вопрос %1").arg(i),
            QStringLiteral("Верно %1").arg(i),
            { QStringLiteral("Неверно а %1").arg(i), QStringLiteral("Неверно б %1").arg(i),
                QStringLiteral("Неверно в %1").arg(i) } });
    return b;
}

// Finds the right answer by its text, so the cases don't depend on the order in which the server
// hands out answers. The wrong answers begin with "Неверно", which does not start with "Верно", so
// only the right one matches. Returns -1 if none matches.
int rightIn(const ServerQuestion &q)
{
    for (int i = 0; i < q.answers.size(); ++i)
        if (q.answers[i].startsWith(QStringLiteral("Верно")))
            return i;
    return -1;
}

// A snapshot of one row (sitting "a") with no cells, enough for the clock and state texts that
// modelClocks reads at row 0.
LiveSnapshot oneRow(LiveState state, std::optional<int> left, int silent)
{
    LiveSnapshot s;
    LiveRow r;
    r.sittingId = QStringLiteral("a");
    r.state = state;
    r.secondsLeft = left;
    r.silentSeconds = silent;
    s.rows.push_back(r);
    return s;
}

} // namespace

// Runs the live classroom cases against one PostgreSQL server shared by every case; initTestCase
// starts it, fills both classes and publishes the bank. The cases send pupils' steps through
// ServerSitting, separate sitter processes or raw kv_* calls, and watch them arrive through
// LiveFeed or LiveListener. Several cases call endAll() at the end so that sittings they left
// running don't show up as running rows in the next case's feed.
class TestLive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void modelClocks_data();
    void modelClocks();
    void modelGrid();
    void feedFollowsPupil();
    void pupilsPrograms();
    void silentProgram();
    void endAndAddTime();
    void pupilHearsTheTeacher();
    void finishTellsThePageThroughTheNextCall();
    void handSentNotifyChangesNothing();
    void pupilsRoleRefused_data();
    void pupilsRoleRefused();
    void listenerReconnects();
    void upgradeFromTheVersionBefore();

private:
    JournalSettings settings() const;
    std::unique_ptr<ServerSitting> started(const QString &pupil, const QString &cls = Class);
    // The teacher's role. Feeds, the direct teacher's functions and the reconnect listener use it,
    // while m_server.connectOptions() without arguments is the role that pupilsRoleRefused expects
    // to be refused.
    pq::ConnectOptions teacher() const { return m_server.connectOptions(m_server.teacher()); }
    // Output is trimmed so that single values such as "1" or "6" compare exactly. A failure only
    // warns, so the comparison that follows is what fails.
    QString psql(const QString &sql);
    // Leaves no sitting running for the next case.
    void endAll()
    {
        pq::Connection c(teacher());
        endAllLive(c, QString());
    }

    // One server for the whole run; listenerReconnects stops and restarts it, so later cases
    // depend on its restart succeeding.
    kv::test::PgServer m_server;
    QTemporaryDir m_dir;
};

JournalSettings TestLive::settings() const
{
    // Starts from the pupils' settings and switches sittings to the server, which is what
    // ServerSitting and the live functions work against.
    JournalSettings s = m_server.pupilSettings();
    s.sittings = SittingsAt::Server;
    return s;
}

QString TestLive::psql(const QString &sql)
{
    QString out, error;
    if (!m_server.psql(sql, &out, &error))
        qWarning() << error;
    return out.trimmed();
}

void TestLive::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    // Opening the journal with the teacher's role is what brings the server's schema up, as
    // upgradeFromTheVersionBefore relies on.
    auto journal = openJournal(settings(), m_dir.path(), m_server.teacher());
    journal->pasteNames(Class, QStringLiteral("Антонов Антон\nБелова Вера\nГусев Глеб"));
    journal->pasteNames(Other, QStringLiteral("Дроздов Денис"));
    publishBank(settings(), m_server.teacher(), bank(5, 600), {});
}

std::unique_ptr<ServerSitting> TestLive::started(const QString &pupil, const QString &cls)
{
    // Each sitting signs in from host "pc-3", which feedFollowsPupil then expects in the row's
    // host column.
    auto client = std::make_unique<ServerSitting>(settings());
    client->signIn(cls, pupil, {}, QStringLiteral("pc-3"), QStringLiteral("pupil3"));
    client->start(SittingMode::ControlWork, { "\x0a" });
    return client;
}

// Each row sets a snapshot taken at 1000 ms and reads it elapsedMs later. For example, "clock runs
// on" gives 300 − 4 = 296, because 4999 ms counts as 4 whole seconds. "Just silent" gives 2 + 13 =
// 15 s silent, which the model shows as no connection, and 300 − 13 = 287 left. "Never below zero"
// would give 3 − 9, which the model holds at 0.
void TestLive::modelClocks_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("silent");
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("leftNow");
    const int running = int(LiveState::Running);
    QTest::newRow("running") << running << 300 << 2 << 0 << "идёт" << 300;
    QTest::newRow("clock runs on") << running << 300 << 2 << 4999 << "идёт" << 296;
    QTest::newRow("just silent") << running << 300 << 2 << 13000 << "нет связи 15 с" << 287;
    QTest::newRow("silent when read")
        << int(LiveState::Silent) << 300 << 40 << 1000 << "нет связи 41 с" << 299;
    QTest::newRow("never below zero") << running << 3 << 0 << 9000 << "идёт" << 0;
    QTest::newRow("finished") << int(LiveState::Finished) << -1 << 90 << 0 << "завершена" << -1;
    QTest::newRow("timed out") << int(LiveState::TimedOut) << -1 << 90 << 0 << "время вышло" << -1;
}

void TestLive::modelClocks()
{
    QFETCH(int, state);
    QFETCH(int, left);
    QFETCH(int, silent);
    QFETCH(int, elapsedMs);
    QFETCH(QString, text);
    QFETCH(int, leftNow);
    LiveModel m;
    // A negative `left` stands for no clock at all, so a finished row's secondsLeft stays empty
    // and value_or gives back -1.
    m.set(oneRow(LiveState(state), left < 0 ? std::nullopt : std::optional(left), silent), 1000);
    QCOMPARE(m.stateText(0, 1000 + elapsedMs), text);
    QCOMPARE(m.secondsLeft(0, 1000 + elapsedMs).value_or(-1), leftNow);
}

void TestLive::modelGrid()
{
    // Each pupil draws their own questions in their own order: a column is one question,
    // placed by the least number it had.
    LiveSnapshot s;
    for (const char *id : { "a", "b", "c" }) {
        LiveRow r;
        r.sittingId = QString::fromLatin1(id);
        s.rows.push_back(r);
    }
    const QString q0 = QStringLiteral("Q0"), q1 = QStringLiteral("Q1"), q2 = QStringLiteral("Q2");
    // Each cell is a question's number in that pupil's sitting, its text and whether it was
    // answered right; nullopt means drawn but not yet answered. The least numbers are 1 for Q0
    // (a), 1 for Q1 (b) and 3 for Q2 (c).
    s.cells = { { QStringLiteral("a"), { { 1, q0, true }, { 2, q1, false } } },
        { QStringLiteral("b"), { { 1, q1, std::nullopt }, { 2, q0, false } } },
        { QStringLiteral("c"), { { 2, q1, false }, { 3, q2, std::nullopt } } } };
    LiveModel m;
    m.set(s, 0);
    QCOMPARE(int(m.questions().size()), 3);
    QCOMPARE(m.questions()[0].text, q0); // 1 in a's sitting
    QCOMPARE(m.questions()[1].text, q1); // 1 in b's
    QCOMPARE(m.questions()[2].text, q2);
    QCOMPARE(m.mark(0, 0), LiveMark::Right);
    QCOMPARE(m.mark(0, 1), LiveMark::Wrong);
    QCOMPARE(m.mark(0, 2), LiveMark::None); // not drawn
    QCOMPARE(m.mark(1, 1), LiveMark::NotYet);
    // Q0 has a right in a and a wrong in b, so 1 of 2 gives 50. Q1 has two wrongs and one not yet,
    // so 0 of the 2 answered gives 0.
    QCOMPARE(m.percentRight(0), 50);
    QCOMPARE(m.percentRight(1), 0);
    QCOMPARE(m.percentRight(2), std::nullopt); // drawn, nobody answered yet

    // A sitting read again alone: its row and cells replaced, the others kept, the order the
    // server's; one no longer shown is gone.
    LiveSnapshot part;
    LiveRow b;
    b.sittingId = QStringLiteral("b");
    b.pupil = QStringLiteral("Б");
    b.question = 2;
    part.rows.push_back(b);
    part.cells = { { QStringLiteral("b"), { { 1, q1, true }, { 2, q0, false } } } };
    // After the merge, a and b remain and c is gone. b's Q1 turns right, so Q1 becomes 1 right out
    // of a's wrong and b's right, which is 50%.
    m.merge(part, { QStringLiteral("b"), QStringLiteral("c") }, 5000);
    QCOMPARE(int(m.rows().size()), 2);
    QCOMPARE(m.rows()[0].sittingId, QStringLiteral("a")); // "" before "Б"
    QCOMPARE(m.rows()[1].question, 2);
    QCOMPARE(m.mark(1, 1), LiveMark::Right);
    QCOMPARE(m.percentRight(1), 50);
    QCOMPARE(int(m.questions().size()), 2); // Q2 went with c
}

void TestLive::feedFollowsPupil()
{
    LiveFeed feed(teacher(), Class);
    QSignalSpy updated(&feed, &LiveFeed::updated);
    // Waiting for the first read makes `before` count the rows already on the page, not an empty
    // model.
    QVERIFY(updated.wait(10000));
    const int before = int(feed.model().rows().size());

    auto pupil = started(QStringLiteral("Антонов Антон"));
    const QString id = pupil->sittingId();
    // Nothing asks the feed to read but the server's notifications.
    QTRY_VERIFY_WITH_TIMEOUT(feed.model().rowOf(id) >= 0, 5000);
    QCOMPARE(int(feed.model().rows().size()), before + 1);
    int r = feed.model().rowOf(id);
    QCOMPARE(feed.model().rows()[r].pupil, QStringLiteral("Антонов Антон"));
    QCOMPARE(feed.model().rows()[r].host, QStringLiteral("pc-3"));
    QCOMPARE(feed.model().rows()[r].sections, QStringLiteral("Дроби"));
    QCOMPARE(feed.model().questionText(r), QStringLiteral("—"));
    QVERIFY(feed.model().secondsLeft(r, LiveFeed::nowMs()) > 590);

    const ServerQuestion q1 = pupil->next();
    QTRY_COMPARE_WITH_TIMEOUT(
        feed.model().questionText(feed.model().rowOf(id)), QStringLiteral("1 из 5"), 5000);
    // Q1 is answered right and Q2 wrong; with four answers, (right + 1) % 4 is always another
    // index. The third next() moves the page to "3 из 5".
    pupil->answer(1, rightIn(q1));
    const ServerQuestion q2 = pupil->next();
    pupil->answer(2, (rightIn(q2) + 1) % 4);
    pupil->next();
    QTRY_COMPARE_WITH_TIMEOUT(
        feed.model().questionText(feed.model().rowOf(id)), QStringLiteral("3 из 5"), 5000);
    r = feed.model().rowOf(id);
    // The grid: the two answers in their questions' columns, three still to come.
    const auto column = [&](const QString &text) {
        const auto &qs = feed.model().questions();
        for (int c = 0; c < int(qs.size()); ++c)
            if (qs[c].text == text)
                return c;
        return -1;
    };
    QCOMPARE(feed.model().mark(r, column(q1.question)), LiveMark::Right);
    QCOMPARE(feed.model().mark(r, column(q2.question)), LiveMark::Wrong);
    int notYet = 0;
    for (int c = 0; c < int(feed.model().questions().size()); ++c)
        notYet += feed.model().mark(r, c) == LiveMark::NotYet;
    // Of the 5 questions, two are answered, which leaves 3 NotYet marks in this row.
    QCOMPARE(notYet, 3);
    // The columns must come in order of the least number each question had.
    for (int c = 1; c < int(feed.model().questions().size()); ++c)
        QVERIFY(
            feed.model().questions()[c - 1].firstNumber <= feed.model().questions()[c].firstNumber);

    pupil->note(1, 12.5, QStringLiteral("Окно потеряло фокус"));
    QTRY_COMPARE_WITH_TIMEOUT(feed.model().rows()[feed.model().rowOf(id)].lastNote,
        QStringLiteral("Окно потеряло фокус"), 5000);

    // The server's clock ends it: the page's read closes it as the pupil would be told.
    psql(QStringLiteral("UPDATE server_sittings SET deadline = now() - interval '10 seconds' "
                        "WHERE id = '%1'")
             .arg(id));
    feed.refresh();
    QTRY_COMPARE_WITH_TIMEOUT(feed.model().stateText(feed.model().rowOf(id), LiveFeed::nowMs()),
        QStringLiteral("время вышло"), 5000);
    QVERIFY(pupil->status().finished);
    QVERIFY(pupil->finish().timedOut);

    // A sitting of another class is not on this class's page.
    auto other = started(QStringLiteral("Дроздов Денис"), Other);
    auto third = started(QStringLiteral("Белова Вера"));
    QTRY_VERIFY_WITH_TIMEOUT(feed.model().rowOf(third->sittingId()) >= 0, 5000);
    QCOMPARE(feed.model().rowOf(other->sittingId()), -1);
    endAll();
}

void TestLive::pupilsPrograms()
{
    // Three pupils' programs, each a process of its own, sit the whole work at once.
    LiveFeed feed(teacher(), Class);
    QSignalSpy updated(&feed, &LiveFeed::updated);
    QVERIFY(updated.wait(10000));
    std::vector<std::unique_ptr<QProcess>> sitters;
    const QStringList names { QStringLiteral("Антонов Антон"), QStringLiteral("Белова Вера"),
        QStringLiteral("Гусев Глеб") };
    for (const QString &name : names) {
        auto p = std::make_unique<QProcess>();
        // Each sitter gets the port, the class and a name, and prints a line whose fields 1–3 the
        // loop below compares.
        p->start(
            QStringLiteral(KV_SERVER_SITTER), { QString::number(m_server.port()), Class, name });
        sitters.push_back(std::move(p));
    }
    for (auto &p : sitters) {
        QVERIFY(p->waitForFinished(60000));
        QCOMPARE(p->exitCode(), 0);
        const QList<QByteArray> told = p->readAllStandardOutput().split(' ');
        QCOMPARE(told.mid(1, 3), QList<QByteArray>({ "5", "5", "100" })); // asked, right, %
    }
    // Each one's last sitting: finished, all five answered right, each in the grid.
    const auto finishedRight = [&](const QString &name) {
        const LiveModel &m = feed.model();
        for (int r = int(m.rows().size()) - 1; r >= 0; --r) {
            if (m.rows()[r].pupil != name)
                continue;
            int right = 0;
            for (int c = 0; c < int(m.questions().size()); ++c)
                right += m.mark(r, c) == LiveMark::Right;
            return m.stateText(r, LiveFeed::nowMs()) == u"завершена"
                && m.questionText(r) == u"5 из 5" && right == 5;
        }
        return false;
    };
    for (const QString &name : names)
        QTRY_VERIFY_WITH_TIMEOUT(finishedRight(name), 5000);
}

void TestLive::silentProgram()
{
    LiveFeed feed(teacher(), Class);
    auto pupil = started(QStringLiteral("Гусев Глеб"));
    const QString id = pupil->sittingId();
    QTRY_VERIFY_WITH_TIMEOUT(feed.model().rowOf(id) >= 0, 5000);
    QCOMPARE(
        feed.model().stateText(feed.model().rowOf(id), LiveFeed::nowMs()), QStringLiteral("идёт"));
    // As if the program had not called for 20 s.
    psql(QStringLiteral("UPDATE server_sittings SET last_call = now() - interval '20 seconds' "
                        "WHERE id = '%1'")
             .arg(id));
    feed.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(feed.model()
                                 .stateText(feed.model().rowOf(id), LiveFeed::nowMs())
                                 .startsWith(QStringLiteral("нет связи 2")),
        2000);
    // Its next call says it is back, by itself.
    const ServerStatus s = pupil->status();
    QVERIFY(!s.finished);
    QTRY_COMPARE_WITH_TIMEOUT(feed.model().stateText(feed.model().rowOf(id), LiveFeed::nowMs()),
        QStringLiteral("идёт"), 5000);
    endAll();
}

void TestLive::endAndAddTime()
{
    LiveFeed feed(teacher(), Class);
    QSignalSpy updated(&feed, &LiveFeed::updated);
    QVERIFY(updated.wait(10000));
    auto a = started(QStringLiteral("Антонов Антон"));
    auto b = started(QStringLiteral("Белова Вера"));
    auto c = started(QStringLiteral("Гусев Глеб"));
    auto d = started(QStringLiteral("Дроздов Денис"), Other);
    // a answers one question, so its row has a step before it is ended.
    a->answer(a->next().number, 0);
    // c is the last of this class's three to start, so once it shows, the page has all of them.
    QTRY_VERIFY_WITH_TIMEOUT(feed.model().rowOf(c->sittingId()) >= 0, 5000);
    // Makes a callback that stores the count of sittings changed and the error text, which the
    // QTRY macros below poll.
    const auto done = [](int *changed, QString *error) {
        return [changed, error](int n, const QString &e) {
            *changed = n;
            *error = e;
        };
    };

    // Time added: the pupil's clock follows at its next call; recorded in the sitting.
    int changed = -1;
    QString error;
    const int leftBefore = *b->status().secondsLeft;
    feed.addMinutes({ b->sittingId() }, 5, done(&changed, &error));
    QTRY_COMPARE_WITH_TIMEOUT(changed, 1, 5000);
    QVERIFY(error.isEmpty());
    // 5 minutes is 300 s; 299 allows a second to pass between the two status calls.
    QVERIFY(*b->status().secondsLeft >= leftBefore + 299);
    QVERIFY(b->next().secondsLeft >= leftBefore + 299);
    QTRY_COMPARE_WITH_TIMEOUT(
        feed.model().rows()[feed.model().rowOf(b->sittingId())].addedMinutes, 5, 5000);
    // 0, 601 and -3 all lie outside 1–600 minutes, so each must change nothing and give the range
    // message.
    for (int minutes : { 0, 601, -3 }) {
        changed = -1;
        feed.addMinutes({ b->sittingId() }, minutes, done(&changed, &error));
        QTRY_VERIFY_WITH_TIMEOUT(changed == 0 && !error.isEmpty(), 5000);
        QVERIFY2(error.contains(QStringLiteral("от 1 до 600 минут")), qPrintable(error));
    }

    // Ended: a time-out at this moment, for the pupil as for the journal.
    changed = -1;
    // The second id is not a uuid and carries SQL text. Only a is ended, and the later SELECT from
    // sittings still works, so the text ran nothing.
    feed.end({ a->sittingId(), QStringLiteral("не id'); DROP TABLE sittings; --") },
        done(&changed, &error));
    QTRY_COMPARE_WITH_TIMEOUT(changed, 1, 5000);
    QVERIFY(error.isEmpty());
    const ServerStatus s = a->status();
    QVERIFY(s.finished);
    QVERIFY(s.timedOut);
    QVERIFY(!s.secondsLeft);
    const ServerResult r = a->finish();
    QVERIFY(r.timedOut);
    // The result still counts all 5 questions, though a answered only one.
    QCOMPARE(r.questionCount, 5);
    QTRY_COMPARE_WITH_TIMEOUT(
        feed.model().stateText(feed.model().rowOf(a->sittingId()), LiveFeed::nowMs()),
        QStringLiteral("время вышло"), 5000);
    QVERIFY(feed.model().rows()[feed.model().rowOf(a->sittingId())].endedByTeacher);
    QCOMPARE(
        psql(QStringLiteral("SELECT timed_out FROM sittings WHERE id = '%1'").arg(a->sittingId())),
        QStringLiteral("1"));

    // Everyone of this class: the two still running, not the other class's.
    changed = -1;
    feed.endAll(done(&changed, &error));
    // Only b and c are counted, since a is already ended and d belongs to Other; the d check below
    // confirms it.
    QTRY_COMPARE_WITH_TIMEOUT(changed, 2, 5000);
    QVERIFY(b->status().finished);
    QVERIFY(c->status().finished);
    QVERIFY(!d->status().finished);
    QTRY_VERIFY_WITH_TIMEOUT(!feed.model().anyRunning(), 5000);
    // Ends d, which this class's end-all left running.
    endAll();
}

void TestLive::pupilHearsTheTeacher()
{
    // The pupil's program as it will be wired: its own listener as the pupils' role, and
    // status() when its sitting is named.
    auto pupil = started(QStringLiteral("Гусев Глеб"));
    const QString id = pupil->sittingId();
    // Listens with the pupils' own user and password, as the pupil's program would.
    LiveListener ears(journalConnectOptions(settings(), settings().user, settings().password));
    QTRY_VERIFY_WITH_TIMEOUT(ears.listening(), 5000);
    QSignalSpy heard(&ears, &LiveListener::notified);
    const auto named = [&] {
        // True once any notification payload names this sitting.
        for (const auto &signal : heard)
            if (signal.at(0).toStringList().contains(id))
                return true;
        return false;
    };
    const int before = *pupil->status().secondsLeft;
    pq::Connection t(teacher());
    QCOMPARE(addLiveMinutes(t, { id }, 2), 1);
    QTRY_VERIFY_WITH_TIMEOUT(named(), 5000);
    // Two minutes is 120 s, less one second of slack.
    QVERIFY(*pupil->status().secondsLeft >= before + 119);
    // Cleared so that named() below can only be satisfied by the end's notification.
    heard.clear();
    QCOMPARE(endLive(t, { id }), 1);
    QTRY_VERIFY_WITH_TIMEOUT(named(), 5000);
    const ServerStatus s = pupil->status();
    QVERIFY(s.finished);
    QVERIFY(s.timedOut);
    QVERIFY(pupil->finish().timedOut); // the result, as on a time-out
}

void TestLive::finishTellsThePageThroughTheNextCall()
{
    // The finish's commit waits for the disk, and a notification would hold every classmate's
    // step that long: the program's next call tells the page instead, once.
    pq::Connection c(teacher());
    // Drives a sitting through the raw server functions in Other's class, answering every drawn
    // question with index 0 until kv_next gives no number.
    const QString token = c.exec("SELECT token FROM kv_sign_in($1, $2, '', 'pc', 'a')",
                               { Other, QStringLiteral("Дроздов Денис") })
                              .value(0, 0)
                              .toString();
    const pq::Result started
        = c.exec("SELECT sitting_id, secret FROM kv_start($1, 'control', '{0a}')", { token });
    const QString id = started.value(0, 0).toString();
    const QVariantList sitting = { id, started.value(0, 1) };
    for (QVariant n = c.exec("SELECT number FROM kv_next($1, $2)", sitting).value(0, 0);
         !n.isNull(); n = c.exec("SELECT number FROM kv_next($1, $2)", sitting).value(0, 0))
        c.exec("SELECT * FROM kv_answer($1, $2, $3, 0)", sitting + QVariantList { n });

    LiveListener listener(m_server.connectOptions());
    QSignalSpy heard(&listener, &LiveListener::notified);
    QTRY_VERIFY_WITH_TIMEOUT(listener.listening(), 5000);
    const auto timesHeard = [&](const QString &payload) {
        int times = 0;
        for (const auto &signal : heard)
            times += signal.at(0).toStringList().count(payload);
        return times;
    };
    c.exec("SELECT * FROM kv_finish($1, $2)", sitting);
    // One session's notifications arrive in the order of their commits.
    c.exec("NOTIFY kv_live, 'after the finish'");
    QTRY_COMPARE_WITH_TIMEOUT(timesHeard(QStringLiteral("after the finish")), 1, 5000);
    QCOMPARE(timesHeard(id), 0);
    // The first status call after the finish tells the page once; the second must not raise the
    // count above 1.
    for (const QString marker : { QStringLiteral("first call"), QStringLiteral("second call") }) {
        c.exec("SELECT * FROM kv_status($1, $2)", sitting);
        c.exec("SELECT pg_notify('kv_live', $1)", { marker });
        QTRY_COMPARE_WITH_TIMEOUT(timesHeard(marker), 1, 5000);
        QCOMPARE(timesHeard(id), 1);
    }
}

void TestLive::handSentNotifyChangesNothing()
{
    auto pupil = started(QStringLiteral("Белова Вера"));
    const QString id = pupil->sittingId();
    LiveFeed feed(teacher(), Class);
    QTRY_VERIFY_WITH_TIMEOUT(feed.model().rowOf(id) >= 0, 5000);
    // What the pupils' role hears of a real step: the sitting's id, nothing else.
    LiveListener overhearing(m_server.connectOptions());
    QSignalSpy heard(&overhearing, &LiveListener::notified);
    QTRY_VERIFY_WITH_TIMEOUT(overhearing.listening(), 5000);
    const ServerQuestion q = pupil->next();
    pupil->answer(q.number, rightIn(q));
    QTRY_VERIFY_WITH_TIMEOUT(!heard.isEmpty(), 5000);
    // The pupils' role hears nothing but the sitting's id in each payload.
    for (const auto &signal : heard)
        for (const QString &payload : signal.at(0).toStringList())
            QCOMPARE(payload, id);

    QTRY_COMPARE_WITH_TIMEOUT(
        feed.model().questionText(feed.model().rowOf(id)), QStringLiteral("1 из 5"), 5000);
    const ServerStatus before = pupil->status();
    const LiveRow rowBefore = feed.model().rows()[feed.model().rowOf(id)];
    QSignalSpy updated(&feed, &LiveFeed::updated);
    pq::Connection classmate(m_server.connectOptions());
    // A classmate's hand-sent notices, one with a real id and one with a state word, make the feed
    // read again, but the row, the state and the pupil's clock stay as they were.
    classmate.exec("SELECT pg_notify('kv_live', $1)", { id });
    classmate.exec("NOTIFY kv_live, 'finished'");
    QVERIFY(updated.wait(5000)); // read again...
    const LiveRow rowAfter = feed.model().rows()[feed.model().rowOf(id)];
    // ...and nothing changed.
    QCOMPARE(rowAfter.question, rowBefore.question);
    QCOMPARE(rowAfter.state, LiveState::Running);
    QCOMPARE(rowAfter.lastNote, rowBefore.lastNote);
    const ServerStatus after = pupil->status();
    QVERIFY(!after.finished);
    QVERIFY(*after.secondsLeft <= *before.secondsLeft);
    endAll();
}

void TestLive::pupilsRoleRefused_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("list") << "SELECT * FROM kv_live_sittings(NULL, NULL)";
    QTest::newRow("grid") << "SELECT * FROM kv_live_grid(NULL, NULL)";
    QTest::newRow("end") << "SELECT kv_live_end('{}')";
    QTest::newRow("end all") << "SELECT kv_live_end_all(NULL)";
    QTest::newRow("end by uuid") << "SELECT kv_live_end_sittings('{}')";
    QTest::newRow("add time") << "SELECT kv_live_add('{}', 5)";
    QTest::newRow("close expired") << "SELECT kv_live_close_expired()";
}

void TestLive::pupilsRoleRefused()
{
    QFETCH(QString, sql);
    pq::Connection pupil(m_server.connectOptions());
    try {
        pupil.exec(sql.toUtf8());
        QFAIL("the pupils' role ran a teacher's function");
    } catch (const pq::Error &e) {
        // 42501 is SQLSTATE insufficient_privilege, meaning the role's call was refused rather
        // than failing for some other reason.
        QCOMPARE(e.sqlState(), QStringLiteral("42501"));
    }
}

void TestLive::listenerReconnects()
{
    LiveListener listener(teacher());
    QSignalSpy connected(&listener, &LiveListener::connected);
    QSignalSpy lost(&listener, &LiveListener::connectionLost);
    QVERIFY(connected.wait(10000));
    // The first connection reports false; the reconnect below is expected to report true.
    QCOMPARE(connected.takeFirst().at(0).toBool(), false);
    // The server goes away for a while and comes back: one loss said, then listening again.
    QVERIFY(m_server.stop());
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 10000);
    QVERIFY(!listener.listening());
    // While the server is down, further failed attempts must not add to `lost`.
    QTest::qWait(2500); // attempts that fail in between say nothing more
    QVERIFY(m_server.restart());
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 20000);
    QCOMPARE(connected.takeFirst().at(0).toBool(), true);
    QCOMPARE(lost.size(), 1);
    QSignalSpy heard(&listener, &LiveListener::notified);
    pq::Connection other(teacher());
    // A notice sent after the restart must reach the listener, which shows it is listening again
    // and not just connected.
    other.exec("NOTIFY kv_live, 'x'");
    QVERIFY(heard.wait(5000));
}

void TestLive::upgradeFromTheVersionBefore()
{
    auto running = started(QStringLiteral("Антонов Антон"));
    // What the version before made: no last call, no teacher's record, no live functions.
    QString error;
    // Takes the schema back to version 4, removing the live functions, kv_status and the live
    // columns while a sitting is running.
    QVERIFY2(m_server.psql(
                 QStringLiteral("DROP FUNCTION kv_status(TEXT, TEXT), "
                                "kv_live_sittings(TEXT, UUID[]), kv_live_grid(TEXT, UUID[]); "
                                "ALTER TABLE server_sittings DROP COLUMN last_call, "
                                "DROP COLUMN ended_by_teacher, DROP COLUMN added_minutes, "
                                "DROP COLUMN previous_call; "
                                "UPDATE schema_version SET version = 4"),
                 nullptr, &error),
        qPrintable(error));
    // The teacher's role brings it up, the sitting that ran goes on, the pupils' role may
    // call kv_status again.
    openJournal(settings(), m_dir.path(), m_server.teacher());
    // Opening the journal as the teacher must raise the schema to 6, and the running sitting then
    // has to go on and show up on the page.
    QCOMPARE(psql(QStringLiteral("SELECT max(version) FROM schema_version")), QStringLiteral("6"));
    LiveFeed feed(teacher(), Class);
    QTRY_VERIFY_WITH_TIMEOUT(feed.model().rowOf(running->sittingId()) >= 0, 5000);
    const ServerQuestion q = running->next();
    running->answer(q.number, rightIn(q));
    QTRY_COMPARE_WITH_TIMEOUT(feed.model().questionText(feed.model().rowOf(running->sittingId())),
        QStringLiteral("1 из 5"), 5000);
    QVERIFY(!running->status().finished);
    endAll();
    QVERIFY(running->status().finished);
}

// Runs without a GUI application; the event loop still runs for the signals, spies and QTRY waits.
QTEST_GUILESS_MAIN(TestLive)
#include "tst_live.moc"
