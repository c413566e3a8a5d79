#include "store/storefile.h"

#include "store/diskfile.h"
#include "store/errors.h"
#include "store/hugepages.h"
#include "store/sectiontree.h"
#include "store/storecodec.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

QString storePathIn(const QString &dir)
{
    return QDir(dir).filePath(QString::fromLatin1(kStoreFileName));
}

QString treePathIn(const QString &dir)
{
    return QDir(dir).filePath(QString::fromLatin1(kTreeFileName));
}

QByteArray Loadbuf(const QString &path)
{
    const diskfile::Fd file = diskfile::openRegularForReading(path);
    if (!file.isOpen())
        return {};
    const qint64 size = diskfile::fileSize(file);
    QByteArray bytes;
    if (size <= 0 || size >= qint64(std::numeric_limits<qsizetype>::max() / 2)) {
        diskfile::readAll(file, bytes);
        return bytes;
    }
    bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
    adviseHugePages(bytes.data(), size_t(size));
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::read(file.get(), bytes.data() + got, size_t(size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    // A file that shrank meanwhile gives what it still held.
    bytes.truncate(qsizetype(got));
    return bytes;
}

LineList readStore(const QString &path)
{
    QByteArray buffer = Loadbuf(path);
    if (!Untransform(buffer))
        throw StoreDamagedError();
    return LineList::split(std::move(buffer));
}

QByteArray takePassword(LineList &lines)
{
    const qsizetype at = lines.indexOf("#pass");
    if (at < 0)
        return {};
    const QByteArray password = lines.line(at + 1);
    lines.removeOne("#Pass");
    lines.removeOne(password);
    return password;
}

LineList composeStore(const LineList &blocks, const BankSettings &settings)
{
    LineList lines = blocks;
    if (settings.control)
        lines.insertFirst("#Control");
    if (settings.allowReview)
        lines.insertFirst("#AllowQ");
    if (!settings.password.isEmpty()) {
        lines.insertFirst(settings.password);
        lines.insertFirst("#Pass");
    }
    lines.append(settings.questionCount);
    lines.append(settings.time);
    lines.append(settings.idCounter);
    return lines;
}

QByteArray encodeStore(const LineList &lines)
{
    QByteArray text = lines.join();
    Transform(text);
    return storeSignature().toByteArray() + text;
}

BankChangedError::BankChangedError()
    : Error("The bank's files were changed by another program after they were read")
{
}

namespace {

QDateTime modifiedTime(const struct stat &st)
{
    return QDateTime::fromMSecsSinceEpoch(
        qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

// One file of the stamp: its size and time from the descriptor its bytes came from, so that
// the three belong together.
void stampFile(const QString &path, qint64 &size, QDateTime &modified, QCryptographicHash &hash)
{
    const diskfile::Fd file = diskfile::openRegularForReading(path);
    struct stat st;
    if (file.isOpen() && ::fstat(file.get(), &st) == 0) {
        QByteArray bytes;
        diskfile::readAll(file, bytes);
        size = qint64(st.st_size);
        modified = modifiedTime(st);
        hash.addData(bytes);
        return;
    }
    // Present but unreadable (or not a file): its size and time still tell of a change.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        size = qint64(st.st_size);
        modified = modifiedTime(st);
    }
}

} // namespace

BankStamp stampBank(const QString &dir)
{
    BankStamp stamp;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    stampFile(treePathIn(dir), stamp.treeSize, stamp.treeModified, hash);
    stampFile(storePathIn(dir), stamp.storeSize, stamp.storeModified, hash);
    stamp.hash = hash.result();
    return stamp;
}

namespace {

// Writes a file of the bank to its pending name; a failure throws `Failed`, naming `path`.
template <class Failed>
void writePending(diskfile::PendingFile &file, const QByteArray &bytes, const QString &path)
{
    switch (file.write(bytes)) {
    case diskfile::PendingFile::Failure::None:
        return;
    case diskfile::PendingFile::Failure::Create:
        throw Failed("Cannot create file " + path.toStdString());
    case diskfile::PendingFile::Failure::Write:
        throw Failed("Stream write error");
    }
}

} // namespace

BankStamp writeBank(const QString &dir, const SectionTree &tree, const LineList &storeLines,
    const std::optional<BankStamp> &expected)
{
    // Messages name the bank's own paths; the files written are what they link to, if links.
    const QString treePath = treePathIn(dir);
    const QString storePath = storePathIn(dir);
    QDir().mkpath(dir);
    const QString treeFile = diskfile::resolvedPath(treePath);
    const QString storeFile = diskfile::resolvedPath(storePath);
    const diskfile::FolderLock lock(dir);
    // What a killed save left: this save's lock shows that no other save is under way.
    diskfile::removeStalePending(
        dir, { QString::fromLatin1(kTreeFileName), QString::fromLatin1(kStoreFileName) });
    // Compared under the lock: no other save can come between the check and the write.
    if (expected && stampBank(dir) != *expected)
        throw BankChangedError();

    // Both files are written whole and on the disk before either replaces the old one.
    const QByteArray treeBytes = tree.saveToBytes();
    const QByteArray storeBytes = encodeStore(storeLines);
    diskfile::PendingFile newTree(treeFile);
    writePending<StreamError>(newTree, treeBytes, treePath);
    diskfile::PendingFile newStore(storeFile);
    writePending<Error>(newStore, storeBytes, storePath);

    // A second name for the old tree, so that it can come back when the store can't be
    // replaced; under the pending pattern, so that a kill leaves nothing a later save misses.
    QString oldTree;
    QByteArray oldTreeBytes; // when the file system has no second names
    const bool hadTree = QFile::exists(treeFile);
    if (hadTree) {
        for (int attempt = 0; attempt < 100 && oldTree.isEmpty(); ++attempt) {
            const QFileInfo file(treeFile);
            const QString name = file.dir().filePath(diskfile::pendingNameFor(file.fileName()));
            if (::link(QFile::encodeName(treeFile).constData(), QFile::encodeName(name).constData())
                == 0)
                oldTree = name;
            else if (errno != EEXIST)
                break;
        }
        if (oldTree.isEmpty())
            oldTreeBytes = Loadbuf(treeFile);
    }
    const auto dropOldTree = [&oldTree] {
        if (!oldTree.isEmpty())
            ::unlink(QFile::encodeName(oldTree).constData());
    };

    // From here on only the two renames, back to back. The folder is flushed first, so that
    // the first rename has no pending entries to wait for: a kill between the two is the
    // one moment that parts the files, and the shorter the better.
    diskfile::syncFolder(lock.fd());
    if (!newTree.commit()) {
        dropOldTree();
        throw StreamError("Cannot create file " + treePath.toStdString());
    }
    if (!newStore.commit()) {
        // Both files change together or not at all: the old tree goes back.
        if (!oldTree.isEmpty()) {
            ::rename(
                QFile::encodeName(oldTree).constData(), QFile::encodeName(treeFile).constData());
        } else if (hadTree) {
            diskfile::PendingFile back(treeFile);
            if (back.write(oldTreeBytes) == diskfile::PendingFile::Failure::None)
                back.commit();
        } else {
            ::unlink(QFile::encodeName(treeFile).constData());
        }
        throw Error("Cannot create file " + storePath.toStdString());
    }
    dropOldTree();
    diskfile::syncFolder(lock.fd());
    // Files linked from elsewhere were renamed in their own folders.
    for (const QString &file : { treeFile, storeFile }) {
        const QString folder = QFileInfo(file).absolutePath();
        if (folder != QFileInfo(treePath).absolutePath())
            diskfile::syncFolder(diskfile::Fd(
                ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    }

    // What was written, as stampBank would see it now.
    BankStamp written;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(treeBytes);
    hash.addData(storeBytes);
    written.hash = hash.result();
    written.treeSize = treeBytes.size();
    written.storeSize = storeBytes.size();
    struct stat st;
    if (::stat(QFile::encodeName(treeFile).constData(), &st) == 0)
        written.treeModified = modifiedTime(st);
    if (::stat(QFile::encodeName(storeFile).constData(), &st) == 0)
        written.storeModified = modifiedTime(st);
    return written;
}

} // namespace kv
