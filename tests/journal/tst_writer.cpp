// Writing a finished sitting without losing it: the outbox, the worker thread and its timeout,
// against real SQLite files and a real PostgreSQL server that the test stops and restarts.

#include "journal/journal.h"
#include "journal/outbox.h"
#include "journal/sittingcheck.h"
#include "journal/writer.h"
#include "journalfixture.h"
#include "pgserver.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kv;
using kv::test::makeSitting;

// Tests that drive JournalWriter and Outbox against real SQLite files and the PgServer member,
// checking where each finished sitting ends up.
class TestWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void jsonRoundTrip();
    void damagedOutboxFile_data();
    void damagedOutboxFile();
    void sqliteWritten();
    void sittingCutOff_data();
    void sittingCutOff();
    void outboxIsTheOwnersOnly();
    void forgedOutboxFileIsSetAside();
    void refusedForGoodDoesNotHoldUp_data();
    void refusedForGoodDoesNotHoldUp();
    void damagedSqliteGoesToOutbox();
    void unwritableJournalIsToldPlainly();
    void outboxCannotBeWrittenEither();
    void serverDownThenBack();
    void serverThatDoesNotAnswer();
    void writeNowForTools();

private:
    // The thresholds 90, 80, 60 differ from the defaults, so a mark shows whether the settings'
    // thresholds were used. An empty path puts journal.sqlite in the data folder.
    JournalSettings sqliteSettings(const QString &path = {}) const
    {
        JournalSettings s;
        s.enabled = true;
        s.path = path;
        s.marks = {90, 80, 60};
        return s;
    }
    // Waits for the callback; the writer must answer on this thread.
    static WriteOutcome write(JournalWriter &writer, const SittingRecord &s)
    {
        // The callback fills got and records whether it ran on the calling thread.
        std::optional<WriteOutcome> got;
        QThread *caller = QThread::currentThread();
        bool sameThread = false;
        writer.write(s, [&](const WriteOutcome &o) {
            got = o;
            sameThread = QThread::currentThread() == caller;
        });
        // QTRY_VERIFY spins the event loop so that a callback queued back to this thread can run.
        // The lambda lets the macro's bare return work inside a function that returns a value; on
        // timeout the failure is logged and an empty outcome is returned.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 30000); }();
        if (!got)
            return {};
        [&] { QVERIFY(sameThread); }();
        return *got;
    }
    // Puts sendOutbox's three callback arguments into one line, e.g. "1 sent, 0 left", with ":
    // <error>" added only when there is an error, so tests can compare a single string.
    static QString sentReport(JournalWriter &writer)
    {
        std::optional<QString> got;
        writer.sendOutbox([&](int sent, int left, const QString &error) {
            got = QStringLiteral("%1 sent, %2 left%3").arg(sent).arg(left).arg(error.isEmpty() ? QString() : QStringLiteral(": ") + error);
        });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 30000); }();
        return got.value_or(QStringLiteral("no answer"));
    }

    // One PostgreSQL server is shared by all tests. Some tests stop and restart it, and some
    // remove their rows from it afterwards.
    kv::test::PgServer m_server;
};

// The server is started once. Opening it with the teacher's credentials must give a journal before
// any pupil-side test runs.
void TestWriter::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    auto teacher = openJournal(m_server.pupilSettings(), QString(), m_server.teacher());
    QVERIFY(teacher);
}

// Every field a sitting file carries must survive sittingToJson and sittingFromJson, including a
// binary section id, a UTC time with milliseconds and an unanswered question.
void TestWriter::jsonRoundTrip()
{
    SittingRecord s = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
                                  QDate(2026, 10, 1), QStringLiteral("+-0"), SittingMode::Game);
    s.integrity = {{QDateTime(QDate(2026, 10, 1), QTime(12, 1, 2, 345), QTimeZone::utc()), 1.5,
                    QStringLiteral("Потерян фокус")}};
    s.sections.push_back({QByteArrayLiteral("\x00\x10"), QString(), QStringLiteral("Ещё")});
    const SittingRecord b = sittingFromJson(sittingToJson(s));
    QCOMPARE(b.id, s.id);
    QCOMPARE(b.mode, SittingMode::Game);
    QCOMPARE(b.started, s.started);
    QCOMPARE(b.finished, s.finished);
    QCOMPARE(b.rungs, s.rungs);
    QCOMPARE(b.sections.size(), size_t(2));
    QCOMPARE(b.sections[1].id, QByteArrayLiteral("\x00\x10"));
    QCOMPARE(b.integrity.size(), size_t(1));
    QCOMPARE(b.integrity[0].at, s.integrity[0].at);
    QCOMPARE(b.answers.size(), size_t(3));
    // The third answer, written '0' in the pattern, reads back as chosen -1.
    QCOMPARE(b.answers[2].chosen, -1);
    QCOMPARE(b.answers[1].answers, s.answers[1].answers);
    QCOMPARE(b.answers[1].seconds, s.answers[1].seconds);
    QVERIFY(!b.interrupted);
    // A finished sitting's file reads as it always has, so that its digest stays the same.
    QVERIFY(!sittingToJson(s).contains("interrupted"));
    s.interrupted = true;
    QVERIFY(sittingFromJson(sittingToJson(s)).interrupted);
}

// Each row is outbox content that cannot be read as a sitting: empty, cut to 100 bytes, JSON
// without the sitting's fields, and raw bytes.
void TestWriter::damagedOutboxFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut short") << sittingToJson(makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
                                                            QDate(2026, 10, 1), QStringLiteral("++")))
                                      .left(100);
    QTest::newRow("not a sitting") << QByteArray("{\"format\": 1}");
    QTest::newRow("binary") << QByteArray("\x00\xff\x13", 3);
}

void TestWriter::damagedOutboxFile()
{
    // A damaged file is set aside and does not hold up the sittings behind it.
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    Outbox outbox(dir.filePath(QStringLiteral("outbox")));
    const SittingRecord good = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
                                           QDate(2026, 10, 1), QStringLiteral("++"));
    outbox.put(good);
    // The damaged file is written directly into the outbox folder, next to the good one.
    QFile bad(outbox.folder() + QStringLiteral("/0000-damaged.json"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(content);
    bad.close();
    // Each damaged content also makes sittingFromJson throw JournalError, which is how the send
    // can tell it apart.
    QVERIFY_THROWS_EXCEPTION(JournalError, sittingFromJson(content));

    // A temporary file a killed program left an hour ago goes; one being written now stays.
    const QString oldTmp = outbox.folder() + QStringLiteral("/.1234.json.99.tmp");
    const QString newTmp = outbox.folder() + QStringLiteral("/.5678.json.98.tmp");
    for (const QString &tmp : {oldTmp, newTmp}) {
        QFile f(tmp);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"format\": 1, \"id\"");
    }
    {
        QFile f(oldTmp);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-7200), QFileDevice::FileModificationTime));
    }

    auto journal = openJournal(sqliteSettings(), dir.path());
    // The report counts the good sitting as sent and the damaged one separately, with no error.
    // The damaged file is renamed with ".damaged", so count() no longer sees it.
    const Outbox::SendReport r = outbox.send(*journal, {});
    QVERIFY(!QFile::exists(oldTmp));
    QVERIFY(QFile::exists(newTmp));
    QCOMPARE(r.sent, 1);
    QCOMPARE(r.damaged.size(), 1);
    QVERIFY(r.error.isEmpty());
    QCOMPARE(outbox.count(), 0);
    QVERIFY(QFile::exists(bad.fileName() + QStringLiteral(".damaged")));
    QVERIFY(journal->sitting(good.id));
}

// The id is nulled and the host cleared before writing: the writer must fill both in, as the
// checks on the row show.
void TestWriter::sqliteWritten()
{
    QTemporaryDir dir;
    JournalWriter writer(sqliteSettings(), dir.path(), dir.filePath(QStringLiteral("outbox")));
    SittingRecord s = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
                                  QDate(2026, 10, 1), QStringLiteral("+++-")); // 75 %
    s.id = QUuid();
    s.host.clear();
    const WriteOutcome o = write(writer, s);
    QVERIFY2(o.written, qPrintable(o.reason));
    QCOMPARE(o.line(), QStringLiteral("Результат записан в журнал"));
    QCOMPARE(Outbox(dir.filePath(QStringLiteral("outbox"))).count(), 0);
    // The callback can come before the worker is done, so pending() is waited for rather than read
    // once.
    QTRY_COMPARE(writer.pending(), 0);

    auto journal = openJournal(sqliteSettings(), dir.path());
    const auto rows = journal->sittings({});
    QCOMPARE(rows.size(), size_t(1));
    QVERIFY(!rows[0].id.isNull());
    QCOMPARE(rows[0].mark, 3); // 75 % under the thresholds 90, 80, 60
    // A sitting written when it finishes is not late; only sittings sent from the outbox are.
    QVERIFY(!rows[0].late);
    QCOMPARE(journal->sitting(rows[0].id)->host, QSysInfo::machineHostName());
}

void TestWriter::sittingCutOff_data()
{
    QTest::addColumn<bool>("finishes");
    QTest::newRow("cut off after two answers") << false;
    QTest::newRow("finished") << true;
}

// begin() writes a bare start and progress() keeps the answers so far. Leaving the block destroys
// the writer, either with the sitting cut off or after it finished.
void TestWriter::sittingCutOff()
{
    QFETCH(bool, finishes);
    QTemporaryDir dir;
    const QString outboxDir = dir.filePath(QStringLiteral("outbox"));
    SittingRecord s = makeSitting(
        QStringLiteral("Петрова Анна"), QStringLiteral("7Б"), QDate::currentDate(), QString());
    s.id = QUuid();
    s.started = QDateTime::currentDateTimeUtc().addSecs(-3600);
    s.finished = {};
    s.questionCount = 4;
    QUuid id;
    {
        JournalWriter running(sqliteSettings(), dir.path(), outboxDir);
        SittingRecord begun = s;
        // begin() gives the sitting its id, and every later record for this sitting reuses that
        // id.
        running.begin(begun);
        id = begun.id;
        QVERIFY(!id.isNull());
        QTRY_COMPARE(running.pending(), 0); // the start is in the journal
        SittingRecord soFar
            = makeSitting(s.pupil, s.className, s.started.date(), QStringLiteral("++"));
        soFar.id = id;
        soFar.started = s.started;
        soFar.finished = s.started.addSecs(100);
        soFar.questionCount = 4;
        // The answers so far go into the outbox, which is why it holds one file below.
        running.progress(soFar);

        // Another program's sending leaves a sitting still running alone.
        JournalWriter other(sqliteSettings(), dir.path(), outboxDir);
        // A second writer on the same folders sends nothing and counts nothing as left, because
        // the running sitting is not its to send.
        QCOMPARE(sentReport(other), QStringLiteral("0 sent, 0 left"));
        QCOMPARE(Outbox(outboxDir).count(), 1);

        if (finishes) {
            SittingRecord done
                = makeSitting(s.pupil, s.className, s.started.date(), QStringLiteral("++-+"));
            done.id = id;
            done.started = s.started;
            done.finished = s.started.addSecs(300);
            // The finished record replaces the bare start under the same id, with 3 right out of
            // "++-+".
            const WriteOutcome o = write(running, done);
            QVERIFY2(o.written, qPrintable(o.reason));
        }
    }
    auto journal = openJournal(sqliteSettings(), dir.path());
    std::vector<SittingRow> rows = journal->sittings({});
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].id, id);
    // When the sitting never finished, the row stays a bare start, marked interrupted, with no
    // answers counted.
    QCOMPARE(rows[0].interrupted, !finishes);
    QCOMPARE(rows[0].rightCount, finishes ? 3 : 0); // a bare start until the answers come
    if (finishes) {
        QCOMPARE(Outbox(outboxDir).count(), 0);
        QVERIFY(QDir(outboxDir).entryList({ QStringLiteral("*.open") }, QDir::Files).isEmpty());
        return;
    }
    // The program's next start sends what was answered.
    JournalWriter next(sqliteSettings(), dir.path(), outboxDir);
    QCOMPARE(sentReport(next), QStringLiteral("1 sent, 0 left"));
    rows = journal->sittings({});
    QCOMPARE(rows.size(), size_t(1));
    QVERIFY(rows[0].interrupted);
    QVERIFY(rows[0].late);
    QCOMPARE(rows[0].rightCount, 2);
    QCOMPARE(rows[0].questionCount, 4);
    QCOMPARE(rows[0].percent, 50);
    // Hidden is included so that no dot-named leftover escapes the check.
    QVERIFY(QDir(outboxDir).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A freshly put sitting file must be readable and writable by its owner alone, and the folder must
// grant group and others no read or write, and others no search.
void TestWriter::outboxIsTheOwnersOnly()
{
    // Another account on the pupil's computer reads no classmate's answers there.
    QTemporaryDir dir;
    Outbox outbox(dir.filePath(QStringLiteral("outbox")));
    const SittingRecord s = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
        QDate(2026, 10, 1), QStringLiteral("++"));
    outbox.put(s);
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    // Qt's ReadUser and WriteUser bits describe the current user rather than the file's mode, so
    // they are masked off before the mode is compared.
    QCOMPARE(QFile::permissions(outbox.files().value(0))
            & ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser),
        owner);
    QCOMPARE(QFile::permissions(outbox.folder())
            & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther | QFile::WriteGroup
                | QFile::WriteOther),
        QFile::Permissions());
}

// send() checks each record against its answers and the thresholds. A record whose counts and mark
// disagree with its answers is set aside as Refused, and the sound one is still written.
void TestWriter::forgedOutboxFileIsSetAside()
{
    // A file a pupil wrote into his own outbox: every answer wrong, yet "10 of 10, mark 5".
    QTemporaryDir dir;
    Outbox outbox(dir.filePath(QStringLiteral("outbox")));
    SittingRecord forged = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
        QDate(2026, 10, 1), QStringLiteral("----------"));
    forged.rightCount = 10;
    forged.percent = 100;
    forged.mark = 5;
    const SittingRecord sound = makeSitting(QStringLiteral("Иванов Иван"), QStringLiteral("7Б"),
        QDate(2026, 10, 1), QStringLiteral("++-"));
    outbox.put(forged);
    outbox.put(sound);

    auto journal = openJournal(sqliteSettings(), dir.path());
    const Outbox::SendReport r = outbox.send(*journal, MarkThresholds {});
    QCOMPARE(r.sent, 1);
    QCOMPARE(r.setAside, 1);
    QCOMPARE(r.left, 0);
    QVERIFY(r.error.isEmpty());
    QCOMPARE(outbox.count(), 0);
    const auto rows = journal->sittings({});
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].id, sound.id);
    QVERIFY(rows[0].late); // it came from an outbox, not when it finished
    const auto aside = journal->setAsideSittings();
    QCOMPARE(aside.size(), size_t(1));
    QCOMPARE(aside[0].kind, SetAsideKind::Refused);
    QCOMPARE(aside[0].sitting.id, forged.id);
}

void TestWriter::refusedForGoodDoesNotHoldUp_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

// A trigger refuses one pupil's rows on insert. Sending must set that sitting aside and carry on
// with the rest, on both backends.
void TestWriter::refusedForGoodDoesNotHoldUp()
{
    // The database refuses one pupil's sittings for good, as it would a value it cannot hold.
    QFETCH(bool, postgres);
    QTemporaryDir dir;
    const QString outboxDir = dir.filePath(QStringLiteral("outbox"));
    const JournalSettings settings = postgres ? m_server.pupilSettings() : sqliteSettings();
    const QString refusedPupil = QStringLiteral("Отказов Отказ");
    if (postgres) {
        QString error;
        QVERIFY2(m_server.psql(
                     QStringLiteral(
                         "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ "
                         "BEGIN IF NEW.pupil = '%1' THEN RAISE EXCEPTION 'refused' USING "
                         "ERRCODE = '22023'; END IF; RETURN NEW; END $$; CREATE TRIGGER refuse "
                         "BEFORE INSERT ON sittings FOR EACH ROW EXECUTE FUNCTION refuse()")
                         .arg(refusedPupil),
                     nullptr, &error),
            qPrintable(error));
    } else {
        // openJournal creates the tables first, because the trigger needs the sittings table to
        // exist.
        openJournal(settings, dir.path()); // makes the tables
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refuse"));
        db.setDatabaseName(dir.filePath(QStringLiteral("journal.sqlite")));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY2(
            q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON sittings WHEN NEW.pupil "
                                  "= '%1' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                       .arg(refusedPupil)),
            qPrintable(q.lastError().text()));
        // The query is reset and the connection closed so that removeDatabase does not find the
        // connection still in use.
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("refuse"));
    // The PostgreSQL trigger is dropped on every exit so it cannot refuse later tests' rows; the
    // SQLite trigger goes with the temporary folder.
    auto dropTrigger = qScopeGuard([&] {
        if (postgres)
            m_server.psql(
                QStringLiteral("DROP TRIGGER refuse ON sittings; DROP FUNCTION refuse()"));
    });

    const QDate day(2026, 10, 1);
    Outbox outbox(outboxDir);
    const SittingRecord before = makeSitting(
        QStringLiteral("Петрова Анна"), QStringLiteral("7Б"), day, QStringLiteral("+"));
    const SittingRecord refused
        = makeSitting(refusedPupil, QStringLiteral("7Б"), day, QStringLiteral("+"));
    const SittingRecord after = makeSitting(
        QStringLiteral("Иванов Иван"), QStringLiteral("7Б"), day, QStringLiteral("+"));
    // The refused sitting is put between two others, so the test shows it does not block the one
    // behind it.
    for (const SittingRecord &s : { before, refused, after })
        outbox.put(s);

    JournalWriter writer(settings, dir.path(), outboxDir);
    // The refused sitting is neither sent nor left: it moves to refusedFiles, whose file name
    // holds the sitting's id without braces.
    QCOMPARE(sentReport(writer), QStringLiteral("2 sent, 0 left"));
    QCOMPARE(outbox.count(), 0);
    QCOMPARE(outbox.refusedFiles().size(), 1);
    QVERIFY(outbox.refusedFiles()[0].contains(refused.id.toString(QUuid::WithoutBraces)));

    // A new sitting the database refuses for good promises nothing it cannot keep.
    SittingRecord another
        = makeSitting(refusedPupil, QStringLiteral("7Б"), day, QStringLiteral("+-"));
    // A new write for the same pupil is refused as well. The line gives no "позже" ("later")
    // promise and ends by telling the pupil to tell the teacher; the file is added to the refused
    // files, not to the outbox.
    const WriteOutcome o = write(writer, another);
    QVERIFY(!o.written);
    QVERIFY2(!o.line().contains(QStringLiteral("позже")), qPrintable(o.line()));
    QVERIFY2(o.line().endsWith(QStringLiteral("Сообщите учителю.")), qPrintable(o.line()));
    QCOMPARE(outbox.count(), 0);
    QCOMPARE(outbox.refusedFiles().size(), 2);
    QTRY_COMPARE(writer.pending(), 0);

    // The two rows that were accepted are deleted with the teacher's access, so the shared server
    // does not keep them for other tests.
    if (postgres) {
        auto teacher = openJournal(settings, dir.path(), m_server.teacher());
        for (const SittingRecord &s : { before, after })
            QVERIFY(teacher->deleteSitting(s.id));
    }
}

// 4096 bytes of 'x' cannot be opened as an SQLite database. The sitting must go to the outbox with
// a line that names the cause and promises a later send.
void TestWriter::damagedSqliteGoesToOutbox()
{
    QTemporaryDir dir;
    const QString outboxDir = dir.filePath(QStringLiteral("outbox"));
    QFile damaged(dir.filePath(QStringLiteral("broken.sqlite")));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();

    const SittingRecord s1 = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
                                         QDate(2026, 10, 1), QStringLiteral("++"));
    const SittingRecord s2 = makeSitting(QStringLiteral("Иванов Иван"), QStringLiteral("7Б"),
                                         QDate(2026, 10, 2), QStringLiteral("+-"));
    {
        JournalWriter writer(sqliteSettings(QStringLiteral("broken.sqlite")), dir.path(), outboxDir);
        const WriteOutcome o = write(writer, s1);
        QVERIFY(!o.written);
        QVERIFY(o.savedToOutbox);
        QVERIFY2(o.line().startsWith(QStringLiteral("Результат не записан в журнал: ")), qPrintable(o.line()));
        QVERIFY2(o.line().endsWith(QStringLiteral(". Он будет отправлен позже.")), qPrintable(o.line()));
        QVERIFY2(o.reason.contains(QStringLiteral("broken.sqlite")), qPrintable(o.reason));
        QCOMPARE(Outbox(outboxDir).count(), 1);
        QTRY_COMPARE(writer.pending(), 0);
    }
    // The writer must not overwrite or reset the file it could not open.
    QCOMPARE(damaged.size(), qint64(4096)); // the damaged file is left as it was

    // The teacher points the journal at a sound file: the next sitting takes the waiting one along.
    JournalWriter writer(sqliteSettings(), dir.path(), outboxDir);
    QVERIFY(write(writer, s2).written);
    QCOMPARE(Outbox(outboxDir).count(), 0);
    auto journal = openJournal(sqliteSettings(), dir.path());
    QCOMPARE(journal->sittings({}).size(), size_t(2));
    QVERIFY(journal->sitting(s1.id));
}

// The data folder lies under a plain file. The line must say the journal folder cannot be written,
// give no later-send promise, keep the sitting in the outbox, and create no journal in
// userDataDirectory.
void TestWriter::unwritableJournalIsToldPlainly()
{
    // A journal folder this account cannot write to (here a path through a plain file, which
    // binds root as well): no private journal, no "записан", no promise to send it later.
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString dataDir = plain.fileName() + QStringLiteral("/bank");
    const QString outboxDir = dir.filePath(QStringLiteral("outbox"));
    JournalWriter writer(sqliteSettings(), dataDir, outboxDir);
    const WriteOutcome o = write(writer,
        makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"), QDate(2026, 10, 1),
            QStringLiteral("++")));
    QVERIFY(!o.written);
    QVERIFY2(
        o.line().contains(QStringLiteral("нельзя писать в папку журнала")), qPrintable(o.line()));
    QVERIFY2(!o.line().contains(QStringLiteral("позже")), qPrintable(o.line()));
    QVERIFY2(o.line().endsWith(QStringLiteral("Сообщите учителю.")), qPrintable(o.line()));
    QCOMPARE(Outbox(outboxDir).count(), 1); // kept for when the folder is mended
    QVERIFY(!QFile::exists(QDir(userDataDirectory()).filePath(QStringLiteral("journal.sqlite"))));
    QTRY_COMPARE(writer.pending(), 0);
}

// Both the journal and the outbox fail. savedToOutbox is false, and the line says it could not be
// set aside either ("отложить его тоже не удалось").
void TestWriter::outboxCannotBeWrittenEither()
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("outbox")));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    QFile damaged(dir.filePath(QStringLiteral("broken.sqlite")));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();
    JournalWriter writer(sqliteSettings(QStringLiteral("broken.sqlite")), dir.path(), blocker.fileName());
    const WriteOutcome o = write(writer, makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
                                                     QDate(2026, 10, 1), QStringLiteral("++")));
    QVERIFY(!o.written);
    QVERIFY(!o.savedToOutbox);
    // No promise that it will be sent: the pupil and teacher see it was not kept.
    QVERIFY2(!o.line().contains(QStringLiteral("позже")), qPrintable(o.line()));
    QVERIFY2(o.line().contains(QStringLiteral("отложить его тоже не удалось")), qPrintable(o.line()));
    QTRY_COMPARE(writer.pending(), 0);
}

// With the server stopped, the sitting waits in the outbox. After a restart it is sent once, and a
// copy put back later is counted as sent without adding a second row.
void TestWriter::serverDownThenBack()
{
    QTemporaryDir dir;
    const QString outboxDir = dir.filePath(QStringLiteral("outbox"));
    const SittingRecord s = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
                                        QDate(2026, 10, 1), QStringLiteral("+++"));
    QString error;
    QVERIFY2(m_server.stop(&error), qPrintable(error));
    {
        JournalWriter writer(m_server.pupilSettings(), dir.path(), outboxDir);
        const WriteOutcome o = write(writer, s);
        QVERIFY(!o.written);
        // In the pupil's words, without the server's English.
        QCOMPARE(o.line(), QStringLiteral("Результат не записан в журнал: нет связи с сервером "
                                          "журнала. Он будет отправлен позже."));
        QCOMPARE(Outbox(outboxDir).count(), 1);
        QTRY_COMPARE(writer.pending(), 0);
    }
    QVERIFY2(m_server.restart(&error), qPrintable(error));

    // The program's next start sends the outbox; a second sending finds nothing to do.
    JournalWriter writer(m_server.pupilSettings(), dir.path(), outboxDir);
    QCOMPARE(sentReport(writer), QStringLiteral("1 sent, 0 left"));
    QCOMPARE(sentReport(writer), QStringLiteral("0 sent, 0 left"));
    // The same file put back (a copy restored from a backup) is not doubled.
    Outbox(outboxDir).put(s);
    QCOMPARE(sentReport(writer), QStringLiteral("1 sent, 0 left"));
    QCOMPARE(Outbox(outboxDir).count(), 0);

    // The teacher sees exactly one row for the pupil and removes it, so the shared server is left
    // as it was.
    auto teacher = openJournal(m_server.pupilSettings(), dir.path(), m_server.teacher());
    SittingFilter f;
    f.pupil = s.pupil;
    QCOMPARE(teacher->sittings(f).size(), size_t(1));
    QVERIFY(teacher->deleteSitting(s.id));
}

// The writer must give up after its timeout while the worker thread is still stuck, and the
// sitting must stay in the outbox.
void TestWriter::serverThatDoesNotAnswer()
{
    // A listener that never speaks: the connection hangs, and the pupil's window must not.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname reads back.
    // listen() queues connections that are never accepted or answered.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    QCOMPARE(::listen(fd, 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);

    QTemporaryDir dir;
    const QString outboxDir = dir.filePath(QStringLiteral("outbox"));
    JournalSettings silent = m_server.pupilSettings();
    silent.port = ntohs(addr.sin_port);
    JournalWriter writer(silent, dir.path(), outboxDir);
    // A short timeout, so the outcome comes back long before the connection itself gives up.
    writer.setTimeout(500);
    const SittingRecord s = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
                                        QDate(2026, 10, 3), QStringLiteral("+"));
    const WriteOutcome o = write(writer, s);
    QVERIFY(!o.written);
    QVERIFY2(o.line().contains(QStringLiteral("не ответил")), qPrintable(o.line()));
    QVERIFY2(o.line().endsWith(QStringLiteral("Он будет отправлен позже.")), qPrintable(o.line()));
    QCOMPARE(Outbox(outboxDir).count(), 1);
    // The worker is still blocked on the connection, so one write remains pending after the
    // pupil's line is shown.
    QCOMPARE(writer.pending(), 1); // still waiting on the silent server, off this thread
    ::close(fd);
    // Closing the listener ends the hung connection. The worker then finishes, but the write still
    // failed, so the outbox keeps its file.
    QTRY_COMPARE_WITH_TIMEOUT(writer.pending(), 0, 30000);
    QCOMPARE(Outbox(outboxDir).count(), 1);
}

// writeNow() returns its outcome directly instead of through a callback. Writing the same sitting
// twice reports success both times and leaves one row.
void TestWriter::writeNowForTools()
{
    QTemporaryDir dir;
    JournalWriter writer(sqliteSettings(), dir.path(), dir.filePath(QStringLiteral("outbox")));
    SittingRecord s = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
                                  QDate(2026, 10, 1), QStringLiteral("+"));
    QVERIFY(writer.writeNow(s).written);
    QCOMPARE(writer.writeNow(s).written, true); // a repeat lands as "already there"
    QCOMPARE(openJournal(sqliteSettings(), dir.path())->sittings({}).size(), size_t(1));
}

QTEST_GUILESS_MAIN(TestWriter)
#include "tst_writer.moc"
