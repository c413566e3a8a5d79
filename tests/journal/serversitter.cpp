// A pupil's program reduced to the sitting on the server, for the test that moves this
// process's clock: signs in (a class without codes), sits a control work answering every
// question right, and prints what it was told: "seconds_left total right percent mark
// timed_out". Arguments: port, class, pupil.

#include "journal/serversitting.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    kv::JournalSettings s;
    s.enabled = true;
    s.backend = kv::JournalBackend::PostgreSQL;
    s.sittings = kv::SittingsAt::Server;
    s.host = QStringLiteral("127.0.0.1");
    s.port = args[1].toInt();
    s.database = QStringLiteral("korvanelith");
    s.user = QStringLiteral("kv_pupil");
    s.password = QStringLiteral("pupil-secret");
    s.sslmode = QStringLiteral("disable");
    try {
        kv::ServerSitting client(s);
        client.signIn(args[2], args[3], {}, QStringLiteral("pc"), QStringLiteral("acc"));
        client.start(kv::SittingMode::ControlWork, { QByteArray("\x0a") });
        int secondsLeft = -1;
        for (kv::ServerQuestion q = client.next(); !q.none; q = client.next()) {
            if (secondsLeft < 0)
                secondsLeft = q.secondsLeft.value_or(-1);
            int right = 0;
            while (right < 3 && !q.answers[right].startsWith(QStringLiteral("Верно")))
                ++right;
            client.answer(q.number, right);
        }
        const kv::ServerResult r = client.finish();
        std::printf("%d %d %d %d %d %d\n", secondsLeft, r.questionCount, r.rightCount, r.percent,
            r.mark, int(r.timedOut));
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
