#pragma once

#include "store/linelist.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

namespace kv {

class SectionTree;

// Copies of the bank as each save found it, in a folder beside the bank: one folder per save
// holding both files, so that a copy is always a whole pair.
namespace backups {

inline constexpr int kKept = 20;

// "Резервные копии" in the bank's folder.
QString folderIn(const QString &bankDir);

// One copy as the list shows it. A damaged copy (a file missing or unreadable) is listed with
// why, and cannot be restored.
struct Entry
{
    QString path; // the copy's folder
    QString name; // the date and time it is named by
    QDateTime when;
    bool damaged = false;
    QString problem;
    int subjects = 0;
    int questions = 0;
};

// Keeps the two files' bytes (the store as on disk) as a new copy named by `when`, written
// whole before it appears under its name, then drops the oldest beyond kKept. Throws Error,
// saying why in Russian, when the copy could not be written.
QString keep(const QString &bankDir, const QByteArray &treeBytes, const QByteArray &storeBytes,
    const QDateTime &when = QDateTime::currentDateTime());

// The copies in `bankDir`'s folder, newest first.
std::vector<Entry> list(const QString &bankDir);

// A copy's bank, to be saved as the bank: its tree and its store's lines. Throws Error (in
// Russian) for a damaged copy.
struct Content
{
    std::unique_ptr<SectionTree> tree;
    LineList store;
};
Content read(const QString &copyPath);

} // namespace backups

} // namespace kv
