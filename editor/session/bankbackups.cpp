/*
 * Keeps the bank each save replaces as a date-named folder in the bank's backup folder, lists
 * those copies with their counts, and reads one back. keep() writes both files into a dot-prefixed
 * working folder and renames it to its date name only once both are committed, then syncs the
 * parent folder and prunes the oldest copies. copiesIn() takes only the folders whose names
 * parseName accepts, so working folders never appear in list() or in pruning.
 */
#include "editor/session/bankbackups.h"

#include "editor/session/blockstore.h"
#include "editor/session/savecheck.h"
#include "store/diskfile.h"
#include "store/errors.h"
#include "store/sectiontree.h"
#include "store/storecodec.h"
#include "store/storefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>

namespace kv::backups {

namespace {

const QString kNameFormat = QStringLiteral("yyyy-MM-dd HH.mm.ss");

// A copy's folder name: the date and time, and " (n)" for a second copy in the same second.
struct CopyName
{
    QDateTime when;
    int n = 1;
};

std::optional<CopyName> parseName(const QString &name)
{
    // Accepts the bare date and time, or that followed by a space and a number in brackets; every
    // other name, the working folders included, is skipped.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2} \\d{2}\\.\\d{2}\\.\\d{2})(?: \\((\\d+)\\))?$"));
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    CopyName c { QDateTime::fromString(m.captured(1), kNameFormat), 1 };
    // A name that fits the pattern but names no real moment, such as month 13, is rejected.
    if (!c.when.isValid())
        return std::nullopt;
    // An unnumbered name counts as 1, so the first copy of a second sorts before its " (2)".
    if (m.hasCaptured(2))
        c.n = m.captured(2).toInt();
    return c;
}

bool olderFirst(const std::pair<CopyName, QString> &a, const std::pair<CopyName, QString> &b)
{
    return a.first.when != b.first.when ? a.first.when < b.first.when : a.first.n < b.first.n;
}

// The complete copies, oldest first.
std::vector<std::pair<CopyName, QString>> copiesIn(const QString &folder)
{
    std::vector<std::pair<CopyName, QString>> copies;
    const QDir dir(folder);
    for (const QString &entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (const std::optional<CopyName> name = parseName(entry))
            copies.push_back({ *name, dir.filePath(entry) });
    }
    std::sort(copies.begin(), copies.end(), olderFirst);
    return copies;
}

QString systemReason()
{
    // It is called while the message is built, before fail() removes the working folder, so errno
    // is still the failed write's.
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString folderIn(const QString &bankDir)
{
    return QDir(bankDir).filePath(QStringLiteral("Резервные копии"));
}

QString keep(const QString &bankDir, const QByteArray &treeBytes, const QByteArray &storeBytes,
    const QDateTime &when)
{
    const QString folder = folderIn(bankDir);
    const QString where = QDir::toNativeSeparators(folder);
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("не удалось создать папку %1").arg(where).toStdString());
    // The pair is written in a hidden folder and appears under its name whole.
    QDir dir(folder);
    const QString base = when.toString(kNameFormat);
    QString work;
    // mkdir fails on a name already taken, for example one left by an interrupted keep, so up to
    // 100 attempt numbers are tried under the same time stamp.
    for (int attempt = 0; attempt < 100 && work.isEmpty(); ++attempt) {
        const QString name = QStringLiteral(".%1.saving-%2").arg(base).arg(attempt);
        if (dir.mkdir(name))
            work = dir.filePath(name);
    }
    if (work.isEmpty())
        throw Error(QStringLiteral("не удалось создать папку в %1").arg(where).toStdString());
    // Removes the half-written working folder, then builds the Error for the caller to throw.
    const auto fail = [&work](const QString &why) {
        QDir(work).removeRecursively();
        return Error(why.toStdString());
    };
    // Store first, then tree; each goes through a PendingFile and must be both written and
    // committed.
    for (const auto &[file, bytes] : { std::pair { storePathIn(work), storeBytes },
             std::pair { treePathIn(work), treeBytes } }) {
        diskfile::PendingFile pending(file);
        if (pending.write(bytes) != diskfile::PendingFile::Failure::None || !pending.commit())
            throw fail(QStringLiteral("не удалось записать файл в папку %1 (%2)")
                           .arg(where, systemReason()));
    }
    QString name = base;
    // The first free name among base, "base (2)", "base (3)" and so on, so two saves in one second
    // both keep their copy.
    for (int n = 2; QFileInfo::exists(dir.filePath(name)); ++n)
        name = QStringLiteral("%1 (%2)").arg(base).arg(n);
    if (!dir.rename(QFileInfo(work).fileName(), name))
        throw fail(QStringLiteral("не удалось переименовать папку в %1").arg(where));
    {
        // After the rename the backup folder itself is passed to diskfile::syncFolder; the
        // descriptor is held only for this block.
        const diskfile::Fd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_CLOEXEC));
        diskfile::syncFolder(fd);
    }
    // The oldest go, beyond the number kept.
    const auto copies = copiesIn(folder);
    // copiesIn sorts oldest first, so with kKept at 20 and 23 copies, indices 0 to 2 are removed.
    for (size_t i = 0; i + kKept < copies.size(); ++i)
        QDir(copies[i].second).removeRecursively();
    return dir.filePath(name);
}

Content read(const QString &copyPath)
{
    Content content;
    content.tree = std::make_unique<SectionTree>();
    const QByteArray treeBytes = Loadbuf(treePathIn(copyPath));
    const QByteArray storeBytes = Loadbuf(storePathIn(copyPath));
    if (!QFileInfo(treePathIn(copyPath)).isFile())
        throw Error("нет файла разделов");
    if (!QFileInfo(storePathIn(copyPath)).isFile())
        throw Error("нет файла вопросов");
    // Any Error from the tree parser becomes one short Russian reason, which list() shows as the
    // copy's problem.
    try {
        content.tree->loadFromBytes(treeBytes);
    } catch (const Error &) {
        throw Error("файл разделов повреждён");
    }
    QByteArray buffer = storeBytes;
    if (!Untransform(buffer))
        throw Error("файл вопросов повреждён");
    content.store = LineList::split(std::move(buffer));
    // The settings' three lines close the store.
    if (content.store.count() < 3)
        throw Error("файл вопросов повреждён");
    return content;
}

std::vector<Entry> list(const QString &bankDir)
{
    std::vector<Entry> entries;
    auto copies = copiesIn(folderIn(bankDir));
    // copiesIn gives the oldest first; the list shows the newest first.
    std::reverse(copies.begin(), copies.end());
    for (const auto &[name, path] : copies) {
        Entry e;
        e.path = path;
        e.name = QFileInfo(path).fileName();
        e.when = name.when;
        // An Error while reading or counting marks only this copy damaged, and listing goes on
        // with the rest.
        try {
            const Content content = read(path);
            e.subjects = content.tree->topLevelCount();
            const BlockStore blocks(content.store);
            // Questions are summed over every node of the tree, found in the store by each node's
            // id.
            for (SectionNode *n = content.tree->GetFirstNode(); n; n = n->GetNext())
                e.questions += questionsIn(blocks, n->id());
        } catch (const Error &error) {
            e.damaged = true;
            e.problem = QString::fromUtf8(error.what());
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

} // namespace kv::backups
