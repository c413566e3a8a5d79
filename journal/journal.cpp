#include "journal/journal.h"

#include "journal/sqljournal.h"

#include <QFileInfo>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace kv {

JournalError::JournalError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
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
    if (settings.backend == JournalBackend::SQLite) {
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
        auto journal = openJournal(settings, dataDir, login);
        check.lines << QStringLiteral("Соединение: есть.");
        const auto classes = journal->classes();
        check.lines << QStringLiteral("Списки классов читаются: классов %1.").arg(classes.size());
        if (auto *sql = dynamic_cast<SqlJournal *>(journal.get()))
            check.lines << QStringLiteral("Версия схемы: %1.").arg(sql->schemaVersion());
        if (settings.backend == JournalBackend::SQLite) {
            const QFileInfo info(sqliteFilePath(settings, dataDir));
            const bool writable = info.isWritable() && QFileInfo(info.absolutePath()).isWritable();
            check.lines << (writable ? QStringLiteral("Запись в файл: разрешена.")
                                     : QStringLiteral("Запись в файл: запрещена правами файла или "
                                                      "папки; результаты уйдут в папку отложенных."));
            check.ok = writable;
        } else {
            check.ok = true;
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
