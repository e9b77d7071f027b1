/*
 * Stores and checks account passwords. New passwords become libsodium hash strings, while checking
 * still accepts the older base64 form, which is told apart by the leading "$".
 */
#include "core/Passwords.h"

#include "core/Base64.h"

#include <sodium.h>

namespace lv {

bool IsHashedPassword(const QString &stored)
{
    return stored.startsWith(u'$');
}

QString HashPassword(const QString &plain)
{
    if (sodium_init() < 0)
        return {};
    const QByteArray pwd = plain.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pwd.constData(), size_t(pwd.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        return {};
    // The hash string is plain ASCII, so Latin-1 reads it unchanged; an empty result means hashing
    // failed.
    return QString::fromLatin1(out);
}

bool VerifyPassword(const QString &typed, const QString &stored)
{
    // An empty stored value matches nothing, not even an empty typed password.
    if (stored.isEmpty())
        return false;
    if (IsHashedPassword(stored)) {
        if (sodium_init() < 0)
            return false;
        const QByteArray hash = stored.toLatin1();
        const QByteArray pwd = typed.toUtf8();
        return crypto_pwhash_str_verify(hash.constData(), pwd.constData(), size_t(pwd.size())) == 0;
    }
    return EncodeBase64(typed) == stored;
}

} // namespace lv
