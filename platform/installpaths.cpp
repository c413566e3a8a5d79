/*
 * Finds the program's read-only data files. The lookup tries the installed share folder next to
 * the executable, and the build tree's share folder only for an executable that lies inside that
 * tree.
 */
#include "platform/installpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kv {

QString findSharedFile(
    const QString &relative, const QString &applicationDir, const QString &buildDir)
{
    // For an application folder of /opt/kv/bin, this cleans to /opt/kv/share/korvanelith.
    QStringList folders = { applicationDir + QStringLiteral("/../share/korvanelith") };
    const QString app = QDir::cleanPath(applicationDir) + QLatin1Char('/');
    // The trailing slash keeps /src/build2/tools from counting as inside /src/build.
    const QString build = QDir::cleanPath(buildDir) + QLatin1Char('/');
    if (!buildDir.isEmpty() && app.startsWith(build))
        folders << build + QStringLiteral("share/korvanelith");
    for (const QString &folder : folders) {
        const QString path = QDir::cleanPath(folder + QLatin1Char('/') + relative);
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

QString findSharedFile(const QString &relative)
{
    // Without an application object the executable's folder is not known, so nothing is found.
    if (!QCoreApplication::instance())
        return {};
    return findSharedFile(
        relative, QCoreApplication::applicationDirPath(), QStringLiteral(KV_BUILD_TREE));
}

} // namespace kv
