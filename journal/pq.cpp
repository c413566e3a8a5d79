#include "journal/pq.h"

#include "journal/pqload.h"

#include <libpq-fe.h>

#include <QLocale>

namespace kv::pq {

namespace {

// The built-in types whose text we turn into numbers (pg_type's oids, fixed in every server).
constexpr Oid BoolOid = 16;
constexpr Oid Int8Oid = 20;
constexpr Oid Int2Oid = 21;
constexpr Oid Int4Oid = 23;
constexpr Oid OidOid = 26;
constexpr Oid Float4Oid = 700;
constexpr Oid Float8Oid = 701;
constexpr Oid NumericOid = 1700;

// libpq's messages run over several lines, the hint on a line of its own: one line keeps all.
QString oneLine(const char *text)
{
    return QString::fromUtf8(text).simplified();
}

Error resultError(pg_conn *conn, const pg_result *result)
{
    const bool lost = PQstatus(conn) == CONNECTION_BAD;
    const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (!primary)
        return Error(oneLine(PQerrorMessage(conn)), QString(), lost);
    QString message = oneLine(primary);
    if (const char *detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL))
        message += QStringLiteral(": ") + oneLine(detail);
    if (const char *hint = PQresultErrorField(result, PG_DIAG_MESSAGE_HINT))
        message += QStringLiteral(". ") + oneLine(hint);
    const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const QString sqlState = state ? QString::fromLatin1(state) : QString();
    if (!sqlState.isEmpty())
        message += QStringLiteral(" (%1)").arg(sqlState);
    // 57P01..57P03: the server ends the session (shut down, or an administrator's command).
    return Error(message, sqlState, lost || sqlState.startsWith(QLatin1String("57P")));
}

// The values as libpq takes them: text, or a null pointer for NULL.
struct Values
{
    std::vector<QByteArray> texts;
    std::vector<const char *> pointers;

    explicit Values(const QVariantList &values)
    {
        std::vector<bool> nulls;
        for (const QVariant &v : values) {
            nulls.push_back(!v.isValid() || v.isNull());
            texts.push_back(nulls.back() ? QByteArray() : text(v));
        }
        for (size_t i = 0; i < texts.size(); ++i)
            pointers.push_back(nulls[i] ? nullptr : texts[i].constData());
    }
    int count() const { return int(pointers.size()); }
    const char *const *data() const { return pointers.empty() ? nullptr : pointers.data(); }

    static QByteArray text(const QVariant &v)
    {
        QByteArray text;
        switch (v.metaType().id()) {
        case QMetaType::Bool:
            return v.toBool() ? "true" : "false";
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
            return QByteArray::number(v.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        case QMetaType::QByteArray:
            text = v.toByteArray();
            break;
        default:
            text = v.toString().toUtf8();
            break;
        }
        // A text value ends at its first zero byte, and the server takes no such character in
        // text: refuse it rather than store a value cut short.
        if (text.contains('\0'))
            throw Error(QStringLiteral("значение содержит символ U+0000, который сервер не "
                                       "принимает (22021)"),
                QStringLiteral("22021"), false);
        return text.isNull() ? QByteArray("") : text;
    }
};

} // namespace

Error::Error(const QString &message, const QString &sqlState, bool connectionLost)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_sqlState(sqlState)
    , m_connectionLost(connectionLost)
{
}

// ---- Result ---------------------------------------------------------------------------------

Result::Result(pg_result *result)
    : m_result(result)
{
}

Result::~Result()
{
    if (m_result)
        PQclear(m_result);
}

Result::Result(Result &&other) noexcept
    : m_result(std::exchange(other.m_result, nullptr))
{
}

Result &Result::operator=(Result &&other) noexcept
{
    if (this != &other) {
        if (m_result)
            PQclear(m_result);
        m_result = std::exchange(other.m_result, nullptr);
    }
    return *this;
}

int Result::rows() const
{
    return m_result ? PQntuples(m_result) : 0;
}

int Result::columns() const
{
    return m_result ? PQnfields(m_result) : 0;
}

bool Result::isNull(int row, int column) const
{
    return PQgetisnull(m_result, row, column) != 0;
}

QVariant Result::value(int row, int column) const
{
    if (isNull(row, column))
        return {};
    const char *text = PQgetvalue(m_result, row, column);
    switch (PQftype(m_result, column)) {
    case BoolOid:
        return text[0] == 't';
    case Int2Oid:
    case Int4Oid:
    case Int8Oid:
    case OidOid:
        return QByteArray(text).toLongLong();
    case Float4Oid:
    case Float8Oid:
    case NumericOid:
        return QByteArray(text).toDouble();
    default:
        return QString::fromUtf8(text, PQgetlength(m_result, row, column));
    }
}

int Result::affected() const
{
    return m_result ? QByteArray(PQcmdTuples(m_result)).toInt() : 0;
}

// ---- Connection -----------------------------------------------------------------------------

QByteArray sessionOptions(const std::vector<std::pair<QString, QString>> &settings)
{
    QByteArray options;
    for (const auto &[name, value] : settings) {
        QByteArray v = value.toUtf8();
        v.replace("\\", "\\\\");
        v.replace(" ", "\\ ");
        if (!options.isEmpty())
            options += ' ';
        options += "-c " + name.toUtf8() + '=' + v;
    }
    return options;
}

Connection::Connection(const ConnectOptions &o)
{
    const QByteArray port = QByteArray::number(o.port);
    const QByteArray timeout = QByteArray::number(o.connectTimeout);
    const QByteArray host = o.host.toUtf8(), database = o.database.toUtf8(), user = o.user.toUtf8(),
                     password = o.password.toUtf8(), sslmode = o.sslmode.toUtf8();
    const QByteArray options = sessionOptions(o.settings);
    std::vector<const char *> keys, values;
    std::vector<QByteArray> kept; // the values' bytes, alive until libpq has read them
    kept.reserve(16);
    auto add = [&](const char *key, const QByteArray &value) {
        if (value.isEmpty())
            return;
        kept.push_back(value);
        keys.push_back(key);
        values.push_back(kept.back().constData());
    };
    add("host", host);
    add("port", port);
    add("dbname", database);
    add("user", user);
    add("password", password);
    add("sslmode", sslmode);
    add("connect_timeout", timeout);
    // A pupil's computer switched off mid-work, or a cable pulled: the server and we notice
    // within a minute instead of holding the session for hours.
    add("keepalives", "1");
    add("keepalives_idle", "30");
    add("keepalives_interval", "10");
    add("keepalives_count", "3");
    add("application_name", "korvanelith");
    add("client_encoding", "UTF8");
    add("options", options);
    keys.push_back(nullptr);
    values.push_back(nullptr);
    if (const QString missing = libpqLoadError(); !missing.isEmpty())
        throw Error(missing, QString(), true);
    m_conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!m_conn)
        throw Error(QStringLiteral("out of memory"), QString(), true);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString message = oneLine(PQerrorMessage(m_conn));
        PQfinish(m_conn);
        m_conn = nullptr;
        throw Error(message, QString(), true);
    }
}

Connection::~Connection()
{
    if (m_conn)
        PQfinish(m_conn);
}

void Connection::reconnectWhenBroken()
{
    if (PQstatus(m_conn) != CONNECTION_BAD)
        return;
    // Inside a transaction the statements before the break are gone: only the transaction's
    // owner may start again, or a later statement would run on its own.
    if (m_transactions > 0)
        throw Error(oneLine(PQerrorMessage(m_conn)), QString(), true);
    m_prepared.clear();
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK)
        throw Error(oneLine(PQerrorMessage(m_conn)), QString(), true);
}

Result Connection::checked(pg_result *result)
{
    Result owned(result);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw resultError(m_conn, result);
    return owned;
}

Result Connection::exec(const QByteArray &sql, const QVariantList &values)
{
    reconnectWhenBroken();
    const Values v(values);
    return checked(
        PQexecParams(m_conn, sql.constData(), v.count(), nullptr, v.data(), nullptr, nullptr, 0));
}

Result Connection::execPrepared(
    const QByteArray &name, const QByteArray &sql, const QVariantList &values)
{
    reconnectWhenBroken();
    const Values v(values);
    if (!m_prepared.contains(name)) {
        checked(PQprepare(m_conn, name.constData(), sql.constData(), v.count(), nullptr));
        m_prepared.insert(name);
    }
    return checked(
        PQexecPrepared(m_conn, name.constData(), v.count(), v.data(), nullptr, nullptr, 0));
}

QByteArray Connection::quoteIdentifier(const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    char *quoted = PQescapeIdentifier(m_conn, utf8.constData(), size_t(utf8.size()));
    if (!quoted)
        throw Error(oneLine(PQerrorMessage(m_conn)), QString(), false);
    QByteArray out(quoted);
    PQfreemem(quoted);
    return out;
}

int Connection::serverVersion() const
{
    return PQserverVersion(m_conn);
}

bool Connection::usedPassword() const
{
    return PQconnectionUsedPassword(m_conn) == 1;
}

QString Connection::user() const
{
    return QString::fromUtf8(PQuser(m_conn));
}

// ---- CopyIn ---------------------------------------------------------------------------------

namespace {

// What the buffer may hold before it goes to the server.
constexpr qsizetype CopyChunk = 1 << 20;

} // namespace

CopyIn::CopyIn(Connection &connection, const QByteArray &sql)
    : m_connection(connection)
{
    m_connection.reconnectWhenBroken();
    pg_result *started = PQexecParams(
        m_connection.m_conn, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    if (!started || PQresultStatus(started) != PGRES_COPY_IN) {
        m_open = false;
        m_connection.checked(started); // throws the server's reason
        throw Error(
            QStringLiteral("not a COPY FROM STDIN: ") + QString::fromUtf8(sql), QString(), false);
    }
    PQclear(started);
    m_buffer.reserve(CopyChunk + CopyChunk / 4);
}

CopyIn::~CopyIn()
{
    if (!m_open)
        return;
    // Unfinished (a value refused, or a throw of the caller's): the server drops the rows.
    pg_conn *conn = m_connection.m_conn;
    if (PQputCopyEnd(conn, "cancelled") == 1)
        while (pg_result *r = PQgetResult(conn))
            PQclear(r);
}

void CopyIn::field()
{
    if (m_rowStarted)
        m_buffer += '\t';
    m_rowStarted = true;
}

void CopyIn::add(const QString &value)
{
    field();
    const QByteArray utf8 = value.toUtf8();
    if (utf8.contains('\0'))
        throw Error(QStringLiteral("значение содержит символ U+0000, который сервер не "
                                   "принимает (22021)"),
            QStringLiteral("22021"), false);
    // COPY's text format: a backslash, a tab and the line ends are escaped, all else is as is.
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            m_buffer += "\\\\";
            break;
        case '\t':
            m_buffer += "\\t";
            break;
        case '\n':
            m_buffer += "\\n";
            break;
        case '\r':
            m_buffer += "\\r";
            break;
        default:
            m_buffer += c;
        }
    }
}

void CopyIn::add(qint64 value)
{
    field();
    m_buffer += QByteArray::number(value);
}

void CopyIn::endRow()
{
    m_buffer += '\n';
    m_rowStarted = false;
    if (m_buffer.size() >= CopyChunk)
        send();
}

void CopyIn::send()
{
    if (m_buffer.isEmpty())
        return;
    if (PQputCopyData(m_connection.m_conn, m_buffer.constData(), int(m_buffer.size())) != 1) {
        m_open = false;
        throw resultError(m_connection.m_conn, nullptr);
    }
    m_buffer.clear();
}

void CopyIn::finish()
{
    send();
    m_open = false;
    pg_conn *conn = m_connection.m_conn;
    if (PQputCopyEnd(conn, nullptr) != 1)
        throw resultError(conn, nullptr);
    // The COPY's own result, then the null that ends the command.
    pg_result *result = PQgetResult(conn);
    while (pg_result *more = PQgetResult(conn))
        PQclear(more);
    m_connection.checked(result);
}

// ---- Transaction ----------------------------------------------------------------------------

Transaction::Transaction(Connection &connection, const QByteArray &begin)
    : m_connection(connection)
{
    m_connection.exec(begin);
    ++m_connection.m_transactions;
}

Transaction::~Transaction()
{
    if (m_open) {
        try {
            rollback();
        } catch (const Error &) {
            // A broken connection has ended the transaction already.
        }
    }
}

void Transaction::commit()
{
    // Still counted as open: a connection that broke is not made again for the COMMIT, which
    // would then end no transaction and report success.
    m_connection.exec("COMMIT");
    m_open = false;
    --m_connection.m_transactions;
}

void Transaction::rollback()
{
    if (!m_open)
        return;
    m_open = false;
    --m_connection.m_transactions;
    if (PQstatus(m_connection.handle()) == CONNECTION_OK)
        m_connection.exec("ROLLBACK");
}

} // namespace kv::pq
