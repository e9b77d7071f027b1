/*
 * Seals short texts such as passwords with libsodium's secretbox under a machine or user key file,
 * and opens them again, still accepting the older unsealed form. ensureKeyFile makes a key when it
 * is needed, loadKey reads it back, protectText stores nonce, tag and ciphertext as base64 lines,
 * and unprotectText reverses this. The protected INI helpers wrap these two around ReadIni and
 * WriteIni with the same scope, so a value is opened with the key kind it was sealed with.
 */
#include "core/Settings.h"
#include "core/SealedValues.h"

#include "core/Base64.h"
#include "core/FileModes.h"
#include "core/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

namespace lv {

// The machine key sits beside the program; the user key sits under XDG_CONFIG_HOME, or under
// ~/.config when that variable is empty or unset.
QString keyFilePath(ProtectScope scope)
{
    if (scope == ProtectScope::Machine)
        return ExeDir() + QStringLiteral("machine.key");
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/lorvane/user.key");
}

namespace {

// Yields an empty array when the file is missing, unreadable or not exactly one key long.
QByteArray loadKey(ProtectScope scope)
{
    QFile f(keyFilePath(scope));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Reading one byte more than a key lets an overlong file be caught: a 33-byte file gives 33
    // bytes here and is rejected rather than cut to 32.
    const QByteArray key = f.read(crypto_secretbox_KEYBYTES + 1);
    return key.size() == crypto_secretbox_KEYBYTES ? key : QByteArray();
}

} // namespace

bool ensureKeyFile(ProtectScope scope, QString *error)
{
    if (sodium_init() < 0) {
        if (error)
            *error = QStringLiteral("加密库初始化失败");
        return false;
    }
    // A key file that is missing or of the wrong size is replaced by a fresh key, so values sealed
    // under its old contents no longer open.
    if (!loadKey(scope).isEmpty())
        return true;
    const QString path = keyFilePath(scope);
    FileModes::makePrivateDir(QFileInfo(path).absolutePath());
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char *>(key.data()));
    QFile f(path);
    // The file is made private before the key is written into it.
    if (!FileModes::makePrivateFile(path, error))
        return false;
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = QStringLiteral("无法写入密钥文件 %1: %2").arg(path, f.errorString());
        return false;
    }
    // Both keys are their owner's alone: whoever reads the machine key unseals the server password.
    f.write(key);
    // The in-memory copy of the key is wiped once written; the result reports only whether the
    // write failed.
    sodium_memzero(key.data(), size_t(key.size()));
    return f.error() == QFile::NoError;
}

QString protectText(const QString &plain, ProtectScope scope)
{
    // Empty text stays empty rather than being sealed; a key failure also gives an empty result.
    if (plain.isEmpty())
        return {};
    if (!ensureKeyFile(scope))
        return {};
    QByteArray key = loadKey(scope);
    const QByteArray message = plain.toUtf8();
    // Layout: 24-byte nonce, then 16-byte tag and ciphertext, so a 5-byte UTF-8 text gives 45
    // bytes before base64.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(message.constData()),
                          size_t(message.size()), nonce, reinterpret_cast<const unsigned char *>(key.constData()));
    sodium_memzero(key.data(), size_t(key.size()));
    return base64Lines(sealed);
}

QString unprotectText(const QString &stored, ProtectScope scope)
{
    return unprotectText(stored, scope, nullptr);
}

QString brokenSealText(const QString &where)
{
    return QStringLiteral("%1中的密码已被改动，或不是用本机密钥加密的，无法解密；请重新设置密码").arg(where);
}

// broken is set only when the decoded bytes neither open with the key nor pass as older text;
// empty input, a failed init or bad base64 return empty with broken left false.
QString unprotectText(const QString &stored, ProtectScope scope, bool *broken)
{
    if (broken)
        *broken = false;
    if (stored.trimmed().isEmpty())
        return {};
    if (sodium_init() < 0)
        return {};
    bool ok = false;
    const QByteArray sealed = base64LinesDecode(stored, &ok);
    if (!ok)
        return {};
    QByteArray key = loadKey(scope);
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (!key.isEmpty() && sealed.size() >= overhead) {
        QByteArray message(sealed.size() - overhead, Qt::Uninitialized);
        const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
        const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(message.data()),
                                                  nonce + crypto_secretbox_NONCEBYTES,
                                                  size_t(sealed.size() - crypto_secretbox_NONCEBYTES), nonce,
                                                  reinterpret_cast<const unsigned char *>(key.constData()));
        sodium_memzero(key.data(), size_t(key.size()));
        if (rc == 0)
            return QString::fromUtf8(message);
    }
    // The older form: base64 of the plain text in GBK. A sealed value is random bytes, which are
    // neither GBK throughout nor free of control characters.
    const QString older = fromGbk(sealed);
    // A lossless GBK round trip plus no character below 0x20 marks the bytes as plain text.
    bool text = toGbk(older) == sealed;
    for (const QChar c : older)
        text = text && c.unicode() >= 0x20;
    // Bytes shorter than nonce plus tag (40) cannot be a sealed value, so they are returned as
    // decoded, whatever they hold.
    if (text || sealed.size() < overhead)
        return older;
    if (broken)
        *broken = true;
    return {};
}

QString ReadProtectedIni(const QString &section, const QString &key, ProtectScope scope)
{
    return unprotectText(ReadIni(section, key), scope);
}

bool WriteProtectedIni(const QString &section, const QString &key, const QString &value, ProtectScope scope)
{
    // An empty value skips the key check and is written as an empty string, clearing the entry.
    if (!value.isEmpty() && !ensureKeyFile(scope))
        return false;
    return WriteIni(section, key, protectText(value, scope));
}

bool FileInExeDir(const QString &name)
{
    return QFileInfo::exists(ExeDir() + name);
}

bool DeleteFileAt(const QString &path)
{
    return QFile::remove(path);
}

} // namespace lv
