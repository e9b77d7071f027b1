#pragma once
#include <QByteArray>
#include <QString>

namespace lv {

// Base64 of raw bytes with a CR LF after every 76 output characters, also at the very end when
// the output length is a multiple of 76; this is the form older installations wrote.
QString base64Lines(const QByteArray &bytes);
// Inverse of base64Lines; line breaks and blanks are ignored. ok is false for text that is not base64.
QByteArray base64LinesDecode(const QString &text, bool *ok = nullptr);

// Base64 of the GBK bytes of the text, and its inverse.
QString EncodeBase64(const QString &text);
QString DecodeBase64(const QString &text);

} // namespace lv
