#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace kv {

// Writes the bytes to a temporary file beside `path`, flushes it to the disk, renames it over
// `path` and flushes the folder: a reader sees the old file or the whole new one. False with
// the system's reason in Russian. The new file gets `mode` (less the umask).
bool writeFileAtomically(
    const QString &path, const QByteArray &bytes, QString *error, mode_t mode = 0644);

} // namespace kv
