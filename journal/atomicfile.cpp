#include "journal/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kv {

namespace {

QString systemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error, mode_t mode)
{
    const QFileInfo info(path);
    const QByteArray finalName = QFile::encodeName(info.absoluteFilePath());
    const QByteArray tmpName = QFile::encodeName(
        info.absolutePath() + QStringLiteral("/.") + info.fileName()
        + QStringLiteral(".%1.tmp").arg(::getpid()));
    auto fail = [&](int err, const char *what) {
        if (error)
            *error = QStringLiteral("%1 %2: %3")
                         .arg(QString::fromUtf8(what), QDir::toNativeSeparators(path),
                              systemReason(err));
        return false;
    };

    const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return fail(errno, "не удалось записать");
    const bool written = writeAll(fd, bytes.constData(), bytes.size());
    int err = errno;
    // The data must be on the disk before the rename can make it the file.
    const bool synced = written && ::fsync(fd) == 0;
    if (written && !synced)
        err = errno;
    ::close(fd);
    if (!written || !synced) {
        ::unlink(tmpName.constData());
        return fail(err, "не удалось записать");
    }
    if (::rename(tmpName.constData(), finalName.constData()) != 0) {
        err = errno;
        ::unlink(tmpName.constData());
        return fail(err, "не удалось переименовать файл в");
    }
    const int dirFd = ::open(QFile::encodeName(info.absolutePath()).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        // Some file systems refuse to flush a folder; the rename is done either way.
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace kv
