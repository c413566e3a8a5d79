// The control work window on the journal's server, against a real PostgreSQL server: the
// server's clock ends the work, the lock-down's notes reach the server, a server lost
// mid-work is told plainly while the sitting stays to be continued, and the teacher's end and
// added time reach the window through the program's live watch.

#include "journal/pgserver.h"

#include "exam/ControlWork.h"
#include "exam/Result.h"
#include "exam/Static.h"
#include "journal/database.h"
#include "journal/live.h"
#include "journal/livewatch.h"
#include "journal/pq.h"
#include "journal/publish.h"
#include "journal/serverrunner.h"
#include "platform/fakeplatform.h"
#include "widgets/ledclock.h"
#include "widgets/shadowedlabel.h"
#include "widgets/shapebutton.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace kv;

namespace {

const QString Class = QStringLiteral("9В"); // no codes
const QString Pupil = QStringLiteral("Котова Нина");

PublishedBank bank(int seconds)
{
    PublishedBank b;
    b.mode = SittingMode::ControlWork;
    b.questionCount = 3;
    b.timeSeconds = seconds;
    b.timeText = QStringLiteral("00.00.%1").arg(seconds, 2, 10, QLatin1Char('0'));
    b.reviewAllowed = true;
    b.sections = { { QByteArray("\x01", 1), {}, QStringLiteral("Физика"), false, {} },
        { "\x0b", QByteArray("\x01", 1), QStringLiteral("Сила"), true, QStringLiteral("Work") } };
    for (int i = 0; i < 4; ++i)
        b.questions.push_back(
            { "\x0b", QStringLiteral("Вопрос %1").arg(i), QStringLiteral("Верно %1").arg(i),
                { QStringLiteral("Неверно а"), QStringLiteral("Неверно б"),
                    QStringLiteral("Неверно в") } });
    return b;
}

} // namespace

class TestServerWork : public QObject
{
    Q_OBJECT

    kv::test::PgServer m_server;
    std::unique_ptr<FakePlatform> m_platform;

    JournalSettings settings() const
    {
        JournalSettings s = m_server.pupilSettings();
        s.sittings = SittingsAt::Server;
        return s;
    }

    QString sql(const QString &query)
    {
        QString out, error;
        if (!m_server.psql(query, &out, &error))
            qWarning() << error;
        return out.trimmed();
    }

    // The windows as the program connects them, on a runner signed in as the pupil.
    struct Work
    {
        TControlForm control;
        TResultForm result;
        TStaticForm statics;
        ServerSittingRunner runner;
        int mainShown = 0;
        std::optional<ServerResult> scored;
        bool timedOut = false;
        int percent = -1;

        explicit Work(const JournalSettings &s)
            : runner(s)
        {
            control.setLockDownWindows(&statics, &result);
            control.setShowMain([this] { ++mainShown; });
            control.setShowResult(
                [this](const std::vector<ResultEntry> &e, int p, bool allow, bool lost, bool out) {
                    percent = p;
                    timedOut = out;
                    result.ShowResult(e, p, allow, lost, out);
                });
            control.setServerFinished([this](const ServerResult &r) { scored = r; });
            result.setStaticForm(&statics);
        }
        bool signIn()
        {
            std::optional<bool> in;
            runner.run<bool>(
                [](ServerSitting &s) {
                    s.signIn(Class, Pupil, {}, QStringLiteral("pc"), QStringLiteral("u"));
                    return true;
                },
                [&](const StepOutcome<bool> &o) { in = o.ok(); });
            return QTest::qWaitFor([&] { return in.has_value(); }, 20000) && *in;
        }
        bool questionShown()
        {
            return QTest::qWaitFor(
                [&] { return !control.waitingForServer() || !control.isVisible(); }, 20000);
        }
    };

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        QTemporaryDir dir;
        openJournal(settings(), dir.path(), m_server.teacher())->pasteNames(Class, Pupil);
    }
    void init() { m_platform = std::make_unique<FakePlatform>(); }
    void cleanup()
    {
        sql(QStringLiteral("UPDATE server_sittings SET finished = now() WHERE finished IS NULL"));
        m_platform.reset();
    }

    // Two seconds allowed: the countdown starts from the server's clock and the server, not
    // this window, decides that the time ran out; the notes of the lock-down reach it first.
    void serverClockEndsTheWork()
    {
        publishBank(settings(), m_server.teacher(), bank(2), {});
        Work w(settings());
        QVERIFY(w.signIn());
        w.control.StartServerWork(&w.runner, { QByteArray("\x0b") }, false);
        QVERIFY(w.questionShown());
        QVERIFY2(
            w.control.secondsLeft() <= 2, qPrintable(QString::number(w.control.secondsLeft())));
        m_platform->notes.push_back(
            { QDateTime::currentDateTimeUtc(), 1.5, QStringLiteral("Окно потеряло фокус") });
        QVERIFY(QTest::qWaitFor([&] { return w.scored.has_value(); }, 20000));
        QVERIFY(w.scored->timedOut);
        QVERIFY(w.timedOut);
        QCOMPARE(w.percent, 0);
        QVERIFY(!w.result.TimeOut->isHidden());
        QCOMPARE(sql(QStringLiteral("SELECT note FROM server_notes")),
            QStringLiteral("Окно потеряло фокус"));
    }

    // The server gone after the first answer: the pupil is told, the lock-down goes, the main
    // window returns, and the sitting is still running on the server to be taken over.
    void lostServerKeepsTheSitting()
    {
        publishBank(settings(), m_server.teacher(), bank(600), {});
        Work w(settings());
        QVERIFY(w.signIn());
        w.control.StartServerWork(&w.runner, { QByteArray("\x0b") }, false);
        QVERIFY(w.questionShown());
        w.control.AnswAClick(w.control.AnswA);
        QVERIFY(w.questionShown());
        QString error;
        QVERIFY2(m_server.stop(&error), qPrintable(error));
        w.control.AnswAClick(w.control.AnswB);
        QVERIFY(w.control.waitingForServer());
        w.control.AnswAClick(w.control.AnswC); // no second answer while the first is on its way
        QVERIFY(QTest::qWaitFor([&] { return w.mainShown > 0; }, 30000));
        QVERIFY2(m_server.restart(&error), qPrintable(error));
        QVERIFY(!w.control.isVisible());
        QVERIFY(!w.control.lockDownScreen());
        QVERIFY(!w.scored);
        QCOMPARE(m_platform->messages.size(), 1);
        QVERIFY2(m_platform->messages.front().text.contains(QStringLiteral("Продолжить работу")),
            qPrintable(m_platform->messages.front().text));
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM server_sittings WHERE finished IS NULL")),
            QStringLiteral("1"));
        ServerSitting again(settings());
        again.signIn(Class, Pupil, {}, QStringLiteral("pc"), QStringLiteral("u"));
        QVERIFY(again.resume());
        QCOMPARE(again.next().number, 2);
    }

private:
    // The watch as the program wires it, for the pupils' role, while the work runs.
    struct Watched
    {
        Work work;
        LiveWatch watch;
        QString id;

        Watched(const JournalSettings &s, int heartbeatMs)
            : work(s)
            , watch(
                  &work.runner, journalConnectOptions(s, s.user, s.password), nullptr, heartbeatMs)
        {
            QObject::connect(
                &watch, &LiveWatch::secondsLeft, &work.control, &TControlForm::serverSecondsLeft);
            QObject::connect(&watch, &LiveWatch::ended, &work.control, &TControlForm::serverEnded);
        }
    };

    std::unique_ptr<Watched> watchedWork(int heartbeatMs)
    {
        publishBank(settings(), m_server.teacher(), bank(600), {});
        auto w = std::make_unique<Watched>(settings(), heartbeatMs);
        if (!w->work.signIn())
            return nullptr;
        w->work.control.StartServerWork(&w->work.runner, { QByteArray("\x0b") }, false);
        if (!w->work.questionShown())
            return nullptr;
        w->id = sql(QStringLiteral("SELECT id FROM server_sittings WHERE finished IS NULL"));
        return w;
    }

private slots:
    // What the teacher does, or a pupil's hand-sent notification naming the sitting: the
    // window follows the server at once and shows only what the server says.
    void teacherReachesTheWork_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("moved"); // seconds the clock moves by; -1: the work ends
        QTest::newRow("ended") << "end" << -1;
        QTest::newRow("time added") << "add" << 120;
        QTest::newRow("pupil's notify") << "notify" << 0;
    }
    void teacherReachesTheWork()
    {
        QFETCH(QString, action);
        QFETCH(int, moved);
        auto w = watchedWork(600000); // no heartbeat: only the notification makes it ask
        QVERIFY(w);
        QVERIFY(QTest::qWaitFor([&] { return w->watch.listening(); }, 5000));
        QTest::qWait(300); // what listening's start asks is back
        TControlForm &control = w->work.control;
        const QString question = control.QLabel->text();
        const int before = control.secondsLeft();
        QSignalSpy asked(&w->watch, &LiveWatch::secondsLeft);
        QElapsedTimer since;
        since.start();
        if (action == QLatin1String("notify")) {
            pq::Connection classmate(m_server.connectOptions());
            classmate.exec("SELECT pg_notify('kv_live', $1)", { w->id });
        } else {
            pq::Connection teacher(m_server.connectOptions(m_server.teacher()));
            if (action == QLatin1String("end"))
                QCOMPARE(endLive(teacher, { w->id }), 1);
            else
                QCOMPARE(addLiveMinutes(teacher, { w->id }, moved / 60), 1);
        }
        if (moved < 0) {
            QVERIFY(QTest::qWaitFor([&] { return w->work.scored.has_value(); }, 5000));
            QVERIFY(w->work.scored->timedOut);
            QVERIFY(w->work.timedOut);
            QVERIFY(!control.isVisible());
            QVERIFY(w->work.result.isVisible());
            QVERIFY(!w->work.result.TimeOut->isHidden());
            return;
        }
        if (moved > 0)
            QVERIFY(QTest::qWaitFor([&] { return control.secondsLeft() > before; }, 5000));
        else
            QVERIFY(asked.wait(5000)); // read again
        const int gone = int(since.elapsed() / 1000);
        QVERIFY(control.isVisible());
        QVERIFY(!control.waitingForServer());
        QCOMPARE(control.QLabel->text(), question);
        QVERIFY(!w->work.scored);
        QVERIFY2(qAbs(control.secondsLeft() - (before + moved - gone)) <= 2,
            qPrintable(QStringLiteral("%1 then %2").arg(before).arg(control.secondsLeft())));
    }

    // A pupil thinking over one question still calls the server: the teacher's page does not
    // take the program for gone.
    void heartbeatKeepsInTouch()
    {
        auto w = watchedWork(200);
        QVERIFY(w);
        const QString first = sql(QStringLiteral(
            "SELECT extract(epoch FROM last_call) FROM server_sittings WHERE id = '%1'")
                                      .arg(w->id));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return sql(QStringLiteral(
                           "SELECT extract(epoch FROM last_call) FROM server_sittings "
                           "WHERE id = '%1'")
                               .arg(w->id))
                    != first;
            },
            5000));
        QVERIFY(w->work.control.isVisible());
        QCOMPARE(w->work.control.questionCounter(), 0);
    }
};

QTEST_MAIN(TestServerWork)

#include "tst_serverwork.moc"
