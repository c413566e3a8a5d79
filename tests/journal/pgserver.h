#pragma once

// A real PostgreSQL 15 server for tests: its own cluster in a temporary folder, on a free port
// of 127.0.0.1, with the journal's database, the teacher's role (owner, creates the schema) and
// the pupils' role (INSERT sittings, SELECT class lists). The same steps are in pgserver.sh for
// the end-to-end scripts. start() fails with the reason; a test must QVERIFY2 it, never skip.

#include "journal/journal.h"
#include "journal/pq.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kv::test {

class PgServer
{
public:
    PgServer() = default;
    ~PgServer() // stops the server and removes its folder
    {
        if (!m_dir.isEmpty())
            script({QStringLiteral("remove"), m_dir}, nullptr, nullptr);
    }
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // The script beside this header.
    static QString scriptPath() { return QStringLiteral(KV_SOURCE_DIR "/tests/journal/pgserver.sh"); }

    bool start(QString *error)
    {
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kv-pg-XXXXXX"));
        if (!dir.isValid()) {
            if (error)
                *error = dir.errorString();
            return false;
        }
        dir.setAutoRemove(false); // the script removes it: its files belong to the server's account
        m_dir = dir.path();
        QString out;
        if (!script({QStringLiteral("start"), m_dir}, &out, error))
            return false;
        m_port = out.trimmed().toInt();
        m_running = m_port > 0;
        if (!m_running && error)
            *error = QStringLiteral("no port from pgserver.sh: ") + out;
        return m_running;
    }
    bool stop(QString *error = nullptr) // the cluster stays, for restart()
    {
        m_running = !script({QStringLiteral("stop"), m_dir}, nullptr, error);
        return !m_running;
    }
    bool restart(QString *error = nullptr)
    {
        m_running = script({QStringLiteral("restart"), m_dir}, nullptr, error);
        return m_running;
    }
    bool running() const { return m_running; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString database() const { return QStringLiteral("korvanelith"); }
    JournalLogin teacher() const { return {QStringLiteral("kv_teacher"), QStringLiteral("teacher-secret")}; }
    JournalLogin pupil() const { return {QStringLiteral("kv_pupil"), QStringLiteral("pupil-secret")}; }

    // journal.conf's settings for the pupils' connection.
    JournalSettings pupilSettings() const
    {
        JournalSettings s;
        s.enabled = true;
        s.backend = JournalBackend::PostgreSQL;
        s.host = host();
        s.port = m_port;
        s.database = database();
        s.user = pupil().user;
        s.password = pupil().password;
        s.sslmode = QStringLiteral("disable");
        s.sittings = SittingsAt::Local; // the pupil's computer sends its sittings
        return s;
    }

    // A raw connection's options for a role (the pupils' by default), as psql would use.
    pq::ConnectOptions connectOptions(const JournalLogin &login = {}) const
    {
        pq::ConnectOptions o;
        o.host = host();
        o.port = m_port;
        o.database = database();
        o.user = login.user.isEmpty() ? pupil().user : login.user;
        o.password = login.user.isEmpty() ? pupil().password : login.password;
        o.sslmode = QStringLiteral("disable");
        return o;
    }

    // Runs SQL as the superuser in the journal's database; false with psql's message.
    bool psql(const QString &sql, QString *output = nullptr, QString *error = nullptr)
    {
        return script({QStringLiteral("psql"), m_dir, sql}, output, error);
    }

private:
    static bool script(const QStringList &args, QString *output, QString *error)
    {
        QProcess p;
        // A test that crashes takes its server with it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KV_PG_OWNER"), QString::number(QCoreApplication::applicationPid()));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("bash"), QStringList{scriptPath()} + args);
        if (!p.waitForFinished(180000)) {
            p.kill();
            p.waitForFinished();
            if (error)
                *error = QStringLiteral("pgserver.sh %1: no answer").arg(args.value(0));
            return false;
        }
        if (output)
            *output = QString::fromUtf8(p.readAllStandardOutput());
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            if (error)
                *error = QStringLiteral("pgserver.sh %1: %2")
                             .arg(args.value(0), QString::fromUtf8(p.readAllStandardError()).trimmed());
            return false;
        }
        return true;
    }

    QString m_dir;
    int m_port = 0;
    bool m_running = false;
};

} // namespace kv::test
