#include "store/storefile.h"

#include "store/errors.h"
#include "store/sectiontree.h"
#include "store/hugepages.h"
#include "store/storecodec.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <limits>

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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    if (size <= 0 || size >= qint64(std::numeric_limits<qsizetype>::max() / 2))
        return file.readAll();
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    adviseHugePages(bytes.data(), size_t(size));
    qint64 got = 0;
    while (got < size) {
        const qint64 n = file.read(bytes.data() + got, size - got);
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

namespace {
void replaceFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error("Cannot create file " + path.toStdString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw Error("Stream write error");
}
} // namespace

void writeBank(const QString &dir, const SectionTree &tree, const LineList &storeLines)
{
    QDir().mkpath(dir);
    tree.SaveToFile(treePathIn(dir));
    replaceFile(storePathIn(dir), encodeStore(storeLines));
}

} // namespace kv
