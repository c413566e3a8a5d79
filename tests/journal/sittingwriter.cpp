// A sitting writer for the killed-write test: writes one sitting of many answers with a given
// id to a SQLite journal or to an outbox folder. It writes one byte to standard output just
// before the write begins, so that the test can tell a kill during the write from one before.
//   sittingwriter sqlite FILE ID
//   sittingwriter outbox FOLDER ID

#include "journal/journal.h"
#include "journal/outbox.h"
#include "journalfixture.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fputs("usage: sittingwriter sqlite|outbox PATH ID\n", stderr);
        return 2;
    }
    QCoreApplication app(argc, argv); // the SQL drivers are plugins
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    kv::SittingRecord s = kv::test::makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
                                                QDate(2026, 10, 1), QString(200, u'+'));
    s.id = QUuid::fromString(QString::fromLatin1(argv[3]));
    s.integrity = {{s.started, 1.0, QStringLiteral("Потерян фокус")}};
    try {
        std::unique_ptr<kv::Journal> journal;
        if (mode == u"sqlite") {
            kv::JournalSettings settings;
            settings.path = path;
            journal = kv::openJournal(settings, QFileInfo(path).absolutePath());
        }
        if (::write(STDOUT_FILENO, "w", 1) != 1)
            return 1;
        if (journal)
            journal->writeSitting(s);
        else
            kv::Outbox(path).put(s);
    } catch (const kv::JournalError &e) {
        std::fprintf(stderr, "sittingwriter: %s\n", e.what());
        return 1;
    }
    return 0;
}
