// The results journal's figures, each beside its floor in the same run:
// - one sitting of 30 questions written to SQLite, beside the same rows inserted with the
//   sqlite3 C API in one transaction;
// - thirty programs writing a sitting at the same moment to one SQLite file and to one
//   PostgreSQL server, beside one program writing alone;
// - a class's sittings for a school year and their summary in a journal of 200,000 sittings
//   of 20 answers, beside a plain SELECT COUNT(*) of the same rows, on both back ends.

#include "benchutil.h"
#include "journalsitting.h"

#include "journal/journal.h"
#include "journal/pq.h"
#include "tests/journal/pgserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sqlite3.h>

#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

// posix_spawn is handed this process's environment through environ, so every writer starts with
// the same variables as the benchmark.
extern char **environ;

using namespace kv;

namespace {

// bigSqlite reuses a kept file only when its sittings table holds exactly this many rows, so
// changing the count regenerates the file on the next run. genStarted divides by it to spread the
// days. The server's generation text spells the same count as the literals 200000 and 199999.
constexpr int GeneratedSittings = 200000;
// percent is right * 100 / 20, so each right answer is worth 5 points; 16 right gives 80.
constexpr int GeneratedAnswers = 20;
// genClass yields this name for c = 25, that is i from 750 to 779 in each block of 1200 sittings:
// 1 + 25 / 4 = 7, and 25 % 4 = 1 picks the second letter.
const QString YearClass = QStringLiteral("7Б");
// Both ends are whole days: countRows turns YearTo into the start of the following day and uses it
// as an exclusive upper bound.
const QDate YearFrom(2025, 9, 1);
const QDate YearTo(2026, 8, 31);


// One temporary directory serves the whole run, made on the first call and removed with the static
// at exit. Files placed in it are shared between benchmarks that use the same name.
QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Only enabled and path are set; every other field keeps its JournalSettings default.
JournalSettings sqliteAt(const QString &file)
{
    JournalSettings s;
    s.enabled = true;
    s.path = file;
    return s;
}

// The test server, started once for the run.
test::PgServer *server()
{
    // pg stays null when the start fails, and tried keeps a failed start from being retried, so
    // each later PostgreSQL benchmark skips at once.
    static std::unique_ptr<test::PgServer> pg;
    static bool tried = false;
    if (!tried) {
        tried = true;
        auto s = std::make_unique<test::PgServer>();
        QString error;
        if (s->start(&error)) {
            // The teacher's first opening makes the schema and the pupils' rights.
            openJournal(s->pupilSettings(), QString(), s->teacher());
            // The server is kept only after it started and had its first opening, so a non-null
            // result always means a server that started.
            pg = std::move(s);
        } else {
            std::fprintf(stderr, "PostgreSQL server: %s\n", qPrintable(error));
        }
    }
    return pg.get();
}

// ---- one sitting of 30 questions ------------------------------------------------------

void BM_JournalWrite30(benchmark::State &state)
{
    // The journal is opened once, before the loop, so opening is not part of the timed work.
    const QString file = scratch().filePath(QStringLiteral("write30.sqlite"));
    auto journal = openJournal(sqliteAt(file), scratch().path());
    const SittingRecord base = bench::sitting30();
    for (auto _ : state) {
        // Copying the record and making a fresh UUID stay out of the timing; the new id makes each
        // timed write add a distinct sitting.
        state.PauseTiming();
        SittingRecord s = base;
        s.id = QUuid::createUuid();
        state.ResumeTiming();
        journal->writeSitting(s);
    }
}
BENCHMARK(BM_JournalWrite30)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// sqlite3_step reports success as SQLITE_DONE or SQLITE_ROW, and sqlite3_exec as SQLITE_OK, so all
// three pass. Any other code marks the benchmark with SQLite's last message, but the caller's loop
// goes on.
void check(int rc, sqlite3 *db, benchmark::State &state)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        state.SkipWithError(sqlite3_errmsg(db));
}

// The same rows with the C API: statements prepared once, one transaction, the same schema
// and the same journal mode.
void BM_Sqlite3Insert30(benchmark::State &state)
{
    const QString file = scratch().filePath(QStringLiteral("floor30.sqlite"));
    // The returned journal is a temporary destroyed at the end of this statement; it is opened
    // only to leave the schema in the file.
    openJournal(sqliteAt(file), scratch().path()); // the schema
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(file).constData(), &db);
    // With synchronous=FULL each COMMIT waits for the disk, and journal_mode=DELETE removes the
    // rollback file after every transaction.
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_stmt *head = nullptr, *section = nullptr, *answer = nullptr;
    // Thirteen parameters are bound; mode is fixed to 'control', and rungs, timed_out and
    // lost_control are fixed to 0.
    sqlite3_prepare_v2(db,
                       "INSERT INTO sittings (id, mode, pupil, class_name, host, account, started, finished, "
                       "time_allowed, sections, question_count, right_count, percent, mark, rungs, timed_out, "
                       "lost_control) VALUES (?, 'control', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0)",
                       -1, &head, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO sitting_sections (sitting_id, position, section_id, subject, section) "
                       "VALUES (?, 0, ?, ?, ?)",
                       -1, &section, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO answers (sitting_id, position, question, answer1, answer2, answer3, "
                       "answer4, chosen, right_answer, correct, seconds) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &answer, nullptr);
    const SittingRecord s = bench::sitting30();
    // The question texts are converted once and kept in this vector because SQLITE_STATIC binds
    // point into the caller's bytes without copying them.
    std::vector<QByteArray> questions;
    for (const AnswerRecord &a : s.answers)
        questions.push_back(a.question.toUtf8());
    const QByteArray pupil = s.pupil.toUtf8(), cls = s.className.toUtf8();
    auto text = [](sqlite3_stmt *st, int i, const QByteArray &b) {
        sqlite3_bind_text(st, i, b.constData(), int(b.size()), SQLITE_STATIC);
    };
    for (auto _ : state) {
        state.PauseTiming();
        // The UUID text is plain ASCII, so toLatin1 gives the same bytes as UTF-8.
        const QByteArray id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
        state.ResumeTiming();
        // BEGIN IMMEDIATE takes the write lock at the start, so the header, the section and the 30
        // answers go in as one transaction with one commit.
        check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, state);
        text(head, 1, id);
        text(head, 2, pupil);
        text(head, 3, cls);
        text(head, 4, "class-pc-07");
        text(head, 5, "pupil07");
        text(head, 6, "2026-10-01T12:00:00.000Z");
        text(head, 7, "2026-10-01T12:15:00.000Z");
        text(head, 8, "00.25.00");
        text(head, 9, "Дроби");
        sqlite3_bind_int(head, 10, 30);
        sqlite3_bind_int(head, 11, s.rightCount);
        sqlite3_bind_int(head, 12, s.percent);
        sqlite3_bind_int(head, 13, s.mark);
        check(sqlite3_step(head), db, state);
        // Reset lets the statement run again. Bindings survive a reset, and each one is
        // overwritten on the next pass.
        sqlite3_reset(head);
        text(section, 1, id);
        text(section, 2, "01");
        text(section, 3, "Алгебра");
        text(section, 4, "Дроби");
        check(sqlite3_step(section), db, state);
        sqlite3_reset(section);
        // Positions run from 0 to 29, one row per answer of the record.
        for (int i = 0; i < 30; ++i) {
            const AnswerRecord &a = s.answers[size_t(i)];
            text(answer, 1, id);
            sqlite3_bind_int(answer, 2, i);
            text(answer, 3, questions[size_t(i)]);
            text(answer, 4, "1/2");
            text(answer, 5, "1/3");
            text(answer, 6, "2/3");
            text(answer, 7, "3/4");
            sqlite3_bind_int(answer, 8, a.chosen);
            sqlite3_bind_int(answer, 9, a.right);
            sqlite3_bind_int(answer, 10, a.correct);
            sqlite3_bind_double(answer, 11, a.seconds);
            check(sqlite3_step(answer), db, state);
            sqlite3_reset(answer);
        }
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, state);
    }
    // Every prepared statement is finalized before sqlite3_close, which refuses to close a
    // connection that still has statements open.
    sqlite3_finalize(head);
    sqlite3_finalize(section);
    sqlite3_finalize(answer);
    sqlite3_close(db);
}
BENCHMARK(BM_Sqlite3Insert30)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---- thirty programs at once ----------------------------------------------------------

// Starts `count` writers, lets them go together once all are waiting, and returns the
// seconds until the last has ended; negative when one failed.
double writeTogether(const QStringList &args, int count)
{
    // KV_HARNESS_DIR comes from the build. The harness receives args after its own path as
    // argv[0].
    const QByteArray harness = QByteArray(KV_HARNESS_DIR) + "/harness_journalwrite";
    std::vector<QByteArray> argBytes;
    for (const QString &a : args)
        argBytes.push_back(a.toUtf8());
    // argv points into harness and argBytes, so both must outlive every posix_spawn below. The
    // list ends with nullptr, as exec requires.
    std::vector<char *> argv{const_cast<char *>(harness.constData())};
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // pid is what waitpid waits on; go is the parent's write end of that child's stdin pipe.
    struct Child
    {
        pid_t pid = -1;
        int go = -1;
    };
    std::vector<Child> children;
    for (int i = 0; i < count; ++i) {
        int in[2];
        // O_CLOEXEC keeps each pipe's ends out of the children spawned later. dup2 gives the
        // child's stdin copy without that flag, so only stdin survives the exec.
        if (pipe2(in, O_CLOEXEC) != 0)
            return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, harness.constData(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The child holds its own copy of the read end, so the parent closes its copy.
        close(in[0]);
        if (rc != 0)
            return -1;
        children.push_back({pid, in[1]});
    }
    // Started and waiting at their read: give the thirty processes their start-up first.
    for (;;) {
        // /proc/<pid>/wchan names the kernel function a process sleeps in on Linux. "pipe_read"
        // means the child is blocked reading its stdin, and the loop polls every 5 ms until all
        // children show it.
        bool allWaiting = true;
        for (const Child &c : children) {
            QFile stat(QStringLiteral("/proc/%1/wchan").arg(c.pid));
            if (!stat.open(QIODevice::ReadOnly) || !stat.readAll().contains("pipe_read"))
                allWaiting = false;
        }
        if (allWaiting)
            break;
        usleep(5000);
    }
    QElapsedTimer clock;
    clock.start();
    // The clock has already started, so the time covers releasing every writer one byte at a time
    // as well as their work. Closing go after the byte leaves the child nothing more to read.
    for (Child &c : children) {
        if (write(c.go, "g", 1) != 1)
            return -1;
        close(c.go);
    }
    bool ok = true;
    // The children are reaped in start order, so the time stops only once the last one is
    // collected. A child killed by a signal fails WIFEXITED and counts as a failure.
    for (const Child &c : children) {
        int status = 0;
        waitpid(c.pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // nsecsElapsed converts to seconds; for example, 1,250,000,000 ns gives 1.25.
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    return ok ? seconds : -1;
}

// together compares this count before and after its iterations, so only sittings filed under this
// class name are counted.
int countSittings(Journal &journal)
{
    SittingFilter f;
    f.className = QStringLiteral("Замер");
    return int(journal.sittings(f).size());
}

void together(benchmark::State &state, const QStringList &args, Journal &journal, int count)
{
    // The count is taken before the first iteration, so rows already in a reused file do not
    // affect the check. For example, 5 iterations of 30 writers must add exactly 150.
    const int before = countSittings(journal);
    int written = 0;
    for (auto _ : state) {
        const double s = writeTogether(args, count);
        // One failed writer ends the benchmark; the remaining iterations do not run.
        if (s < 0) {
            state.SkipWithError("a writer failed");
            return;
        }
        // The benchmarks use UseManualTime, so this value, measured from release to the last exit,
        // is what gets reported rather than the loop's own time, which would include spawning.
        state.SetIterationTime(s);
        written += count;
    }
    // All recorded, none lost, none doubled: each program's sitting has its own id.
    if (countSittings(journal) - before != written)
        state.SkipWithError("the journal does not hold each sitting once");
}

void BM_ThirtyAtOnce_SQLite(benchmark::State &state)
{
    const QString file = scratch().filePath(QStringLiteral("thirty.sqlite"));
    auto journal = openJournal(sqliteAt(file), scratch().path());
    together(state, {QStringLiteral("sqlite"), file}, *journal, 30);
}
BENCHMARK(BM_ThirtyAtOnce_SQLite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OneAlone_SQLite(benchmark::State &state)
{
    // The same file as BM_ThirtyAtOnce_SQLite, so it already holds those rows when this runs after
    // it; the before count keeps the check right.
    const QString file = scratch().filePath(QStringLiteral("thirty.sqlite"));
    auto journal = openJournal(sqliteAt(file), scratch().path());
    together(state, {QStringLiteral("sqlite"), file}, *journal, 1);
}
BENCHMARK(BM_OneAlone_SQLite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The harness receives these values in exactly this order after the back-end word.
QStringList pgArgs(test::PgServer &pg)
{
    const JournalSettings s = pg.pupilSettings();
    return {QStringLiteral("postgresql"), s.host, QString::number(s.port), s.database, s.user, s.password};
}

void BM_ThirtyAtOnce_PostgreSQL(benchmark::State &state)
{
    test::PgServer *pg = server();
    if (!pg) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    // The journal here is only read, for the before and after counts; the writers connect with the
    // values from pgArgs.
    auto journal = openJournal(pg->pupilSettings(), QString(), pg->teacher());
    together(state, pgArgs(*pg), *journal, 30);
}
BENCHMARK(BM_ThirtyAtOnce_PostgreSQL)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OneAlone_PostgreSQL(benchmark::State &state)
{
    test::PgServer *pg = server();
    if (!pg) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    auto journal = openJournal(pg->pupilSettings(), QString(), pg->teacher());
    together(state, pgArgs(*pg), *journal, 1);
}
BENCHMARK(BM_OneAlone_PostgreSQL)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- 200,000 sittings -----------------------------------------------------------------

// Forty classes of thirty pupils over three school years, a class sitting its work together
// (thirty sittings in a row); a fifth of the answers are wrong.
QString genClass(int i)
{
    static const QString letters = QStringLiteral("АБВГ");
    // Each class gets thirty consecutive sittings, and the pattern repeats every 1200. For
    // example, i = 0 to 29 gives c = 0, "1А", and i = 30 gives c = 1, "1Б".
    const int c = (i / 30) % 40;
    return QString::number(1 + c / 4) + letters[c % 4];
}

QString genStarted(int i)
{
    // Times are in UTC, so the added days and seconds are not shifted by a local zone.
    const QDateTime first(QDate(2023, 9, 1), QTime(7, 0), QTimeZone::utc());
    // Three years of days, spread evenly, at a lesson's time.
    const qint64 day = qint64(i) * 1095 / GeneratedSittings;
    // For example, i = 100000 gives day 547. (i % 8) * 2700 seconds steps the start in 45-minute
    // slots from 07:00 up to 12:15.
    return first.addDays(day).addSecs((i % 8) * 2700).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QString genId(int i)
{
    // For example, i = 42 gives "00000042-0000-4000-8000-000000000000". This is the same text the
    // server builds with lpad, so both back ends hold the same ids.
    return QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 10, QLatin1Char('0'));
}

// The SQLite journal, generated once and kept in the build tree for later runs.
QString bigSqlite()
{
    // Once set, the path is returned without probing the file again.
    static QString file;
    if (!file.isEmpty())
        return file;
    file = QStringLiteral(KV_BUILD_DIR "/journal-200k.sqlite");
    {
        // A separately named QtSql connection is used for the probe. Any file that is missing,
        // unreadable or of a different size leaves n other than the full count, and the file is
        // regenerated.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(file);
        int n = 0;
        if (QFile::exists(file) && db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM sittings")) && q.next())
                n = q.value(0).toInt();
        }
        // QSqlDatabase::removeDatabase expects no handle to still refer to the connection, hence
        // the close and the reset of db first.
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        if (n == GeneratedSittings)
            return file;
    }
    QFile::remove(file);
    openJournal(sqliteAt(file), QString()); // the schema and its indexes
    std::fprintf(stderr, "Generating %s ...\n", qPrintable(file));
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(file).constData(), &db);
    // 200,000 sittings and 4,000,000 answers go in under one transaction with syncing off. Nothing
    // here is timed, and a partial file fails the probe on the next run.
    sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *head = nullptr, *answer = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO sittings (id, mode, pupil, class_name, host, account, started, finished, "
                       "time_allowed, sections, question_count, right_count, percent, mark, rungs, timed_out, "
                       "lost_control) VALUES (?, ?, ?, ?, 'pc', 'pupil', ?, ?, '00.25.00', 'Дроби', 20, ?, ?, ?, "
                       "0, 0, 0)",
                       -1, &head, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO answers (sitting_id, position, question, answer1, answer2, answer3, "
                       "answer4, chosen, right_answer, correct, seconds) VALUES (?, ?, ?, 'а', 'б', 'в', 'г', "
                       "?, 0, ?, 10)",
                       -1, &answer, nullptr);
    // b is local to the lambda, so SQLITE_TRANSIENT makes SQLite copy the bytes before they are
    // freed.
    auto text = [](sqlite3_stmt *st, int i, const QString &s) {
        const QByteArray b = s.toUtf8();
        sqlite3_bind_text(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    };
    for (int i = 0; i < GeneratedSittings; ++i) {
        const QString id = genId(i);
        int right = 0;
        for (int k = 0; k < GeneratedAnswers; ++k) {
            // An answer is wrong only when (i * 31 + k * 17) % 5 is 0 and k % 3 is not 0. For
            // example, i = 0, k = 5 gives 85, which is wrong; i = 0, k = 0 gives 0, but k % 3 == 0
            // keeps it right.
            const bool correct = (i * 31 + k * 17) % 5 != 0 || k % 3 == 0;
            right += correct;
            text(answer, 1, id);
            sqlite3_bind_int(answer, 2, k);
            text(answer, 3, QStringLiteral("Вопрос %1").arg((i * 7 + k * 13) % 600));
            // chosen is 0 for a right answer and 1 for a wrong one, against right_answer fixed at
            // 0 in the statement.
            sqlite3_bind_int(answer, 4, correct ? 0 : 1);
            sqlite3_bind_int(answer, 5, correct);
            sqlite3_step(answer);
            sqlite3_reset(answer);
        }
        const int percent = right * 100 / GeneratedAnswers;
        text(head, 1, id);
        // Every tenth sitting, those with i % 10 == 9, is a game; the rest are control work.
        text(head, 2, i % 10 == 9 ? QStringLiteral("game") : QStringLiteral("control"));
        text(head, 3, QStringLiteral("Ученик %1").arg(i % 30));
        text(head, 4, genClass(i));
        text(head, 5, genStarted(i));
        text(head, 6, genStarted(i));
        sqlite3_bind_int(head, 7, right);
        sqlite3_bind_int(head, 8, percent);
        // The mark comes from a default-constructed MarkThresholds applied to the integer percent.
        sqlite3_bind_int(head, 9, MarkThresholds{}.markFor(percent));
        sqlite3_step(head);
        sqlite3_reset(head);
    }
    sqlite3_finalize(head);
    sqlite3_finalize(answer);
    // ANALYZE runs after the commit so the planner has statistics for the finished tables.
    sqlite3_exec(db, "COMMIT; ANALYZE", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return file;
}

// The same rows on the server, made there by generate_series.
bool bigPostgres(test::PgServer &pg)
{
    // done means 0 for not tried, 1 for generated and -1 for failed, so a failure is reported once
    // and never retried.
    static int done = 0;
    if (done)
        return done > 0;
    std::fprintf(stderr, "Generating 200,000 sittings on the server ...\n");
    QString error;
    // One psql script inserts the sittings, then the answers as the cross product of the two
    // series (200,000 × 20 rows), then copies started into finished and runs ANALYZE. The ids,
    // classes (substr is 1-based, hence 1 +), start times and answer rules follow the SQLite
    // formulas. right_count, percent and mark are the constants 15, 75 and 4.
    const bool ok =
        pg.psql(QStringLiteral(
                    "INSERT INTO sittings (id, mode, pupil, class_name, host, account, started, finished, "
                    "time_allowed, sections, question_count, right_count, percent, mark, rungs, timed_out, "
                    "lost_control) "
                    "SELECT lpad(i::text, 8, '0') || '-0000-4000-8000-000000000000', "
                    "CASE WHEN i % 10 = 9 THEN 'game' ELSE 'control' END, 'Ученик ' || (i % 30), "
                    "(1 + ((i / 30) % 40) / 4)::text || substr('АБВГ', 1 + ((i / 30) % 40) % 4, 1), 'pc', "
                    "'pupil', "
                    "to_char(timestamp '2023-09-01 07:00' + (i::bigint * 1095 / 200000) * interval '1 day' "
                    "+ (i % 8) * interval '45 minutes', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
                    "'', '00.25.00', 'Дроби', 20, 15, 75, 4, 0, 0, 0 FROM generate_series(0, 199999) i; "
                    "INSERT INTO answers (sitting_id, position, question, answer1, answer2, answer3, "
                    "answer4, chosen, right_answer, correct, seconds) "
                    "SELECT lpad(i::text, 8, '0') || '-0000-4000-8000-000000000000', k, "
                    "'Вопрос ' || ((i * 7 + k * 13) % 600), 'а', 'б', 'в', 'г', 0, 0, "
                    "CASE WHEN (i * 31 + k * 17) % 5 <> 0 OR k % 3 = 0 THEN 1 ELSE 0 END, 10 "
                    "FROM generate_series(0, 199999) i, generate_series(0, 19) k; "
                    "UPDATE sittings SET finished = started; ANALYZE"),
                nullptr, &error);
    if (!ok)
        std::fprintf(stderr, "%s\n", qPrintable(error));
    done = ok ? 1 : -1;
    return ok;
}

SittingFilter schoolYear()
{
    SittingFilter f;
    f.className = YearClass;
    f.from = YearFrom;
    f.to = YearTo;
    return f;
}

// Each iteration fetches both the list and the summary of the same filter. The counter reports the
// row count of the last iteration.
void classYear(benchmark::State &state, Journal &journal)
{
    const SittingFilter f = schoolYear();
    size_t rows = 0;
    for (auto _ : state) {
        const auto sittings = journal.sittings(f);
        const JournalSummary summary = journal.summary(f);
        rows = sittings.size();
        benchmark::DoNotOptimize(summary.averagePercent);
    }
    state.counters["sittings"] = double(rows);
}

// This is the same fixed-width text as genStarted, so the string comparisons in CountRows order
// the same way as the times.
QString utcText(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// The floor: the database counting the same rows, nothing brought back.
const char *const CountRows
    = "SELECT COUNT(*) FROM sittings s JOIN answers a ON a.sitting_id = s.id "
      "WHERE s.class_name = $1 AND s.started >= $2 AND s.started < $3";

void countRows(benchmark::State &state, QSqlDatabase db)
{
    const SittingFilter f = schoolYear();
    QSqlQuery q(db);
    // QtSql binds positionally with ?, so $1 to $3 are rewritten; libpq takes the text with $n
    // unchanged.
    q.prepare(QString::fromLatin1(CountRows).replace(
        QRegularExpression(QStringLiteral("\\$\\d")), QStringLiteral("?")));
    const QString from = utcText(f.from.startOfDay());
    // The bound is the start of the day after YearTo, converted to UTC, and the query compares
    // against it with <.
    const QString to = utcText(f.to.addDays(1).startOfDay());
    for (auto _ : state) {
        q.addBindValue(f.className);
        q.addBindValue(from);
        q.addBindValue(to);
        if (!q.exec() || !q.next()) {
            state.SkipWithError(qPrintable(q.lastError().text()));
            return;
        }
        benchmark::DoNotOptimize(q.value(0).toInt());
    }
}

void BM_ClassYear_SQLite(benchmark::State &state)
{
    // bigSqlite may generate the file here, before the loop, so generation is never timed.
    auto journal = openJournal(sqliteAt(bigSqlite()), QString());
    classYear(state, *journal);
}
BENCHMARK(BM_ClassYear_SQLite)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CountRows_SQLite(benchmark::State &state)
{
    {
        // The braces end db and the query's use of it before removeDatabase, which expects no
        // handle left on the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("floor"));
        db.setDatabaseName(bigSqlite());
        db.open();
        countRows(state, db);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("floor"));
}
BENCHMARK(BM_CountRows_SQLite)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ClassYear_PostgreSQL(benchmark::State &state)
{
    test::PgServer *pg = server();
    // bigPostgres generates at most once per run, so the PostgreSQL count benchmark reuses these
    // rows.
    if (!pg || !bigPostgres(*pg)) {
        state.SkipWithError("no PostgreSQL journal");
        return;
    }
    auto journal = openJournal(pg->pupilSettings(), QString(), pg->teacher());
    classYear(state, *journal);
}
BENCHMARK(BM_ClassYear_PostgreSQL)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CountRows_PostgreSQL(benchmark::State &state)
{
    test::PgServer *pg = server();
    if (!pg || !bigPostgres(*pg)) {
        state.SkipWithError("no PostgreSQL journal");
        return;
    }
    // The same count through libpq, the journal's own client, as the teacher's role.
    const SittingFilter f = schoolYear();
    try {
        // Any pq::Error, whether from connecting or from a query, leaves the loop and becomes a
        // skip.
        pq::Connection db(pg->connectOptions(pg->teacher()));
        const QVariantList values { f.className, utcText(f.from.startOfDay()),
            utcText(f.to.addDays(1).startOfDay()) };
        for (auto _ : state) {
            // The statement name, the text and the three values are the same on every iteration.
            const pq::Result r = db.execPrepared("count", CountRows, values);
            benchmark::DoNotOptimize(r.value(0, 0).toInt());
        }
    } catch (const pq::Error &e) {
        state.SkipWithError(qPrintable(e.message()));
    }
}
BENCHMARK(BM_CountRows_PostgreSQL)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Each figure against its bound in milliseconds, and beside its floor.
class JournalReporter : public bench::FloorReporter
{
public:
    JournalReporter() : FloorReporter("The journal's figures") {}

protected:
    void printFigures() override
    {
        line("one sitting of 30, SQLite", "BM_JournalWrite30", "BM_Sqlite3Insert30", 20);
        line("30 at once, SQLite", "BM_ThirtyAtOnce_SQLite", "BM_OneAlone_SQLite", 2000);
        line("30 at once, PostgreSQL", "BM_ThirtyAtOnce_PostgreSQL", "BM_OneAlone_PostgreSQL", 2000);
        line("class year, SQLite", "BM_ClassYear_SQLite", "BM_CountRows_SQLite", 200);
        line("class year, PostgreSQL", "BM_ClassYear_PostgreSQL", "BM_CountRows_PostgreSQL", 200);
    }

private:
    // boundMs is the required time in milliseconds; floor names the benchmark the ratio is taken
    // against.
    void line(const char *what, const char *bench, const char *floor, double boundMs)
    {
        // A figure is printed only when have() accepts both the benchmark and its floor.
        if (!have(bench, floor))
            return;
        // fastest is in seconds, hence the × 1e3. For example, 12 ms against a 4 ms floor prints
        // 3.00 x.
        const double ms = fastest(bench) * 1e3;
        std::printf("  %-26s %8.2f ms (need <= %.0f ms) %-9s %6.2f x the floor (%.2f ms)\n", what, ms,
                    boundMs, ms <= boundMs ? "ok" : "TOO SLOW", fastest(bench) / fastest(floor),
                    fastest(floor) * 1e3);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the SQL drivers are plugins
    JournalReporter reporter;
    // The exit status is 0 only when runBenchmarks returns true.
    return bench::runBenchmarks(argc, argv, reporter) ? 0 : 1;
}
