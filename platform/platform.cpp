/*
 * Serves as the process-wide Platform: either an installed instance or a lazily built real one,
 * plus the default data folder.
 */
#include "platform/platform.h"

#include "platform/realplatform.h"

#include <QDir>
#include <QStandardPaths>

namespace kv {

namespace {
Platform *g_installed = nullptr;
} // namespace

QString Platform::dataDirectory() const
{
    // An environment override takes precedence over the standard data location.
    const QByteArray fromEnv = qgetenv("KORVANELITH_DATA_DIR");
    if (!fromEnv.isEmpty())
        return QString::fromLocal8Bit(fromEnv);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("korvanelith"));
}

Platform &Platform::instance()
{
    if (g_installed)
        return *g_installed;
    // Built only if no instance is installed at the first call; once built, it lives until the
    // program exits.
    static RealPlatform real;
    return real;
}

void Platform::install(Platform *platform)
{
    g_installed = platform;
}

} // namespace kv
