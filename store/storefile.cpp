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
#include <cstring>
#include <limits>
#include <utility>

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

namespace {
bool readOpenFile(const diskfile::Fd &file, qint64 size, QByteArray &bytes);
} // namespace

QByteArray Loadbuf(const QString &path)
{
    const diskfile::Fd file = diskfile::openRegularForReading(path);
    if (!file.isOpen())
        return {};
    QByteArray bytes;
    readOpenFile(file, diskfile::fileSize(file), bytes);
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

TreeBackupError::TreeBackupError(const QString &treePath, const QString &reason)
    : Error(QStringLiteral("Cannot keep the old tree file %1 to put it back if the save fails "
                           "(%2); nothing was written")
                .arg(treePath, reason)
                .toStdString())
    , m_reason(reason)
{
}

BankSplitError::BankSplitError(const QString &storePath, const QString &keptAs)
    : Error(QStringLiteral("Cannot create file %1; the old tree file could not be put back "
                           "either and waits as %2 until the bank is next opened")
                .arg(storePath, keptAs)
                .toStdString())
    , m_keptAs(keptAs)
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

// The whole open file, in one buffer of its size where the size is known.
bool readOpenFile(const diskfile::Fd &file, qint64 size, QByteArray &bytes)
{
    if (size <= 0 || size >= qint64(std::numeric_limits<qsizetype>::max() / 2))
        return diskfile::readAll(file, bytes);
    bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
    adviseHugePages(bytes.data(), size_t(size));
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::read(file.get(), bytes.data() + got, size_t(size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A file that shrank meanwhile gives what it still held.
            bytes.truncate(qsizetype(got));
            return n == 0;
        }
        got += n;
    }
    return true;
}

// Which file a name stood for when it was read: a save renames new files over the names.
struct FileIdentity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = -1;
    QDateTime modified;
    bool operator==(const FileIdentity &) const = default;
};

FileIdentity identityOf(const struct stat &st)
{
    return { true, st.st_dev, st.st_ino, qint64(st.st_size), modifiedTime(st) };
}

FileIdentity identityAt(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return identityOf(st);
}

// One file of the bank: its bytes, and its size and time from the descriptor the bytes came
// from, so that the three belong together.
FileIdentity readStamped(
    BankFileRead &file, qint64 &size, QDateTime &modified, QCryptographicHash &hash)
{
    QString problem;
    const diskfile::Fd fd = diskfile::openRegularForReading(file.path, &problem);
    struct stat st;
    if (fd.isOpen() && ::fstat(fd.get(), &st) == 0) {
        file.exists = true;
        size = qint64(st.st_size);
        modified = modifiedTime(st);
        file.opened = readOpenFile(fd, size, file.bytes);
        if (!file.opened)
            file.problem = QString::fromLocal8Bit(std::strerror(errno));
        else
            hash.addData(file.bytes);
        return identityOf(st);
    }
    file.problem = problem;
    // Present but unreadable (or not a file): its size and time still tell of a change.
    if (::stat(QFile::encodeName(file.path).constData(), &st) == 0) {
        file.exists = true;
        size = qint64(st.st_size);
        modified = modifiedTime(st);
        return identityOf(st);
    }
    return {};
}

// The files a reader reads for the tree and the store (treeToRead, storeToRead).
std::pair<QString, QString> pathsToRead(const QString &dir);

// One reading of both files. With `verify`, true only when they were still the bank's files
// at its end, so that no save came between the two reads (under the lock none can).
bool readBankOnce(const QString &dir, BankRead &read, bool verify)
{
    read = {};
    QCryptographicHash hash(kStampHash);
    const std::pair<QString, QString> paths = pathsToRead(dir);
    read.tree.path = paths.first;
    const FileIdentity tree
        = readStamped(read.tree, read.stamp.treeSize, read.stamp.treeModified, hash);
    read.store.path = paths.second;
    const FileIdentity store
        = readStamped(read.store, read.stamp.storeSize, read.stamp.storeModified, hash);
    read.stamp.hash = hash.result();
    return !verify
        || (pathsToRead(dir) == paths && identityAt(read.tree.path) == tree
            && identityAt(read.store.path) == store);
}

// Reads as readBankFiles does, without the lock: for a caller that holds it already.
BankRead readBankUnlocked(const QString &dir)
{
    BankRead read;
    // Without the lock, a save may come between the reads: read again until none did.
    for (int attempt = 0; attempt < 50 && !readBankOnce(dir, read, true); ++attempt)
        ::usleep(20000);
    return read;
}

} // namespace

BankRead readBankFiles(const QString &dir)
{
    const diskfile::FolderLock lock(dir, diskfile::FolderLock::Mode::Shared);
    BankRead read;
    if (lock.held())
        readBankOnce(dir, read, false);
    else
        read = readBankUnlocked(dir);
    return read;
}

BankStamp stampBank(const QString &dir)
{
    return readBankFiles(dir).stamp;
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

// The tag a save gives the files it may leave to be applied later: it stands for the tree the
// save puts in place and the store it replaces (which file, by its inode, size and time; a
// copy put in its place by hand is another). A leftover is applied only while both are still
// there: a bank copied into the folder after the save was cut is never undone by it.
QString pairTag(const QByteArray &treeBytes, const struct stat *store)
{
    QCryptographicHash hash(QCryptographicHash::Blake2b_160);
    hash.addData(treeBytes);
    hash.addData(store ? QByteArray("store ") + QByteArray::number(quint64(store->st_dev)) + ' '
                + QByteArray::number(quint64(store->st_ino)) + ' '
                + QByteArray::number(qint64(store->st_size)) + ' '
                + QByteArray::number(qint64(store->st_mtim.tv_sec)) + '.'
                + QByteArray::number(qint64(store->st_mtim.tv_nsec))
                       : QByteArray("no store"));
    return QString::fromLatin1(hash.result().toHex().left(diskfile::kTagLength));
}

std::optional<struct stat> regularFileAt(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return st;
}

QString pairTagNow(const ResolvedBank &bank)
{
    const std::optional<struct stat> store = regularFileAt(bank.store);
    return pairTag(Loadbuf(bank.tree), store ? &*store : nullptr);
}

// What to make of the files a killed (or failed) save left. A save writes its new tree and
// then its new store under hidden names, and renames the tree first; it names the old tree a
// second time while it renames, and renames that name again when it has to put it back. So:
// - the old tree on its way back, or its second name while the tree in place is the new one
//   and the store the old one: the store was never replaced; the old tree returns;
// - a new store with no new tree beside it: the tree's rename happened; the store follows;
// - anything else: no rename happened, or both did; what is left goes.
// A leftover that would return or follow but was made for other files is set aside.
struct Leftovers
{
    QString treeFrom; // renamed over the tree
    QString storeFrom; // renamed over the store
    QStringList setAside; // kept under a visible name
    QStringList remove;
    bool newDropped = false; // a new file that never took its place is among `remove`
};

Leftovers leftoversOf(const ResolvedBank &bank)
{
    const QStringList restores = pendingFilesBeside(bank.tree, Pending::Restore);
    const QStringList newTrees = pendingFilesBeside(bank.tree, Pending::Saving);
    const QStringList previous = pendingFilesBeside(bank.tree, Pending::Previous);
    const QStringList newStores = pendingFilesBeside(bank.store, Pending::Saving);
    Leftovers left;
    if (restores.isEmpty() && newTrees.isEmpty() && previous.isEmpty() && newStores.isEmpty())
        return left;
    std::optional<QString> tagNow;
    const auto belongs = [&](const QString &path) {
        if (!tagNow)
            tagNow = pairTagNow(bank);
        return diskfile::pendingTag(path) == *tagNow;
    };
    if (!restores.isEmpty()) {
        if (belongs(restores.first())) {
            left.treeFrom = restores.first();
            left.remove = restores.mid(1) + newStores;
        } else {
            left.setAside = restores + newStores;
        }
        left.remove += newTrees + previous;
    } else if (!newStores.isEmpty() && newTrees.isEmpty()) {
        if (belongs(newStores.first())) {
            left.storeFrom = newStores.first();
            left.remove = newStores.mid(1);
        } else {
            left.setAside = newStores;
        }
        left.remove += previous;
    } else if (newTrees.isEmpty() && newStores.isEmpty() && !previous.isEmpty()
        && belongs(previous.first())) {
        left.treeFrom = previous.first();
        left.remove = previous.mid(1);
    } else {
        left.remove = newTrees + newStores + previous;
        left.newDropped = !newTrees.isEmpty() || !newStores.isEmpty();
    }
    return left;
}

// The caller holds the folder's lock. `setAside` null: leftovers that don't belong stay
// where they are (readers pass them by).
InterruptedSave finishUnderLock(const ResolvedBank &bank, QStringList *setAside)
{
    const Leftovers left = leftoversOf(bank);
    if (!left.setAside.isEmpty() && !setAside)
        return InterruptedSave::None;
    InterruptedSave done = InterruptedSave::None;
    if (!left.treeFrom.isEmpty()) {
        if (!renameOver(left.treeFrom, bank.tree))
            return InterruptedSave::None;
        done = InterruptedSave::RolledBack;
    } else if (!left.storeFrom.isEmpty()) {
        if (!renameOver(left.storeFrom, bank.store))
            return InterruptedSave::None;
        done = InterruptedSave::RolledForward;
    }
    for (const QString &path : left.setAside) {
        const QString treeName = QFileInfo(bank.tree).fileName();
        const bool isTree
            = QFileInfo(path).fileName().startsWith(QLatin1Char('.') + treeName + u'.')
            && QFileInfo(path).absolutePath() == QFileInfo(bank.tree).absolutePath();
        const QString to
            = diskfile::setAsideNameFor(path, isTree ? treeName : QFileInfo(bank.store).fileName());
        if (renameOver(path, to))
            setAside->append(to);
    }
    if (!left.setAside.isEmpty())
        done = InterruptedSave::SetAside;
    else if (left.newDropped)
        done = InterruptedSave::RolledBack;
    unlinkAll(left.remove);
    if (!left.treeFrom.isEmpty() || !left.storeFrom.isEmpty() || !left.remove.isEmpty()
        || !left.setAside.isEmpty()) {
        syncFolderOf(bank.tree);
        if (QFileInfo(bank.store).absolutePath() != QFileInfo(bank.tree).absolutePath())
            syncFolderOf(bank.store);
    }
    return done;
}

} // namespace

QString leftoverTagFor(const QString &dir)
{
    return pairTagNow(resolvedBank(dir));
}

InterruptedSave finishInterruptedSave(const QString &dir, QStringList *setAside)
{
    // A reader's account (a pupil on the shared folder) can't finish it; it reads through.
    if (::access(QFile::encodeName(dir).constData(), W_OK) != 0)
        return InterruptedSave::None;
    const diskfile::FolderLock lock(dir);
    return finishUnderLock(resolvedBank(dir), setAside);
}

namespace {

std::pair<QString, QString> pathsToRead(const QString &dir)
{
    const Leftovers left = leftoversOf(resolvedBank(dir));
    return { left.treeFrom.isEmpty() ? treePathIn(dir) : left.treeFrom,
        left.storeFrom.isEmpty() ? storePathIn(dir) : left.storeFrom };
}

} // namespace

QString storeToRead(const QString &dir)
{
    return pathsToRead(dir).second;
}

QString treeToRead(const QString &dir)
{
    return pathsToRead(dir).first;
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
    // A folder whose bank the caller read and that went away since (moved or deleted) is not
    // made again, empty, to hold a bank of its own.
    if (expected && (expected->treeSize >= 0 || expected->storeSize >= 0)
        && !QFileInfo(dir).isDir())
        throw BankChangedError();
    QDir().mkpath(dir);
    const QString treeFile = diskfile::resolvedPath(treePath);
    const QString storeFile = diskfile::resolvedPath(storePath);
    const diskfile::FolderLock lock(dir);
    // What a killed save left: this save's lock shows that no other save is under way.
    {
        QStringList setAside;
        finishUnderLock({ treeFile, storeFile }, &setAside);
    }
    // Compared under the lock: no other save can come between the check and the write.
    if (expected && readBankUnlocked(dir).stamp != *expected)
        throw BankChangedError();

    // Both files are written whole and on the disk before either replaces the old one. What
    // may be left to apply later is tagged with the files it is for.
    const QByteArray treeBytes = tree.saveToBytes();
    const QByteArray storeBytes = encodeStore(storeLines);
    const std::optional<struct stat> oldStore = regularFileAt(storeFile);
    const QString tag = pairTag(treeBytes, oldStore ? &*oldStore : nullptr);
    diskfile::PendingFile newTree(treeFile);
    writePending<StreamError>(newTree, treeBytes, treePath);
    diskfile::PendingFile newStore(storeFile, Pending::Saving, tag);
    writePending<Error>(newStore, storeBytes, storePath);

    // A second name for the old tree, so that it can come back when the store can't be
    // replaced; under the pending pattern, so that a kill leaves nothing a later save misses.
    // Where no second name can be made (a file system without them, or the system's
    // protection of another user's file), a copy; without either, nothing is replaced.
    QString oldTree;
    const bool hadTree = regularFileAt(treeFile).has_value();
    if (hadTree) {
        const QFileInfo file(treeFile);
        int linkError = 0;
        for (int attempt = 0; attempt < 100 && oldTree.isEmpty(); ++attempt) {
            const QString name = file.dir().filePath(
                diskfile::pendingNameFor(file.fileName(), Pending::Previous, tag));
            if (::link(QFile::encodeName(treeFile).constData(), QFile::encodeName(name).constData())
                == 0)
                oldTree = name;
            else if ((linkError = errno) != EEXIST)
                break;
        }
        if (oldTree.isEmpty()) {
            QString problem;
            const diskfile::Fd old = diskfile::openRegularForReading(treeFile, &problem);
            QByteArray bytes;
            if (old.isOpen() && !readOpenFile(old, diskfile::fileSize(old), bytes))
                problem = QString::fromLocal8Bit(std::strerror(errno));
            diskfile::PendingFile copy(treeFile, Pending::Previous, tag);
            if (problem.isEmpty()) {
                switch (copy.write(bytes)) {
                case diskfile::PendingFile::Failure::None:
                    oldTree = copy.release();
                    break;
                case diskfile::PendingFile::Failure::Create:
                case diskfile::PendingFile::Failure::Write:
                    problem = QString::fromLocal8Bit(std::strerror(errno));
                    break;
                }
            }
            if (oldTree.isEmpty())
                throw TreeBackupError(treePath,
                    QString::fromLocal8Bit(std::strerror(linkError)) + QStringLiteral("; ")
                        + problem);
        }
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
            throw Error("Cannot create file " + storePath.toStdString());
        }
        const QFileInfo file(treeFile);
        const QString back
            = file.dir().filePath(diskfile::pendingNameFor(file.fileName(), Pending::Restore, tag));
        const QString kept = renameOver(oldTree, back) ? back : oldTree;
        newStore.discard();
        // When even that rename fails, the old tree stays where it is, tagged for the files
        // now there: readers read it in the tree's place, and the next opener puts it back.
        if (!renameOver(kept, treeFile))
            throw BankSplitError(storePath, kept);
        diskfile::syncFolder(lock.fd());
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
