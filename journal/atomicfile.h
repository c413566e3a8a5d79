#pragma once

#include <QByteArray>
#include <QString>

namespace kv {

// Writes the bytes to a temporary file beside `path`, flushes it to the disk, renames it over
// `path` and flushes the folder: a reader sees the old file or the whole new one. False with
// the system's reason in Russian.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error);

} // namespace kv
