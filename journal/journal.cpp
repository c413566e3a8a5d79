#include "journal/journal.h"

#include "journal/sqljournal.h"

#include <QFileInfo>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace kv {

JournalError::JournalError(const QString &message, const QString &sqlState)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_sqlState(sqlState)
{
}

Journal::~Journal() = default;

std::unique_ptr<Journal> openJournal(const JournalSettings &settings, const QString &dataDir,
                                     const std::optional<JournalLogin> &login)
{
    if (settings.backend == JournalBackend::PostgreSQL)
        return openPostgresJournal(settings, login);
    return openSqliteJournal(sqliteFilePath(settings, dataDir));
}

JournalCheck checkJournal(const JournalSettings &settings, const QString &dataDir,
                          const std::optional<JournalLogin> &login)
{
    JournalCheck check;
    if (!settings.enabled)
        check.lines << QStringLiteral("Журнал выключен (enabled=false или нет journal.conf).");
    const bool server = settings.backend == JournalBackend::PostgreSQL;
    if (!server) {
        const QString file = sqliteFilePath(settings, dataDir);
        check.lines << QStringLiteral("Файл журнала: %1").arg(file);
        if (onNetworkFileSystem(QFileInfo(file).absolutePath()))
            check.lines << QStringLiteral("Файл лежит на сетевой файловой системе: журнал пишется "
                                          "без WAL, с ожиданием блокировки.");
    } else {
        check.lines << QStringLiteral("Сервер: %1:%2, база %3, роль %4")
                           .arg(settings.host)
                           .arg(settings.port)
                           .arg(settings.database, login ? login->user : settings.user);
    }
    try {
        std::unique_ptr<SqlJournal> journal = server
            ? openPostgresJournal(settings, login)
            : openSqliteJournal(sqliteFilePath(settings, dataDir));
        check.lines << QStringLiteral("Соединение: есть.");
        const bool teacher = server && login && login->user != settings.user;
        QStringList problems;
        if (teacher) {
            // What the pupils' role could do beyond writing sittings, each with its fix.
            problems = journal->serverProblems(settings.user);
            check.lines << problems;
        }
        const auto classes = journal->classes(false);
        check.lines << QStringLiteral("Списки классов читаются: классов %1.").arg(classes.size());
        check.lines << QStringLiteral("Версия схемы: %1.").arg(journal->schemaVersion());
        if (!server) {
            const QFileInfo info(sqliteFilePath(settings, dataDir));
            const bool writable = info.isWritable() && QFileInfo(info.absolutePath()).isWritable();
            check.lines << (writable ? QStringLiteral("Запись в файл: разрешена.")
                                     : QStringLiteral("Запись в файл: запрещена правами файла или "
                                                      "папки; результаты уйдут в папку отложенных."));
            check.ok = writable;
            return check;
        }
        check.ok = problems.isEmpty();
        // A connection proves little: a role's defaults (read-only transactions, a tiny
        // timeout) or missing rights refuse every result. Write one, then take it back.
        if (!teacher || !settings.user.isEmpty()) {
            const QString role = settings.user;
            try {
                std::unique_ptr<SqlJournal> pupil
                    = teacher ? openPostgresJournal(settings, std::nullopt) : std::move(journal);
                pupil->tryWrite();
                check.lines << QStringLiteral("Запись результата ролью %1: проходит (проверочная "
                                              "запись отменена).")
                                   .arg(role);
            } catch (const JournalError &e) {
                check.lines << QStringLiteral("Запись результата ролью %1 не проходит: %2")
                                   .arg(role, e.message());
                check.ok = false;
            }
        }
    } catch (const JournalError &e) {
        check.lines << e.message();
        check.ok = false;
    }
    return check;
}

void completeSitting(SittingRecord &s, const MarkThresholds &marks)
{
    if (s.id.isNull())
        s.id = QUuid::createUuid();
    if (s.host.isEmpty())
        s.host = QSysInfo::machineHostName();
    if (s.account.isEmpty()) {
        if (const passwd *pw = ::getpwuid(::geteuid()))
            s.account = QString::fromLocal8Bit(pw->pw_name);
        else
            s.account = QString::fromLocal8Bit(qgetenv("USER"));
    }
    if (s.mode == SittingMode::ControlWork)
        s.mark = marks.markFor(s.percent);
}

QString normalizedPupilName(const QString &typed)
{
    const QString name = typed.simplified();
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return {};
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
