// Sittings the journal keeps beside the others: refused ones and conflicting copies.

#include "journal/outbox.h"
#include "journal/sittingcheck.h"
#include "journal/sqljournal.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>

namespace kv {

namespace {

QString utcNow()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

} // namespace

QStringList SqlJournal::setAsideSchema()
{
    // A sitting's digest tells a copy sent twice (kept only to be recognised) from another
    // sitting under the same id. A row of kind 'repeat' whose digest differs from its sitting's
    // is a conflict.
    return {
        QStringLiteral("ALTER TABLE sittings ADD COLUMN late INTEGER NOT NULL DEFAULT 0"),
        QStringLiteral("ALTER TABLE sittings ADD COLUMN unlisted INTEGER NOT NULL DEFAULT 0"),
        QStringLiteral("ALTER TABLE sittings ADD COLUMN digest TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("CREATE TABLE set_aside (id TEXT NOT NULL, digest TEXT NOT NULL, "
                       "kind TEXT NOT NULL, reason TEXT NOT NULL, received TEXT NOT NULL, "
                       "content TEXT NOT NULL, PRIMARY KEY (id, digest))"),
    };
}

void SqlJournal::grantSetAside(const QString &role)
{
    if (m_backend != JournalBackend::PostgreSQL || role.isEmpty())
        return;
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    if (!plain.match(role).hasMatch())
        throw JournalError(QStringLiteral("Имя роли учеников «%1» недопустимо: только латинские "
                                          "буквы, цифры и _.")
                               .arg(role));
    // INSERT alone: the pupils' role adds what it sends and reads nothing back.
    runStatement(QStringLiteral("GRANT INSERT ON set_aside TO ")
        + m_db.driver()->escapeIdentifier(role, QSqlDriver::TableName));
}

void SqlJournal::upgradeSchema(const QString &grantTo)
{
    const bool pg = m_backend == JournalBackend::PostgreSQL;
    try {
        begin();
        try {
            if (pg)
                run(QStringLiteral("SELECT pg_advisory_xact_lock(?)"),
                    { qint64(0x6b766a6f75726e) });
            int version = 0;
            {
                QSqlQuery q = run(QStringLiteral("SELECT MAX(version) FROM schema_version"));
                if (q.next())
                    version = q.value(0).toInt();
            }
            // Another program may have upgraded it while this one waited for the lock.
            if (version < 2) {
                for (const QString &sql : setAsideSchema())
                    runStatement(sql);
                grantSetAside(grantTo);
                run(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"), { 2 });
            }
            commit();
        } catch (...) {
            rollback();
            throw;
        }
    } catch (const JournalError &e) {
        // A pupil's read-only copy of a SQLite journal still gives the class lists.
        if (!pg && m_db.connectOptions().contains(QLatin1String("QSQLITE_OPEN_READONLY")))
            return;
        if (e.sqlState() == u"42501" || e.message().contains(QLatin1String("must be owner")))
            throw JournalError(QStringLiteral("Журнал (%1) нужно обновить, а роль %2 не может: его "
                                              "обновляет роль учителя (korvanelith-journal --user "
                                              "РОЛЬ check).")
                                   .arg(m_location, m_db.userName()),
                e.sqlState());
        throw JournalError(
            QStringLiteral("Журнал (%1) не удалось обновить: %2").arg(m_location, e.message()),
            e.sqlState());
    }
}

void SqlJournal::noteRepeat(const SittingRecord &s, const QString &digest)
{
    // The same content again is harmless and kept once; other content under a known id is
    // either a mistake or someone taking a real sitting's place, and the teacher decides.
    run(QStringLiteral("INSERT INTO set_aside (id, digest, kind, reason, received, content) VALUES "
                       "(?, ?, 'repeat', '', ?, ?) ON CONFLICT DO NOTHING"),
        { s.id.toString(QUuid::WithoutBraces), digest, utcNow(),
            QString::fromUtf8(sittingToJson(s)) });
}

void SqlJournal::setAside(const SittingRecord &s, const QString &reason)
{
    const QByteArray digest = sittingDigest(s);
    begin();
    try {
        run(QStringLiteral("INSERT INTO set_aside (id, digest, kind, reason, received, content) "
                           "VALUES (?, ?, 'refused', ?, ?, ?) ON CONFLICT DO NOTHING"),
            { s.id.toString(QUuid::WithoutBraces), QString::fromLatin1(digest), reason, utcNow(),
                QString::fromUtf8(sittingToJson(s)) });
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

std::vector<SetAsideSitting> SqlJournal::setAsideSittings()
{
    QSqlQuery q = run(QStringLiteral(
        "SELECT a.kind, a.reason, a.received, a.content FROM set_aside a WHERE a.kind = 'refused' "
        "OR NOT EXISTS (SELECT 1 FROM sittings s WHERE s.id = a.id AND s.digest = a.digest) "
        "ORDER BY a.received, a.id"));
    std::vector<SetAsideSitting> out;
    while (q.next()) {
        SetAsideSitting row;
        const bool refused = q.value(0).toString() == u"refused";
        row.kind = refused ? SetAsideKind::Refused : SetAsideKind::Conflict;
        row.reason = refused
            ? q.value(1).toString()
            : QStringLiteral("в журнале уже есть работа с тем же номером, но другая");
        row.received = QDateTime::fromString(q.value(2).toString(), Qt::ISODateWithMs).toUTC();
        try {
            row.sitting = sittingFromJson(q.value(3).toString().toUtf8());
        } catch (const JournalError &) {
            row.reason += QStringLiteral(" (содержимое не читается)");
        }
        out.push_back(std::move(row));
    }
    return out;
}

} // namespace kv
