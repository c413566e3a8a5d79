/*
 * Turns save and load failures into Russian reasons for the teacher and runs a bank folder's life.
 * load() finishes any interrupted save, reads both files as one pair, and splits the store into
 * flags, settings and question lines. save() writes through writeBank against an expected stamp
 * and then keeps the replaced pair as a backup copy, while restore() reads such a copy and saves
 * it over the bank. A private recovery folder holds unsaved edits. m_stamp, which save() updates
 * when writing the session's own folder, is what later saves there expect to find.
 */
#include "editor/session/banksession.h"

#include "editor/session/bankbackups.h"

#include "store/cp1251.h"
#include "store/number.h"
#include "store/sectiontree.h"
#include "store/storecodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace kv {

namespace {

QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

// The folder and the disk are checked before the error itself, so a missing folder, missing rights
// or a read-only volume is named even when the error only says that a write failed.
QString saveFailureReason(const QString &dir, const std::exception &error, qint64 needed)
{
    const QString where = QDir::toNativeSeparators(dir);
    const QFileInfo folder(dir);
    if (!folder.exists())
        return QStringLiteral("папки %1 нет").arg(where);
    if (!folder.isWritable())
        return QStringLiteral("нет прав на запись в папку %1").arg(where);
    const QStorageInfo disk(dir);
    if (disk.isValid() && (disk.isReadOnly()))
        return QStringLiteral("папка %1 только для чтения").arg(where);
    // The new files are written beside the old ones, with a little room to spare.
    constexpr qint64 reserve = 4096;
    // Worked case: needed 10000 bytes plus the 4096 reserve is 14096, so neededKb is 14; with 5000
    // bytes free, freeKb is 4 and the text asks to free 10 KB more.
    if (disk.isValid() && disk.bytesAvailable() < needed + reserve) {
        const qint64 neededKb = (needed + reserve + 1023) / 1024;
        const qint64 freeKb = disk.bytesAvailable() / 1024;
        return QStringLiteral("на диске не хватает места: нужно %1 КБ (с запасом %2 КБ), "
                              "свободно %3 КБ, освободите ещё %4 КБ")
            .arg(neededKb)
            .arg(reserve / 1024)
            .arg(freeKb)
            .arg(std::max<qint64>(1, neededKb - freeKb));
    }
    // Error types are checked before message text: a failed backup of the old tree and a
    // half-finished replacement each get a sentence of their own.
    if (const auto *backup = dynamic_cast<const TreeBackupError *>(&error))
        return QStringLiteral("не удалось оставить копию прежнего файла разделов %1 (%2), а без "
                              "неё неудачное сохранение нельзя было бы отменить")
            .arg(QDir::toNativeSeparators(QDir(dir).filePath(QString::fromLatin1(kTreeFileName))),
                backup->reason());
    if (dynamic_cast<const BankSplitError *>(&error))
        return QStringLiteral("не удалось заменить файл %1")
            .arg(QDir::toNativeSeparators(storePathIn(dir)));
    const QString text = describe(error);
    // Stream errors are recognised by their English prefixes; the path after "Cannot create file "
    // is checked for a folder standing in its place.
    if (text.startsWith(QStringLiteral("Cannot create file "))) {
        const QString file = text.mid(QStringLiteral("Cannot create file ").size());
        const QFileInfo taken(file);
        if (taken.isDir())
            return QStringLiteral("на месте файла %1 стоит папка")
                .arg(QDir::toNativeSeparators(file));
        return QStringLiteral("не удалось создать файл %1").arg(QDir::toNativeSeparators(file));
    }
    if (text.startsWith(QStringLiteral("Stream write error")))
        return QStringLiteral("ошибка записи на диск в папке %1").arg(where);
    return text;
}

QString loadFailureReason(const std::exception &error, const QString &path)
{
    const QString text = describe(error);
    if (dynamic_cast<const StoreDamagedError *>(&error))
        return QStringLiteral("файл повреждён или записан не этой программой");
    if (dynamic_cast<const ConvertError *>(&error)) {
        QString value = text;
        // The value is cut out of the quotes: for "'12x' is not …", end is 4 and mid(1, 3) gives
        // "12x"; without the marker, everything after the first quote is kept.
        if (value.startsWith(u'\'')) {
            const qsizetype end = value.lastIndexOf(QStringLiteral("' is not"));
            value = value.mid(1, end > 0 ? end - 1 : -1);
        }
        return QStringLiteral("в строке настроек в конце файла стоит «%1», а нужно целое число")
            .arg(value);
    }
    if (text.startsWith(QStringLiteral("Stream read error")))
        return QStringLiteral("файл обрезан или повреждён");
    // An unopened file is told apart by whether it exists but cannot be read.
    if (text.startsWith(QStringLiteral("Cannot open file"))) {
        const QFileInfo info(path);
        if (info.exists() && !info.isReadable())
            return QStringLiteral("нет прав на чтение файла");
        return QStringLiteral("файл не открывается");
    }
    return text;
}

EditorBank BankSession::load() const
{
    // What a killed save left, before the files are read.
    QStringList setAside;
    finishInterruptedSave(dataDirectory(), &setAside);
    // Both files of one save, and the stamp of exactly what was read.
    const BankRead read = readBankFiles(dataDirectory());
    const QString store = storePath();
    const QString tree = treePath();
    // Every load failure becomes a BankLoadError with a long message that says how to recover and
    // a short one that names the file and the problem.
    const auto fail = [this](const QString &path, const QString &problem) {
        return BankLoadError(QStringLiteral("Банк не загружен.\r\nФайл %1: %2.\r\n\r\n"
                                            "Как исправить: восстановите оба файла банка (%3 и "
                                            "%4) из резервной копии или посмотрите, что в них, "
                                            "командой\r\nkorvanelith-bank export \"%5\"")
                                 .arg(path, problem, QString::fromLatin1(kStoreFileName),
                                     QString::fromLatin1(kTreeFileName), dataDirectory()),
            QStringLiteral("файл %1: %2").arg(path, problem));
    };
    // readBankFiles marks an unopened file with a flag rather than throwing, so a "Cannot open
    // file" StreamError is built here to reuse loadFailureReason's wording.
    const auto unopened = [](const BankFileRead &file, const QString &path) {
        return loadFailureReason(StreamError("Cannot open file " + path.toStdString()), file.path);
    };

    EditorBank bank;
    bank.tree = std::make_unique<SectionTree>();
    // The tree is checked before the store, so a bank with a missing or broken tree is reported
    // against the tree file even when the store is bad too.
    if (!read.tree.exists)
        throw fail(tree, QStringLiteral("файл не найден"));
    if (!read.tree.opened)
        throw fail(tree, unopened(read.tree, tree));
    try {
        bank.tree->loadFromBytes(read.tree.bytes);
    } catch (const Error &error) {
        throw fail(tree, loadFailureReason(error, tree));
    }
    if (bank.tree->depth() > kMaxTreeDepth)
        throw fail(tree, QStringLiteral("разделы вложены глубже %1 уровней").arg(kMaxTreeDepth));
    if (!read.store.exists)
        throw fail(store, QStringLiteral("файл не найден"));
    if (!read.store.opened)
        throw fail(store, unopened(read.store, store));
    LineList lines;
    try {
        QByteArray buffer = read.store.bytes;
        if (!Untransform(buffer))
            throw StoreDamagedError();
        lines = LineList::split(std::move(buffer));
        // takePassword runs only when a #Pass line is present, and inside the try, so its Error is
        // reported against the store.
        if (lines.contains("#Pass"))
            bank.password = takePassword(lines);
    } catch (const Error &error) {
        throw fail(store, loadFailureReason(error, store));
    }
    // The two marker lines are taken out as flags, so that the last three lines left are the
    // settings.
    bank.control = lines.removeOne("#Control");
    bank.allowReview = lines.removeOne("#AllowQ");

    // The settings are read from the end: the last line is the id counter, then the time text,
    // then the question count.
    if (lines.count() < 3)
        throw fail(store, QStringLiteral("нет строк настроек в конце файла"));
    const auto number = [&](QByteArrayView line) {
        try {
            return toInteger(line);
        } catch (const ConvertError &error) {
            throw fail(store, loadFailureReason(error, store));
        }
    };
    bank.idCounter = number(lines.at(lines.count() - 1));
    bank.time = cp1251::decode(lines.at(lines.count() - 2));
    // The question count is held within 1..100, so 0 reads as 1 and 250 as 100; text that is not
    // an integer throws through number().
    bank.questionCount = std::clamp(number(lines.at(lines.count() - 3)), 1, 100);
    lines.removeLast();
    lines.removeLast();
    lines.removeLast();
    bank.lines = BlockStore(lines);
    bank.stamp = read.stamp;
    bank.setAside = setAside;
    return bank;
}

bool BankSession::folderGone() const
{
    // True only once m_stamp is set and the session's folder is no longer a folder.
    return m_stamp && !QFileInfo(dataDirectory()).isDir();
}

std::optional<BankStamp> BankSession::expectedOnDisk(const QString &dir) const
{
    // The session's own folder expects the stamp this session last recorded for it.
    if (m_stamp && dir == dataDirectory())
        return m_stamp;
    // Nothing loaded from there: a folder without a bank is written to, as long as it stays
    // so; a bank there goes only when the teacher says so.
    if (!QFileInfo(storePathIn(dir)).isFile() && !QFileInfo(treePathIn(dir)).isFile())
        return stampBank(dir);
    return std::nullopt;
}

BankStamp BankSession::save(const QString &dir, const SectionTree &tree, const LineList &store,
    const std::optional<BankStamp> &expected)
{
    // Cleared each time, so that a caller sees only this save's backup problem.
    m_backupProblem.clear();
    // The bank this save replaces, read as one pair. It is the one replaced when the save
    // finds the files it expects.
    const BankRead old = readBankFiles(dir);
    // Decided before the stamp changes: `expected` may be the stamp itself.
    const bool keepOld
        = old.tree.opened && old.store.opened && (!expected || old.stamp == *expected);
    try {
        const BankStamp written = writeBank(dir, tree, store, expected);
        if (dir == dataDirectory())
            m_stamp = written;
        if (keepOld) {
            try {
                // The backup is made after the new bank is written, and its failure does not fail
                // the save: it is only recorded in m_backupProblem.
                backups::keep(dir, old.tree.bytes, old.store.bytes);
            } catch (const Error &error) {
                m_backupProblem = QString::fromUtf8(error.what());
            }
        }
        return written;
    } catch (const BankChangedError &) {
        // A BankChangedError passes through untouched instead of being wrapped as a failed save.
        throw;
    } catch (const Error &error) {
        // The bytes the new pair needs, for the free-space check in saveFailureReason.
        const qint64 needed = tree.saveToBytes().size() + encodeStore(store).size();
        // The files on disk are said as they are: whole and as before, or, when even putting
        // the old tree back failed, apart until the next opening puts it back.
        QString onDisk = QStringLiteral("Файлы банка на диске остались прежними");
        if (const auto *split = dynamic_cast<const BankSplitError *>(&error))
            onDisk = QStringLiteral("Новый файл разделов уже на месте, а прежний вернуть не "
                                    "удалось: он сохранён как %1, программа читает банк с ним и "
                                    "вернёт его на место при следующем открытии банка")
                         .arg(QDir::toNativeSeparators(split->keptAs()));
        throw BankSaveError(
            QStringLiteral("Банк не сохранён: %1.\r\n%2, ваши изменения остаются в редакторе.")
                .arg(saveFailureReason(dir, error, needed), onDisk)
                .toStdString());
    }
}

BankStamp BankSession::restore(const QString &copyPath, const std::optional<BankStamp> &expected)
{
    backups::Content content;
    try {
        // A damaged copy is reported as not restored and never reaches save().
        content = backups::read(copyPath);
    } catch (const Error &error) {
        throw BankSaveError(QStringLiteral("Копия не восстановлена: %1.")
                                .arg(QString::fromUtf8(error.what()))
                                .toStdString());
    }
    // Restoring is a save of the copy over the session's folder, so the bank it replaces is itself
    // kept as a copy when it matches `expected`.
    return save(dataDirectory(), *content.tree, content.store, expected);
}

QString BankSession::recoveryDir() const
{
    return QDir(dataDirectory()).filePath(QStringLiteral(".unsaved-edits"));
}

void BankSession::writeRecovery(const SectionTree &tree, const LineList &store)
{
    const QString dir = recoveryDir();
    // The folder is its owner's alone before anything goes in.
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST)
        throw Error(std::strerror(errno));
    if (!QFileInfo(dir).isDir() || QFileInfo(dir).isSymLink())
        throw Error("not a folder");
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    // Written without an expected stamp, unlike save(); afterwards both files are limited to their
    // owner.
    writeBank(dir, tree, store);
    for (const QString &file : { storePathIn(dir), treePathIn(dir) })
        ::chmod(QFile::encodeName(file).constData(), 0600);
}

bool BankSession::hasRecovery() const
{
    // Either file is enough to count as a recovery; load() then reports the one that is missing.
    return QFileInfo(storePathIn(recoveryDir())).isFile()
        || QFileInfo(treePathIn(recoveryDir())).isFile();
}

EditorBank BankSession::loadRecovery() const
{
    const QString dir = recoveryDir();
    // A throwaway session whose data directory is the recovery folder, so the recovery pair goes
    // through the same load checks, including finishing an interrupted save there.
    return BankSession([dir] { return dir; }).load();
}

void BankSession::dropRecovery()
{
    QDir(recoveryDir()).removeRecursively();
}

} // namespace kv
