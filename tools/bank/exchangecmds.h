#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kv::bank {

// import-gift, import-aiken, import-csv, export-gift, export-aiken, export-csv: the exit
// status, or nothing when `command` is none of them. Throws kv::Error on a bank that can't
// be read or written.
std::optional<int> runExchangeCommand(const QString &command, QStringList args);

// The commands' part of --help.
extern const char *const kExchangeHelp;

} // namespace kv::bank
