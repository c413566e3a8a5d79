// The PostgreSQL journal as a clever pupil and a careless server leave it, on a real server:
// what other sessions of the pupils' role can read, role defaults a pupil set for itself,
// rights a pupils' role must not have, and what the errors say.

#include "journal/journal.h"
#include "journal/pq.h"
#include "journal/serversitting.h"
#include "journalfixture.h"
#include "pgserver.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace kv;
using kv::test::makeSitting;

// TestPgClient runs every slot against one server started once in initTestCase. init puts the
// schema and the pupils' role back before each slot, so no test depends on tables, grants or role
// defaults left by another. m_dir's path is the local directory handed to every openJournal and
// checkJournal call.
class TestPgClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void activityShowsNoValues();
    void roleDefaultsChangeNothing_data();
    void roleDefaultsChangeNothing();
    void checkTriesARealWrite();
    void checkWarnsOfAnUnboundedPupilRole();
    void teacherRefusesAWeakServer_data();
    void teacherRefusesAWeakServer();
    void refusedWriteRollsBack_data();
    void refusedWriteRollsBack();
    void errorsSayWhy();

private:
    // A failed QVERIFY2 here returns only from this helper. The failure is still recorded, but the
    // calling test runs on past it.
    void psql(const QString &sql);
    // Each call opens a new journal under the teacher's login. Tests call it first so that the
    // tables exist before a pupil opens the journal or an administrator step alters them.
    std::unique_ptr<Journal> teacher();
    // Counts the tables left in schema public by parsing psql's trimmed output as an integer.
    int tables();

    kv::test::PgServer m_server;
    QTemporaryDir m_dir;
};

void TestPgClient::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
}

void TestPgClient::psql(const QString &sql)
{
    QString error;
    QVERIFY2(m_server.psql(sql, nullptr, &error), qPrintable(error));
}

std::unique_ptr<Journal> TestPgClient::teacher()
{
    return openJournal(m_server.pupilSettings(), m_dir.path(), m_server.teacher());
}

int TestPgClient::tables()
{
    QString out;
    m_server.psql(
        QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), &out);
    return out.trimmed().toInt();
}

// DROP SCHEMA ... CASCADE removes every table a test made. RESET ALL clears the role defaults set
// by roleDefaultsChangeNothing. NOSUPERUSER, the unlimited connection limit and the revokes undo
// what checkWarnsOfAnUnboundedPupilRole and teacherRefusesAWeakServer granted.
void TestPgClient::init()
{
    // An empty database, and a pupils' role as the set-up leaves it.
    psql(QStringLiteral(
        "DROP SCHEMA public CASCADE; CREATE SCHEMA public AUTHORIZATION pg_database_owner; "
        "GRANT USAGE ON SCHEMA public TO PUBLIC; ALTER ROLE kv_pupil RESET ALL; "
        "ALTER ROLE kv_pupil NOSUPERUSER CONNECTION LIMIT -1; REVOKE kv_teacher FROM kv_pupil; "
        "REVOKE CREATE ON DATABASE korvanelith FROM PUBLIC, kv_pupil"));
}

void TestPgClient::activityShowsNoValues()
{
    // Creates the schema, so the writer thread's pupil journal only writes.
    teacher();
    // Thirty sittings written by the pupils' role while a classmate, with the same role,
    // reads every session's statement.
    std::atomic<bool> done = false;
    QString writeError;
    std::thread writer([&] {
        try {
            // The pupil journal opens with no teacher login.
            auto pupil = openJournal(m_server.pupilSettings(), m_dir.path());
            for (int i = 0; i < 30; ++i) {
                // The appended letter runs from 'а' upward with i, so each of the thirty sittings
                // has its own name.
                SittingRecord s = makeSitting(QStringLiteral("Тайнова Вера%1").arg(QChar(u'а' + i)),
                    QStringLiteral("7Б"), QDate(2026, 10, 1), QStringLiteral("+-+-+-+-+-"));
                for (AnswerRecord &a : s.answers)
                    a.question = QStringLiteral("Секретный вопрос %1").arg(i);
                s.host = QStringLiteral("парта-%1").arg(i);
                pupil->writeSitting(s);
            }
        } catch (const JournalError &e) {
            writeError = e.message();
        }
        // The flag is set even after an error, so the polling loop below always ends.
        done = true;
    });
    QStringList seen;
    try {
        pq::Connection classmate(m_server.connectOptions());
        // Polls until the writer is done. Each pass collects the statement text of every other
        // session of the same role, skipping sessions whose text is empty.
        while (!done) {
            const pq::Result r = classmate.exec(
                "SELECT query FROM pg_stat_activity WHERE usename = current_user AND pid <> "
                "pg_backend_pid() AND query <> ''");
            for (int i = 0; i < r.rows(); ++i)
                seen << r.value(i, 0).toString();
        }
    } catch (const pq::Error &e) {
        // The thread must be joined before QFAIL returns, because destroying a joinable
        // std::thread calls std::terminate.
        writer.join();
        QFAIL(qPrintable(e.message()));
    }
    writer.join();
    QVERIFY2(writeError.isEmpty(), qPrintable(writeError));
    seen.removeDuplicates();
    // Without at least one captured statement, the secret checks below would pass with nothing
    // tested.
    QVERIFY2(!seen.isEmpty(), "the writes were never seen");
    bool parameters = false;
    for (const QString &query : std::as_const(seen)) {
        for (const char *secret : { "Тайнова", "Секретный", "парта", "7Б", "А1", "00.25.00" })
            QVERIFY2(!query.contains(QString::fromUtf8(secret)), qPrintable(query));
        // At least one captured statement must show a placeholder, proving the values travelled as
        // parameters rather than in the statement text.
        parameters = parameters || query.contains(QLatin1String("$1"));
    }
    QVERIFY2(parameters, qPrintable(seen.join(QLatin1Char('\n'))));
}

void TestPgClient::roleDefaultsChangeNothing_data()
{
    // What a pupil may set as its own role's default, for every session of the class.
    QTest::addColumn<QString>("setting");
    // Each row is run as ALTER ROLE kv_pupil SET, and it takes effect in every later session of
    // that role. For example, statement_timeout = 1 is one millisecond.
    QTest::newRow("read-only transactions") << "default_transaction_read_only = on";
    QTest::newRow("a tiny statement timeout") << "statement_timeout = 1";
    QTest::newRow("a tiny lock timeout") << "lock_timeout = 1";
    QTest::newRow("a tiny idle-in-transaction timeout")
        << "idle_in_transaction_session_timeout = 1";
    QTest::newRow("another search path") << "search_path = pg_catalog";
}

void TestPgClient::roleDefaultsChangeNothing()
{
    QFETCH(QString, setting);
    teacher();
    {
        pq::Connection pupil(m_server.connectOptions());
        // The block closes this connection before the journal opens. The default therefore applies
        // to the journal's new session.
        pupil.exec("ALTER ROLE kv_pupil SET " + setting.toUtf8());
    }
    const SittingRecord s = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
        QDate(2026, 10, 1), QStringLiteral("++-"));
    try {
        auto pupil = openJournal(m_server.pupilSettings(), m_dir.path());
        QCOMPARE(pupil->writeSitting(s), WriteResult::Written);
        // No class was added, so the list must be empty even though the sitting was written.
        QCOMPARE(pupil->classes().size(), size_t(0));
    } catch (const JournalError &e) {
        QFAIL(qPrintable(e.message()));
    }
    // A check with no login runs as the pupils' role. It must still pass under the role default.
    const JournalCheck check = checkJournal(m_server.pupilSettings(), m_dir.path());
    QVERIFY2(check.ok, qPrintable(check.lines.join(QLatin1Char('\n'))));
    // A fresh teacher journal must read back the sitting written under the role default.
    QVERIFY(teacher()->sitting(s.id));
}

void TestPgClient::checkTriesARealWrite()
{
    teacher();
    // The lists read well, but no result would be taken: the check says so, for the pupils'
    // role and in the teacher's check of it; and its trial leaves nothing behind.
    psql(QStringLiteral("REVOKE INSERT ON answers FROM kv_pupil"));
    // The first element is an empty login, the pupils' own check; the second is the teacher's
    // check. Both must report the refused insert together with the server's own message.
    for (const auto &login : { std::optional<JournalLogin>(), std::optional(m_server.teacher()) }) {
        const JournalCheck check = checkJournal(m_server.pupilSettings(), m_dir.path(), login);
        const QString text = check.lines.join(QLatin1Char('\n'));
        QVERIFY2(!check.ok, qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Запись результата ролью kv_pupil не проходит")),
            qPrintable(text));
        QVERIFY2(
            text.contains(QStringLiteral("permission denied for table answers")), qPrintable(text));
    }
    psql(QStringLiteral("GRANT INSERT ON answers TO kv_pupil"));
    const JournalCheck check
        = checkJournal(m_server.pupilSettings(), m_dir.path(), m_server.teacher());
    QVERIFY2(check.ok, qPrintable(check.lines.join(QLatin1Char('\n'))));
    // After the grant the check passes. An empty sitting list shows that its trial write left no
    // row behind.
    QVERIFY(teacher()->sittings({}).empty());
}

void TestPgClient::checkWarnsOfAnUnboundedPupilRole()
{
    teacher();
    // Warned, each with its fix, while the journal works on.
    JournalCheck check = checkJournal(m_server.pupilSettings(), m_dir.path(), m_server.teacher());
    QString text = check.lines.join(QLatin1Char('\n'));
    QVERIFY2(check.ok, qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("ALTER ROLE kv_pupil CONNECTION LIMIT 60;")),
        qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("ALTER ROLE kv_pupil SET statement_timeout")),
        qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("lo_import")), qPrintable(text)); // revoked by default
    // Applies both suggested fixes. The next check must then carry no warning at all.
    psql(QStringLiteral("ALTER ROLE kv_pupil CONNECTION LIMIT 60; "
                        "ALTER ROLE kv_pupil SET statement_timeout = '10s'"));
    check = checkJournal(m_server.pupilSettings(), m_dir.path(), m_server.teacher());
    text = check.lines.join(QLatin1Char('\n'));
    QVERIFY2(check.ok && !text.contains(QStringLiteral("Предупреждение")), qPrintable(text));

    // This server lets the pupils' role in with a password, which any pupil may change.
    QVERIFY(serverSittingAdvice(m_server.pupilSettings()).contains(QStringLiteral("по паролю")));
    JournalSettings nowhere = m_server.pupilSettings();
    // Nothing listens on port 1, so no advice can be read and the result is an empty string.
    nowhere.port = 1;
    QCOMPARE(serverSittingAdvice(nowhere), QString());
}

void TestPgClient::teacherRefusesAWeakServer_data()
{
    QTest::addColumn<QString>("sql"); // what the server's administrator did
    QTest::addColumn<bool>("afterTheSchema"); // done once the tables were there
    QTest::addColumn<QString>("fix"); // the line of the teacher's check that says what to do

    // Rows with false are granted before any table exists. Rows with true alter tables that
    // teacher() has already made.
    QTest::newRow("tables in public for everyone")
        << "GRANT CREATE ON SCHEMA public TO PUBLIC" << false
        << "REVOKE CREATE ON SCHEMA public FROM PUBLIC, kv_pupil;";
    QTest::newRow("schemas in the database")
        << "GRANT CREATE ON DATABASE korvanelith TO kv_pupil" << false
        << "REVOKE CREATE ON DATABASE korvanelith FROM PUBLIC, "
           "kv_pupil;";
    QTest::newRow("a superuser") << "ALTER ROLE kv_pupil SUPERUSER" << false
                                 << "ALTER ROLE kv_pupil NOSUPERUSER;";
    QTest::newRow("a member of the teacher's role")
        << "GRANT kv_teacher TO kv_pupil" << true << "REVOKE kv_teacher FROM kv_pupil;";
    QTest::newRow("changes marks") << "GRANT UPDATE ON sittings TO kv_pupil" << true
                                   << "REVOKE UPDATE ON sittings FROM PUBLIC, kv_pupil;";
    QTest::newRow("everyone reads answers")
        << "GRANT SELECT, DELETE ON answers TO PUBLIC" << true
        << "REVOKE DELETE, SELECT ON answers FROM PUBLIC, kv_pupil;";
    QTest::newRow("owns a table") << "ALTER TABLE classes OWNER TO kv_pupil" << true
                                  << "REASSIGN OWNED BY kv_pupil TO kv_teacher;";
}

void TestPgClient::teacherRefusesAWeakServer()
{
    QFETCH(QString, sql);
    QFETCH(bool, afterTheSchema);
    QFETCH(QString, fix);
    // Rows that touch sittings, answers or classes need those tables first.
    if (afterTheSchema)
        teacher();
    psql(sql);
    // On a weak server, opening as the pupils' role must throw and create nothing. The teacher's
    // check afterwards must also leave the table count at zero.
    if (!afterTheSchema) {
        // Neither role makes tables on such a server.
        QVERIFY_THROWS_EXCEPTION(JournalError, openJournal(m_server.pupilSettings(), m_dir.path()));
        QCOMPARE(tables(), 0);
    }
    const JournalCheck check
        = checkJournal(m_server.pupilSettings(), m_dir.path(), m_server.teacher());
    const QString text = check.lines.join(QLatin1Char('\n'));
    QVERIFY2(!check.ok, qPrintable(text));
    QVERIFY2(text.contains(fix), qPrintable(text));
    if (!afterTheSchema)
        QCOMPARE(tables(), 0);
}

void TestPgClient::refusedWriteRollsBack_data()
{
    QTest::addColumn<QString>("question"); // the third answer's question
    QTest::addColumn<QString>("sqlState");
    // 23514 is PostgreSQL's check_violation, raised by the constraint the test adds. 22021 is
    // character_not_in_repertoire, for the NUL character.
    QTest::newRow("refused by the server") << "Запретный вопрос"
                                           << "23514";
    // QStringLiteral keeps the embedded NUL. A plain C string literal would end at it.
    QTest::newRow("a zero character") << QStringLiteral("Вопрос\u0000с нулём") << "22021";
}

void TestPgClient::refusedWriteRollsBack()
{
    QFETCH(QString, question);
    QFETCH(QString, sqlState);
    auto journal = teacher();
    // The check constraint is added after teacher() made the answers table. Only the third answer
    // breaks it, so the answers before it must be rolled back too.
    psql(QStringLiteral("ALTER TABLE answers ADD CHECK (question <> 'Запретный вопрос')"));
    SittingRecord s = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
        QDate(2026, 10, 1), QStringLiteral("++++"));
    s.answers[2].question = question;
    try {
        journal->writeSitting(s);
        QFAIL("the refused sitting was written");
    } catch (const JournalError &e) {
        QCOMPARE(e.sqlState(), sqlState);
    }
    // Nothing of it stays, and the same connection goes on.
    QVERIFY(!journal->sitting(s.id));
    const SittingRecord next = makeSitting(QStringLiteral("Иванов Иван"), QStringLiteral("7Б"),
        QDate(2026, 10, 1), QStringLiteral("++"));
    QCOMPARE(journal->writeSitting(next), WriteResult::Written);
    // Exactly one sitting means the refused one left nothing, and the same journal object kept
    // working.
    QCOMPARE(journal->sittings({}).size(), size_t(1));
}

void TestPgClient::errorsSayWhy()
{
    auto journal = teacher();
    // This class is the one the final classes() call must still find after the reconnect.
    journal->addClass(QStringLiteral("7Б"));

    // No server there: libpq's own hint stays.
    JournalSettings nowhere = m_server.pupilSettings();
    nowhere.port = 1;
    try {
        openJournal(nowhere, m_dir.path());
        QFAIL("a journal opened with no server");
    } catch (const JournalError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("не открывается")), qPrintable(e.message()));
        QVERIFY2(
            e.message().contains(QStringLiteral("Connection refused")), qPrintable(e.message()));
        QVERIFY2(
            e.message().contains(QStringLiteral("Is the server running")), qPrintable(e.message()));
    }

    // The pupils' role refused a teacher's step: the message names the role to use.
    auto pupil = openJournal(m_server.pupilSettings(), m_dir.path());
    try {
        pupil->addPupil(QStringLiteral("7Б"), QStringLiteral("Чужой Ученик"));
        QFAIL("the pupils' role added a pupil");
    } catch (const JournalError &e) {
        // 42501 is PostgreSQL's insufficient_privilege.
        QCOMPARE(e.sqlState(), QStringLiteral("42501"));
        QVERIFY2(
            e.message().contains(QStringLiteral("--user kv_teacher")), qPrintable(e.message()));
    }

    // A table the role may not read is not a journal without tables.
    psql(QStringLiteral("REVOKE SELECT ON schema_version FROM kv_pupil"));
    try {
        openJournal(m_server.pupilSettings(), m_dir.path());
        QFAIL("the journal opened without its version");
    } catch (const JournalError &e) {
        QVERIFY2(!e.message().contains(QStringLiteral("нет таблиц")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("schema_version")), qPrintable(e.message()));
    }

    // A connection killed under the teacher's window: the next step says why, the one after
    // works on a new connection.
    psql(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = "
                        "'kv_teacher'"));
    try {
        journal->classes();
        QFAIL("a killed connection answered");
    } catch (const JournalError &e) {
        QVERIFY2(!e.message().contains(QStringLiteral("нет таблиц")), qPrintable(e.message()));
        // Matching the stem "terminat" covers both "terminating" and "terminated".
        QVERIFY2(e.message().contains(QStringLiteral("terminat")), qPrintable(e.message()));
    }
    // The retry succeeds on a new connection and sees the class added at the start.
    QCOMPARE(journal->classes().size(), size_t(1));
}

// Builds main around a QCoreApplication. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPgClient)
#include "tst_pgclient.moc"
