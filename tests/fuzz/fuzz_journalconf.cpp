// journal.conf: the administrator writes it by hand, the teacher's window writes it back. What
// the reader accepts must be written and read back as the same settings.

#include "journal/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    static const QString in = dir.filePath(QStringLiteral("in"));
    static const QString out = dir.filePath(QStringLiteral("out"));
    static const bool made = QDir().mkpath(in) && QDir().mkpath(out);
    if (!made)
        std::abort();
    {
        QFile f(kv::journalSettingsPath(in));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const kv::JournalSettingsRead read = kv::readJournalSettings(in);
    if (!read.error.isEmpty())
        return 0;
    QFile::remove(kv::journalSettingsPath(out));
    QString error;
    if (!kv::writeJournalSettings(out, read.settings, &error)) {
        // Only a password the file cannot hold on one line is refused.
        const QString &p = read.settings.password;
        if (p.contains(QLatin1Char('\n')) || p.contains(QLatin1Char('\r'))
            || p.contains(QChar(u'\0')))
            return 0;
        std::abort();
    }
    const kv::JournalSettingsRead again = kv::readJournalSettings(out);
    if (!again.error.isEmpty() || !(again.settings == read.settings)) {
        // What differs, for whoever reads the crash.
        auto show = [](const kv::JournalSettings &j) {
            std::fprintf(stderr,
                "enabled=%d backend=%d path=[%s] host=[%s] port=%d database=[%s] user=[%s] "
                "password=[%s] sslmode=[%s] marks=%d,%d,%d ask=%d\n",
                j.enabled, int(j.backend), qPrintable(j.path), qPrintable(j.host), j.port,
                qPrintable(j.database), qPrintable(j.user), qPrintable(j.password),
                qPrintable(j.sslmode), j.marks.five, j.marks.four, j.marks.three, int(j.askName));
        };
        show(read.settings);
        show(again.settings);
        std::fprintf(stderr, "%s\n", qPrintable(again.error));
        QFile written(kv::journalSettingsPath(out));
        if (written.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "%s\n", written.readAll().constData());
        std::abort();
    }
    return 0;
}
