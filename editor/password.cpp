/*
 * Turns a typed password into bytes, hashes them with libsodium's Argon2id string form, and checks
 * an entry against a stored hash or an older plain stored password; each libsodium call goes
 * through initSodium first.
 */
#include "editor/password.h"

#include "store/cp1251.h"
#include "store/errors.h"

#include <sodium.h>

namespace kv::password {

namespace {
void initSodium()
{
    // The static runs sodium_init once per process; a failure is remembered and thrown again on
    // every later call.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw Error("libsodium could not be initialised");
}
} // namespace

QByteArray bytesOf(const QString &typed)
{
    if (std::optional<QByteArray> bytes = cp1251::encode(typed))
        return *bytes;
    return typed.toUtf8();
}

bool isHash(const QByteArray &stored)
{
    // Cheap checks come first: the value must carry the Argon2 prefix and fit, terminator
    // included, in libsodium's string buffer.
    if (!stored.startsWith("$argon2") || stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    initSodium();
    // needs_rehash returns -1 only for a string it cannot parse, so 0 or 1 both mean a verifiable
    // hash, even one made at other limits.
    return crypto_pwhash_str_needs_rehash(stored.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
               crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != -1;
}

QByteArray hash(const QByteArray &plain)
{
    initSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, plain.constData(), quint64(plain.size()),
            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw Error("Not enough memory to protect the password");
    return QByteArray(out);
}

bool matches(const QByteArray &stored, const QString &typed)
{
    const QByteArray plain = bytesOf(typed);
    if (isHash(stored))
        return crypto_pwhash_str_verify(
                   stored.constData(), plain.constData(), quint64(plain.size()))
            == 0;
    return plain == stored;
}

} // namespace kv::password
