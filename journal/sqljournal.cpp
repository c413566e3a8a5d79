/*
 * Opens a journal database, creates or upgrades its schema, and passes database errors back with a
 * hint about the tables' owner. open checks whether the tables exist and creates them if this role
 * may. It brings an older schema up to SchemaVersion one version at a time and refuses a newer or
 * unversioned one. On PostgreSQL, creation first checks the server and the pupils' role for rights
 * beyond what the journal gives, and grants that role only what the schema lists. The file also
 * holds the opening helpers, a network file system test and the text forms of times, modes and
 * ids.
 */
#include "journal/sqljournal.h"
#include "store/cp1251.h"

#include <QFile>
#include <QSet>

#include <sys/vfs.h>

namespace kv {

namespace {

// Creation and upgrade both run schema.upgrade_N for each N up to this value, starting from 2 or
// from one past the stored version.
constexpr int SchemaVersion = 6;
// Compared with serverVersion as major·10000 + minor, the same split the too-old message uses.
constexpr int OldestServer
    = 150000; // PostgreSQL 15: no role may create tables in public by default
// The key both createSchema and upgradeSchema pass to schema.lock, so two programs creating or
// upgrading the same journal wait on each other.
constexpr qint64 SchemaLock = 0x6b766a6f75726e;

} // namespace

SqlJournal::SqlJournal(std::unique_ptr<Database> db)
    : m_db(std::move(db))
{
}

SqlJournal::~SqlJournal() = default;

// Errors from run, runRepeated and commit all go through explained, which adds the owner hint
// where it applies.
Rows SqlJournal::run(const QString &name, const QVariantList &values)
{
    try {
        return m_db->run(name, values);
    } catch (const JournalError &e) {
        throw explained(e);
    }
}

Rows SqlJournal::runRepeated(const QString &name, const QVariantList &values)
{
    try {
        return m_db->runRepeated(name, values);
    } catch (const JournalError &e) {
        throw explained(e);
    }
}

void SqlJournal::commit(Database::Transaction &t)
{
    try {
        t.commit();
    } catch (const JournalError &e) {
        throw explained(e);
    }
}

JournalError SqlJournal::explained(const JournalError &e) const
{
    // 42501: insufficient_privilege. The tables' owner is the teacher's role.
    if (e.sqlState() == u"42501" && !m_owner.isEmpty() && m_owner != m_db->user())
        return JournalError(e.message()
                + QStringLiteral(" Так может только роль учителя: "
                                 "korvanelith-journal --user %1.")
                      .arg(m_owner),
            e.sqlState());
    return e;
}

void SqlJournal::open(bool mayCreate, const QString &pupilRole)
{
    bool exists = false;
    {
        // Read and let go before a write begins: a SQLite reader still open would hold its
        // lock while waiting for the write lock, and two programs would wait on each other.
        Rows made = run(QStringLiteral("schema.exists"));
        // The first column says whether the tables exist, and the second names their owner.
        exists = made.next() && made.value(0).toBool();
        if (exists)
            m_owner = made.value(1).toString();
    }
    if (!exists) {
        if (!mayCreate)
            throw JournalError(
                QStringLiteral("В журнале (%1) нет таблиц, а роль %2 не может их "
                               "создать: их создаёт роль учителя при первом "
                               "подключении (korvanelith-journal --user РОЛЬ check).")
                    .arg(location(), m_db->user()));
        createSchema(pupilRole);
        m_owner = m_db->user();
    }
    // 0 means no version row; only versions from 1 up are upgraded.
    int version = schemaVersion();
    if (version >= 1 && version < SchemaVersion) {
        upgradeSchema(mayCreate, pupilRole);
        // After upgradeSchema returns on a read-only SQLite copy, the version read here is still
        // the old one. Neither test below throws on it, so open accepts it.
        version = schemaVersion();
    }
    if (version > SchemaVersion)
        throw JournalError(QStringLiteral("Журнал (%1) записан более новой версией программы "
                                          "(схема %2, эта программа знает %3).")
                               .arg(location())
                               .arg(version)
                               .arg(SchemaVersion));
    if (version < 1)
        throw JournalError(
            QStringLiteral("В журнале (%1) нет версии схемы: таблицы сделаны не этой "
                           "программой.")
                .arg(location()));
}

int SqlJournal::schemaVersion()
{
    Rows q = run(QStringLiteral("schema.version"));
    return q.next() ? q.value(0).toInt() : 0;
}

void SqlJournal::createSchema(const QString &pupilRole)
{
    // Server problems block creation before any transaction is opened.
    if (backend() == JournalBackend::PostgreSQL) {
        const QStringList problems = serverProblems(pupilRole);
        if (!problems.isEmpty())
            throw JournalError(
                QStringLiteral("В журнале (%1) нет таблиц, и роль %2 не станет их "
                               "создавать, пока на сервере не исправлено:\n%3")
                    .arg(location(), m_db->user(), problems.join(QLatin1Char('\n'))));
    }
    try {
        inTransaction([&] {
            // The lock comes first, then existence is checked again. A program that waited while
            // another created the tables returns without creating them twice.
            run(QStringLiteral("schema.lock"), { SchemaLock });
            Rows made = run(QStringLiteral("schema.exists"));
            if (made.next() && made.value(0).toBool())
                return;
            run(QStringLiteral("schema.create"));
            // A new journal is made as version 1 and walked through every upgrade, so new and
            // upgraded journals end up with the same tables.
            for (int version = 2; version <= SchemaVersion; ++version)
                upgradeTo(version);
            makeFunctions();
            run(QStringLiteral("schema.set_version"), { SchemaVersion });
            if (backend() == JournalBackend::PostgreSQL && !pupilRole.isEmpty())
                grantRights(pupilRole);
        });
    } catch (const JournalError &e) {
        // The SQLSTATE is kept, so callers can still test the cause.
        throw JournalError(QStringLiteral("В журнале (%1) нет таблиц, и создать их не удалось: %2")
                               .arg(location(), e.message()),
            e.sqlState());
    }
}

void SqlJournal::upgradeSchema(bool mayUpgrade, const QString &pupilRole)
{
    auto teachersWork = [&](const QString &sqlState) {
        return JournalError(QStringLiteral("Журнал (%1) нужно обновить, а роль %2 не может: его "
                                           "обновляет роль учителя (korvanelith-journal --user "
                                           "РОЛЬ check).")
                                .arg(location(), m_db->user()),
            sqlState);
    };
    // A role that may not create is refused before the database is touched.
    if (!mayUpgrade)
        throw teachersWork(QString());
    try {
        inTransaction([&] {
            run(QStringLiteral("schema.lock"), { SchemaLock });
            // Another program may have upgraded it while this one waited for the lock.
            const int from = schemaVersion();
            // Returning from the lambda leaves the version and rights as the other program set
            // them.
            if (from >= SchemaVersion)
                return;
            for (int version = from + 1; version <= SchemaVersion; ++version)
                upgradeTo(version);
            makeFunctions();
            run(QStringLiteral("schema.set_version"), { SchemaVersion });
            if (backend() == JournalBackend::PostgreSQL && !pupilRole.isEmpty())
                grantRights(pupilRole);
        });
    } catch (const JournalError &e) {
        // 25006: a pupil's read-only copy of a SQLite journal, which still gives the class lists.
        if (backend() == JournalBackend::SQLite && e.sqlState() == u"25006")
            return;
        // A permission error inside the upgrade gets the same teacher's-role message as an
        // outright refusal.
        if (e.sqlState() == u"42501")
            throw teachersWork(e.sqlState());
        throw JournalError(
            QStringLiteral("Журнал (%1) не удалось обновить: %2").arg(location(), e.message()),
            e.sqlState());
    }
}

void SqlJournal::upgradeTo(int version)
{
    // Runs inside the caller's transaction. Versions 3 and 4 need one more step right after their
    // own statement.
    run(QStringLiteral("schema.upgrade_%1").arg(version));
    if (version == 3)
        rewriteSectionIds();
    // The server's own tables come with version 4.
    if (version == 4)
        run(QStringLiteral("schema.server_4"));
}

void SqlJournal::makeFunctions()
{
    // Made again after every upgrade, once the tables are as they will stay: a version may
    // change what the functions over them do (nothing to make in a SQLite journal).
    run(QStringLiteral("serversitting.functions"));
    run(QStringLiteral("live.functions"));
}

void SqlJournal::rewriteSectionIds()
{
    QStringList hex;
    {
        // All ids are read and the result let go before the first rewrite runs.
        Rows ids = run(QStringLiteral("schema.section_ids"));
        while (ids.next())
            hex << ids.value(0).toString();
    }
    for (const QString &h : hex) {
        // Each id stored as hex of its bytes becomes its Windows-1251 text, with NUL removed as
        // dropNulCharacters does for new sittings. The old hex is the key of the rewrite.
        QString text = cp1251::decode(QByteArray::fromHex(h.toLatin1()));
        text.remove(QChar(u'\0'));
        run(QStringLiteral("schema.section_id_rewrite"), { text, h });
    }
}

void SqlJournal::grantRights(const QString &pupilRole)
{
    // Under server-side sittings, the pupils' role loses its table rights and may only execute the
    // functions the schema lists.
    if (m_sittings == SittingsAt::Server) {
        // The pupils' role only calls the sitting's functions.
        const QString role = m_db->quoteIdentifier(pupilRole);
        QString revoke = m_db->statements().text(QStringLiteral("serversitting.revoke_tables"));
        m_db->runText(revoke.replace(QLatin1String("{role}"), role), {});
        const QString grant = m_db->statements().text(QStringLiteral("serversitting.grant"));
        Rows functions = run(QStringLiteral("serversitting.pupil_functions"));
        while (functions.next()) {
            QString sql = grant;
            // Function names go into the grant as they come from the query, while the role is
            // quoted with quoteIdentifier.
            sql.replace(QLatin1String("{function}"), functions.value(0).toString())
                .replace(QLatin1String("{role}"), role);
            m_db->runText(sql, {});
        }
        return;
    }
    // Only these two privileges may be granted. Any other privilege listed for pupils throws
    // std::logic_error, which the JournalError catches in createSchema and upgradeSchema do not
    // wrap.
    static const QSet<QString> privileges { QStringLiteral("SELECT"), QStringLiteral("INSERT") };
    const QString role = m_db->quoteIdentifier(pupilRole);
    const QString grant = m_db->statements().text(QStringLiteral("schema.grant"));
    Rows rights = run(QStringLiteral("schema.pupil_rights"));
    while (rights.next()) {
        const QString privilege = rights.value(1).toString();
        if (!privileges.contains(privilege))
            throw std::logic_error("the pupils' role is never given " + privilege.toStdString());
        QString sql = grant;
        // The privilege comes from the checked set, while the table and role are quoted
        // identifiers.
        sql.replace(QLatin1String("{privilege}"), privilege)
            .replace(QLatin1String("{table}"), m_db->quoteIdentifier(rights.value(0).toString()))
            .replace(QLatin1String("{role}"), role);
        m_db->runText(sql, {});
    }
}

QStringList SqlJournal::serverProblems(const QString &pupilRole)
{
    // Each problem names the statement that clears it, and createSchema refuses to make tables
    // while any remain.
    QStringList problems;
    if (backend() != JournalBackend::PostgreSQL)
        return problems;
    const int version = m_db->serverVersion();
    // Example: 140009 prints as 14.9.
    if (version < OldestServer)
        problems << QStringLiteral(
            "Сервер PostgreSQL %1.%2 слишком стар: журналу нужен PostgreSQL 15 "
            "или новее (в старых любая роль создаёт таблицы в схеме public). "
            "Обновите сервер.")
                        .arg(version / 10000)
                        .arg(version % 10000);
    // With no separate pupils' role there is nothing to check beyond the server version.
    if (pupilRole.isEmpty() || pupilRole == m_db->user())
        return problems;

    Rows role = run(QStringLiteral("check.role"), { pupilRole });
    // A missing role ends the checks, since the rest query its rights.
    if (!role.next()) {
        problems << QStringLiteral("Роли учеников %1 (user в journal.conf) нет на сервере: "
                                   "CREATE ROLE %1 LOGIN;")
                        .arg(pupilRole);
        return problems;
    }
    if (role.value(0).toBool())
        problems << QStringLiteral(
            "Роль учеников %1 — суперпользователь: ALTER ROLE %1 NOSUPERUSER;")
                        .arg(pupilRole);
    if (const QString member = role.value(1).toString(); !member.isEmpty())
        problems << QStringLiteral("Роль учеников %1 входит в роли %2 и получает их права: "
                                   "REVOKE %2 FROM %1;")
                        .arg(pupilRole, member);

    Rows create = run(QStringLiteral("check.create"), { pupilRole });
    if (create.next()) {
        // The row gives whether the role may create in the schema, whether it may create schemas
        // in the database, and the schema's name.
        const QString schema = create.value(2).toString();
        if (create.value(0).toBool())
            problems << QStringLiteral("Роль учеников %1 может создавать таблицы в схеме %2: "
                                       "REVOKE CREATE ON SCHEMA %2 FROM PUBLIC, %1;")
                            .arg(pupilRole, schema);
        if (create.value(1).toBool())
            problems << QStringLiteral(
                "Роль учеников %1 может создавать схемы в базе: REVOKE CREATE "
                "ON DATABASE %2 FROM PUBLIC, %1;")
                            .arg(pupilRole, m_db->location().section(QLatin1Char('/'), -1));
    }

    // Under sittings=server the pupils' role has no right on any table.
    QSet<QString> allowed;
    // Under local sittings, the allowed set holds table-and-privilege pairs from the same list
    // grantRights uses.
    if (m_sittings == SittingsAt::Local) {
        Rows rights = run(QStringLiteral("schema.pupil_rights"));
        while (rights.next())
            allowed << rights.value(0).toString() + QLatin1Char(' ') + rights.value(1).toString();
    }
    std::vector<std::pair<QString, QStringList>> extra; // table, rights beyond the allowed
    QStringList owned;
    Rows held = run(QStringLiteral("check.table_rights"), { pupilRole });
    while (held.next()) {
        const QString table = held.value(0).toString();
        const QString privilege = held.value(1).toString();
        // An owned table is listed once, and its privileges are not checked further.
        if (held.value(2).toBool()) {
            if (!owned.contains(table))
                owned << table;
            continue;
        }
        if (allowed.contains(table + QLatin1Char(' ') + privilege))
            continue;
        // Privileges are grouped under a table only while its rows come one after another. A table
        // whose rows are not adjacent appears in more than one message.
        if (extra.empty() || extra.back().first != table)
            extra.emplace_back(table, QStringList());
        extra.back().second << privilege;
    }
    if (!owned.isEmpty())
        problems << QStringLiteral(
            "Роль учеников %1 владеет таблицами (%2): от имени администратора "
            "сервера REASSIGN OWNED BY %1 TO %3;")
                        .arg(pupilRole, owned.join(QStringLiteral(", ")), m_db->user());
    for (const auto &[table, privileges] : extra)
        problems << QStringLiteral(
            "У роли учеников %1 лишние права на %2 (%3): REVOKE %3 ON %2 FROM "
            "PUBLIC, %1;")
                        .arg(pupilRole, table, privileges.join(QStringLiteral(", ")));
    return problems;
}

QStringList SqlJournal::serverAdvice(const QString &pupilRole)
{
    // Advice only warns; unlike serverProblems it blocks nothing.
    QStringList advice;
    if (backend() != JournalBackend::PostgreSQL || pupilRole.isEmpty() || pupilRole == m_db->user())
        return advice;
    Rows set = run(QStringLiteral("check.advice"), { pupilRole });
    if (!set.next())
        return advice;
    // A negative value is read as no connection limit.
    if (set.value(0).toInt() < 0)
        advice << QStringLiteral("Предупреждение: у роли учеников %1 нет предела соединений "
                                 "(один ученик может занять все): ALTER ROLE %1 CONNECTION "
                                 "LIMIT 60;")
                      .arg(pupilRole);
    if (!set.value(1).toBool())
        advice << QStringLiteral("Предупреждение: у роли учеников %1 нет statement_timeout: "
                                 "ALTER ROLE %1 SET statement_timeout = '10s';")
                      .arg(pupilRole);
    if (set.value(2).toBool())
        advice << QStringLiteral("Предупреждение: роль учеников %1 может вызывать lo_import: "
                                 "REVOKE EXECUTE ON FUNCTION lo_import(text), lo_import(text, "
                                 "oid), lo_export(oid, text) FROM PUBLIC;")
                      .arg(pupilRole);
    return advice;
}

// Checks that this role can write both a start and a full sitting by inserting a made-up probe
// inside a transaction that is never committed.
void SqlJournal::tryWrite()
{
    SittingRecord probe;
    probe.id = QUuid::createUuid();
    probe.pupil = QStringLiteral("Проверка Записи");
    probe.className = QStringLiteral("—");
    probe.host = QStringLiteral("check");
    probe.account = QStringLiteral("check");
    probe.started = probe.finished = QDateTime::currentDateTimeUtc();
    // One section, one note and one question with four answers, so every child insert runs once.
    probe.sections = { { QByteArrayLiteral("\x01"), QString(), QStringLiteral("Проверка") } };
    probe.integrity = { { probe.started, 0, QStringLiteral("Проверка") } };
    AnswerRecord a;
    a.question = QStringLiteral("Проверка");
    a.answers
        = { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4") };
    probe.answers = { a };
    probe.questionCount = 1;
    std::unique_ptr<Database::Transaction> t;
    try {
        t = m_db->transaction();
    } catch (const JournalError &e) {
        throw explained(e);
    }
    // insertStart and insertSitting run their statements through run, so their errors come back
    // explained as well.
    insertStart(probe);
    insertSitting(probe);
    // t goes without a commit: the probe is rolled back.
}

// ---- opening -------------------------------------------------------------------------------

std::unique_ptr<SqlJournal> openSqliteJournal(const QString &file)
{
    // A SQLite journal may always be created and has no pupils' role to grant.
    auto j = std::make_unique<SqlJournal>(openSqliteDatabase(file));
    j->open(true, QString());
    return j;
}

std::unique_ptr<SqlJournal> openPostgresJournal(
    const JournalSettings &settings, const std::optional<JournalLogin> &login)
{
    // Only someone other than the pupils' role (the teacher's) makes the tables, and gives
    // that role its rights with them.
    const bool other = login && login->user != settings.user;
    auto j = std::make_unique<SqlJournal>(openPostgresDatabase(settings,
        login ? login->user : settings.user, login ? login->password : settings.password));
    // Set before open, since serverProblems and grantRights read m_sittings while the tables are
    // made.
    j->setSittings(sittingsAt(settings));
    j->open(other, other ? settings.user : QString());
    return j;
}

bool onNetworkFileSystem(const QString &folder)
{
    struct statfs st
    {
    };
    // A failing statfs returns false, so a folder that cannot be examined counts as local.
    if (::statfs(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    // The cast gives one unsigned type for comparison whatever the platform's type for f_type.
    switch (static_cast<unsigned long>(st.f_type)) {
    case 0x6969: // NFS
    case 0x517B: // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x65735546: // FUSE (sshfs and the like)
    case 0x01021997: // 9P
    case 0x00C36400: // Ceph
    case 0x5346414F: // AFS
        return true;
    default:
        return false;
    }
}

// ---- values ---------------------------------------------------------------------------------

namespace journalvalues {

QString utcText(const QDateTime &t)
{
    // The time is converted to UTC first, and always has milliseconds and Z in a fixed-width form,
    // so two such texts sort in time order.
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QDateTime fromUtcText(const QString &text)
{
    // Reads the form utcText writes and returns it as UTC.
    return QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
}

QString dayStart(const QDate &date)
{
    // Midnight at the start of the local calendar day, written as UTC, so filter bounds follow the
    // local day.
    return utcText(date.startOfDay());
}

QString modeText(SittingMode mode)
{
    return mode == SittingMode::Game ? QStringLiteral("game") : QStringLiteral("control");
}

SittingMode modeFrom(const QString &text)
{
    // Any text other than "game", an unknown one included, reads as a control work.
    return text == u"game" ? SittingMode::Game : SittingMode::ControlWork;
}

QString idText(const QUuid &id)
{
    // Braces are dropped, so the id is stored as the bare 36-character form.
    return id.toString(QUuid::WithoutBraces);
}

} // namespace journalvalues

} // namespace kv
