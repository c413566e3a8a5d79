#pragma once

#include "store/linelist.h"

#include "store/errors.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace kv {

class SectionTree;

inline constexpr const char *kStoreFileName = "qovrad.dat";
inline constexpr const char *kTreeFileName = "qovraz.dat";

QString storePathIn(const QString &dir);
QString treePathIn(const QString &dir);

// The whole file's bytes, opened for reading only (a bank that the account may only
// read is read normally). A file that can't be opened gives no bytes.
QByteArray Loadbuf(const QString &path);

// Loadbuf, Untransform and split. Throws StoreDamagedError when the signature is missing
// or the file could not be read.
LineList readStore(const QString &path);

// The password lines, as the main window takes them out: the line after the first
// "#Pass" (any case) is the password; then the first line equal to "#Pass" and the first
// line equal to the password (both ignoring case) are removed. Empty when there is no
// "#Pass". Throws ListIndexError when "#Pass" is the last line.
QByteArray takePassword(LineList &lines);

// The bank-wide settings that the editor saves around the section blocks.
struct BankSettings
{
    bool control = false;       // "#Control": the bank is a control work
    bool allowReview = false;   // "#AllowQ"
    QByteArray password;        // "#Pass" and the line after it, when not empty
    QByteArray questionCount = "15";
    QByteArray time = "00.25.00";
    QByteArray idCounter = "0";
};

// The directive lines, the blocks and the trailer in the order the store keeps them.
LineList composeStore(const LineList &blocks, const BankSettings &settings);

// Signature followed by the scrambled joined text: the file's exact bytes.
QByteArray encodeStore(const LineList &lines);

// What a program saw of the bank's two files: compared before a save writes over them, so
// that a save never silently replaces what another program wrote after this one read.
struct BankStamp
{
    qint64 storeSize = -1, treeSize = -1; // -1: the file is absent
    QDateTime storeModified, treeModified;
    QByteArray hash; // of both files' bytes
    bool operator==(const BankStamp &) const = default;
};

// One of the bank's files as a reader got it.
struct BankFileRead
{
    QString path; // the file read: the bank's own, or what a killed save left in its place
    bool exists = false; // something is there under that name
    bool opened = false; // it is a regular file and was read whole
    QString problem; // why it wasn't, in English
    QByteArray bytes; // as on the disk (the store still scrambled)
};

// Both files of the bank as one save left them, with their stamp.
struct BankRead
{
    BankFileRead tree, store;
    BankStamp stamp;
};

// Every reader of the bank reads its two files through here, so that it never takes the tree
// of one save and the store of another: under the folder's lock taken shared (savers take it
// whole), or, where no lock can be taken (a folder this account may only pass through, a file
// system without locks), again until no save changed them meanwhile. A save killed part-way
// is read through (storeToRead, treeToRead), not finished.
BankRead readBankFiles(const QString &dir);

// The stamp of the files as they are now, read as readBankFiles reads them.
BankStamp stampBank(const QString &dir);

// Thrown by writeBank when the files on disk are no longer those the caller expected;
// nothing was written.
class BankChangedError : public Error
{
public:
    BankChangedError();
};

// Thrown by writeBank, before anything is replaced, when the old tree can be neither given a
// second name nor copied: without it, a store that can't be replaced could not be undone.
class TreeBackupError : public Error
{
public:
    TreeBackupError(const QString &treePath, const QString &reason);
    const QString &reason() const { return m_reason; }

private:
    QString m_reason;
};

// Thrown by writeBank when the store could not be replaced and the old tree could not be put
// back either: the new tree stands beside the old store. The old tree is kept as `keptAs()`,
// which readers read in the tree's place and the next program that opens the folder with
// write access puts back.
class BankSplitError : public Error
{
public:
    BankSplitError(const QString &storePath, const QString &keptAs);
    const QString &keptAs() const { return m_keptAs; }

private:
    QString m_keptAs;
};

// What a save killed part-way had left, and what became of it.
enum class InterruptedSave {
    None, // nothing was left (or the bank was already whole)
    RolledForward, // the tree was replaced, the store not yet: the new store is put in place
    RolledBack, // neither file was replaced (or the old tree was on its way back): the
                // files the save left are removed, the old bank stays
    SetAside, // what the save left was made for other files than those now there (a bank
              // copied in since): it is kept under visible names, and the bank there stays
};

// Finishes or undoes a save that was killed part-way, under the folder's lock, so that the
// folder holds one whole bank again. Whoever opens the bank with write access calls it first:
// the program at start, the editor's load and save, the bank tool. A folder this account may
// not write is left as it is (its readers use storeToRead and treeToRead). What the save left
// for other files than those now there is never applied; with `setAside` it is renamed to
// visible names (FILE.unfinished-XXXXXX), which are added to the list, for the caller to
// report; without, it stays as it is.
InterruptedSave finishInterruptedSave(const QString &dir, QStringList *setAside = nullptr);

// The tag that files a save leaves carry in their names when they were made for the bank's
// files now in `dir` (the tree's bytes and which file the store is).
QString leftoverTagFor(const QString &dir);

// The files a reader reads, in place of the bank's own two names, while a save killed part-way
// has not been finished: the new store waiting under its hidden name once the tree's rename
// happened, or the old tree on its way back. Otherwise the bank's own paths.
QString storeToRead(const QString &dir);
QString treeToRead(const QString &dir);

// The store's bytes as a reader sees them (storeToRead, and the bank's own file when a save
// finished the waiting one meanwhile); no bytes when there is none.
QByteArray loadStore(const QString &dir);

// Replaces the bank's two files together. Both new files are written whole and flushed to
// the disk under hidden names of their own beside the old ones; only then do the two renames
// follow, the tree's first, and the folder is flushed. A kill at any moment leaves the old
// bank, the new one, or (between the two renames) a state that finishInterruptedSave completes
// and readers read through; the save finishes what an earlier killed save left before it
// writes. A failure throws (StreamError for the tree, Error for the store) and leaves the old
// bank as it was: when the store can't be replaced, the old tree is put back.
// With `expected`, the files on disk are compared with it under the folder lock, before
// anything is written, and BankChangedError is thrown when they differ. Returns the stamp of
// the files just written.
BankStamp writeBank(const QString &dir, const SectionTree &tree, const LineList &storeLines,
    const std::optional<BankStamp> &expected = std::nullopt);

} // namespace kv
