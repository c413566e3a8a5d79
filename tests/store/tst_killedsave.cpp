// A save killed at any moment leaves one whole bank: the old one or the new one.

#include "tests/bench/bankgen.h"

#include "store/diskfile.h"
#include "store/storefile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace kv;

namespace {

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct Bank
{
    QString dir;
    QByteArray tree;
    QByteArray store;
};

Bank makeBank(const QString &dir, int subjects, int sections, int questions, bool control)
{
    bench::writeGeneratedBank(dir, subjects, sections, questions, control);
    return { dir, readBytes(treePathIn(dir)), readBytes(storePathIn(dir)) };
}

struct Outcome
{
    bool startedSaving = false; // the writer's byte came before the kill
    bool finished = false; // it ended on its own
    qint64 saveStartMs = -1;
    qint64 endMs = -1;
};

// Runs the writer and kills it `killAfterMs` after it starts, or after its save begins when
// `fromSave` is set; a negative time lets it run to the end.
Outcome runWriter(const Bank &from, const QString &to, double killAfterMs, bool fromSave = false)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const QByteArray writer = KV_BANK_WRITER;
    const QByteArray source = QFile::encodeName(from.dir);
    const QByteArray target = QFile::encodeName(to);
    char *argv[] = { const_cast<char *>(writer.constData()), const_cast<char *>(source.constData()),
        const_cast<char *>(target.constData()), nullptr };
    QElapsedTimer clock;
    clock.start();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, writer.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    Outcome outcome;
    if (spawned != 0) {
        close(out[0]);
        return outcome;
    }

    // Waits on the pipe until the kill is due: the byte comes, then the pipe ends at exit.
    const auto msLeft = [&]() -> int {
        if (killAfterMs < 0)
            return 60000;
        const qint64 from = fromSave ? outcome.saveStartMs : 0;
        if (fromSave && from < 0)
            return 60000; // the save hasn't begun yet
        return int(std::max<qint64>(0, from + qint64(killAfterMs) - clock.elapsed()));
    };
    for (;;) {
        pollfd p { out[0], POLLIN, 0 };
        if (poll(&p, 1, msLeft()) <= 0)
            break;
        char c;
        if (read(out[0], &c, 1) == 1) {
            outcome.startedSaving = true;
            outcome.saveStartMs = clock.elapsed();
            continue;
        }
        break; // the writer is gone
    }
    if (killAfterMs >= 0)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.endMs = clock.elapsed();
    // The byte may have come in just before the kill.
    char c;
    if (fcntl(out[0], F_SETFL, O_NONBLOCK) == 0 && read(out[0], &c, 1) == 1)
        outcome.startedSaving = true;
    close(out[0]);
    outcome.finished = WIFEXITED(status);
    if (outcome.finished && WEXITSTATUS(status) != 0)
        qWarning("the writer failed with exit status %d", WEXITSTATUS(status));
    return outcome;
}

} // namespace

class TestKilledSave : public QObject
{
    Q_OBJECT

private slots:
    void killedSaveLeavesOneWholeBank()
    {
        QTemporaryDir tmp;
        // Two banks of different shapes and sizes: 20,000 and 12,000 questions.
        const Bank banks[2] = {
            makeBank(tmp.filePath("a"), 10, 20, 100, false),
            makeBank(tmp.filePath("b"), 8, 15, 100, true),
        };
        const QString target = tmp.filePath("bank");
        QDir().mkpath(target);
        for (const QString &name :
            { QString::fromLatin1(kTreeFileName), QString::fromLatin1(kStoreFileName) })
            QVERIFY(QFile::copy(QDir(banks[0].dir).filePath(name), QDir(target).filePath(name)));
        int holding = 0;

        // Untouched runs tell how long the writer takes to reach the save and the save itself;
        // every run that ends on its own tells again, as the machine's load comes and goes.
        qint64 saveStart = 0;
        std::vector<qint64> saves;
        for (int i = 0; i < 5; ++i) {
            const Outcome o = runWriter(banks[1 - holding], target, -1);
            QVERIFY(o.finished && o.startedSaving);
            holding = 1 - holding;
            saveStart = std::max(saveStart, o.saveStartMs);
            saves.push_back(o.endMs - o.saveStartMs);
        }
        const auto typicalSave = [&saves] {
            std::vector<qint64> recent(
                saves.end() - std::min<size_t>(saves.size(), 15), saves.end());
            std::nth_element(recent.begin(), recent.begin() + recent.size() / 2, recent.end());
            return recent[recent.size() / 2];
        };

        const int trials = 300;
        int killedSaving = 0, killedBefore = 0, finished = 0, broken = 0, nowNew = 0;
        int betweenRenames = 0;
        QRandomGenerator random(20261213);
        for (int trial = 0; trial < trials; ++trial) {
            const int writing = 1 - holding;
            // Nine in ten within the save (a few past its end), the rest before it begins.
            const bool inSave = random.bounded(10) != 0;
            const double at = random.generateDouble() * (inSave ? typicalSave() * 1.2 : saveStart);
            const Outcome o = runWriter(banks[writing], target, at, inSave);
            if (o.finished && o.startedSaving)
                saves.push_back(o.endMs - o.saveStartMs);
            if (o.finished)
                ++finished;
            else if (o.startedSaving)
                ++killedSaving;
            else
                ++killedBefore;

            const QByteArray tree = readBytes(treePathIn(target));
            const QByteArray store = readBytes(storePathIn(target));
            int now = -1;
            for (int b = 0; b < 2; ++b) {
                if (tree == banks[b].tree && store == banks[b].store)
                    now = b;
            }
            // The one moment a save leaves open: killed between its two renames, the new
            // tree stands beside the old store, the new store complete under its own name.
            if (now < 0 && tree == banks[writing].tree && store == banks[holding].store) {
                bool newStoreWaiting = false;
                for (const QString &name : QDir(target).entryList(QDir::Files | QDir::Hidden)) {
                    if (diskfile::isPendingName(name, QString::fromLatin1(kStoreFileName))
                        && readBytes(QDir(target).filePath(name)) == banks[writing].store)
                        newStoreWaiting = true;
                }
                if (newStoreWaiting) {
                    ++betweenRenames;
                    runWriter(banks[holding], target, -1);
                    continue;
                }
            }
            if (now < 0) {
                ++broken;
                qWarning("trial %d: the folder holds no whole bank (tree %s, store %s)", trial,
                    tree == banks[0].tree       ? "a"
                        : tree == banks[1].tree ? "b"
                                                : "other",
                    store == banks[0].store       ? "a"
                        : store == banks[1].store ? "b"
                                                  : "other");
                // Start the next trial from a whole bank.
                runWriter(banks[holding], target, -1);
                continue;
            }
            if (now != holding)
                ++nowNew;
            holding = now;
            // Nothing but the bank and what a killed save leaves under its own names.
            for (const QString &name : QDir(target).entryList(
                     QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
                const bool own = name == QLatin1String(kTreeFileName)
                    || name == QLatin1String(kStoreFileName)
                    || diskfile::isPendingName(name, QString::fromLatin1(kTreeFileName))
                    || diskfile::isPendingName(name, QString::fromLatin1(kStoreFileName));
                QVERIFY2(own, qPrintable(name));
            }
        }

        // The next whole save leaves the folder clean.
        QVERIFY(runWriter(banks[1 - holding], target, -1).finished);
        QDir folder(target);
        QCOMPARE(
            folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList({ "qovrad.dat", "qovraz.dat" }));

        qInfo("%d trials (the save begins after ~%lld ms and takes ~%lld ms): %d killed during "
              "the save, %d before it, %d finished; %d left the new bank, %d were cut between "
              "the two renames, %d left a mixed or broken bank otherwise",
            trials, saveStart, typicalSave(), killedSaving, killedBefore, finished, nowNew,
            betweenRenames, broken);
        QCOMPARE(broken, 0);
        // Two renames in a row take microseconds: a kill lands between them only rarely,
        // when the machine holds the writer back there.
        QVERIFY2(betweenRenames <= trials / 30, "too many kills between the two renames");
        QVERIFY2(killedSaving >= trials / 2, "too few kills landed within the save");
    }
};

QTEST_GUILESS_MAIN(TestKilledSave)
#include "tst_killedsave.moc"
