#include "journal/settings.h"

#include "journal/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

int MarkThresholds::markFor(int percent) const
{
    if (percent >= five)
        return 5;
    if (percent >= four)
        return 4;
    if (percent >= three)
        return 3;
    return 2;
}

SittingsAt sittingsAt(const JournalSettings &settings)
{
    if (settings.sittings != SittingsAt::Auto)
        return settings.sittings;
    return settings.backend == JournalBackend::PostgreSQL ? SittingsAt::Server : SittingsAt::Local;
}

QString journalSettingsPath(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("journal.conf"));
}

namespace {

// Raised inside the reader with the key at fault; becomes the one message the program shows.
struct BadKey
{
    QString key;
    QString problem;
};

QString text(const QSettings &s, const char *key)
{
    const QVariant v = s.value(QLatin1String(key));
    // An unquoted value with commas reads as a list; the user meant the whole line.
    const QString value = v.metaType().id() == QMetaType::QStringList
        ? v.toStringList().join(QLatin1Char(',')).trimmed()
        : v.toString().trimmed();
    // No host, name, path or word of these settings holds a control character; one there is
    // damage, and QSettings would not write it back as it read it.
    for (const QChar c : value) {
        if (c.category() == QChar::Other_Control)
            throw BadKey { QString::fromLatin1(key),
                QStringLiteral("в значении управляющий символ U+%1")
                    .arg(c.unicode(), 4, 16, QLatin1Char('0')) };
    }
    return value;
}

bool boolean(const QSettings &s, const char *key, bool fallback)
{
    const QString v = text(s, key).toLower();
    if (v.isEmpty())
        return fallback;
    if (v == u"true" || v == u"1" || v == u"yes" || v == u"on")
        return true;
    if (v == u"false" || v == u"0" || v == u"no" || v == u"off")
        return false;
    throw BadKey{QString::fromLatin1(key),
                 QStringLiteral("ожидается true или false, а не «%1»").arg(text(s, key))};
}

int integer(const QString &value, const char *key, int low, int high)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n < low || n > high)
        throw BadKey{QString::fromLatin1(key), QStringLiteral("ожидается целое число от %1 до %2, а не «%3»")
                                                   .arg(low)
                                                   .arg(high)
                                                   .arg(value)};
    return n;
}

MarkThresholds marksFrom(const QString &value)
{
    MarkThresholds m;
    if (value.isEmpty())
        return m;
    const QStringList parts = value.split(QLatin1Char(','));
    if (parts.size() != 3)
        throw BadKey{QStringLiteral("marks"),
                     QStringLiteral("ожидаются три процента для 5, 4 и 3 через запятую, а не «%1»")
                         .arg(value)};
    m.five = integer(parts[0].trimmed(), "marks", 0, 100);
    m.four = integer(parts[1].trimmed(), "marks", 0, 100);
    m.three = integer(parts[2].trimmed(), "marks", 0, 100);
    if (!(m.five > m.four && m.four > m.three))
        throw BadKey{QStringLiteral("marks"),
                     QStringLiteral("процент для 5 должен быть больше, чем для 4, а для 4 — "
                                    "больше, чем для 3 («%1»)")
                         .arg(value)};
    return m;
}

// The [journal] group's password line of journal.conf's text: its index in `lines` and the
// value after "=", exactly as written; -1 when there is none.
std::pair<qsizetype, QByteArray> passwordLine(const QList<QByteArray> &lines)
{
    bool inJournal = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray t = line.trimmed();
        if (t.startsWith('[') && t.endsWith(']')) {
            inJournal = t.mid(1, t.size() - 2).trimmed() == "journal"; // as QSettings reads it
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (inJournal && eq > 0 && line.left(eq).trimmed() == "password")
            return { i, line.mid(eq + 1) };
    }
    return { -1, {} };
}

// A value in double quotes is what earlier versions of the program wrote through QSettings,
// with its escapes; any other value is the password itself.
bool quotedByQSettings(const QByteArray &value)
{
    return value.size() >= 2 && value.startsWith('"') && value.endsWith('"');
}

void readInto(const QSettings &s, JournalSettings &j, const QByteArray &file)
{
    j.enabled = boolean(s, "enabled", false);

    const QString backend = text(s, "backend").toLower();
    if (backend.isEmpty() || backend == u"sqlite")
        j.backend = JournalBackend::SQLite;
    else if (backend == u"postgresql")
        j.backend = JournalBackend::PostgreSQL;
    else
        throw BadKey{QStringLiteral("backend"),
                     QStringLiteral("ожидается sqlite или postgresql, а не «%1»").arg(backend)};

    j.path = text(s, "path");
    j.host = text(s, "host");
    const QString port = text(s, "port");
    if (!port.isEmpty())
        j.port = integer(port, "port", 1, 65535);
    j.database = text(s, "database");
    j.user = text(s, "user");
    // Read as written, to the end of the line: QSettings would cut it at ";", turn "a, b"
    // into "a,b" and drop spaces and backslashes.
    const auto [at, raw] = passwordLine(file.split('\n'));
    if (at >= 0 && !quotedByQSettings(raw)) {
        j.password = QString::fromUtf8(raw);
    } else {
        const QVariant password = s.value(QStringLiteral("password"));
        j.password = password.metaType().id() == QMetaType::QStringList
            ? password.toStringList().join(QLatin1Char(','))
            : password.toString();
    }
    j.sslmode = text(s, "sslmode").toLower();
    static const QStringList sslModes = {QStringLiteral("disable"), QStringLiteral("allow"),
                                         QStringLiteral("prefer"), QStringLiteral("require"),
                                         QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    if (!j.sslmode.isEmpty() && !sslModes.contains(j.sslmode))
        throw BadKey{QStringLiteral("sslmode"),
                     QStringLiteral("ожидается одно из: %1; а не «%2»")
                         .arg(sslModes.join(QStringLiteral(", ")), j.sslmode)};

    j.marks = marksFrom(text(s, "marks"));

    const QString ask = text(s, "ask_name").toLower();
    if (ask.isEmpty() || ask == u"list")
        j.askName = AskName::List;
    else if (ask == u"typed")
        j.askName = AskName::Typed;
    else
        throw BadKey{QStringLiteral("ask_name"),
                     QStringLiteral("ожидается list или typed, а не «%1»").arg(ask)};

    const QString sittings = text(s, "sittings").toLower();
    if (sittings.isEmpty())
        j.sittings = SittingsAt::Auto;
    else if (sittings == u"server")
        j.sittings = SittingsAt::Server;
    else if (sittings == u"local")
        j.sittings = SittingsAt::Local;
    else
        throw BadKey { QStringLiteral("sittings"),
            QStringLiteral("ожидается server или local, а не «%1»").arg(sittings) };
    // Only a server can run a sitting.
    if (sittingsAt(j) == SittingsAt::Server && j.backend != JournalBackend::PostgreSQL)
        throw BadKey { QStringLiteral("sittings"),
            QStringLiteral("sittings=server возможно только с backend=postgresql") };

    if (j.backend == JournalBackend::PostgreSQL) {
        // Without these the server cannot be reached: a contradiction, not a default.
        for (const auto &[key, value] : {std::pair{"host", &j.host}, std::pair{"database", &j.database},
                                         std::pair{"user", &j.user}}) {
            if (value->isEmpty())
                throw BadKey{QString::fromLatin1(key),
                             QStringLiteral("для backend=postgresql нужно указать %1")
                                 .arg(QString::fromLatin1(key))};
        }
    }
}

} // namespace

JournalSettingsRead readJournalSettings(const QString &dataDir)
{
    JournalSettingsRead result;
    const QString path = journalSettingsPath(dataDir);
    if (!QFileInfo::exists(path))
        return result;
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isReadable()) {
        result.error = QStringLiteral("Файл настроек журнала %1 не читается. Журнал отключён.")
                           .arg(shown);
        return result;
    }
    QSettings s(path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError) {
        result.error = QStringLiteral("Файл настроек журнала %1 повреждён. Журнал отключён.")
                           .arg(shown);
        return result;
    }
    QByteArray file;
    {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            file = f.readAll();
    }
    s.beginGroup(QStringLiteral("journal"));
    try {
        readInto(s, result.settings, file);
    } catch (const BadKey &bad) {
        // A journal that is off needs nothing else to be right.
        if (!result.settings.enabled && bad.key != u"enabled")
            return result;
        result.settings.enabled = false;
        result.error = QStringLiteral("Файл настроек журнала %1, ключ %2: %3. Журнал отключён.")
                           .arg(shown, bad.key, bad.problem);
    }
    return result;
}

bool writeJournalSettings(const QString &dataDir, const JournalSettings &j, QString *error)
{
    // QSettings lays out the INI text in a private folder; the real file is then replaced whole.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        if (error)
            *error = QStringLiteral("Не удалось создать временную папку: %1").arg(scratch.errorString());
        return false;
    }
    const QString draft = scratch.filePath(QStringLiteral("journal.conf"));
    const QString existing = journalSettingsPath(dataDir);
    // Other groups and comments-free keys survive. Only a regular file is read, never through
    // a link planted in its place (nor a FIFO, which would block).
    if (const int fd = ::open(QFile::encodeName(existing).constData(),
            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        fd >= 0) {
        struct stat st;
        QFile in;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
            && in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            QFile out(draft);
            if (out.open(QIODevice::WriteOnly))
                out.write(in.readAll());
        } else {
            ::close(fd);
        }
    }
    {
        QSettings s(draft, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("journal"));
        const QString keptSittings = s.value(QStringLiteral("sittings")).toString();
        s.remove(QString());
        s.setValue(QStringLiteral("enabled"), j.enabled);
        s.setValue(QStringLiteral("backend"), j.backend == JournalBackend::PostgreSQL
                                                  ? QStringLiteral("postgresql")
                                                  : QStringLiteral("sqlite"));
        if (!j.path.isEmpty())
            s.setValue(QStringLiteral("path"), j.path);
        // The server's keys stay while the journal is on SQLite, for switching back.
        const bool server = j.backend == JournalBackend::PostgreSQL;
        for (const auto &[key, value] :
            { std::pair { "host", &j.host }, std::pair { "database", &j.database },
                std::pair { "user", &j.user }, std::pair { "password", &j.password } }) {
            if (server || !value->isEmpty())
                s.setValue(QLatin1String(key), *value);
        }
        if (server || j.port != JournalSettings().port)
            s.setValue(QStringLiteral("port"), j.port);
        if (!j.sslmode.isEmpty())
            s.setValue(QStringLiteral("sslmode"), j.sslmode);
        s.setValue(QStringLiteral("marks"), QStringLiteral("%1, %2, %3")
                                                .arg(j.marks.five)
                                                .arg(j.marks.four)
                                                .arg(j.marks.three));
        if (j.sittings != SittingsAt::Auto)
            s.setValue(QStringLiteral("sittings"),
                j.sittings == SittingsAt::Server ? QStringLiteral("server")
                                                 : QStringLiteral("local"));
        else if (!keptSittings.isEmpty() && (server || keptSittings != u"server"))
            s.setValue(QStringLiteral("sittings"), keptSittings); // kept by a caller unaware of it
        s.setValue(QStringLiteral("ask_name"),
                   j.askName == AskName::Typed ? QStringLiteral("typed") : QStringLiteral("list"));
        s.endGroup();
        s.sync();
        if (s.status() != QSettings::NoError) {
            if (error)
                *error = QStringLiteral("Не удалось подготовить настройки журнала.");
            return false;
        }
    }
    QFile f(draft);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Не удалось подготовить настройки журнала: %1").arg(f.errorString());
        return false;
    }
    QByteArray text = f.readAll();
    if (!j.password.isEmpty()) {
        if (j.password.contains(QLatin1Char('\n')) || j.password.contains(QLatin1Char('\r'))
            || j.password.contains(QChar(u'\0'))) {
            if (error)
                *error = QStringLiteral("Пароль не может содержать перевод строки.");
            return false;
        }
        // Written as it is, for the reader above and for an administrator who reads the file;
        // in quotes, escaped, when it holds a quote or a backslash: QSettings, which reads the
        // other keys, would take the lines after such a bare value into it.
        QByteArray value = j.password.toUtf8();
        if (value.contains('"') || value.contains('\\'))
            value = '"' + value.replace('\\', "\\\\").replace('"', "\\\"") + '"';
        QList<QByteArray> lines = text.split('\n');
        const auto [at, raw] = passwordLine(lines);
        if (at >= 0) {
            lines[at] = "password=" + value;
            text = lines.join('\n');
        }
    }
    QString reason;
    if (!writeFileAtomically(existing, text, &reason)) {
        if (error)
            *error = QStringLiteral("Настройки журнала не сохранены: %1").arg(reason);
        return false;
    }
    return true;
}

QString userDataDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("korvanelith"));
}

QString bankDataDirectory()
{
    const QByteArray fromEnv = qgetenv("KORVANELITH_DATA_DIR");
    if (!fromEnv.isEmpty())
        return QString::fromLocal8Bit(fromEnv);
    return userDataDirectory();
}

QString sqliteFilePath(const JournalSettings &settings, const QString &dataDir)
{
    // Never a private journal in the pupil's own folder when the shared one cannot be written:
    // the teacher would never see those sittings. The writer says so instead.
    return QDir(dataDir).absoluteFilePath(
        settings.path.isEmpty() ? QStringLiteral("journal.sqlite") : settings.path);
}

} // namespace kv
