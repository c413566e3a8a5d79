#include "journal/atomicfile.h"

#include "store/diskfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace kv {

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error, mode_t mode)
{
    auto fail = [&](int err, const char *what) {
        if (error)
            *error = QStringLiteral("%1 %2: %3")
                         .arg(QString::fromUtf8(what), QDir::toNativeSeparators(path),
                             QString::fromLocal8Bit(std::strerror(err)));
        return false;
    };

    // The bank's own pending-file code: a new file of a random name, made only if nothing
    // (a planted link least of all) has that name, flushed, then renamed over the file. A link
    // in the file's place is replaced, never followed.
    const QFileInfo info(path);
    diskfile::PendingFile file(info.absoluteFilePath());
    if (mode != 0)
        file.setMode(mode);
    if (file.write(bytes) != diskfile::PendingFile::Failure::None)
        return fail(errno, "не удалось записать");
    if (!file.commit())
        return fail(errno, "не удалось переименовать файл в");
    diskfile::syncFolder(diskfile::Fd(::open(
        QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    return true;
}

} // namespace kv
