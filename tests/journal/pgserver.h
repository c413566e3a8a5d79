#pragma once

// A real PostgreSQL 15 server for tests: its own cluster in a temporary folder, on a free port
// of 127.0.0.1, with the journal's database, the teacher's role (owner, creates the schema) and
// the pupils' role (INSERT sittings, SELECT class lists). The same steps are in pgserver.sh for
// the end-to-end scripts. start() fails with the reason; a test must QVERIFY2 it, never skip.

#include "journal/journal.h"

#include <QString>

namespace kv::test {

class PgServer
{
public:
    PgServer();
    ~PgServer(); // stops the server and removes its folder

    bool start(QString *error);
    bool stop(QString *error = nullptr);    // the cluster stays, for restart()
    bool restart(QString *error = nullptr);

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString database() const { return QStringLiteral("korvanelith"); }
    JournalLogin teacher() const;
    JournalLogin pupil() const;

    // journal.conf's settings for the pupils' connection.
    JournalSettings pupilSettings() const;

    // Runs SQL as the superuser in the journal's database; false with psql's message.
    bool psql(const QString &sql, QString *output = nullptr);

private:
    QString m_dir;
    int m_port = 0;
    bool m_running = false;
};

} // namespace kv::test
