// The database interface, and SQLite through Qt SQL.

#include "journal/database.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <sqlite3.h>
#include <unistd.h>

namespace kv {

Rows::Source::~Source() = default;

Rows::Rows(std::unique_ptr<Source> source, int affected)
    : m_source(std::move(source))
    , m_affected(affected)
{
}

Database::Transaction::~Transaction() = default;

Database::Database(JournalBackend backend)
    : m_backend(backend)
    , m_statements(Statements::of(backend))
{
}

Database::~Database() = default;

// Runs the statement once, with no name for the backend to keep it prepared under.
Rows Database::run(const QString &name, const QVariantList &values)
{
    return runParts(name, values, false);
}

// The same as run, except that each part gets a name so the backend can keep it prepared.
Rows Database::runRepeated(const QString &name, const QVariantList &values)
{
    return runParts(name, values, true);
}

// A named statement may have several parts, run in order. Each part takes from the values only
// those its marks use (pick), and only the last part's rows are returned. With prepare, each part
// gets its own name, such as "class.insert/0".
Rows Database::runParts(const QString &name, const QVariantList &values, bool prepare)
{
    Rows rows;
    const QStringList &parts = m_statements.parts(name);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const BoundSql sql = bindMarks(parts[i], m_backend);
        rows = exec(
            sql, sql.pick(values), prepare ? QStringLiteral("%1/%2").arg(name).arg(i) : QString());
    }
    return rows;
}

Rows Database::runText(const QString &text, const QVariantList &values)
{
    const BoundSql sql = bindMarks(text, m_backend);
    return exec(sql, sql.pick(values), QString());
}

// The fetch sizes are ignored here, and the whole read goes through runText.
Rows Database::stream(const QString &sql, const QVariantList &values, int, int)
{
    return runText(sql, values);
}

JournalError Database::failure(const QString &reason, const QString &sqlState) const
{
    return JournalError(QStringLiteral("Журнал (%1): %2").arg(location(), reason), sqlState);
}

// ---- SQLite, through Qt SQL -----------------------------------------------------------------

namespace {

// SQLite's own busy timeout sleeps in steps growing to 100 ms, so that thirty programs
// writing at once wait on each other far longer than their writes take; a millisecond at a
// time, for up to ten seconds, lets the next one in as soon as the lock is free.
int waitAMillisecond(void *, int count)
{
    // After 10000 calls, about ten seconds of one-millisecond sleeps, returning 0 makes SQLite
    // give up with a busy error; returning 1 asks it to try again.
    if (count >= 10000)
        return 0;
    ::usleep(1000);
    return 1;
}

// Prefers the database's own message, then the driver's, then Qt's combined text, and collapses
// whitespace so the reason fits one line.
QString reasonOf(const QSqlError &e)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.driverText().trimmed();
    if (text.isEmpty())
        text = e.text().trimmed();
    return text.simplified();
}

// The SQLSTATE PostgreSQL would give SQLite's few refusals that no retry can clear (and a
// file this account may only read); empty for the rest.
QString stateOf(const QSqlError &e)
{
    bool ok = false;
    // An extended SQLite result code keeps its primary code in the low byte, so masking lets one
    // case cover all its variants.
    const int code = e.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok)
        return {};
    switch (code) {
    case SQLITE_TOOBIG:
        return QStringLiteral("22001"); // string_data_right_truncation
    case SQLITE_MISMATCH:
        return QStringLiteral("22000"); // data_exception
    case SQLITE_CONSTRAINT:
        return QStringLiteral("23000"); // integrity_constraint_violation
    case SQLITE_READONLY:
        return QStringLiteral("25006"); // read_only_sql_transaction
    default:
        return {};
    }
}

class QueryRows : public Rows::Source
{
public:
    explicit QueryRows(QSqlQuery query)
        : m_query(std::move(query))
    {
    }
    bool next() override
    {
        if (m_query.next())
            return true;
        m_query.finish(); // the read's lock goes with its last row
        return false;
    }
    QVariant value(int column) const override { return m_query.value(column); }

private:
    QSqlQuery m_query;
};

class SqliteDatabase : public Database
{
public:
    // Each instance gets a connection name made unique by a UUID, so several journals can be open
    // at once without their Qt SQL connection names clashing.
    explicit SqliteDatabase(const QString &file)
        : Database(JournalBackend::SQLite)
        , m_location(QDir::toNativeSeparators(file))
        , m_connection(
              QStringLiteral("kv-journal-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
    }

    // The handle is closed and dropped before removeDatabase, so that no QSqlDatabase still refers
    // to the connection when it is removed.
    ~SqliteDatabase() override
    {
        if (m_db.isValid())
            m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }

    void open(const QString &file)
    {
        const QFileInfo info(file);
        // Makes the folder, so that a first run can create the file in it.
        QDir().mkpath(info.absolutePath());
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        if (!m_db.isValid())
            throw JournalError(
                QStringLiteral("Нет драйвера SQLite для Qt (пакет libqt6sql6-sqlite)."));
        m_db.setDatabaseName(info.absoluteFilePath());
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000");
        // A read-only classroom folder still gives the class lists.
        if (info.exists() && (!info.isWritable() || !QFileInfo(info.absolutePath()).isWritable()))
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        m_db.setConnectOptions(options);
        if (!m_db.open())
            throw JournalError(QStringLiteral("Журнал (%1) не открывается: %2")
                                   .arg(m_location, reasonOf(m_db.lastError())));
        const QVariant handle = m_db.driver()->handle();
        // The raw handle is used only when the driver really is SQLite's. The busy handler then
        // replaces the busy timeout set in the options above.
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
            if (sqlite3 *db = *static_cast<sqlite3 *const *>(handle.constData()))
                sqlite3_busy_handler(db, &waitAMillisecond, nullptr);
        }
        // The settings are wishes: a read-only file keeps its journal mode.
        for (const QString &sql : statements().parts(QStringLiteral("session")))
            QSqlQuery(m_db).exec(sql);
    }

    QString location() const override { return m_location; }

    QString quoteIdentifier(const QString &name) override
    {
        return m_db.driver()->escapeIdentifier(name, QSqlDriver::TableName);
    }

    class SqliteTransaction : public Transaction
    {
    public:
        // Begins at construction through exec, so a failure to begin throws before the object
        // exists, and its destructor never runs a rollback.
        explicit SqliteTransaction(SqliteDatabase &db)
            : m_db(db)
        {
            m_db.exec(bindMarks(m_db.statements().text(QStringLiteral("begin")), m_db.backend()),
                {}, QString());
        }
        ~SqliteTransaction() override
        {
            // The rollback's result is not checked, so an error there is never thrown from the
            // destructor.
            if (m_open)
                QSqlQuery(m_db.m_db).exec(m_db.statements().text(QStringLiteral("rollback")));
        }
        // m_open is cleared only after a successful commit, so a failed commit is still rolled
        // back when the transaction is destroyed.
        void commit() override
        {
            QSqlQuery q(m_db.m_db);
            if (!q.exec(m_db.statements().text(QStringLiteral("commit"))))
                throw m_db.failure(reasonOf(q.lastError()), stateOf(q.lastError()));
            m_open = false;
        }

    private:
        SqliteDatabase &m_db;
        bool m_open = true;
    };

    std::unique_ptr<Transaction> transaction() override
    {
        return std::make_unique<SqliteTransaction>(*this);
    }

protected:
    Rows exec(const BoundSql &sql, const QVariantList &values, const QString &) override
    {
        QSqlQuery q(m_db);
        // Forward-only, since Rows reads each row once and in order.
        q.setForwardOnly(true);
        if (!q.prepare(sql.text))
            throw failure(reasonOf(q.lastError()), stateOf(q.lastError()));
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            throw failure(reasonOf(q.lastError()), stateOf(q.lastError()));
        // Only writes report an affected count; a select reports 0.
        const int affected = q.isSelect() ? 0 : q.numRowsAffected();
        return Rows(std::make_unique<QueryRows>(std::move(q)), affected);
    }

private:
    QString m_location;
    QString m_connection;
    QSqlDatabase m_db;
};

} // namespace

// Opened straight after construction, so a failure throws and the half-built object is destroyed
// with the unique_ptr.
std::unique_ptr<Database> openSqliteDatabase(const QString &file)
{
    auto db = std::make_unique<SqliteDatabase>(file);
    db->open(file);
    return db;
}

} // namespace kv
