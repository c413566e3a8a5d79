#pragma once

#include <QByteArray>
#include <QString>

namespace kv {

// The bank's password as the store keeps it: a salted Argon2id hash (libsodium's string
// form), or, in a bank written by an older editor, the password itself.
namespace password {

// The bytes a typed password stands for: its Windows-1251 form, as the older banks kept it,
// or UTF-8 when the text has none.
QByteArray bytesOf(const QString &typed);

// A hash string that libsodium can verify.
bool isHash(const QByteArray &stored);

// Argon2id at the interactive limits; throws when memory runs out.
QByteArray hash(const QByteArray &plain);

// Exact comparison, letter case included. A stored hash is verified; any other stored text
// is compared as it stands. An empty stored password takes only an empty entry.
bool matches(const QByteArray &stored, const QString &typed);

} // namespace password
} // namespace kv
