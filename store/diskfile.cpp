/*
 * Wraps the POSIX calls a save needs: a self-closing descriptor, opening a path only when it is a
 * regular file, and replacing a file whole. A PendingFile is written under a hidden random name in
 * the target's folder, synced, then renamed over the target by commit(); without commit it is
 * unlinked. Callers take a FolderLock on the folder, write and commit their files, then pass the
 * lock's descriptor to syncFolder so the renames reach the disk. Leftover hidden files are found
 * by their exact name pattern and listed newest first.
 */
#include "store/diskfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::diskfile {

namespace {

// Any value other than Previous or Restore, Saving included, gets the ".saving-" infix.
const char *infixOf(Pending kind)
{
    switch (kind) {
    case Pending::Previous:
        return ".previous-";
    case Pending::Restore:
        return ".restore-";
    case Pending::Saving:
        break;
    }
    return ".saving-";
}
constexpr int kPendingLetters = 6;

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

// Repeats the call for as long as a signal interrupts it.
int retryOnSignal(int (*call)(int), int fd)
{
    int rc;
    do {
        rc = call(fd);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// write may take fewer bytes than asked, so the loop keeps going until all are written; each call
// asks for at most 1 GiB, and a zero return counts as failure so the loop cannot spin forever.
bool writeWhole(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(size, qint64(1) << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

// --- Fd ------------------------------------------------------------------------------

Fd::~Fd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Closes the descriptor held before taking the other's; a self-move changes nothing.
Fd &Fd::operator=(Fd &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

// Hands the descriptor over and leaves -1, so the destructor will not close it.
int Fd::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// --- reading -------------------------------------------------------------------------

Fd openRegularForReading(const QString &path, QString *problem)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    Fd fd(::open(nativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.isOpen()) {
        if (problem)
            *problem = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        if (problem)
            *problem = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        if (problem)
            *problem = S_ISDIR(st.st_mode) ? QStringLiteral("is a directory")
                                           : QStringLiteral("not a regular file");
        return {};
    }
    // Blocking reads are restored once the file is known to be regular; if the flags cannot be
    // read they are left as they are.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

qint64 fileSize(const Fd &fd)
{
    struct stat st;
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0)
        return -1;
    return qint64(st.st_size);
}

bool readAll(const Fd &fd, QByteArray &bytes)
{
    // The size only sizes the reserve, and only when it lies between 1 byte and 1 TiB; the reads
    // go on until read returns 0, so a file that is larger than reported is still read whole.
    if (const qint64 size = fileSize(fd); size > 0 && size < (qint64(1) << 40))
        bytes.reserve(bytes.size() + qsizetype(size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        bytes.append(chunk, qsizetype(n));
    }
}

// --- pending files -------------------------------------------------------------------

QString resolvedPath(const QString &path)
{
    // A path that is not a link comes back unchanged; a link whose target does not exist has an
    // empty canonical path and gives its target as written.
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

// Example: finalName "bank.dat", Saving, no tag gives ".bank.dat.saving-" plus six random letters
// or digits, such as ".bank.dat.saving-aB3xQ9".
QString pendingNameFor(const QString &finalName, Pending kind, const QString &tag)
{
    static constexpr char letters[]
        = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = QLatin1Char('.') + finalName + QLatin1String(infixOf(kind));
    for (int i = 0; i < kPendingLetters; ++i)
        name += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))]);
    if (!tag.isEmpty())
        name += QLatin1Char('.') + tag;
    return name;
}

namespace {

bool allOf(QStringView text, bool (*pick)(char16_t))
{
    return std::all_of(text.begin(), text.end(), [pick](QChar c) { return pick(c.unicode()); });
}
bool isAlnum(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}
bool isLowerHex(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

} // namespace

bool isPendingName(const QString &fileName, const QString &finalName, Pending kind)
{
    const QString head = QLatin1Char('.') + finalName + QLatin1String(infixOf(kind));
    const qsizetype plain = head.size() + kPendingLetters;
    // Only two lengths pass: the head plus six letters, or that plus a dot and a 32-digit tag;
    // anything else is refused before the characters are checked.
    if (!fileName.startsWith(head)
        || (fileName.size() != plain && fileName.size() != plain + 1 + kTagLength))
        return false;
    if (!allOf(QStringView(fileName).mid(head.size(), kPendingLetters), isAlnum))
        return false;
    return fileName.size() == plain
        || (fileName[plain] == u'.' && allOf(QStringView(fileName).mid(plain + 1), isLowerHex));
}

QString pendingTag(const QString &pathOrName)
{
    const QString name = QFileInfo(pathOrName).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Takes what follows the last dot; it counts as a tag only when it is exactly kTagLength
    // lower-case hex digits, so an untagged name gives an empty tag.
    if (dot < 0 || name.size() - dot - 1 != kTagLength
        || !allOf(QStringView(name).mid(dot + 1), isLowerHex))
        return {};
    return name.mid(dot + 1);
}

QString setAsideNameFor(const QString &pendingPath, const QString &finalName)
{
    const QFileInfo pending(pendingPath);
    // The six letters follow the infix, which ends in '-'.
    const QString name = pending.fileName();
    // The search starts past "." + finalName, so a '-' inside the final name itself is skipped.
    // ".bank.dat.saving-aB3xQ9" becomes "bank.dat.unfinished-aB3xQ9".
    const qsizetype at = name.indexOf(u'-', finalName.size() + 1);
    return pending.dir().filePath(
        finalName + QStringLiteral(".unfinished-") + name.mid(at + 1, kPendingLetters));
}

PendingFile::PendingFile(QString finalPath, Pending kind, QString tag)
    : m_finalPath(std::move(finalPath))
    , m_kind(kind)
    , m_tag(std::move(tag))
{
}

PendingFile::~PendingFile()
{
    if (m_exists)
        ::unlink(nativePath(m_path).constData());
}

PendingFile::Failure PendingFile::write(const QByteArray &bytes)
{
    const QFileInfo final(m_finalPath);
    const QDir dir = final.dir();
    Fd fd;
    // The folder's default permissions (through the umask) for a new file.
    for (int attempt = 0; attempt < 100 && !fd.isOpen(); ++attempt) {
        m_path = dir.filePath(pendingNameFor(final.fileName(), m_kind, m_tag));
        fd = Fd(::open(nativePath(m_path).constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
        if (!fd.isOpen() && errno != EEXIST)
            return Failure::Create;
    }
    if (!fd.isOpen())
        return Failure::Create;
    // Set from here on, so a failure further down leaves the file for the destructor to unlink.
    m_exists = true;

    // A replaced file keeps the permissions it had, so a shared bank stays readable to all;
    // but one its owner may not even read (mode 000) gets what a new file gets here, or the
    // file just written could not be read back.
    // A file made for its owner alone (an outbox's sitting) gets exactly that.
    struct stat old;
    // A mode set through setMode comes first. Otherwise the old file's mode is copied, but only
    // when the old file is a regular file that its owner can read; in every other case the umask
    // mode stays.
    if (m_mode)
        ::fchmod(fd.get(), *m_mode);
    else if (::lstat(nativePath(m_finalPath).constData(), &old) == 0 && S_ISREG(old.st_mode)
             && (old.st_mode & S_IRUSR))
        ::fchmod(fd.get(), old.st_mode & 07777);

    if (!writeWhole(fd.get(), bytes.constData(), bytes.size()))
        return Failure::Write;
    // The data must be on the disk before the rename can make it the file.
    if (retryOnSignal(::fsync, fd.get()) != 0)
        return Failure::Write;
    // An error from close also counts as a write failure; release keeps the Fd from closing the
    // descriptor a second time.
    if (::close(fd.release()) != 0)
        return Failure::Write;
    return Failure::None;
}

void PendingFile::discard()
{
    if (m_exists)
        ::unlink(nativePath(m_path).constData());
    m_exists = false;
}

bool PendingFile::commit()
{
    // Only a file that was created can be committed; call this only after write returned
    // Failure::None, since a file whose write failed still exists. On success m_exists is cleared,
    // so the destructor will not unlink the file now standing at the final path.
    if (!m_exists)
        return false;
    if (::rename(nativePath(m_path).constData(), nativePath(m_finalPath).constData()) != 0)
        return false;
    m_exists = false;
    return true;
}

QStringList pendingFilesBeside(const QString &finalPath, Pending kind)
{
    const QFileInfo final(finalPath);
    const QDir folder = final.dir();
    const QString finalName = final.fileName();
    struct Found
    {
        QString path;
        qint64 modifiedNs;
    };
    std::vector<Found> found;
    // Hidden and system entries are listed because every pending name starts with a dot.
    const QStringList entries
        = folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (!isPendingName(entry, finalName, kind))
            continue;
        const QString path = folder.filePath(entry);
        struct stat st;
        // lstat skips links and anything that is not a regular file, even when its name matches.
        if (::lstat(nativePath(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        found.push_back({ path, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec });
    }
    // Newest first by modification time in nanoseconds; stable_sort keeps the folder listing's
    // order when two times are equal.
    std::stable_sort(found.begin(), found.end(),
        [](const Found &a, const Found &b) { return a.modifiedNs > b.modifiedNs; });
    QStringList paths;
    for (const Found &f : found)
        paths.append(f.path);
    return paths;
}

// --- the folder ----------------------------------------------------------------------

FolderLock::FolderLock(const QString &dir, Mode mode)
    : m_fd(::open(nativePath(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    // When the folder cannot be opened, no lock is tried and held() stays false.
    if (!m_fd.isOpen())
        return;
    // A file system without locks still gets its files replaced whole, one saver at a time
    // or not.
    const int how = mode == Mode::Shared ? LOCK_SH : LOCK_EX;
    int rc;
    // flock waits until the lock is free, and the call is repeated whenever a signal interrupts
    // the wait.
    while ((rc = ::flock(m_fd.get(), how)) != 0 && errno == EINTR) { }
    m_held = rc == 0;
}

// Its result is ignored; a descriptor that is not open is skipped.
void syncFolder(const Fd &dirFd)
{
    // Some file systems refuse to flush a folder; the renames are done either way.
    if (dirFd.isOpen())
        retryOnSignal(::fsync, dirFd.get());
}

} // namespace kv::diskfile
