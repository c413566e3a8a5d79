// The two roles on a real PostgreSQL server: the pupils' role writes sittings and reads class
// lists and nothing else; the teacher's role made the schema and manages everything.

#include "journal/journal.h"
#include "journalfixture.h"
#include "pgserver.h"

#include "journal/pq.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kv;
using kv::test::makeSitting;

// QtTest runs these private slots in the order they are declared, and each one relies on the ones
// before it. pupilBeforeTheSchema needs a database with no tables. pupilRefused and
// pupilJournalCannotRead check against the one sitting that pupilWritesAndReadsLists writes.
class TestPgRoles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pupilBeforeTheSchema();
    void teacherCreatesTheSchema();
    void pupilWritesAndReadsLists();
    void pupilRefused_data();
    void pupilRefused();
    void pupilJournalCannotRead();
    void wrongPassword();

private:
    pq::Connection &pupilConnection();
    // Made on first use by pupilConnection and then kept, so every data row of pupilRefused sends
    // its statement over the same pupil session.
    std::unique_ptr<pq::Connection> m_pupil;
    kv::test::PgServer m_server;
    // The same directory path is handed to every openJournal call, for pupil and teacher opens
    // alike.
    QTemporaryDir m_dir;
    // Id of the sitting written in pupilWritesAndReadsLists; pupilJournalCannotRead asks for it
    // and tries to delete it with the pupils' role.
    QUuid m_written;
};

void TestPgRoles::initTestCase()
{
    QString error;
    // Every later slot needs the running server, so a start failure stops the run here and shows
    // the server's reason.
    QVERIFY2(m_server.start(&error), qPrintable(error));
}

void TestPgRoles::cleanupTestCase()
{
    // Members are destroyed in reverse order of declaration, so m_server would go before m_pupil;
    // dropping the connection here closes it while the server is still up.
    m_pupil.reset();
}

// The pupils' role as a clever pupil uses it: its own connection, any statement it likes.
pq::Connection &TestPgRoles::pupilConnection()
{
    // Created lazily because connectOptions can only describe the server after initTestCase has
    // started it.
    if (!m_pupil)
        m_pupil = std::make_unique<pq::Connection>(m_server.connectOptions());
    return *m_pupil;
}

void TestPgRoles::pupilBeforeTheSchema()
{
    // The pupils' role may not create tables: a clear refusal, nothing half made.
    try {
        // Without a teacher argument openJournal uses the pupils' role, which here meets a
        // database that has no tables yet.
        openJournal(m_server.pupilSettings(), m_dir.path());
        QFAIL("the pupils' role created the schema");
    } catch (const JournalError &e) {
        // A JournalError with any other message fails here, and its text is shown.
        QVERIFY2(e.message().contains(QStringLiteral("нет таблиц")), qPrintable(e.message()));
    }
    QString out;
    // The count is read through the server's psql, apart from the journal code under test.
    QVERIFY(m_server.psql(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), &out));
    QCOMPARE(out.trimmed(), QStringLiteral("0"));
}

void TestPgRoles::teacherCreatesTheSchema()
{
    // The teacher credentials as third argument open with the teacher's role, the one that may
    // make the schema on this first open.
    auto teacher = openJournal(m_server.pupilSettings(), m_dir.path(), m_server.teacher());
    teacher->pasteNames(QStringLiteral("7Б"), QStringLiteral("Петрова Анна\nИванов Иван\nСидоров Пётр"));
    // Three names pasted on separate lines give three pupils in the class.
    QCOMPARE(teacher->pupils(QStringLiteral("7Б")).size(), size_t(3));
    QString out;
    QVERIFY(m_server.psql(QStringLiteral("SELECT tableowner FROM pg_tables WHERE tablename = 'sittings'"), &out));
    // The table belongs to kv_teacher, which is why DROP TABLE in pupilRefused is refused for not
    // being the owner.
    QCOMPARE(out.trimmed(), QStringLiteral("kv_teacher"));
}

void TestPgRoles::pupilWritesAndReadsLists()
{
    auto pupil = openJournal(m_server.pupilSettings(), m_dir.path());
    // Only 7Б has been pasted, so the pupil sees exactly one class.
    const auto classes = pupil->classes();
    QCOMPARE(classes.size(), size_t(1));
    QCOMPARE(pupil->pupils(QStringLiteral("7Б")).size(), size_t(3));
    const SittingRecord s = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
                                        QDate(2026, 10, 1), QStringLiteral("++-0"));
    // The same record, with the same id, is written twice; the second write must report
    // AlreadyThere rather than add a row.
    QCOMPARE(pupil->writeSitting(s), WriteResult::Written);
    QCOMPARE(pupil->writeSitting(s), WriteResult::AlreadyThere); // the outbox's repeat
    m_written = s.id;

    // The pupils' role cannot read sittings back, so the check goes through a teacher open.
    auto teacher = openJournal(m_server.pupilSettings(), m_dir.path(), m_server.teacher());
    const auto back = teacher->sitting(s.id);
    QVERIFY(back);
    QCOMPARE(back->answers.size(), size_t(4));
    // An empty filter lists every sitting; a count of one shows that the repeated write added
    // nothing.
    QCOMPARE(teacher->sittings({}).size(), size_t(1));
}

void TestPgRoles::pupilRefused_data()
{
    // Each row is one statement a pupil could send by hand, and the database itself must refuse
    // it, not the journal code.
    QTest::addColumn<QString>("sql");
    QTest::newRow("read sittings") << "SELECT * FROM sittings";
    QTest::newRow("read answers") << "SELECT question, correct FROM answers";
    QTest::newRow("read integrity notes") << "SELECT * FROM integrity_notes";
    QTest::newRow("change a mark") << "UPDATE sittings SET mark = 5";
    QTest::newRow("change an answer") << "UPDATE answers SET correct = 1";
    QTest::newRow("delete sittings") << "DELETE FROM sittings";
    QTest::newRow("delete answers") << "DELETE FROM answers";
    QTest::newRow("read set-aside sittings") << "SELECT content FROM set_aside";
    QTest::newRow("clear set-aside sittings") << "DELETE FROM set_aside";
    // Refused on privilege, so it does not matter whether class 1 exists.
    QTest::newRow("add a pupil") << "INSERT INTO pupils (class_id, name) VALUES (1, 'Чужой Ученик')";
    QTest::newRow("rename a class") << "UPDATE classes SET name = '1А'";
    QTest::newRow("drop the table") << "DROP TABLE sittings";
    QTest::newRow("truncate") << "TRUNCATE sittings";
    QTest::newRow("create a table") << "CREATE TABLE mine (x INTEGER)";
}

void TestPgRoles::pupilRefused()
{
    QFETCH(QString, sql);
    try {
        // Sent raw over libpq, with no Journal interface in between.
        pupilConnection().exec(sql.toUtf8());
        QFAIL("the pupils' role was let through");
    } catch (const pq::Error &e) {
        // DROP TABLE is refused because the role does not own the table, which PostgreSQL words as
        // "must be owner"; the other statements get "permission denied".
        QVERIFY2(e.message().contains(QStringLiteral("permission denied"))
                || e.message().contains(QStringLiteral("must be owner")),
            qPrintable(e.message()));
        // 42501 is PostgreSQL's SQLSTATE for insufficient privilege, shared by both wordings.
        QCOMPARE(e.sqlState(), QStringLiteral("42501"));
    }
    // Nothing changed.
    auto teacher = openJournal(m_server.pupilSettings(), m_dir.path(), m_server.teacher());
    // Checked after every row: the one sitting with its mark, and the three pupils, must be
    // exactly as pupilWritesAndReadsLists left them.
    const auto rows = teacher->sittings({});
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].mark, 3); // "++-0": 50 %
    QCOMPARE(teacher->pupils(QStringLiteral("7Б")).size(), size_t(3));
}

void TestPgRoles::pupilJournalCannotRead()
{
    // The interface's reading calls, made with the pupils' credentials, are refused too.
    auto pupil = openJournal(m_server.pupilSettings(), m_dir.path());
    // Each reading or changing call must throw JournalError; returning an empty result would fail
    // the test.
    QVERIFY_THROWS_EXCEPTION(JournalError, pupil->sittings({}));
    QVERIFY_THROWS_EXCEPTION(JournalError, pupil->sitting(m_written));
    QVERIFY_THROWS_EXCEPTION(JournalError, pupil->summary({}));
    QVERIFY_THROWS_EXCEPTION(JournalError, pupil->deleteSitting(m_written));
    // The cut-off date lies after the 2026 sitting, so this call would have removed m_written had
    // it gone through.
    QVERIFY_THROWS_EXCEPTION(JournalError, pupil->deleteSittingsBefore(QDate(2030, 1, 1)));
    QVERIFY_THROWS_EXCEPTION(JournalError, pupil->addPupil(QStringLiteral("7Б"), QStringLiteral("Чужой Ученик")));
    auto teacher = openJournal(m_server.pupilSettings(), m_dir.path(), m_server.teacher());
    // The sitting survives both delete attempts.
    QVERIFY(teacher->sitting(m_written));
}

void TestPgRoles::wrongPassword()
{
    JournalSettings s = m_server.pupilSettings();
    // Only the password differs from working pupil settings, so authentication is the one thing
    // that can fail.
    s.password = QStringLiteral("guess");
    try {
        openJournal(s, m_dir.path());
        QFAIL("a wrong password opened the journal");
    } catch (const JournalError &e) {
        // The message must carry both the journal's own wording and the server's authentication
        // text.
        QVERIFY2(e.message().contains(QStringLiteral("не открывается")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("password authentication failed")),
                 qPrintable(e.message()));
    }
}

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestPgRoles)
#include "tst_pgroles.moc"
