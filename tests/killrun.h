#pragma once
// Runs a small writer program and kills it at a chosen moment, for the tests of writes that a
// kill must never leave half done. The writer prints one byte to its standard output as its
// write begins.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kv::test {

struct KillRun
{
    bool started = false; // the writer's byte came before the kill
    bool exited = false; // it ended on its own
    int exitStatus = -1;
    qint64 startMs = -1; // when the byte came, from the start
    qint64 endMs = -1;
};

// Runs `argv` (its first word looked up on PATH) and kills it `killAfterMs` after its byte came,
// or after it started when `fromStart`; a negative time lets it run to the end.
inline KillRun runAndKill(const QList<QByteArray> &argv, double killAfterMs, bool fromStart)
{
    KillRun run;
    if (argv.isEmpty())
        return run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char *> words;
    for (const QByteArray &word : argv)
        words.push_back(const_cast<char *>(word.constData()));
    words.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, words.front(), &actions, nullptr, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return run;
    }

    // Waits on the pipe until the kill is due: the byte comes, then the pipe ends at exit.
    const auto msLeft = [&]() -> int {
        if (killAfterMs < 0)
            return 60000;
        const qint64 from = fromStart ? 0 : run.startMs;
        if (from < 0)
            return 60000; // the write hasn't begun yet
        return int(std::max<qint64>(0, from + qint64(killAfterMs) - clock.elapsed()));
    };
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, msLeft()) <= 0)
            break;
        char c;
        if (read(out[0], &c, 1) == 1) {
            run.started = true;
            run.startMs = clock.elapsed();
            continue;
        }
        break; // the writer is gone
    }
    if (killAfterMs >= 0)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    run.endMs = clock.elapsed();
    // The byte may have come in just before the kill.
    char c;
    if (fcntl(out[0], F_SETFL, O_NONBLOCK) == 0 && read(out[0], &c, 1) == 1)
        run.started = true;
    close(out[0]);
    run.exited = WIFEXITED(status);
    run.exitStatus = run.exited ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace kv::test
