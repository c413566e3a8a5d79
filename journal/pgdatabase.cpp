// PostgreSQL through the libpq wrapper: the session settings of settings.sql as the
// connection's options, the server's errors with their SQLSTATE.

#include "journal/database.h"
#include "journal/pq.h"

#include <QRegularExpression>

#include <algorithm>

namespace kv {

namespace {

// A Rows source over one result that is already fully in memory; m_row starts at -1, so next()
// must be called once before the first value(), and an empty result returns false at once.
class ResultRows : public Rows::Source
{
public:
    explicit ResultRows(pq::Result result)
        : m_result(std::move(result))
    {
    }
    bool next() override { return ++m_row < m_result.rows(); }
    QVariant value(int column) const override { return m_result.value(m_row, column); }

private:
    pq::Result m_result;
    int m_row = -1;
};

// "SET name = value" of the session's settings, as the connection's options take them.
std::vector<std::pair<QString, QString>> sessionSettings(const QStringList &statements)
{
    // After simplified() folds the whitespace, this takes both "SET name = value" and "SET name TO
    // value", with the value optionally in single quotes: "SET  search_path TO 'kv'" gives the
    // pair (search_path, kv).
    static const QRegularExpression set(
        QStringLiteral(R"(^SET\s+(\w+)\s*(?:=|\bTO\b)\s*'?([^']*?)'?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    std::vector<std::pair<QString, QString>> out;
    for (const QString &sql : statements) {
        const QRegularExpressionMatch m = set.match(sql.simplified());
        // Any other form of statement in the session part is a programming error, not a journal
        // failure, so it throws logic_error instead of JournalError.
        if (!m.hasMatch())
            throw std::logic_error(
                "a session setting is not SET name = value: " + sql.toStdString());
        out.emplace_back(m.captured(1), m.captured(2));
    }
    return out;
}

class PostgresDatabase : public Database
{
public:
    PostgresDatabase(const JournalSettings &s, const QString &user, const QString &password)
        : Database(JournalBackend::PostgreSQL)
        , m_location(QStringLiteral("%1:%2/%3").arg(s.host).arg(s.port).arg(s.database))
    {
        // m_location is set before the connection is attempted, so the error below can name the
        // server it could not reach.
        try {
            m_connection
                = std::make_unique<pq::Connection>(journalConnectOptions(s, user, password));
        } catch (const pq::Error &e) {
            QString reason = e.message();
            // Our session settings are all known from PostgreSQL 14 on.
            if (reason.contains(QLatin1String("unrecognized configuration parameter")))
                reason += QStringLiteral(" — сервер старше PostgreSQL 15, а журналу нужен 15 или "
                                         "новее.");
            // libpq names no SQLSTATE for a connection it could not make: the standard one
            // lets callers tell "no connection" from a refusal.
            throw JournalError(
                QStringLiteral("Журнал (%1) не открывается: %2").arg(m_location, reason),
                e.sqlState().isEmpty() ? QStringLiteral("08001") : e.sqlState());
        }
    }

    QString location() const override { return m_location; }
    QString user() const override { return m_connection->user(); }
    int serverVersion() const override { return m_connection->serverVersion(); }

    QString quoteIdentifier(const QString &name) override
    {
        try {
            return QString::fromUtf8(m_connection->quoteIdentifier(name));
        } catch (const pq::Error &e) {
            throw failure(e.message(), e.sqlState());
        }
    }

    // Begins with the backend's own "begin" statement; if commit() is never reached, the
    // pq::Transaction member rolls back when this object is destroyed.
    class PostgresTransaction : public Transaction
    {
    public:
        explicit PostgresTransaction(PostgresDatabase &db)
            : m_db(db)
            , m_transaction(
                  *db.m_connection, db.statements().text(QStringLiteral("begin")).toUtf8())
        {
        }
        // If COMMIT fails, the pq::Transaction stays open, so its destructor still attempts the
        // rollback.
        void commit() override
        {
            try {
                m_transaction.commit();
            } catch (const pq::Error &e) {
                throw m_db.failure(e.message(), e.sqlState());
            }
        }

    private:
        PostgresDatabase &m_db;
        pq::Transaction m_transaction;
    };

    std::unique_ptr<Transaction> transaction() override
    {
        try {
            return std::make_unique<PostgresTransaction>(*this);
        } catch (const pq::Error &e) {
            throw failure(e.message(), e.sqlState());
        }
    }

    // A cursor in a transaction of its own: the server hands over a fetch's rows while it
    // still works out the rest. Destroyed before its last row, the transaction and its cursor
    // are rolled back.
    class CursorRows : public Rows::Source
    {
    public:
        // Throws pq::Error raw from the constructor, and stream() converts it; if DECLARE fails,
        // the already-begun transaction is rolled back as m_transaction is destroyed.
        CursorRows(PostgresDatabase &db, const BoundSql &sql, const QVariantList &values, int first,
            int each)
            : m_db(db)
            , m_transaction(
                  *db.m_connection, db.statements().text(QStringLiteral("begin")).toUtf8())
            , m_each(std::max(each, 1))
        {
            // The cursor name is fixed, so only one such stream can be open on a connection at a
            // time.
            db.m_connection->exec(
                "DECLARE kv_rows NO SCROLL CURSOR FOR " + sql.text.toUtf8(), values);
            fetch(first);
        }
        bool next() override
        {
            // Rows left in the current batch are served without a round trip.
            if (++m_row < m_rows.rows())
                return true;
            if (m_done)
                return false;
            try {
                fetch(m_each);
            } catch (const pq::Error &e) {
                throw m_db.failure(e.message(), e.sqlState());
            }
            // fetch() has reset m_row to -1, so this lands on row 0 of the new batch, or returns
            // false if the batch came back empty.
            return ++m_row < m_rows.rows();
        }
        QVariant value(int column) const override { return m_rows.value(m_row, column); }

    private:
        // A batch shorter than asked means the cursor is used up; committing then closes both the
        // cursor and its transaction. For example, with first 50, each 100 and 120 rows, the
        // fetches return 50, then 70 (less than 100, so done). With exactly 150 rows, a third
        // fetch returns 0 and next() returns false.
        void fetch(int count)
        {
            m_rows = m_db.m_connection->exec(
                QByteArray("FETCH ") + QByteArray::number(count) + " FROM kv_rows");
            m_row = -1;
            if (m_rows.rows() < count) {
                m_done = true;
                m_transaction.commit();
            }
        }

        PostgresDatabase &m_db;
        pq::Transaction m_transaction;
        // Starts as an empty result whose rows() is 0.
        pq::Result m_rows { nullptr };
        int m_each;
        int m_row = -1;
        bool m_done = false;
    };

    Rows stream(const QString &text, const QVariantList &values, int first, int each) override
    {
        // A stream reports 0 affected rows; first is raised to at least 1 for the same reason as
        // each.
        const BoundSql sql = bindMarks(text, backend());
        try {
            return Rows(std::make_unique<CursorRows>(
                            *this, sql, sql.pick(values), std::max(first, 1), each),
                0);
        } catch (const pq::Error &e) {
            throw failure(e.message(), e.sqlState());
        }
    }

protected:
    Rows exec(const BoundSql &sql, const QVariantList &values, const QString &prepareAs) override
    {
        try {
            // An empty prepareAs runs the text as is; a name prepares the statement once per
            // connection and reuses it on later calls.
            pq::Result result = prepareAs.isEmpty()
                ? m_connection->exec(sql.text.toUtf8(), values)
                : m_connection->execPrepared(prepareAs.toUtf8(), sql.text.toUtf8(), values);
            // Read before the result is moved into ResultRows.
            const int affected = result.affected();
            return Rows(std::make_unique<ResultRows>(std::move(result)), affected);
        } catch (const pq::Error &e) {
            throw failure(e.message(), e.sqlState());
        }
    }

private:
    QString m_location;
    std::unique_ptr<pq::Connection> m_connection;
};

} // namespace

pq::ConnectOptions journalConnectOptions(
    const JournalSettings &s, const QString &user, const QString &password)
{
    pq::ConnectOptions o;
    o.host = s.host;
    o.port = s.port;
    o.database = s.database;
    o.user = user;
    o.password = password;
    o.sslmode = s.sslmode;
    // The "session" statements become startup options, so every connection, including one remade
    // after a break, starts with the same settings.
    o.settings = sessionSettings(
        Statements::of(JournalBackend::PostgreSQL).parts(QStringLiteral("session")));
    return o;
}

std::unique_ptr<Database> openPostgresDatabase(
    const JournalSettings &settings, const QString &user, const QString &password)
{
    return std::make_unique<PostgresDatabase>(settings, user, password);
}

} // namespace kv
