// One program writing one sitting, for the benchmark of thirty at once: it starts, waits for a
// byte on standard input (all thirty are let go together), opens the journal, writes a sitting
// of 30 questions and ends; exit status 0 when the sitting is in the journal.
//   harness_journalwrite sqlite FILE
//   harness_journalwrite postgresql HOST PORT DATABASE USER PASSWORD

#include "journal/journal.h"
#include "journalsitting.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    kv::JournalSettings s;
    s.enabled = true;
    QString dataDir;
    if (args.size() == 3 && args[1] == u"sqlite") {
        s.path = args[2];
        dataDir = QFileInfo(args[2]).absolutePath();
    } else if (args.size() == 7 && args[1] == u"postgresql") {
        s.backend = kv::JournalBackend::PostgreSQL;
        s.host = args[2];
        s.port = args[3].toInt();
        s.database = args[4];
        s.user = args[5];
        s.password = args[6];
        s.sslmode = QStringLiteral("disable");
        s.sittings = kv::SittingsAt::Local; // this harness writes whole sittings as the pupil
    } else {
        std::fputs("usage: harness_journalwrite sqlite FILE | postgresql HOST PORT DB USER PASSWORD\n", stderr);
        return 2;
    }
    kv::SittingRecord r = kv::bench::sitting30();
    r.id = QUuid();
    r.pupil = QStringLiteral("Ученик %1").arg(::getpid());
    kv::completeSitting(r, s.marks);

    char go = 0;
    if (::read(STDIN_FILENO, &go, 1) != 1)
        return 3;
    try {
        auto journal = kv::openJournal(s, dataDir);
        journal->writeSitting(r);
    } catch (const kv::JournalError &e) {
        std::fprintf(stderr, "harness_journalwrite: %s\n", e.what());
        return 1;
    }
    return 0;
}
