#pragma once

// The two databases behind the journal, each through its own client: SQLite through Qt SQL,
// PostgreSQL through libpq. The journal's logic runs the statements of journal/sql/ on either.

#include "journal/journal.h"
#include "journal/statements.h"

#include <QVariant>

#include <memory>

namespace kv {

// The rows a statement gave, read one after another.
class Rows
{
public:
    class Source
    {
    public:
        virtual ~Source();
        virtual bool next() = 0;
        virtual QVariant value(int column) const = 0;
    };

    Rows() = default;
    Rows(std::unique_ptr<Source> source, int affected);

    bool next() { return m_source && m_source->next(); }
    QVariant value(int column) const { return m_source->value(column); }
    // Rows the statement inserted, changed or deleted.
    int affected() const { return m_affected; }

private:
    std::unique_ptr<Source> m_source;
    int m_affected = 0;
};

class Database
{
public:
    explicit Database(JournalBackend backend);
    virtual ~Database();

    JournalBackend backend() const { return m_backend; }
    const Statements &statements() const { return m_statements; }
    // Where the journal lives, for messages: the SQLite file or host:port/database.
    virtual QString location() const = 0;

    // Runs the named statement, each of its parts with the values it uses; the last part's
    // rows. Throws JournalError with the database's reason.
    Rows run(const QString &name, const QVariantList &values = {});
    // The same for a statement run many times over: the server parses and plans it once.
    Rows runRepeated(const QString &name, const QVariantList &values);
    // The same for SQL put together from the statements (a filter's conditions).
    Rows runText(const QString &sql, const QVariantList &values);
    // The same for a long read whose rows are used as they come: fetched `first` at a time
    // first, then `each` at a time, where the database would otherwise hand over none before
    // the last. SQLite gives each row as it is stepped to anyway.
    virtual Rows stream(const QString &sql, const QVariantList &values, int first, int each);

    // A write: begun at construction, rolled back at destruction unless committed, so that a
    // statement that throws never leaves the database in a half-done or aborted transaction.
    class Transaction
    {
    public:
        virtual ~Transaction();
        virtual void commit() = 0;
    };
    virtual std::unique_ptr<Transaction> transaction() = 0;

    // The role the connection runs as; empty for SQLite.
    virtual QString user() const { return {}; }
    // The server's version as 150004 for 15.4; 0 for SQLite.
    virtual int serverVersion() const { return 0; }
    // A name (a role's) quoted for a statement's text.
    virtual QString quoteIdentifier(const QString &name) = 0;

protected:
    // prepareAs: a name under which the server keeps the statement prepared; empty for once.
    virtual Rows exec(const BoundSql &sql, const QVariantList &values, const QString &prepareAs)
        = 0;
    // "Журнал (place): reason", with the SQLSTATE when there is one.
    JournalError failure(const QString &reason, const QString &sqlState = {}) const;

private:
    Rows runParts(const QString &name, const QVariantList &values, bool prepare);

    JournalBackend m_backend;
    const Statements &m_statements;
};

std::unique_ptr<Database> openSqliteDatabase(const QString &file);

namespace pq {
struct ConnectOptions;
}
// libpq's options for the server journal.conf describes, with the journal's session settings.
pq::ConnectOptions journalConnectOptions(
    const JournalSettings &settings, const QString &user, const QString &password);

// The server as journal.conf describes it, as `user` with `password`.
std::unique_ptr<Database> openPostgresDatabase(
    const JournalSettings &settings, const QString &user, const QString &password);

} // namespace kv
