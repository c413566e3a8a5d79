// Pupils' programs reduced to their sittings on the server, for the live classroom's test: each
// pupil of the list signs in (a class without codes), starts the control work, answers the
// first (n mod 3) questions and then only tells the server it is still there, as a
// program does while the pupil thinks, until the teacher ends the sitting. Prints "ready" once
// every pupil sits on its question, then "ended N" when all are over.
// Arguments: port, class, first number, pupils...

#include "journal/serversitting.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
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
        // The section the teacher ticked in the published bank.
        QByteArray section;
        for (const kv::OutlineSection &o : kv::ServerSitting(s).outline().sections)
            if (o.ticked && section.isEmpty())
                section = o.id;
        std::vector<std::unique_ptr<kv::ServerSitting>> pupils;
        for (int i = 4; i < args.size(); ++i) {
            auto client = std::make_unique<kv::ServerSitting>(s);
            client->signIn(
                args[2], args[i], {}, QStringLiteral("pc-%1").arg(i - 3), QStringLiteral("pupil"));
            client->start(kv::SittingMode::ControlWork, { section });
            const int answered = (args[3].toInt() + i - 4) % 3;
            for (int n = 0; n < answered; ++n) {
                const kv::ServerQuestion q = client->next();
                client->answer(q.number, 0);
            }
            client->next(); // the question the pupil now thinks over
            pupils.push_back(std::move(client));
        }
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;) {
            int over = 0;
            for (auto &p : pupils)
                over += p->status().finished ? 1 : 0;
            if (over == int(pupils.size())) {
                std::printf("ended %d\n", over);
                return 0;
            }
            QThread::sleep(2);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
