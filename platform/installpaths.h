#pragma once

#include <QString>

namespace kv {

// The program's own read-only files (the companion's clip, the sample banks) live in
// <prefix>/share/korvanelith, found from the executable's folder <prefix>/bin so that the
// program works wherever its package is unpacked. A program run from its build tree (the
// tools, the tests) falls back on the build's copy of that folder.

// The path of `relative` in the first of those folders that holds it; empty when none does.
QString findSharedFile(const QString &relative);
// The same lookup with the executable's folder and the build tree given (for tests); the
// build tree counts only for an executable inside it.
QString findSharedFile(
    const QString &relative, const QString &applicationDir, const QString &buildDir);

} // namespace kv
