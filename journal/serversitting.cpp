/*
 * Carries a pupil's sitting through the journal server's functions. Each step is a prepared
 * statement named by its Statements key, run on one connection as the pupils' role, made on first
 * use. call() turns server errors into ServerSittingError: KV001 refusals and other server errors
 * count as refused, and a lost link as no link after one retry on a fresh connection. signIn keeps
 * a token, which start or resume trade for a sitting id and secret; every later step sends both,
 * and needSitting checks that they are set. Since a step may run twice, start takes over a sitting
 * that the first try created.
 */
#include "journal/serversitting.h"

#include "journal/database.h"
#include "journal/pq.h"
#include "journal/statements.h"

namespace kv {

namespace {

// The functions' own refusals; the reason is the whole message.
const QString Refused = QStringLiteral("KV001");

QString modeWord(SittingMode mode)
{
    return mode == SittingMode::Game ? QStringLiteral("game") : QStringLiteral("control");
}

// Parses an integer array that Result::value hands over as text: braces stripped, commas split and
// empty parts skipped. So "{1,2,3}" gives 1, 2, 3 and "{}" gives nothing.
std::vector<int> intArray(const QVariant &value)
{
    std::vector<int> out;
    QString text = value.toString();
    text.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    for (const QString &n : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.push_back(n.toInt());
    return out;
}

ServerSittingError noLink()
{
    // Not refused: the server never answered, unlike its refusals.
    return ServerSittingError(QStringLiteral("Нет связи с сервером журнала."), false);
}

} // namespace

ServerSittingError::ServerSittingError(const QString &message, bool refused)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_refused(refused)
{
}

ServerSitting::ServerSitting(const JournalSettings &settings)
    : m_settings(settings)
{
}

ServerSitting::~ServerSitting() = default;

std::vector<std::vector<QVariant>> ServerSitting::callOnce(
    const char *name, const QString &sql, const QVariantList &values)
{
    // Connects on first use, or again after call() dropped a broken connection.
    if (!m_connection)
        m_connection = std::make_unique<pq::Connection>(
            journalConnectOptions(m_settings, m_settings.user, m_settings.password));
    // Parsed and planned once per connection: a sitting makes the same few calls many times.
    pq::Result result = m_connection->execPrepared(name, sql.toUtf8(), values);
    std::vector<std::vector<QVariant>> rows;
    for (int r = 0; r < result.rows(); ++r) {
        std::vector<QVariant> row;
        for (int c = 0; c < result.columns(); ++c)
            row.push_back(result.value(r, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::vector<QVariant>> ServerSitting::call(const char *name, const QVariantList &values)
{
    const QString sql = Statements::of(JournalBackend::PostgreSQL).text(QLatin1String(name));
    // Every step may be repeated: the server takes the same answer, note or finish once.
    m_repeated = false;
    // At most two attempts. Example: the server restarts between steps; attempt 0 fails with a
    // lost link, the connection is dropped and m_repeated set, and attempt 1 connects again and
    // runs. A second lost link throws noLink.
    for (int attempt = 0;; ++attempt) {
        try {
            return callOnce(name, sql, values);
        } catch (const pq::Error &e) {
            if (e.sqlState() == Refused) {
                QString reason = e.message();
                // Error::message ends with " (KV001)"; cutting it leaves only the function's
                // reason.
                reason.chop(QStringLiteral(" (%1)").arg(Refused).size());
                throw ServerSittingError(reason, true);
            }
            // A lost link is what libpq reports as one, an error without an SQLSTATE, or SQLSTATE
            // class 08, the standard's connection exceptions.
            const bool link = e.connectionLost() || e.sqlState().isEmpty()
                || e.sqlState().startsWith(QLatin1String("08"));
            // The teacher's first check makes the functions; a server without them is a set-up
            // not finished, not a pupil's fault.
            if (e.sqlState() == QLatin1String("42883"))
                throw ServerSittingError(
                    QStringLiteral("На сервере нет функций журнала: сначала учитель проверяет "
                                   "журнал (korvanelith-journal --user РОЛЬ_УЧИТЕЛЯ check), и "
                                   "проверка создаёт таблицы и функции."),
                    true);
            // Any other server error is passed on as a refusal with its message and is not
            // retried.
            if (!link)
                throw ServerSittingError(e.message(), true);
            m_connection.reset();
            if (attempt > 0)
                throw noLink();
            // Left true for the retry, so a caller such as start() can tell that a refusal came
            // from the second attempt.
            m_repeated = true;
        }
    }
}

void ServerSitting::needSitting() const
{
    // A logic_error, not a ServerSittingError; a run step still reports it, as the runner also
    // catches std::exception.
    if (m_sittingId.isEmpty())
        throw std::logic_error("no sitting started or resumed");
}

void ServerSitting::ping()
{
    call("call.ping", {});
}

std::vector<ServerPupil> ServerSitting::pupils()
{
    std::vector<ServerPupil> out;
    for (const auto &row : call("call.classes", {}))
        out.push_back({ row[0].toString(), row[1].toString(), row[2].toBool() });
    return out;
}

ServerOutline ServerSitting::outline()
{
    ServerOutline o;
    const auto head = call("call.outline", {});
    // No row leaves the outline as default-built; serverSittingProblem reads a version of 0 as no
    // bank published.
    if (head.empty())
        return o;
    const auto &h = head.front();
    o.version = h[0].toLongLong();
    o.mode = h[1].toString() == u"game" ? SittingMode::Game : SittingMode::ControlWork;
    o.questionCount = h[2].toInt();
    o.timeText = h[3].toString();
    o.timeSeconds = h[4].toInt();
    o.reviewAllowed = h[5].toBool();
    o.marks = intArray(h[6]);
    o.grades = intArray(h[7]);
    // Section ids come back from the hex text that publishBank wrote.
    for (const auto &row : call("call.outline_sections", {}))
        o.sections.push_back({ QByteArray::fromHex(row[0].toString().toLatin1()),
            QByteArray::fromHex(row[1].toString().toLatin1()), row[2].toString(), row[3].toBool(),
            row[4].toString() });
    return o;
}

void ServerSitting::signIn(const QString &className, const QString &pupil, const QString &code,
    const QString &host, const QString &account)
{
    const auto rows = call("call.sign_in", { className, pupil, code, host, account });
    if (rows.empty())
        throw noLink();
    // A non-NULL second column is the server's reason for refusing the sign-in.
    if (!rows[0][1].isNull())
        throw ServerSittingError(rows[0][1].toString(), true);
    m_token = rows[0][0].toString();
    // A new token clears any earlier sitting, so steps fail needSitting until start or resume.
    m_sittingId.clear();
    m_secret.clear();
}

void ServerSitting::start(SittingMode mode, const std::vector<QByteArray> &sectionIds)
{
    // An array's text: hex ids need no quoting.
    QStringList hex;
    for (const QByteArray &id : sectionIds)
        hex << QString::fromLatin1(id.toHex());
    // Example: ids 0a and 1b give {0a,1b}.
    const QString ids = QLatin1Char('{') + hex.join(QLatin1Char(',')) + QLatin1Char('}');
    std::vector<std::vector<QVariant>> rows;
    try {
        rows = call("call.start", { m_token, modeWord(mode), ids });
    } catch (const ServerSittingError &e) {
        // The first attempt started the sitting before the connection broke: take it over.
        if (!(e.refused() && m_repeated && resume()))
            throw;
        return;
    }
    if (rows.empty())
        throw noLink();
    m_sittingId = rows[0][0].toString();
    m_secret = rows[0][1].toString();
    m_total = rows[0][2].toInt();
    m_mode = mode;
}

bool ServerSitting::resume()
{
    const auto rows = call("call.resume", { m_token });
    if (rows.empty())
        return false;
    m_sittingId = rows[0][0].toString();
    m_secret = rows[0][1].toString();
    // resume's columns come in a different order from start's: mode before total.
    m_mode = rows[0][2].toString() == u"game" ? SittingMode::Game : SittingMode::ControlWork;
    m_total = rows[0][3].toInt();
    return true;
}

ServerQuestion ServerSitting::next()
{
    needSitting();
    const auto rows = call("call.next", { m_sittingId, m_secret });
    ServerQuestion q;
    if (rows.empty())
        return q;
    const auto &r = rows[0];
    q.total = r[1].toInt();
    // An invalid QVariant is NULL, so secondsLeft is set only when the server gave a time.
    if (r[7].isValid())
        q.secondsLeft = r[7].toInt();
    // A NULL number means no question is left: q keeps `none` as it was built, with the total and
    // time filled.
    if (r[0].isNull())
        return q;
    q.none = false;
    q.number = r[0].toInt();
    q.question = r[2].toString();
    q.answers = { r[3].toString(), r[4].toString(), r[5].toString(), r[6].toString() };
    return q;
}

ServerAnswer ServerSitting::answer(int number, int choice)
{
    needSitting();
    const auto rows = call("call.answer", { m_sittingId, m_secret, number, choice });
    ServerAnswer a;
    if (rows.empty())
        return a;
    a.recorded = rows[0][0].toString();
    // correct is set only when the server returned a non-NULL value.
    if (rows[0][1].isValid())
        a.correct = rows[0][1].toBool();
    a.timeUp = rows[0][2].toBool();
    return a;
}

bool ServerSitting::note(int number, double seconds, const QString &text)
{
    needSitting();
    const auto rows = call("call.note", { m_sittingId, m_secret, number, seconds, text });
    // False both when no row came back and when the server returned false.
    return !rows.empty() && rows[0][0].toBool();
}

ServerResult ServerSitting::finish()
{
    needSitting();
    const auto rows = call("call.finish", { m_sittingId, m_secret });
    if (rows.empty())
        throw noLink();
    const auto &r = rows[0];
    const ServerResult result { r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt(),
        r[4].toInt(), r[5].toBool(), r[6].toBool() };
    // The finish sends the teacher's page no notification of its own (its commit waits for
    // the disk, and a notification would hold every classmate's step that long); the first
    // call after it does. The result stands whether or not this one gets through.
    try {
        // Any error of this call is ignored; the result above is already final.
        call("call.status", { m_sittingId, m_secret });
    } catch (const ServerSittingError &) {
    }
    return result;
}

std::vector<ServerReviewLine> ServerSitting::review()
{
    needSitting();
    std::vector<ServerReviewLine> out;
    for (const auto &r : call("call.review", { m_sittingId, m_secret }))
        out.push_back(
            { r[0].toInt(), r[1].toString(), r[2].toString(), r[3].toBool(), r[4].toBool() });
    return out;
}

ServerStatus ServerSitting::status()
{
    needSitting();
    const auto rows = call("call.status", { m_sittingId, m_secret });
    if (rows.empty())
        throw noLink();
    ServerStatus s;
    // secondsLeft is set only when the time is not NULL.
    if (rows[0][0].isValid())
        s.secondsLeft = rows[0][0].toInt();
    s.finished = rows[0][1].toBool();
    s.timedOut = rows[0][2].toBool();
    return s;
}

QString serverSittingProblem(const JournalSettings &settings)
{
    ServerSitting probe(settings);
    try {
        // As the pupils' role: pupils() proves that the connection and the class list work, and
        // outline() that a version is published.
        probe.pupils();
        if (probe.outline().version == 0)
            return QStringLiteral("Банк вопросов не опубликован на сервере: "
                                  "korvanelith-journal --user РОЛЬ_УЧИТЕЛЯ publish.");
    } catch (const ServerSittingError &e) {
        return QStringLiteral("Работа на сервере ролью %1 невозможна: %2")
            .arg(settings.user, e.message());
    } catch (const pq::Error &e) {
        return QStringLiteral("Работа на сервере ролью %1 невозможна: %2")
            .arg(settings.user, e.message());
    }
    return {};
}

QString serverSittingAdvice(const JournalSettings &settings)
{
    try {
        pq::Connection connection(
            journalConnectOptions(settings, settings.user, settings.password));
        // The warning is given only when the server actually asked this connection for a password.
        if (!connection.usedPassword())
            return {};
    } catch (const pq::Error &) {
        return {}; // the problem above says why
    }
    return QStringLiteral(
        "Предупреждение: роль учеников %1 входит по паролю из journal.conf, который читает "
        "каждый ученик; ученик может сменить его (ALTER ROLE) и отрезать класс от журнала. "
        "Впускайте её без пароля (trust) только из сети класса или по сертификату: см. "
        "journal-server.md.")
        .arg(settings.user);
}

} // namespace kv
