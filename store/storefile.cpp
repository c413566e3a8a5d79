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

// The stamp's hash tells a change, it guards no secret: BLAKE2b is a strong hash some four times
// faster here than SHA-256, which a save and its reload run three times over a whole bank.
constexpr QCryptographicHash::Algorithm kStampHash = QCryptographicHash::Blake2b_256;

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
    QCryptographicHash hash(kStampHash);
    // As a reader sees them: the same stamp before and after a killed save is finished.
    stampFile(treeToRead(dir), stamp.treeSize, stamp.treeModified, hash);
    stampFile(storeToRead(dir), stamp.storeSize, stamp.storeModified, hash);
    stamp.hash = hash.result();
    return stamp;
}

namespace {

using diskfile::Pending;
using diskfile::pendingFilesBeside;

void unlinkAll(const QStringList &paths)
{
    for (const QString &path : paths)
        ::unlink(QFile::encodeName(path).constData());
}

bool renameOver(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void syncFolderOf(const QString &path)
{
    diskfile::syncFolder(
        diskfile::Fd(::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
            O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

// The bank's files through any links, as a save writes them.
struct ResolvedBank
{
    QString tree, store;
};

ResolvedBank resolvedBank(const QString &dir)
{
    return { diskfile::resolvedPath(treePathIn(dir)), diskfile::resolvedPath(storePathIn(dir)) };
}

// A save writes its new tree and then its new store under hidden names, and renames the tree
// first; it names the old tree a second time while it renames, and gives the old tree yet
// another name when it has to put it back. So, of what a killed save left:
// - the old tree on its way back: the store was never replaced; the old tree returns;
// - a new store with no new tree beside it: the tree's rename happened; the store follows;
// - anything else: no rename happened, or both did; what is left goes.
// The caller holds the folder's lock.
InterruptedSave finishUnderLock(const ResolvedBank &bank)
{
    const QStringList restores = pendingFilesBeside(bank.tree, Pending::Restore);
    const QStringList newTrees = pendingFilesBeside(bank.tree, Pending::Saving);
    const QStringList previous = pendingFilesBeside(bank.tree, Pending::Previous);
    const QStringList newStores = pendingFilesBeside(bank.store, Pending::Saving);
    InterruptedSave done = InterruptedSave::None;
    if (!restores.isEmpty()) {
        if (!renameOver(restores.first(), bank.tree))
            return InterruptedSave::None;
        unlinkAll(restores.mid(1) + newTrees + newStores + previous);
        done = InterruptedSave::RolledBack;
    } else if (!newStores.isEmpty() && newTrees.isEmpty()) {
        if (!renameOver(newStores.first(), bank.store))
            return InterruptedSave::None;
        unlinkAll(newStores.mid(1) + previous);
        done = InterruptedSave::RolledForward;
    } else {
        unlinkAll(newTrees + newStores + previous);
        if (!newTrees.isEmpty() || !newStores.isEmpty())
            done = InterruptedSave::RolledBack;
    }
    if (done != InterruptedSave::None) {
        syncFolderOf(bank.tree);
        if (QFileInfo(bank.store).absolutePath() != QFileInfo(bank.tree).absolutePath())
            syncFolderOf(bank.store);
    }
    return done;
}

} // namespace

InterruptedSave finishInterruptedSave(const QString &dir)
{
    // A reader's account (a pupil on the shared folder) can't finish it; it reads through.
    if (::access(QFile::encodeName(dir).constData(), W_OK) != 0)
        return InterruptedSave::None;
    const diskfile::FolderLock lock(dir);
    return finishUnderLock(resolvedBank(dir));
}

QString storeToRead(const QString &dir)
{
    const ResolvedBank bank = resolvedBank(dir);
    if (pendingFilesBeside(bank.tree, Pending::Restore).isEmpty()
        && pendingFilesBeside(bank.tree, Pending::Saving).isEmpty()) {
        const QStringList newStores = pendingFilesBeside(bank.store, Pending::Saving);
        if (!newStores.isEmpty())
            return newStores.first();
    }
    return storePathIn(dir);
}

QString treeToRead(const QString &dir)
{
    const QStringList restores
        = pendingFilesBeside(diskfile::resolvedPath(treePathIn(dir)), Pending::Restore);
    return restores.isEmpty() ? treePathIn(dir) : restores.first();
}

QByteArray loadStore(const QString &dir)
{
    const QString path = storeToRead(dir);
    if (path != storePathIn(dir)) {
        // Gone meanwhile: a save finished it, and it is the bank's own file now.
        if (QByteArray bytes = Loadbuf(path); !bytes.isEmpty())
            return bytes;
    }
    return Loadbuf(storePathIn(dir));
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
    finishUnderLock({ treeFile, storeFile });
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
            const QString name
                = file.dir().filePath(diskfile::pendingNameFor(file.fileName(), Pending::Previous));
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
        // Both files change together or not at all: the old tree goes back. It is named as
        // on its way back before the new store goes, so that a kill in between is undone, not
        // taken for a save cut between its renames.
        if (!hadTree) {
            newStore.discard();
            ::unlink(QFile::encodeName(treeFile).constData());
        } else if (!oldTree.isEmpty()) {
            const QFileInfo file(treeFile);
            const QString back
                = file.dir().filePath(diskfile::pendingNameFor(file.fileName(), Pending::Restore));
            const bool named = renameOver(oldTree, back);
            newStore.discard();
            renameOver(named ? back : oldTree, treeFile);
        } else {
            diskfile::PendingFile back(treeFile, Pending::Restore);
            const bool written = back.write(oldTreeBytes) == diskfile::PendingFile::Failure::None;
            newStore.discard();
            if (written)
                back.commit();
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
    QCryptographicHash hash(kStampHash);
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
