#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

// Reading and replacing the bank's files on disk. A file is read only when it is a regular
// file (a FIFO or device of the same name would block or never end), and it is replaced by a
// complete copy that is already on the disk, so a crash or kill at any moment leaves the old
// file or the new one, never a part.
namespace kv::diskfile {

// An open file descriptor that closes itself.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd();
    Fd(Fd &&other) noexcept
        : m_fd(other.release())
    {
    }
    Fd &operator=(Fd &&other) noexcept;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    int release();

private:
    int m_fd = -1;
};

// Opens `path` for reading, without blocking, and keeps it open only when it is a regular
// file. On failure the descriptor is closed and `problem` (when given) says why, in English.
Fd openRegularForReading(const QString &path, QString *problem = nullptr);

// The size of the open file, or -1.
qint64 fileSize(const Fd &fd);

// Reads everything left in the file into `bytes` (from its current position); false on a
// read error.
bool readAll(const Fd &fd, QByteArray &bytes);

// The hidden names a save gives the files it makes beside a bank file:
enum class Pending {
    Saving, // the new file, written whole before it is renamed into place
    Previous, // a second name for the old tree while the store is being replaced
    Restore, // the old tree on its way back when the store could not be replaced
};

// A new file beside `finalPath`, in the same folder, under a hidden name of its own pattern
// (see isPendingName). The bytes are written and flushed to the disk; every write is
// checked. The file is removed again when the object goes without commit() having moved it
// into place.
class PendingFile
{
public:
    enum class Failure { None, Create, Write };

    // `tag`, when given, goes into the file's name (see pendingNameFor).
    explicit PendingFile(QString finalPath, Pending kind = Pending::Saving, QString tag = {});
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    // The mode the file gets whatever the replaced one had (else it keeps the old file's).
    void setMode(mode_t mode) { m_mode = mode; }
    // Creates the file, writes the bytes and flushes them. Failure::Create when the file
    // could not be made, Failure::Write when a write or the flush failed.
    Failure write(const QByteArray &bytes);
    // Renames the written file over the final one; false leaves the final file as it was.
    bool commit();
    // Removes the written file now.
    void discard();
    // Leaves the written file where it is when the object goes; returns its path.
    QString release()
    {
        m_exists = false;
        return m_path;
    }

    const QString &path() const { return m_path; }
    const QString &finalPath() const { return m_finalPath; }

private:
    QString m_finalPath;
    QString m_path;
    Pending m_kind;
    QString m_tag;
    std::optional<mode_t> m_mode;
    bool m_exists = false;
};

// The file a path names, through any symbolic links: a save writes through a link as it
// would to the file, and leaves the link in place.
QString resolvedPath(const QString &path);

// A name that a save gives its files for `finalName`: "." + finalName + ".saving-" (or
// ".previous-", ".restore-") and six letters or digits; then, when `tag` is given, "." and the
// tag (lower-case hexadecimal digits, kTagLength of them), which says what the file is for.
inline constexpr int kTagLength = 32;
QString pendingNameFor(
    const QString &finalName, Pending kind = Pending::Saving, const QString &tag = {});
bool isPendingName(
    const QString &fileName, const QString &finalName, Pending kind = Pending::Saving);
// The tag in a pending file's name (of a path or a name); empty when it has none.
QString pendingTag(const QString &pathOrName);

// A visible name beside `pendingPath` for a file that a save left and that is kept but not
// used: finalName + ".unfinished-" + its six letters.
QString setAsideNameFor(const QString &pendingPath, const QString &finalName);

// The files of one kind that saves left beside `finalPath`, newest first.
QStringList pendingFilesBeside(const QString &finalPath, Pending kind);

// Holds the folder's lock while files in it are replaced, so that two savers never
// interleave; the kernel drops it when the process dies. Readers of files that change
// together take it shared: no saver comes between their reads, and readers don't wait for
// each other.
class FolderLock
{
public:
    enum class Mode { Exclusive, Shared };

    explicit FolderLock(const QString &dir, Mode mode = Mode::Exclusive);
    const Fd &fd() const { return m_fd; }
    // False where no lock could be taken (a folder this account can't open, a file system
    // without locks).
    bool held() const { return m_held; }

private:
    Fd m_fd;
    bool m_held = false;
};

// Flushes the folder's entries (the renames done in it) to the disk; best effort.
void syncFolder(const Fd &dirFd);

} // namespace kv::diskfile
