#pragma once

#include "editor/session/blockstore.h"
#include "store/errors.h"
#include "store/storefile.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class SectionTree;

// The bank as the editor reads it from the two files, before it replaces what it holds.
struct EditorBank
{
    std::unique_ptr<SectionTree> tree;
    BlockStore lines;
    std::optional<QByteArray> password; // none when the store has no "#Pass"
    bool control = false;
    bool allowReview = false;
    int idCounter = 0;
    QString time;
    int questionCount = 15;
    BankStamp stamp; // the files as they were read
    QStringList setAside; // what a cut save had left for other files, kept under these names
};

// Everything a save writes, as the editor holds it; two equal ones mean nothing to save.
struct BankSnapshot
{
    QByteArray tree;
    std::vector<QByteArray> lines;
    bool control = false;
    bool allowReview = false;
    int questionCount = 15;
    QString time;
    int idCounter = 0;
    QByteArray password;
    bool operator==(const BankSnapshot &) const = default;
};

// A bank that did not load: what() is the whole message, reason() the file and why.
class BankLoadError : public Error
{
public:
    BankLoadError(const QString &message, QString reason)
        : Error(message.toStdString())
        , m_reason(std::move(reason))
    {
    }
    const QString &reason() const { return m_reason; }

private:
    QString m_reason;
};

// A save that wrote nothing (or could not finish): what() is the teacher's whole message.
class BankSaveError : public Error
{
public:
    using Error::Error;
};

// Why a file of the bank did not load, in Russian (the store layer's own texts are English,
// for the bank tool).
QString loadFailureReason(const std::exception &error, const QString &path);
// Why a save into `dir` failed, as the teacher can act on it: the folder's rights, the disk's
// room (`needed` bytes for both files).
QString saveFailureReason(const QString &dir, const std::exception &error, qint64 needed);

// The editor's hold on the bank's files: loading them, the stamp of what it last read or
// wrote, and saving over exactly that.
class BankSession
{
public:
    explicit BankSession(std::function<QString()> dataDirectory)
        : m_dataDirectory(std::move(dataDirectory))
    {
    }

    QString dataDirectory() const { return m_dataDirectory(); }
    QString storePath() const { return storePathIn(dataDirectory()); }
    QString treePath() const { return treePathIn(dataDirectory()); }

    // Both files as one save left them, after finishing what a killed save left. Throws
    // BankLoadError with the teacher's message; the stamp is not taken here.
    EditorBank load() const;

    // The files as last loaded or written; none before the first load.
    const std::optional<BankStamp> &stamp() const { return m_stamp; }
    void setStamp(std::optional<BankStamp> stamp) { m_stamp = std::move(stamp); }
    // The folder the bank was loaded from is gone (moved or deleted).
    bool folderGone() const;
    // What a save into `dir` may expect on disk without asking: the files loaded, or a folder
    // with no bank as it is now. None: there is a bank the editor never loaded.
    std::optional<BankStamp> expectedOnDisk(const QString &dir) const;

    // Writes both files into `dir` when the disk still holds `expected` (none: whatever it
    // holds); the stamp follows when `dir` is the data directory. Throws BankChangedError,
    // writing nothing, when it does not; any other failure as BankSaveError.
    // The bank it replaces is kept as a copy beside it; a copy that could not be written
    // does not stop the save: backupProblem() says why until the next save.
    BankStamp save(const QString &dir, const SectionTree &tree, const LineList &store,
        const std::optional<BankStamp> &expected);
    const QString &backupProblem() const { return m_backupProblem; }
    // Saves a kept copy as the bank, as save() does (keeping a copy of the bank it replaces).
    // Throws Error, in Russian, for a damaged copy, and as save() does.
    BankStamp restore(const QString &copyPath, const std::optional<BankStamp> &expected);

    // Unsaved edits kept when the program is ended from outside: a bank of its own in a
    // hidden folder of the bank's folder, for its owner alone, written as a save writes.
    QString recoveryDir() const;
    // Throws Error when it could not be written.
    void writeRecovery(const SectionTree &tree, const LineList &store);
    bool hasRecovery() const;
    // Throws BankLoadError.
    EditorBank loadRecovery() const;
    void dropRecovery();

    // What was last loaded or saved, to tell unsaved edits.
    void markSaved(BankSnapshot snapshot) { m_saved = std::move(snapshot); }
    bool differs(const BankSnapshot &now) const { return !(now == m_saved); }

private:
    std::function<QString()> m_dataDirectory;
    std::optional<BankStamp> m_stamp;
    BankSnapshot m_saved;
    QString m_backupProblem;
};

} // namespace kv
