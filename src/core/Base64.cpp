/*
 * Converts between bytes and base64 text broken into 76-character lines, and applies that to text
 * through its GBK bytes from TextCodec for the string forms.
 */
#include "core/Base64.h"

#include "core/TextCodec.h"

namespace lv {

QString base64Lines(const QByteArray &bytes)
{
    const QByteArray plain = bytes.toBase64();
    QString out;
    for (qsizetype i = 0; i < plain.size(); i += 76) {
        out += QString::fromLatin1(plain.mid(i, 76));
        // The break follows every full 76-character chunk, so a 152-character encoding ends with
        // CR LF while a 150-character one does not.
        if (i + 76 <= plain.size())
            out += QStringLiteral("\r\n");
    }
    return out;
}

QByteArray base64LinesDecode(const QString &text, bool *ok)
{
    QByteArray compact;
    compact.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == u' ' || c == u'\t')
            continue;
        const char16_t u = c.unicode();
        const bool valid = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
            || u == u'+' || u == u'/' || u == u'=';
        if (!valid) {
            if (ok)
                *ok = false;
            return {};
        }
        compact.append(char(u));
    }
    // Malformed input, such as a misplaced '=', fails as a whole instead of decoding partly; the
    // character filter above has already rejected everything else.
    auto result = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (ok)
        *ok = bool(result);
    return result ? *result : QByteArray();
}

QString EncodeBase64(const QString &text)
{
    return base64Lines(toGbk(text));
}

QString DecodeBase64(const QString &text)
{
    return fromGbk(base64LinesDecode(text));
}

} // namespace lv
