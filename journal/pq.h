#pragma once

// A small RAII wrapper of libpq, PostgreSQL's own client. Every value travels as a parameter
// of the extended protocol, never in the statement's text: the server's activity view shows
// other sessions of a role `$1`, not a pupil's name or answer.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVariant>

#include <stdexcept>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace kv::pq {

// What the server or libpq refused, with its SQLSTATE (empty when libpq gave none, as for a
// failed connection).
class Error : public std::runtime_error
{
public:
    Error(const QString &message, const QString &sqlState, bool connectionLost);
    // The server's reason on one line, its hint after it, then the SQLSTATE in brackets.
    const QString &message() const { return m_message; }
    const QString &sqlState() const { return m_sqlState; }
    // The connection broke (the server stopped, the connection was killed, the network went).
    bool connectionLost() const { return m_connectionLost; }

private:
    QString m_message;
    QString m_sqlState;
    bool m_connectionLost;
};

// One statement's rows, read as text and turned into the column's own type.
class Result
{
public:
    explicit Result(pg_result *result);
    ~Result();
    Result(Result &&) noexcept;
    Result &operator=(Result &&) noexcept;

    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    // Integers as qlonglong, floating point as double, booleans as bool, the rest as QString;
    // NULL as an invalid QVariant.
    QVariant value(int row, int column) const;
    // Rows the statement inserted, changed or deleted.
    int affected() const;

private:
    pg_result *m_result;
};

struct ConnectOptions
{
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString password;
    QString sslmode; // empty: libpq's default
    int connectTimeout = 5; // seconds
    // Server settings for the session, given at connection time so that no role or database
    // default can change them: name, value.
    std::vector<std::pair<QString, QString>> settings;
};

class Connection
{
public:
    // Connects, or throws Error with libpq's own message (its hint included).
    explicit Connection(const ConnectOptions &options);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // One statement, its values as parameters ($1, $2, ...). A null QVariant is NULL.
    Result exec(const QByteArray &sql, const QVariantList &values = {});
    // The same, prepared once per connection under `name` and then only executed.
    Result execPrepared(const QByteArray &name, const QByteArray &sql, const QVariantList &values);

    // An identifier (a role's name) quoted for a statement's text.
    QByteArray quoteIdentifier(const QString &name);

    int serverVersion() const; // 150004 for 15.4
    // The server asked for a password to let this connection in.
    bool usedPassword() const;
    QString user() const;

    pg_conn *handle() const { return m_conn; }

private:
    Result checked(pg_result *result);
    // After the connection broke, a new statement outside a transaction connects again.
    void reconnectWhenBroken();

    pg_conn *m_conn = nullptr;
    QSet<QByteArray> m_prepared;
    int m_transactions = 0; // open Transaction objects
    friend class Transaction;
    friend class CopyIn;
};

// COPY ... FROM STDIN: the rows go to the server in COPY's text format as they fill a buffer,
// far fewer bytes and far less work for the server than the same rows as statements' values.
// finish() ends it and throws what the server refused; destroyed unfinished, it cancels.
class CopyIn
{
public:
    CopyIn(Connection &connection, const QByteArray &sql);
    ~CopyIn();
    CopyIn(const CopyIn &) = delete;
    CopyIn &operator=(const CopyIn &) = delete;

    // The row's next value; endRow() after its last.
    void add(const QString &value);
    void add(qint64 value);
    void endRow();
    void finish();

private:
    void field();
    void send();

    Connection &m_connection;
    QByteArray m_buffer;
    bool m_rowStarted = false;
    bool m_open = true;
};

// BEGIN at construction; ROLLBACK at destruction unless commit() was called, so a statement
// that throws never leaves the connection in an aborted transaction.
class Transaction
{
public:
    explicit Transaction(Connection &connection, const QByteArray &begin = "BEGIN");
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();
    void rollback();

private:
    Connection &m_connection;
    bool m_open = true;
};

// The values of the options libpq gives every session of ours: "-c name=value ...", with the
// spaces and backslashes of a value escaped.
QByteArray sessionOptions(const std::vector<std::pair<QString, QString>> &settings);

} // namespace kv::pq
