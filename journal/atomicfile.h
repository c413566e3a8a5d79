#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace kv {

// Writes the bytes to a new file beside `path` (the bank's pending-file code), flushes it to
// the disk, renames it over `path` and flushes the folder: a reader sees the old file or the
// whole new one. False with the system's reason in Russian. The file gets `mode` exactly when
// one is given, else the replaced file's mode (a new one: the folder's default).
bool writeFileAtomically(
    const QString &path, const QByteArray &bytes, QString *error, mode_t mode = 0);

} // namespace kv
