#include "journal/sqljournal.h"

#include "journal/sittingcheck.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

#include <algorithm>
#include <map>

#include <sqlite3.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kv {

namespace {

constexpr int SchemaVersion = 2;

QString utcText(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QDateTime fromUtcText(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    return t.toUTC();
}

// The first instant of a local date, as stored.
QString dayStart(const QDate &date)
{
    return utcText(date.startOfDay());
}

QString modeText(SittingMode mode)
{
    return mode == SittingMode::Game ? QStringLiteral("game") : QStringLiteral("control");
}

SittingMode modeFrom(const QString &text)
{
    return text == u"game" ? SittingMode::Game : SittingMode::ControlWork;
}

// Qt binds a null QString as NULL; the journal's text columns hold empty text instead.
QString nn(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

QString reasonOf(const QSqlError &e)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.driverText().trimmed();
    if (text.isEmpty())
        text = e.text().trimmed();
    // PostgreSQL adds the statement and a caret under the fault on lines of their own: the
    // first line says why, the last gives the error's code.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > 1) {
        text = lines.first().simplified();
        if (lines.last().startsWith(QLatin1Char('(')))
            text += QLatin1Char(' ') + lines.last().trimmed();
    }
    return text;
}

// The SQLSTATE of a refused statement. SQLite has none: its few refusals that no retry can
// clear are given the classes PostgreSQL would give them.
QString stateOf(const QSqlError &e, JournalBackend backend)
{
    if (backend == JournalBackend::PostgreSQL)
        return e.nativeErrorCode();
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok)
        return {};
    switch (code) {
    case SQLITE_TOOBIG:
        return QStringLiteral("22001");
    case SQLITE_MISMATCH:
        return QStringLiteral("22000");
    case SQLITE_CONSTRAINT:
        return QStringLiteral("23000");
    default:
        return {};
    }
}

// The WHERE clause for a filter: fixed fragments, the values bound.
struct Where
{
    QString sql;
    QVariantList values;

    void add(const QString &fragment, const QVariant &value)
    {
        sql += sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
        sql += fragment;
        values << value;
    }
};

Where whereFor(const SittingFilter &f)
{
    Where w;
    if (!f.className.isEmpty())
        w.add(QStringLiteral("s.class_name = ?"), f.className);
    if (!f.pupil.isEmpty())
        w.add(QStringLiteral("s.pupil = ?"), f.pupil);
    if (f.from.isValid())
        w.add(QStringLiteral("s.started >= ?"), dayStart(f.from));
    if (f.to.isValid())
        w.add(QStringLiteral("s.started < ?"), dayStart(f.to.addDays(1)));
    if (f.mode)
        w.add(QStringLiteral("s.mode = ?"), modeText(*f.mode));
    if (!f.sectionId.isEmpty())
        w.add(QStringLiteral("EXISTS (SELECT 1 FROM sitting_sections ss WHERE ss.sitting_id = s.id "
                             "AND ss.section_id = ?)"),
              QString::fromLatin1(f.sectionId.toHex()));
    return w;
}

QString className(const QString &typed)
{
    const QString name = typed.simplified();
    if (name.isEmpty())
        throw JournalError(QStringLiteral("Не указано название класса."));
    return name;
}

QString pupilName(const QString &typed)
{
    const QString name = normalizedPupilName(typed);
    if (name.isEmpty())
        throw JournalError(QStringLiteral("«%1» — не имя ученика: нужны фамилия и имя, не меньше "
                                          "двух букв каждое.")
                               .arg(typed.simplified()));
    return name;
}

const char *const SittingColumns
    = "s.id, s.started, s.finished, s.pupil, s.class_name, s.mode, s.sections, s.right_count, "
      "s.question_count, s.percent, s.mark, s.rungs, s.timed_out, s.lost_control, s.late, "
      "s.unlisted";

SittingRow rowFrom(const QSqlQuery &q)
{
    SittingRow r;
    r.id = QUuid::fromString(q.value(0).toString());
    r.started = fromUtcText(q.value(1).toString());
    r.finished = fromUtcText(q.value(2).toString());
    r.pupil = q.value(3).toString();
    r.className = q.value(4).toString();
    r.mode = modeFrom(q.value(5).toString());
    r.sections = q.value(6).toString();
    r.rightCount = q.value(7).toInt();
    r.questionCount = q.value(8).toInt();
    r.percent = q.value(9).toInt();
    r.mark = q.value(10).toInt();
    r.rungs = q.value(11).toInt();
    r.timedOut = q.value(12).toInt() != 0;
    r.lostControl = q.value(13).toInt();
    r.late = q.value(14).toInt() != 0;
    r.unlisted = q.value(15).toInt() != 0;
    return r;
}

} // namespace

SqlJournal::SqlJournal(JournalBackend backend, QString location)
    : m_backend(backend), m_location(std::move(location)),
      m_connection(QStringLiteral("kv-journal-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

SqlJournal::~SqlJournal()
{
    if (m_db.isValid())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

QSqlQuery SqlJournal::run(const QString &sql, std::initializer_list<QVariant> values)
{
    return run(sql, QVariantList(values));
}

QSqlQuery SqlJournal::run(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw JournalError(QStringLiteral("Журнал (%1): %2").arg(m_location, reasonOf(q.lastError())));
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        const QSqlError error = q.lastError();
        // PostgreSQL refuses everything in a failed transaction, the statement's own release
        // included: end the transaction while the statement still lives.
        if (m_inTransaction && m_backend == JournalBackend::PostgreSQL)
            rollback();
        throw JournalError(QStringLiteral("Журнал (%1): %2").arg(m_location, reasonOf(error)),
            stateOf(error, m_backend));
    }
    return q;
}

void SqlJournal::runStatement(const QString &sql)
{
    // Schema statements take no values, and PostgreSQL cannot prepare them.
    QSqlQuery q(m_db);
    if (!q.exec(sql)) {
        const QSqlError error = q.lastError();
        if (m_inTransaction && m_backend == JournalBackend::PostgreSQL)
            rollback(); // see run()
        throw JournalError(QStringLiteral("Журнал (%1): %2").arg(m_location, reasonOf(error)),
            stateOf(error, m_backend));
    }
}

void SqlJournal::begin()
{
    // SQLite takes the write lock at once, so two writers wait on each other instead of failing
    // when the second one upgrades its read lock.
    QSqlQuery q(m_db);
    const QString sql = m_backend == JournalBackend::SQLite ? QStringLiteral("BEGIN IMMEDIATE")
                                                            : QStringLiteral("BEGIN");
    if (!q.exec(sql))
        throw JournalError(QStringLiteral("Журнал (%1): %2").arg(m_location, reasonOf(q.lastError())));
    m_inTransaction = true;
}

void SqlJournal::commit()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("COMMIT"))) {
        const QString reason = reasonOf(q.lastError());
        rollback();
        throw JournalError(QStringLiteral("Журнал (%1): %2").arg(m_location, reason));
    }
    m_inTransaction = false;
}

void SqlJournal::rollback()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("ROLLBACK"));
}

template<typename F>
auto SqlJournal::inTransaction(F &&f)
{
    begin();
    try {
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            commit();
        } else {
            auto result = f();
            commit();
            return result;
        }
    } catch (...) {
        rollback();
        throw;
    }
}

void SqlJournal::connect(const QString &grantTo)
{
    if (!m_db.open())
        throw JournalError(QStringLiteral("Журнал (%1) не открывается: %2")
                               .arg(m_location, reasonOf(m_db.lastError())));
    if (m_backend == JournalBackend::SQLite) {
        waitBrieflyWhenBusy();
        QSqlQuery q(m_db);
        // A file on a shared folder may be opened from several machines, where WAL's shared
        // memory does not reach: the rollback journal works everywhere.
        q.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    } else {
        // A journal's tables sit in the server's memory: with the default cost of a random
        // read (a spinning disk's) the planner reads all answers rather than a class's.
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("SET random_page_cost = 1.1"));
    }
    int version = 0;
    {
        QSqlQuery q(m_db);
        if (q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) && q.next())
            version = q.value(0).toInt();
    }
    if (version == 0) {
        createSchema(grantTo);
        version = SchemaVersion;
    } else if (version < SchemaVersion) {
        upgradeSchema(grantTo);
        version = SchemaVersion;
    }
    if (version > SchemaVersion)
        throw JournalError(QStringLiteral("Журнал (%1) записан более новой версией программы "
                                          "(схема %2, эта программа знает %3).")
                               .arg(m_location)
                               .arg(version)
                               .arg(SchemaVersion));
}

namespace {

// SQLite's own busy timeout sleeps in steps growing to 100 ms, so that thirty programs
// writing at once wait on each other far longer than their writes take; a millisecond at a
// time, for up to ten seconds, lets the next one in as soon as the lock is free.
int waitAMillisecond(void *, int count)
{
    if (count >= 10000)
        return 0;
    ::usleep(1000);
    return 1;
}

} // namespace

void SqlJournal::waitBrieflyWhenBusy()
{
    const QVariant handle = m_db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        if (sqlite3 *db = *static_cast<sqlite3 *const *>(handle.constData()))
            sqlite3_busy_handler(db, &waitAMillisecond, nullptr);
    }
}

int SqlJournal::schemaVersion()
{
    QSqlQuery q = run(QStringLiteral("SELECT MAX(version) FROM schema_version"));
    return q.next() ? q.value(0).toInt() : 0;
}

void SqlJournal::createSchema(const QString &grantTo)
{
    const bool pg = m_backend == JournalBackend::PostgreSQL;
    const QString id = pg ? QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
                          : QStringLiteral("INTEGER PRIMARY KEY");
    const QString real = QStringLiteral("DOUBLE PRECISION");
    // SQLite keeps these rows in their key's order, so a sitting's answers are read together
    // (a class's summary reads tens of thousands of them).
    const QString clustered = pg ? QString() : QStringLiteral(" WITHOUT ROWID");
    const QStringList statements = {
        QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE classes (id %1, name TEXT NOT NULL UNIQUE, "
                       "hidden INTEGER NOT NULL DEFAULT 0)")
            .arg(id),
        QStringLiteral("CREATE TABLE pupils (id %1, class_id BIGINT NOT NULL REFERENCES classes(id) "
                       "ON DELETE CASCADE, name TEXT NOT NULL, hidden INTEGER NOT NULL DEFAULT 0, "
                       "UNIQUE (class_id, name))")
            .arg(id),
        QStringLiteral("CREATE TABLE sittings (id TEXT PRIMARY KEY, mode TEXT NOT NULL, "
                       "pupil TEXT NOT NULL, class_name TEXT NOT NULL, host TEXT NOT NULL, "
                       "account TEXT NOT NULL, started TEXT NOT NULL, finished TEXT NOT NULL, "
                       "time_allowed TEXT NOT NULL, sections TEXT NOT NULL, "
                       "question_count INTEGER NOT NULL, right_count INTEGER NOT NULL, "
                       "percent INTEGER NOT NULL, mark INTEGER NOT NULL, rungs INTEGER NOT NULL, "
                       "timed_out INTEGER NOT NULL, lost_control INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE sitting_sections (sitting_id TEXT NOT NULL REFERENCES "
                       "sittings(id) ON DELETE CASCADE, position INTEGER NOT NULL, "
                       "section_id TEXT NOT NULL, subject TEXT NOT NULL, section TEXT NOT NULL, "
                       "PRIMARY KEY (sitting_id, position))")
            + clustered,
        QStringLiteral("CREATE TABLE answers (sitting_id TEXT NOT NULL REFERENCES sittings(id) "
                       "ON DELETE CASCADE, position INTEGER NOT NULL, question TEXT NOT NULL, "
                       "answer1 TEXT NOT NULL, answer2 TEXT NOT NULL, answer3 TEXT NOT NULL, "
                       "answer4 TEXT NOT NULL, chosen INTEGER NOT NULL, right_answer INTEGER NOT NULL, "
                       "correct INTEGER NOT NULL, seconds %1 NOT NULL, "
                       "PRIMARY KEY (sitting_id, position))%2")
            .arg(real, clustered),
        QStringLiteral("CREATE TABLE integrity_notes (sitting_id TEXT NOT NULL REFERENCES "
                       "sittings(id) ON DELETE CASCADE, position INTEGER NOT NULL, at TEXT NOT NULL, "
                       "seconds %1 NOT NULL, note TEXT NOT NULL, PRIMARY KEY (sitting_id, position))%2")
            .arg(real, clustered),
        // A class's year, a pupil's sittings (each ordered by time), and a date range.
        QStringLiteral("CREATE INDEX sittings_class_pupil_started ON sittings (class_name, pupil, started)"),
        QStringLiteral("CREATE INDEX sittings_class_started ON sittings (class_name, started)"),
        QStringLiteral("CREATE INDEX sittings_started ON sittings (started)"),
        QStringLiteral("CREATE INDEX sitting_sections_section ON sitting_sections (section_id)"),
    };
    try {
        inTransaction([&] {
            // Many programs may open a new journal at once: the first one in makes the
            // tables, the others find them made once they get the lock.
            if (pg)
                run(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {qint64(0x6b766a6f75726e)});
            QSqlQuery made = run(pg ? QStringLiteral("SELECT to_regclass('schema_version') IS NOT NULL")
                                    : QStringLiteral("SELECT COUNT(*) > 0 FROM sqlite_master WHERE "
                                                     "name = 'schema_version'"));
            if (made.next() && made.value(0).toBool())
                return;
            for (const QString &sql : statements + setAsideSchema())
                runStatement(sql);
            run(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"), {SchemaVersion});
            if (pg && !grantTo.isEmpty()) {
                // A role's name cannot be a bound value: it is checked, then quoted by the driver.
                static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
                if (!plain.match(grantTo).hasMatch())
                    throw JournalError(QStringLiteral("Имя роли учеников «%1» недопустимо: только "
                                                      "латинские буквы, цифры и _.")
                                           .arg(grantTo));
                const QString role = m_db.driver()->escapeIdentifier(grantTo, QSqlDriver::TableName);
                runStatement(QStringLiteral("GRANT SELECT ON schema_version, classes, pupils TO ") + role);
                runStatement(QStringLiteral("GRANT INSERT ON sittings, sitting_sections, answers, "
                                   "integrity_notes TO ")
                    + role);
                grantSetAside(grantTo);
            }
        });
    } catch (const JournalError &e) {
        if (pg && e.message().contains(QLatin1String("(42501)")))
            throw JournalError(QStringLiteral("В журнале (%1) нет таблиц, а роль %2 не может их "
                                              "создать: их создаёт роль учителя при первом "
                                              "подключении (korvanelith-journal --user РОЛЬ check).")
                                   .arg(m_location, m_db.userName()));
        throw JournalError(QStringLiteral("В журнале (%1) нет таблиц, и создать их не удалось: %2")
                               .arg(m_location, e.message()));
    }
}

// ---- classes and pupils -------------------------------------------------------------------

std::vector<ClassInfo> SqlJournal::classes(bool withHidden)
{
    QSqlQuery q = run(withHidden
                          ? QStringLiteral(
                              "SELECT c.name, c.hidden, (SELECT COUNT(*) FROM pupils p WHERE "
                              "p.class_id = c.id AND p.hidden = 0) FROM classes c ORDER BY c.name")
                          : QStringLiteral(
                              "SELECT c.name, c.hidden, (SELECT COUNT(*) FROM pupils p WHERE "
                              "p.class_id = c.id AND p.hidden = 0) FROM classes c WHERE c.hidden = 0 "
                              "ORDER BY c.name"));
    std::vector<ClassInfo> out;
    while (q.next())
        out.push_back({q.value(0).toString(), q.value(1).toInt() != 0, q.value(2).toInt()});
    std::sort(out.begin(), out.end(),
        [](const ClassInfo &a, const ClassInfo &b) { return namesInOrder(a.name, b.name); });
    return out;
}

std::vector<PupilInfo> SqlJournal::pupils(const QString &cls, bool withHidden)
{
    std::vector<PupilInfo> out;
    if (withHidden) {
        QSqlQuery q = run(QStringLiteral(
                              "SELECT p.name, p.hidden, (SELECT COUNT(*) FROM sittings s WHERE "
                              "s.class_name = c.name AND s.pupil = p.name) FROM pupils p JOIN classes c "
                              "ON c.id = p.class_id WHERE c.name = ? ORDER BY p.name"),
                          {cls.simplified()});
        while (q.next())
            out.push_back({q.value(0).toString(), q.value(1).toInt() != 0, q.value(2).toInt()});
    } else {
        QSqlQuery q = run(QStringLiteral("SELECT p.name FROM pupils p JOIN classes c ON c.id = "
                                         "p.class_id WHERE c.name = ? AND p.hidden = 0 ORDER BY p.name"),
                          {cls.simplified()});
        while (q.next())
            out.push_back({q.value(0).toString(), false, 0});
    }
    // The database's order depends on its collation; the lists are read in the pupils' language.
    std::sort(out.begin(), out.end(),
        [](const PupilInfo &a, const PupilInfo &b) { return namesInOrder(a.name, b.name); });
    return out;
}

qint64 SqlJournal::classId(const QString &name, bool create)
{
    QSqlQuery q = run(QStringLiteral("SELECT id FROM classes WHERE name = ?"), {name});
    if (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        if (create)
            run(QStringLiteral("UPDATE classes SET hidden = 0 WHERE id = ?"), {id});
        return id;
    }
    if (!create)
        throw JournalError(QStringLiteral("В журнале нет класса «%1».").arg(name));
    run(QStringLiteral("INSERT INTO classes (name) VALUES (?)"), {name});
    QSqlQuery again = run(QStringLiteral("SELECT id FROM classes WHERE name = ?"), {name});
    again.next();
    return again.value(0).toLongLong();
}

void SqlJournal::addClass(const QString &typed)
{
    const QString name = className(typed);
    inTransaction([&] {
        QSqlQuery q = run(QStringLiteral("SELECT hidden FROM classes WHERE name = ?"), {name});
        if (q.next() && q.value(0).toInt() == 0)
            throw JournalError(QStringLiteral("Класс «%1» уже есть.").arg(name));
        classId(name, true);
    });
}

void SqlJournal::renameClass(const QString &typedName, const QString &typedNew)
{
    const QString name = className(typedName);
    const QString newName = className(typedNew);
    if (name == newName)
        return;
    inTransaction([&] {
        const qint64 id = classId(name, false);
        QSqlQuery q = run(QStringLiteral("SELECT 1 FROM classes WHERE name = ?"), {newName});
        if (q.next())
            throw JournalError(QStringLiteral("Класс «%1» уже есть.").arg(newName));
        run(QStringLiteral("UPDATE classes SET name = ? WHERE id = ?"), {newName, id});
        // The sittings keep the names they were written with; a renamed class renames them.
        run(QStringLiteral("UPDATE sittings SET class_name = ? WHERE class_name = ?"), {newName, name});
    });
}

void SqlJournal::deleteClass(const QString &typed)
{
    const QString name = className(typed);
    inTransaction([&] {
        const qint64 id = classId(name, false);
        run(QStringLiteral("DELETE FROM pupils WHERE class_id = ? AND NOT EXISTS (SELECT 1 FROM "
                           "sittings s WHERE s.class_name = ? AND s.pupil = pupils.name)"),
            {id, name});
        run(QStringLiteral("UPDATE pupils SET hidden = 1 WHERE class_id = ?"), {id});
        QSqlQuery left = run(QStringLiteral("SELECT 1 FROM pupils WHERE class_id = ?"), {id});
        QSqlQuery sat = run(QStringLiteral("SELECT 1 FROM sittings WHERE class_name = ?"), {name});
        if (left.next() || sat.next())
            run(QStringLiteral("UPDATE classes SET hidden = 1 WHERE id = ?"), {id});
        else
            run(QStringLiteral("DELETE FROM classes WHERE id = ?"), {id});
    });
}

void SqlJournal::addPupilIn(qint64 cid, const QString &name, PasteResult *report)
{
    QSqlQuery q = run(QStringLiteral("SELECT hidden FROM pupils WHERE class_id = ? AND name = ?"),
                      {cid, name});
    if (q.next()) {
        if (!report && q.value(0).toInt() == 0)
            throw JournalError(QStringLiteral("Ученик «%1» уже есть в классе.").arg(name));
        run(QStringLiteral("UPDATE pupils SET hidden = 0 WHERE class_id = ? AND name = ?"),
            {cid, name});
        if (report)
            report->alreadyThere << name;
        return;
    }
    run(QStringLiteral("INSERT INTO pupils (class_id, name) VALUES (?, ?)"), {cid, name});
    if (report)
        report->added << name;
}

void SqlJournal::addPupil(const QString &cls, const QString &typed)
{
    const QString name = pupilName(typed);
    const QString c = className(cls);
    inTransaction([&] { addPupilIn(classId(c, true), name, nullptr); });
}

void SqlJournal::renamePupil(const QString &cls, const QString &typedName, const QString &typedNew)
{
    const QString c = className(cls);
    const QString name = typedName.simplified();
    const QString newName = pupilName(typedNew);
    if (name == newName)
        return;
    inTransaction([&] {
        const qint64 cid = classId(c, false);
        QSqlQuery there = run(QStringLiteral("SELECT 1 FROM pupils WHERE class_id = ? AND name = ?"),
                              {cid, newName});
        if (there.next())
            throw JournalError(QStringLiteral("Ученик «%1» уже есть в классе.").arg(newName));
        QSqlQuery q = run(QStringLiteral("UPDATE pupils SET name = ? WHERE class_id = ? AND name = ?"),
                          {newName, cid, name});
        if (q.numRowsAffected() == 0)
            throw JournalError(QStringLiteral("В классе «%1» нет ученика «%2».").arg(c, name));
        run(QStringLiteral("UPDATE sittings SET pupil = ? WHERE class_name = ? AND pupil = ?"),
            {newName, c, name});
    });
}

PupilRemoval SqlJournal::removePupil(const QString &cls, const QString &typed)
{
    const QString c = className(cls);
    const QString name = typed.simplified();
    return inTransaction([&] {
        const qint64 cid = classId(c, false);
        QSqlQuery sat = run(QStringLiteral("SELECT 1 FROM sittings WHERE class_name = ? AND pupil = ?"),
                            {c, name});
        const bool hasSittings = sat.next();
        QSqlQuery q = hasSittings
                          ? run(QStringLiteral("UPDATE pupils SET hidden = 1 WHERE class_id = ? AND "
                                               "name = ?"),
                                {cid, name})
                          : run(QStringLiteral("DELETE FROM pupils WHERE class_id = ? AND name = ?"),
                                {cid, name});
        if (q.numRowsAffected() == 0)
            throw JournalError(QStringLiteral("В классе «%1» нет ученика «%2».").arg(c, name));
        return hasSittings ? PupilRemoval::Hidden : PupilRemoval::Deleted;
    });
}

PasteResult SqlJournal::pasteNames(const QString &cls, const QString &text)
{
    const QString c = className(cls);
    PasteResult result;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList names;
    for (QString line : text.split(lineBreak)) {
        // Surname and name in two spreadsheet columns arrive with a tab between them.
        line.replace(QLatin1Char('\t'), QLatin1Char(' '));
        if (line.trimmed().isEmpty())
            continue;
        const QString name = normalizedPupilName(line);
        if (name.isEmpty())
            result.refused << line.simplified();
        else if (names.contains(name))
            result.alreadyThere << name;
        else
            names << name;
    }
    inTransaction([&] {
        const qint64 cid = classId(c, true);
        for (const QString &name : names)
            addPupilIn(cid, name, &result);
    });
    return result;
}

// ---- sittings -----------------------------------------------------------------------------

WriteResult SqlJournal::writeSitting(const SittingRecord &s)
{
    if (s.id.isNull())
        throw JournalError(QStringLiteral("У результата нет идентификатора."));
    const QString id = idText(s.id);
    QStringList sectionNames;
    for (const SectionRef &ref : s.sections)
        sectionNames << ref.section;
    const QDateTime started = s.started.isValid() ? s.started : QDateTime::currentDateTimeUtc();
    const QDateTime finished = s.finished.isValid() ? s.finished : started;
    const QString digest = QString::fromLatin1(sittingDigest(s));

    return inTransaction([&] {
        // The id is the key: a sitting sent twice (the outbox after a write that did land)
        // changes nothing. Without a conflict target DO NOTHING needs no right beyond INSERT
        // (naming the column would need SELECT on it, which the pupils' role must not have).
        QSqlQuery head = run(
            QStringLiteral(
                "INSERT INTO sittings (id, mode, pupil, class_name, host, account, started, "
                "finished, time_allowed, sections, question_count, right_count, percent, "
                "mark, rungs, timed_out, lost_control, late, unlisted, digest) VALUES (?, ?, "
                "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"),
            { id, modeText(s.mode), nn(s.pupil), nn(s.className), nn(s.host), nn(s.account),
                utcText(started), utcText(finished), nn(s.timeAllowed),
                nn(sectionNames.join(QStringLiteral("; "))), s.questionCount, s.rightCount,
                s.percent, s.mark, s.rungs, int(s.timedOut), int(s.integrity.size()), int(s.late),
                int(s.unlisted), digest });
        if (head.numRowsAffected() == 0) {
            noteRepeat(s, digest);
            return WriteResult::AlreadyThere;
        }

        QSqlQuery q(m_db);
        auto prepare = [&](const QString &sql) {
            if (!q.prepare(sql))
                throw JournalError(QStringLiteral("Журнал (%1): %2").arg(m_location, reasonOf(q.lastError())));
        };
        auto exec = [&] {
            if (!q.exec())
                throw JournalError(
                    QStringLiteral("Журнал (%1): %2").arg(m_location, reasonOf(q.lastError())),
                    stateOf(q.lastError(), m_backend));
        };
        prepare(QStringLiteral("INSERT INTO sitting_sections (sitting_id, position, section_id, "
                               "subject, section) VALUES (?, ?, ?, ?, ?)"));
        for (size_t i = 0; i < s.sections.size(); ++i) {
            const SectionRef &ref = s.sections[i];
            q.addBindValue(id);
            q.addBindValue(int(i));
            q.addBindValue(QString::fromLatin1(ref.id.toHex()));
            q.addBindValue(nn(ref.subject));
            q.addBindValue(nn(ref.section));
            exec();
        }
        prepare(QStringLiteral("INSERT INTO answers (sitting_id, position, question, answer1, answer2, "
                               "answer3, answer4, chosen, right_answer, correct, seconds) VALUES (?, ?, "
                               "?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (size_t i = 0; i < s.answers.size(); ++i) {
            const AnswerRecord &a = s.answers[i];
            q.addBindValue(id);
            q.addBindValue(int(i));
            q.addBindValue(nn(a.question));
            for (int k = 0; k < 4; ++k)
                q.addBindValue(k < a.answers.size() ? nn(a.answers[k]) : QStringLiteral(""));
            q.addBindValue(a.chosen);
            q.addBindValue(a.right);
            q.addBindValue(int(a.correct));
            q.addBindValue(a.seconds);
            exec();
        }
        prepare(QStringLiteral("INSERT INTO integrity_notes (sitting_id, position, at, seconds, note) "
                               "VALUES (?, ?, ?, ?, ?)"));
        for (size_t i = 0; i < s.integrity.size(); ++i) {
            const IntegrityNote &n = s.integrity[i];
            q.addBindValue(id);
            q.addBindValue(int(i));
            q.addBindValue(utcText(n.at));
            q.addBindValue(n.seconds);
            q.addBindValue(nn(n.text));
            exec();
        }
        return WriteResult::Written;
    });
}

std::vector<SittingRow> SqlJournal::sittings(const SittingFilter &filter)
{
    const Where w = whereFor(filter);
    QSqlQuery q = run(QStringLiteral("SELECT %1 FROM sittings s").arg(QLatin1String(SittingColumns))
                          + w.sql + QStringLiteral(" ORDER BY s.started DESC, s.id"),
                      w.values);
    std::vector<SittingRow> out;
    while (q.next())
        out.push_back(rowFrom(q));
    return out;
}

std::optional<SittingRecord> SqlJournal::sitting(const QUuid &uuid)
{
    const QString id = idText(uuid);
    QSqlQuery q = run(QStringLiteral("SELECT mode, pupil, class_name, host, account, started, finished, "
                                     "time_allowed, question_count, right_count, percent, mark, rungs, "
                                     "timed_out FROM sittings WHERE id = ?"),
                      {id});
    if (!q.next())
        return std::nullopt;
    SittingRecord s;
    s.id = uuid;
    s.mode = modeFrom(q.value(0).toString());
    s.pupil = q.value(1).toString();
    s.className = q.value(2).toString();
    s.host = q.value(3).toString();
    s.account = q.value(4).toString();
    s.started = fromUtcText(q.value(5).toString());
    s.finished = fromUtcText(q.value(6).toString());
    s.timeAllowed = q.value(7).toString();
    s.questionCount = q.value(8).toInt();
    s.rightCount = q.value(9).toInt();
    s.percent = q.value(10).toInt();
    s.mark = q.value(11).toInt();
    s.rungs = q.value(12).toInt();
    s.timedOut = q.value(13).toInt() != 0;

    QSqlQuery sec = run(QStringLiteral("SELECT section_id, subject, section FROM sitting_sections "
                                       "WHERE sitting_id = ? ORDER BY position"),
                        {id});
    while (sec.next())
        s.sections.push_back({QByteArray::fromHex(sec.value(0).toString().toLatin1()),
                              sec.value(1).toString(), sec.value(2).toString()});
    QSqlQuery a = run(QStringLiteral("SELECT question, answer1, answer2, answer3, answer4, chosen, "
                                     "right_answer, correct, seconds FROM answers WHERE sitting_id = ? "
                                     "ORDER BY position"),
                      {id});
    while (a.next()) {
        AnswerRecord r;
        r.question = a.value(0).toString();
        r.answers = {a.value(1).toString(), a.value(2).toString(), a.value(3).toString(),
                     a.value(4).toString()};
        r.chosen = a.value(5).toInt();
        r.right = a.value(6).toInt();
        r.correct = a.value(7).toInt() != 0;
        r.seconds = a.value(8).toDouble();
        s.answers.push_back(r);
    }
    QSqlQuery n = run(QStringLiteral("SELECT at, seconds, note FROM integrity_notes WHERE sitting_id = ? "
                                     "ORDER BY position"),
                      {id});
    while (n.next())
        s.integrity.push_back({fromUtcText(n.value(0).toString()), n.value(1).toDouble(),
                               n.value(2).toString()});
    return s;
}

JournalSummary SqlJournal::summary(const SittingFilter &filter)
{
    const Where w = whereFor(filter);
    JournalSummary out;
    // One pass over the filter's sittings, oldest first, gives the counts and each pupil's
    // last and best mark; the database does the grouping of the answers below.
    QSqlQuery q = run(QStringLiteral("SELECT s.class_name, s.pupil, s.started, s.mark, s.percent "
                                     "FROM sittings s")
                          + w.sql + QStringLiteral(" ORDER BY s.started"),
                      w.values);
    std::map<std::pair<QString, QString>, PupilMarks> pupils;
    qint64 percentSum = 0;
    while (q.next()) {
        const QString cls = q.value(0).toString();
        const QString pupil = q.value(1).toString();
        const int mark = q.value(3).toInt();
        ++out.sittings;
        percentSum += q.value(4).toInt();
        if (mark >= 2 && mark <= 5)
            ++out.marks[mark - 2];
        PupilMarks &p = pupils[{cls, pupil}];
        p.className = cls;
        p.pupil = pupil;
        ++p.sittings;
        p.lastMark = mark;
        p.lastAt = fromUtcText(q.value(2).toString());
        p.bestMark = std::max(p.bestMark, mark);
    }
    out.pupils = int(pupils.size());
    out.averagePercent = out.sittings ? double(percentSum) / out.sittings : 0.0;
    for (auto &[key, p] : pupils)
        out.perPupil.push_back(std::move(p));
    std::sort(out.perPupil.begin(), out.perPupil.end(), [](const PupilMarks &a, const PupilMarks &b) {
        if (a.className != b.className)
            return namesInOrder(a.className, b.className);
        return namesInOrder(a.pupil, b.pupil);
    });

    QSqlQuery m = run(QStringLiteral("SELECT a.question, COUNT(*), SUM(1 - a.correct) AS wrong FROM "
                                     "answers a JOIN sittings s ON s.id = a.sitting_id")
                          + w.sql
                          + QStringLiteral(" GROUP BY a.question HAVING SUM(1 - a.correct) > 0 "
                                           "ORDER BY wrong DESC, COUNT(*) DESC, a.question LIMIT 10"),
                      w.values);
    while (m.next())
        out.mostMissed.push_back({m.value(0).toString(), m.value(1).toInt(), m.value(2).toInt()});
    return out;
}

std::vector<ProgressPoint> SqlJournal::progress(const QString &cls, const QString &pupil,
                                                const SittingFilter &filter)
{
    SittingFilter f = filter;
    f.className = cls;
    f.pupil = pupil;
    if (!f.mode)
        f.mode = SittingMode::ControlWork;
    const Where w = whereFor(f);
    QSqlQuery q = run(QStringLiteral("SELECT s.started, s.percent, s.mark FROM sittings s") + w.sql
                          + QStringLiteral(" ORDER BY s.started"),
                      w.values);
    std::vector<ProgressPoint> out;
    while (q.next())
        out.push_back({fromUtcText(q.value(0).toString()), q.value(1).toInt(), q.value(2).toInt()});
    return out;
}

bool SqlJournal::deleteSitting(const QUuid &uuid)
{
    const QString id = idText(uuid);
    return inTransaction([&] {
        // Copies sent twice go with it; a conflicting copy stays for the teacher.
        run(QStringLiteral("DELETE FROM set_aside WHERE id = ? AND kind = 'repeat' AND digest IN "
                           "(SELECT digest FROM sittings WHERE id = ?)"),
            { id, id });
        for (const char *table : {"answers", "sitting_sections", "integrity_notes"})
            run(QStringLiteral("DELETE FROM %1 WHERE sitting_id = ?").arg(QLatin1String(table)), {id});
        return run(QStringLiteral("DELETE FROM sittings WHERE id = ?"), {id}).numRowsAffected() > 0;
    });
}

int SqlJournal::countSittingsBefore(const QDate &date)
{
    QSqlQuery q = run(QStringLiteral("SELECT COUNT(*) FROM sittings WHERE started < ?"), {dayStart(date)});
    return q.next() ? q.value(0).toInt() : 0;
}

int SqlJournal::deleteSittingsBefore(const QDate &date)
{
    const QString before = dayStart(date);
    return inTransaction([&] {
        run(QStringLiteral(
                "DELETE FROM set_aside WHERE kind = 'repeat' AND EXISTS (SELECT 1 FROM "
                "sittings s WHERE s.id = set_aside.id AND s.digest = set_aside.digest AND "
                "s.started < ?)"),
            { before });
        for (const char *table : {"answers", "sitting_sections", "integrity_notes"})
            run(QStringLiteral("DELETE FROM %1 WHERE sitting_id IN (SELECT id FROM sittings WHERE "
                               "started < ?)")
                    .arg(QLatin1String(table)),
                {before});
        return run(QStringLiteral("DELETE FROM sittings WHERE started < ?"), {before}).numRowsAffected();
    });
}

// ---- the two back ends --------------------------------------------------------------------

namespace {

class SqliteJournal : public SqlJournal
{
public:
    explicit SqliteJournal(const QString &file)
        : SqlJournal(JournalBackend::SQLite, QDir::toNativeSeparators(file))
    {
    }
    void open(const QString &file)
    {
        const QString &connection = connectionName();
        const QFileInfo info(file);
        QDir().mkpath(info.absolutePath());
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        if (!m_db.isValid())
            throw JournalError(QStringLiteral("Нет драйвера SQLite для Qt (пакет libqt6sql6-sqlite)."));
        m_db.setDatabaseName(info.absoluteFilePath());
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000");
        // A read-only classroom folder still gives the class lists.
        if (info.exists() && (!info.isWritable() || !QFileInfo(info.absolutePath()).isWritable()))
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        m_db.setConnectOptions(options);
        connect(QString());
    }
};

class PostgresJournal : public SqlJournal
{
public:
    explicit PostgresJournal(const JournalSettings &s)
        : SqlJournal(JournalBackend::PostgreSQL,
                     QStringLiteral("%1:%2/%3").arg(s.host).arg(s.port).arg(s.database))
    {
    }
    void open(const JournalSettings &s, const std::optional<JournalLogin> &login)
    {
        const QString &connection = connectionName();
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        if (!m_db.isValid())
            throw JournalError(
                QStringLiteral("Нет драйвера PostgreSQL для Qt (пакет libqt6sql6-psql)."));
        m_db.setHostName(s.host);
        m_db.setPort(s.port);
        m_db.setDatabaseName(s.database);
        m_db.setUserName(login ? login->user : s.user);
        m_db.setPassword(login ? login->password : s.password);
        QString options = QStringLiteral("connect_timeout=5");
        if (!s.sslmode.isEmpty())
            options += QStringLiteral(";sslmode=") + s.sslmode;
        m_db.setConnectOptions(options);
        // Created by someone other than the pupils' role: that role gets its rights with it.
        const bool other = login && login->user != s.user;
        connect(other ? s.user : QString());
    }
};

} // namespace

std::unique_ptr<SqlJournal> openSqliteJournal(const QString &file)
{
    auto j = std::make_unique<SqliteJournal>(file);
    j->open(file);
    return j;
}

std::unique_ptr<SqlJournal> openPostgresJournal(const JournalSettings &settings,
                                                const std::optional<JournalLogin> &login)
{
    auto j = std::make_unique<PostgresJournal>(settings);
    j->open(settings, login);
    return j;
}

bool onNetworkFileSystem(const QString &folder)
{
    struct statfs st {};
    if (::statfs(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    switch (static_cast<unsigned long>(st.f_type)) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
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

} // namespace kv
