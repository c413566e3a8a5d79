// A sitting's write killed at any moment leaves the journal, or the outbox, without that
// sitting or with all of it; writers at the same moment wait for each other.

#include "journal/journal.h"
#include "journal/outbox.h"
#include "tests/killrun.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kv;

namespace {

constexpr int Answers = 200; // as sittingwriter writes them

struct Outcome
{
    bool startedWriting = false; // the writer's byte came before the kill
    bool finished = false;
    qint64 writeStartMs = -1;
    qint64 endMs = -1;
};

// Runs the writer and kills it `killAfterMs` after its write begins (or after it starts, when
// `fromStart`); a negative time lets it run to the end.
Outcome runWriter(const QString &mode, const QString &path, const QUuid &id, double killAfterMs,
                  bool fromStart = false)
{
    const test::KillRun run = test::runAndKill(
        {KV_SITTING_WRITER, mode.toLatin1(), QFile::encodeName(path), id.toString(QUuid::WithoutBraces).toLatin1()},
        killAfterMs, fromStart);
    Outcome outcome;
    outcome.startedWriting = run.started;
    outcome.writeStartMs = run.startMs;
    outcome.endMs = run.endMs;
    outcome.finished = run.exited;
    if (outcome.finished && run.exitStatus != 0)
        qWarning("the writer failed with exit status %d", run.exitStatus);
    return outcome;
}

// What the SQLite file holds: the number of whole sittings, or -1 with the fault told.
int wholeSittingsInSqlite(const QString &file, const QUuid &last, bool *lastThere)
{
    // The journal's own opening rolls back what a killed write left in the rollback journal.
    JournalSettings settings;
    settings.path = file;
    auto journal = openJournal(settings, QFileInfo(file).absolutePath());
    const std::optional<SittingRecord> s = journal->sitting(last);
    *lastThere = s.has_value();
    if (s && (s->answers.size() != size_t(Answers) || s->integrity.size() != 1 || s->sections.size() != 1)) {
        qWarning("a half sitting: %zu answers", s->answers.size());
        return -1;
    }
    journal.reset();

    int whole = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA integrity_check"));
        const QString integrity = q.next() ? q.value(0).toString() : QStringLiteral("no answer");
        q.exec(QStringLiteral("SELECT COUNT(*) FROM answers a WHERE NOT EXISTS (SELECT 1 FROM sittings s "
                              "WHERE s.id = a.sitting_id)"));
        const int orphans = q.next() ? q.value(0).toInt() : -1;
        q.exec(QStringLiteral("SELECT COUNT(*) FROM sittings s WHERE (SELECT COUNT(*) FROM answers a "
                              "WHERE a.sitting_id = s.id) <> s.question_count"));
        const int partial = q.next() ? q.value(0).toInt() : -1;
        q.exec(QStringLiteral("SELECT COUNT(*) FROM sittings"));
        const int count = q.next() ? q.value(0).toInt() : -1;
        if (integrity != u"ok" || orphans != 0 || partial != 0)
            qWarning("journal: integrity %s, %d answers without a sitting, %d sittings not whole",
                     qPrintable(integrity), orphans, partial);
        else
            whole = count;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return whole;
}

// The same for the outbox: every file a whole sitting.
int wholeSittingsInOutbox(const QString &folder, const QUuid &last, bool *lastThere)
{
    Outbox outbox(folder);
    *lastThere = false;
    int whole = 0;
    for (const QString &path : outbox.files()) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        try {
            const SittingRecord s = sittingFromJson(f.readAll());
            if (s.answers.size() != size_t(Answers) || s.integrity.size() != 1) {
                qWarning("%s: a half sitting", qPrintable(path));
                return -1;
            }
            if (s.id == last)
                *lastThere = true;
            ++whole;
        } catch (const JournalError &e) {
            qWarning("%s: %s", qPrintable(path), e.what());
            return -1;
        }
    }
    return whole;
}

} // namespace

class TestKilledWrite : public QObject
{
    Q_OBJECT

private slots:
    void killedWriteLeavesWholeSittings_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("outbox") << QStringLiteral("outbox");
    }

    void killedWriteLeavesWholeSittings()
    {
        QFETCH(QString, mode);
        QTemporaryDir tmp;
        const QString target = mode == u"sqlite" ? tmp.filePath(QStringLiteral("journal.sqlite"))
                                                 : tmp.filePath(QStringLiteral("outbox"));
        auto whole = [&](const QUuid &last, bool *there) {
            return mode == u"sqlite" ? wholeSittingsInSqlite(target, last, there)
                                     : wholeSittingsInOutbox(target, last, there);
        };

        // Untouched runs tell how long the write takes; every run that ends on its own tells
        // again, as the machine's load comes and goes.
        std::vector<qint64> writes;
        qint64 writeStart = 0;
        int expected = 0;
        for (int i = 0; i < 5; ++i) {
            const Outcome o = runWriter(mode, target, QUuid::createUuid(), -1);
            QVERIFY(o.finished && o.startedWriting);
            writes.push_back(o.endMs - o.writeStartMs);
            writeStart = std::max(writeStart, o.writeStartMs);
            ++expected;
        }
        const auto typicalWrite = [&writes] {
            std::vector<qint64> recent(writes.end() - std::min<size_t>(writes.size(), 15), writes.end());
            std::nth_element(recent.begin(), recent.begin() + recent.size() / 2, recent.end());
            return std::max<qint64>(1, recent[recent.size() / 2]);
        };

        const int trials = 300;
        int killedWriting = 0, killedBefore = 0, finished = 0, broken = 0, landed = 0;
        QRandomGenerator random(20261213);
        for (int trial = 0; trial < trials; ++trial) {
            const QUuid id = QUuid::createUuid();
            // Nine in ten within the write (a few past its end), the rest before it begins.
            const bool inWrite = random.bounded(10) != 0;
            const double at = random.generateDouble() * (inWrite ? typicalWrite() * 1.2 : writeStart);
            const Outcome o = runWriter(mode, target, id, at, !inWrite);
            if (o.finished && o.startedWriting)
                writes.push_back(o.endMs - o.writeStartMs);
            if (o.finished)
                ++finished;
            else if (o.startedWriting)
                ++killedWriting;
            else
                ++killedBefore;

            bool there = false;
            const int count = whole(id, &there);
            if (count < 0) {
                ++broken;
                qWarning("trial %d: a half sitting", trial);
                break;
            }
            if (there)
                ++expected, ++landed;
            // Every sitting that landed before is still there, and no other.
            QCOMPARE(count, expected);
            if (o.finished)
                QVERIFY(there);
        }
        qInfo("%s: %d trials (the write takes ~%lld ms): %d killed during the write, %d before it, "
              "%d finished; %d sittings landed, %d half sittings",
              qPrintable(mode), trials, typicalWrite(), killedWriting, killedBefore, finished, landed,
              broken);
        QCOMPARE(broken, 0);
        QVERIFY2(killedWriting >= trials / 2, "too few kills landed within the write");
        QVERIFY2(landed < trials, "no kill cut a write short");
    }

    // Thirty programs writing to one SQLite file at the same moment (a terminal server):
    // each waits its turn, none is refused, each sitting is there once.
    void manyWritersAtOnce()
    {
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("journal.sqlite"));
        const QByteArray writer = KV_SITTING_WRITER;
        std::vector<pid_t> pids;
        std::vector<QUuid> ids;
        std::vector<QByteArray> keep;
        for (int i = 0; i < 30; ++i) {
            ids.push_back(QUuid::createUuid());
            keep.push_back(ids.back().toString(QUuid::WithoutBraces).toLatin1());
        }
        const QByteArray path = QFile::encodeName(file);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        for (int i = 0; i < 30; ++i) {
            char *argv[] = {const_cast<char *>(writer.constData()), const_cast<char *>("sqlite"),
                            const_cast<char *>(path.constData()), keep[size_t(i)].data(), nullptr};
            pid_t pid = -1;
            QCOMPARE(posix_spawn(&pid, writer.constData(), &quiet, nullptr, argv, environ), 0);
            pids.push_back(pid);
        }
        posix_spawn_file_actions_destroy(&quiet);
        int failed = 0;
        for (pid_t pid : pids) {
            int status = 0;
            waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                ++failed;
        }
        QCOMPARE(failed, 0);
        JournalSettings settings;
        settings.path = file;
        auto journal = openJournal(settings, tmp.path());
        QCOMPARE(journal->sittings({}).size(), size_t(30));
        for (const QUuid &id : ids)
            QCOMPARE(journal->sitting(id)->answers.size(), size_t(Answers));
    }
};

QTEST_GUILESS_MAIN(TestKilledWrite)
#include "tst_killedwrite.moc"
