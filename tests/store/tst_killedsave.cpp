// A save killed at any moment leaves one whole bank: the old one or the new one.

#include "tests/bench/bankgen.h"
#include "tests/killrun.h"

#include "store/diskfile.h"
#include "store/storefile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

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
Outcome runWriter(const Bank &from, const QString &to, double killAfterMs, bool fromSave = false,
    const QList<QByteArray> &prefix = {})
{
    QList<QByteArray> argv = prefix;
    argv << KV_BANK_WRITER << QFile::encodeName(from.dir) << QFile::encodeName(to);
    const test::KillRun run = test::runAndKill(argv, killAfterMs, !fromSave);
    Outcome outcome;
    outcome.startedSaving = run.started;
    outcome.saveStartMs = run.startMs;
    outcome.endMs = run.endMs;
    // Under strace, the writer's kill shows as strace's own status.
    outcome.finished = run.exited && (prefix.isEmpty() || run.exitStatus == 0);
    if (outcome.finished && run.exitStatus != 0)
        qWarning("the writer failed with exit status %d", run.exitStatus);
    return outcome;
}

// Which of the banks the two files are, or -1 for none (a mixed or broken bank).
int whichBank(const Bank (&banks)[2], const QByteArray &tree, const QByteArray &store)
{
    for (int b = 0; b < 2; ++b) {
        if (tree == banks[b].tree && store == banks[b].store)
            return b;
    }
    return -1;
}

// What the folder holds for its readers, and then for the next program that may write it:
// the bank each sees (-1: none whole), and whether that program left the bank alone there.
struct Aftermath
{
    int reader = -1;
    int finished = -1;
    bool clean = false;
    bool storeWaited = false; // the new store waited under its hidden name, the new tree in place
};

Aftermath aftermath(const Bank (&banks)[2], const QString &dir)
{
    Aftermath after;
    bool newStore = false, newTree = false;
    for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden)) {
        newStore = newStore || diskfile::isPendingName(name, QString::fromLatin1(kStoreFileName));
        newTree = newTree || diskfile::isPendingName(name, QString::fromLatin1(kTreeFileName));
    }
    after.storeWaited = newStore && !newTree;
    // A pupil's program reads through what the killed save left...
    after.reader = whichBank(banks, readBytes(treeToRead(dir)), loadStore(dir));
    // ... and the next program with write access finishes or undoes it.
    finishInterruptedSave(dir);
    after.finished = whichBank(banks, readBytes(treePathIn(dir)), readBytes(storePathIn(dir)));
    after.clean
        = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        == QStringList({ "qovrad.dat", "qovraz.dat" });
    return after;
}

const char *bankName(int b)
{
    return b == 0 ? "a" : b == 1 ? "b" : "none";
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

            const Aftermath after = aftermath(banks, target);
            if (after.storeWaited && after.reader == writing)
                ++betweenRenames;
            if (after.reader < 0 || after.finished != after.reader || !after.clean) {
                ++broken;
                qWarning("trial %d: readers saw bank %s, the next program %s%s", trial,
                    bankName(after.reader), bankName(after.finished),
                    after.clean ? "" : ", with other files left beside it");
                // Start the next trial from a whole bank.
                runWriter(banks[holding], target, -1);
                continue;
            }
            if (after.finished != holding)
                ++nowNew;
            holding = after.finished;
        }

        // The next whole save leaves the folder clean.
        QVERIFY(runWriter(banks[1 - holding], target, -1).finished);
        QDir folder(target);
        QCOMPARE(
            folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList({ "qovrad.dat", "qovraz.dat" }));

        qInfo("%d trials (the save begins after ~%lld ms and takes ~%lld ms): %d killed during "
              "the save, %d before it, %d finished; %d left the new bank, %d of them cut between "
              "the two renames; %d left a reader or the next program a mixed or broken bank",
            trials, saveStart, typicalSave(), killedSaving, killedBefore, finished, nowNew,
            betweenRenames, broken);
        QCOMPARE(broken, 0);
        QVERIFY2(killedSaving >= trials / 2, "too few kills landed within the save");
    }

    // Kills aimed at each step of the save, the instant between the two renames among them:
    // a reader and the next program see the same whole bank, the one the step stands for.
    void killAimedAtAStep_data()
    {
        QTest::addColumn<QByteArray>("inject");
        QTest::addColumn<bool>("leavesNew");
        QTest::addColumn<bool>("storeWaits");
        // The writer's flushes: the new tree, the new store, then the folder.
        QTest::newRow("flushing the new store") << QByteArray("fsync:when=2") << false << false;
        QTest::newRow("at the tree's rename")
            << QByteArray("rename,renameat,renameat2:when=1") << false << false;
        QTest::newRow("between the two renames")
            << QByteArray("rename,renameat,renameat2:when=2") << true << true;
        QTest::newRow("after both renames")
            << QByteArray("unlink,unlinkat:when=1") << true << false;
    }
    void killAimedAtAStep()
    {
        QFETCH(QByteArray, inject);
        QFETCH(bool, leavesNew);
        QFETCH(bool, storeWaits);
        if (QProcess::execute(QStringLiteral("strace"), { "-qq", "-o", "/dev/null", "true" }) != 0)
            QSKIP("strace can't trace here (no ptrace)");
        QTemporaryDir tmp;
        const Bank banks[2] = {
            makeBank(tmp.filePath("a"), 2, 3, 10, false),
            makeBank(tmp.filePath("b"), 3, 2, 10, true),
        };
        const QString target = tmp.filePath("bank");
        QVERIFY(runWriter(banks[0], target, -1).finished);
        const QByteArray syscalls = inject.left(inject.indexOf(':'));
        const QByteArray how = inject.mid(inject.indexOf(':'));
        // Both ways round: each bank replaced by the other.
        for (int writing : { 1, 0 }) {
            const int holding = 1 - writing;
            const Outcome o = runWriter(banks[writing], target, -1, false,
                { "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + syscalls, "-e",
                    "inject=" + syscalls + ":signal=KILL" + how });
            QVERIFY2(o.startedSaving && !o.finished, "the kill missed the save");
            const Aftermath after = aftermath(banks, target);
            QCOMPARE(after.storeWaited, storeWaits);
            QCOMPARE(after.reader, leavesNew ? writing : holding);
            QCOMPARE(after.finished, after.reader);
            QVERIFY(after.clean);
            if (!leavesNew)
                QVERIFY(runWriter(banks[writing], target, -1).finished);
        }
    }

    // Saves whose renames fail (injected): the old tree has a way back before anything is
    // renamed, the message says where the files stand, and the folder reads as one whole bank
    // at once and holds that bank alone after the next opening.
    void failedRenamesKeepAWayBack_data()
    {
        QTest::addColumn<QList<QByteArray>>("injections");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("cleanAtOnce");
        // The kernel refuses a link to another user's file in a shared folder (EPERM).
        const QByteArray noLink = "inject=link,linkat:error=EPERM";
        QTest::newRow("no second name; the store's rename fails")
            << QList<QByteArray> { noLink, "inject=rename,renameat,renameat2:error=EIO:when=2" }
            << QByteArray("bankwriter: Cannot create file ") << true;
        QTest::newRow("no second name; the store's and every later rename fail")
            << QList<QByteArray> { noLink, "inject=rename,renameat,renameat2:error=EIO:when=2+" }
            << QByteArray("until the bank is next opened") << false;
        QTest::newRow("second name, then the store's and every later rename fail")
            << QList<QByteArray> { "inject=rename,renameat,renameat2:error=EIO:when=2+" }
            << QByteArray("until the bank is next opened") << false;
        // Writes: the new tree's and the new store's flushes, then the copy's.
        QTest::newRow("neither a second name nor a copy")
            << QList<QByteArray> { noLink, "inject=fsync:error=EIO:when=3" }
            << QByteArray("Cannot keep the old tree file") << true;
    }
    void failedRenamesKeepAWayBack()
    {
        QFETCH(QList<QByteArray>, injections);
        QFETCH(QByteArray, message);
        QFETCH(bool, cleanAtOnce);
        if (QProcess::execute(QStringLiteral("strace"), { "-qq", "-o", "/dev/null", "true" }) != 0)
            QSKIP("strace can't trace here (no ptrace)");
        QTemporaryDir tmp;
        const Bank banks[2] = {
            makeBank(tmp.filePath("a"), 2, 3, 10, false),
            makeBank(tmp.filePath("b"), 3, 2, 10, true),
        };
        const QString target = tmp.filePath("bank");
        QVERIFY(runWriter(banks[0], target, -1).finished);

        QStringList args { "-f", "-qq", "-o", "/dev/null" };
        for (const QByteArray &injection : injections)
            args << "-e" << QString::fromLatin1(injection);
        args << KV_BANK_WRITER << banks[1].dir << target;
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        writer.setProcessEnvironment(env);
        writer.start(QStringLiteral("strace"), args);
        QVERIFY(writer.waitForFinished(60000));
        const QByteArray err = writer.readAllStandardError();
        QCOMPARE(writer.exitCode(), 1);
        QVERIFY2(err.contains(message), err.constData());

        const bool clean = QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                               | QDir::NoDotAndDotDot)
            == QStringList({ "qovrad.dat", "qovraz.dat" });
        QCOMPARE(clean, cleanAtOnce);
        const Aftermath after = aftermath(banks, target);
        QCOMPARE(after.reader, 0);
        QCOMPARE(after.finished, 0);
        QVERIFY(after.clean);
    }
};

QTEST_GUILESS_MAIN(TestKilledSave)
#include "tst_killedsave.moc"
