/*
 * Opens the results journal, reports on it, and holds helpers shared by the journal's users.
 * openJournal picks the PostgreSQL or SQLite backend from the settings. journalWriteProblem
 * checks, before any connection, whether this account can write the SQLite file and its folder.
 * checkJournal combines that with a real connection, role audits, a test write and the outbox's
 * counts into lines for a person to read. completeSitting, namesInOrder and normalizedPupilName
 * fill a sitting's missing fields, set the order names are shown in, and set the form names are
 * kept in.
 */
#include "journal/journal.h"
#include "journal/serversitting.h"

#include "journal/outbox.h"
#include "journal/sqljournal.h"

#include <QCollator>
#include <QDir>
#include <QFile>

#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>

#include <pwd.h>
#include <unistd.h>

namespace kv {

// The message is kept twice: converted to std::string for what(), and as the QString that
// message() returns.
JournalError::JournalError(const QString &message, const QString &sqlState)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_sqlState(sqlState)
{
}

Journal::~Journal() = default;

std::vector<SittingRow> Journal::sittings(const SittingFilter &filter)
{
    std::vector<SittingRow> out;
    // Batches {0, 0} asks for all rows in one call, so the callback runs at most once and its rows
    // become the result. With no rows it never runs and the result stays empty; returning true
    // lets the reading go on.
    sittings(filter, { 0, 0 }, [&out](std::vector<SittingRow> rows) {
        out = std::move(rows);
        return true;
    });
    return out;
}

QString accountName()
{
    // The name comes from the password database for the effective user. Only when that lookup
    // fails does it fall back on the USER variable, which may be empty.
    if (const passwd *pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

std::unique_ptr<Journal> openJournal(const JournalSettings &settings, const QString &dataDir,
                                     const std::optional<JournalLogin> &login)
{
    // Any backend other than PostgreSQL opens as SQLite, at the path sqliteFilePath derives from
    // the settings and the data folder.
    if (settings.backend == JournalBackend::PostgreSQL)
        return openPostgresJournal(settings, login);
    return openSqliteJournal(sqliteFilePath(settings, dataDir));
}

QString journalWriteProblem(const JournalSettings &settings, const QString &dataDir)
{
    // Only a SQLite file can be checked before connecting; for the server the answer is left to
    // the connection.
    if (settings.backend != JournalBackend::SQLite)
        return {};
    const QFileInfo file(sqliteFilePath(settings, dataDir));
    const QString account = accountName();
    // SQLite writes its rollback journal beside the file: the folder must take new files too.
    QFileInfo folder(file.absolutePath());
    // The folder may not exist yet, so its nearest existing ancestor is the one that must allow
    // creating it: for /srv/j/a/b with only /srv/j present, /srv/j is tested.
    while (!folder.exists() && !folder.isRoot())
        folder = QFileInfo(folder.absolutePath());
    const QByteArray folderPath = QFile::encodeName(folder.absoluteFilePath());
    // Creating entries in a directory needs both write and search rights; a path that turns out
    // not to be a directory fails here too.
    if (!folder.isDir() || ::access(folderPath.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("учётной записи %1 нельзя писать в папку журнала %2")
            .arg(account, QDir::toNativeSeparators(folder.absoluteFilePath()));
    // A file not yet made passes, since the folder check above already covers creating it.
    if (file.exists()
        && ::access(QFile::encodeName(file.absoluteFilePath()).constData(), W_OK) != 0)
        return QStringLiteral("учётной записи %1 нельзя писать в файл журнала %2")
            .arg(account, QDir::toNativeSeparators(file.absoluteFilePath()));
    return {};
}

JournalCheck checkJournal(const JournalSettings &settings, const QString &dataDir,
    const std::optional<JournalLogin> &login, const QString &outboxFolder)
{
    JournalCheck check;
    // A disabled journal is only noted; the checks still run, so the report shows what would
    // happen once it is enabled.
    if (!settings.enabled)
        check.lines << QStringLiteral("Журнал выключен (enabled=false или нет journal.conf).");
    const bool server = settings.backend == JournalBackend::PostgreSQL;
    // Worked out first: it decides ok for SQLite, and it decides below whether an opening error is
    // worth showing. It is always empty for the server.
    const QString blocked = journalWriteProblem(settings, dataDir);
    if (!server) {
        const QString file = sqliteFilePath(settings, dataDir);
        check.lines << QStringLiteral("Файл журнала: %1").arg(file);
        // This only informs; it does not change ok.
        if (onNetworkFileSystem(QFileInfo(file).absolutePath()))
            check.lines << QStringLiteral("Файл лежит на сетевой файловой системе: журнал пишется "
                                          "без WAL, с ожиданием блокировки.");
    } else {
        // The role shown is the login's user when a login is given, else journal.conf's user.
        check.lines << QStringLiteral("Сервер: %1:%2, база %3, роль %4")
                           .arg(settings.host)
                           .arg(settings.port)
                           .arg(settings.database, login ? login->user : settings.user);
    }
    // When the server runs the sittings and there is no separate teacher login, only the sittings'
    // functions are checked, and the function returns at once. That skips the connection,
    // set-aside, test-write and outbox steps below.
    const bool runsSittings = server && sittingsAt(settings) == SittingsAt::Server;
    if (runsSittings && !(login && login->user != settings.user)) {
        // The pupils' role has no table to open: only the sittings' functions.
        const QString problem = serverSittingProblem(settings);
        check.lines << (problem.isEmpty() ? QStringLiteral("Работа на сервере ролью %1: функции "
                                                           "журнала вызываются.")
                                                .arg(settings.user)
                                          : problem);
        // The warning once the role works: a check that fails ends on why.
        if (problem.isEmpty()) {
            if (const QString advice = serverSittingAdvice(settings); !advice.isEmpty())
                check.lines << advice;
        }
        check.ok = problem.isEmpty();
        return check;
    }
    // opened tells a failure to open from a later one. When SQLite writing is blocked, an opening
    // error is left out because the blocked-folder lines explain it.
    bool opened = false;
    try {
        std::unique_ptr<SqlJournal> journal = server
            ? openPostgresJournal(settings, login)
            : openSqliteJournal(sqliteFilePath(settings, dataDir));
        opened = true;
        check.lines << QStringLiteral("Соединение: есть.");
        // teacher means a server login other than journal.conf's user. Only then is the pupils'
        // role audited by name from the teacher's connection, so problems stays empty otherwise.
        const bool teacher = server && login && login->user != settings.user;
        QStringList problems;
        if (teacher) {
            // What the pupils' role could do beyond writing sittings, each with its fix.
            problems = journal->serverProblems(settings.user);
            check.lines << problems;
            check.lines << journal->serverAdvice(settings.user);
        }
        const auto classes = journal->classes(false);
        check.lines << QStringLiteral("Списки классов читаются: классов %1.").arg(classes.size());
        check.lines << QStringLiteral("Версия схемы: %1.").arg(journal->schemaVersion());
        // Only a role that reads the results sees what the journal set aside.
        if (login || !server) {
            try {
                const auto aside = journal->setAsideSittings();
                // Every set-aside sitting counts either as refused or, otherwise, as a conflict: 5
                // in all with 2 refused reads as 2 and 3.
                const auto refused = std::count_if(aside.begin(), aside.end(),
                    [](const SetAsideSitting &a) { return a.kind == SetAsideKind::Refused; });
                check.lines << QStringLiteral("Отложено журналом: не принято %1, конфликтов %2.")
                                   .arg(refused)
                                   .arg(qsizetype(aside.size()) - refused);
            } catch (const JournalError &) {
            }
        }
        if (!server) {
            // Reaching here means the file opened and its lists read, so for SQLite ok rests only
            // on the write check made before connecting.
            check.ok = blocked.isEmpty();
        } else {
            // For the server, ok starts from the rights audit, which is empty unless a teacher ran
            // it.
            check.ok = problems.isEmpty();
            // A connection proves little: a role's defaults (read-only transactions, a tiny
            // timeout) or missing rights refuse every result. Write one, then take it back.
            if (runsSittings) {
                // Only a teacher login reaches this with runsSittings, since the pupils' role
                // returned earlier; it still checks that role's functions.
                const QString problem = serverSittingProblem(settings);
                check.lines << (problem.isEmpty()
                        ? QStringLiteral("Работа на сервере ролью %1: функции журнала "
                                         "вызываются.")
                              .arg(settings.user)
                        : problem);
                check.ok = check.ok && problem.isEmpty();
            } else if (!teacher || !settings.user.isEmpty()) {
                // This test write is skipped for a teacher when journal.conf names no user, as
                // there is then no pupils' role to try.
                const QString role = settings.user;
                try {
                    // A teacher opens a second connection as journal.conf's role. Otherwise the
                    // current connection already is that role and is moved here, so journal is not
                    // touched after this.
                    std::unique_ptr<SqlJournal> pupil = teacher
                        ? openPostgresJournal(settings, std::nullopt)
                        : std::move(journal);
                    // tryWrite throws JournalError when the role cannot write, and the catch turns
                    // that into a failing line.
                    pupil->tryWrite();
                    check.lines << QStringLiteral("Запись результата ролью %1: проходит "
                                                  "(проверочная запись отменена).")
                                       .arg(role);
                } catch (const JournalError &e) {
                    check.lines << QStringLiteral("Запись результата ролью %1 не проходит: %2")
                                       .arg(role, e.message());
                    check.ok = false;
                }
            }
        }
    } catch (const JournalError &e) {
        // Any error from opening or from the checks fails the whole check.
        if (blocked.isEmpty() || opened)
            check.lines << e.message();
        check.ok = false;
    }
    // Only SQLite can report here, because the write problem is always empty for the server.
    if (!blocked.isEmpty()) {
        check.lines << QStringLiteral("Запись в журнал: нельзя — %1.").arg(blocked);
        check.lines << QStringLiteral(
            "Результаты этой учётной записи не дойдут до журнала учителя. Администратору: дайте "
            "ученикам право записи в папку журнала (или укажите в journal.conf ключ path= с "
            "папкой, "
            "куда могут писать и ученики, и учитель) либо перенесите журнал на сервер PostgreSQL "
            "(/usr/share/doc/korvanelith/journal-server.md).");
    } else if (settings.backend == JournalBackend::SQLite) {
        check.lines << QStringLiteral("Запись в файл: разрешена.");
    }
    // An empty folder argument means this account's default outbox.
    const Outbox outbox(outboxFolder.isEmpty() ? Outbox::defaultFolder() : outboxFolder);
    const int waiting = outbox.count();
    const auto refused = outbox.refusedFiles().size();
    // The outbox is mentioned only when it holds something: files waiting to be sent or files
    // marked refused.
    if (waiting || refused)
        check.lines << QStringLiteral("Папка отложенных %1: ждут отправки %2, не приняты журналом "
                                      "навсегда %3 (файлы *.refused).")
                           .arg(QDir::toNativeSeparators(outbox.folder()))
                           .arg(waiting)
                           .arg(refused);
    return check;
}

void completeSitting(SittingRecord &s, const MarkThresholds &marks)
{
    // Only missing fields are filled, so completing a sitting twice keeps its id, host and
    // account.
    if (s.id.isNull())
        s.id = QUuid::createUuid();
    if (s.host.isEmpty())
        s.host = QSysInfo::machineHostName();
    if (s.account.isEmpty())
        s.account = accountName();
    // A control work's mark is always recomputed from its percent by the thresholds; other modes
    // keep the mark they came with.
    if (s.mode == SittingMode::ControlWork)
        s.mark = marks.markFor(s.percent);
}

bool namesInOrder(const QString &a, const QString &b)
{
    // A collator is costly to make and not to be shared between threads.
    thread_local const QCollator collator = [] {
        // Case-insensitive Russian collation with digits compared as numbers, set up once per
        // thread on its first call.
        QCollator c(QLocale(QLocale::Russian, QLocale::Russia));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    const int order = collator.compare(a, b);
    // Names the collator finds equal, such as ones differing only in case, fall back on plain
    // QString order. Two different names therefore never tie, and sorting stays deterministic.
    return order != 0 ? order < 0 : a < b;
}

QString normalizedPupilName(const QString &typed)
{
    // simplified() trims the ends and collapses any run of whitespace to one space, so "  Петров
    // Иван " becomes "Петров Иван".
    const QString name = typed.simplified();
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return {};
    // Each word may hold only letters, hyphens, apostrophes and dots, with at least two letters.
    // "Анна-Мария Ли" passes; "Петров И." fails on its one-letter word, as does any word with a
    // digit.
    for (const QString &w : words) {
        int letters = 0;
        for (QChar c : w) {
            if (c.isLetter())
                ++letters;
            else if (c != QLatin1Char('-') && c != QLatin1Char('\'') && c != QLatin1Char('.'))
                return {};
        }
        if (letters < 2)
            return {};
    }
    return name;
}

} // namespace kv
