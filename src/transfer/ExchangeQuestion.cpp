/*
 * Text helpers shared by the exchange formats. They turn stored HTML into plain text and plain
 * text into stored HTML, and split a stored choice body into stem and options or join them back
 * through ChoiceOptions. They also decode plain-text files as UTF-8 or GBK into lines and read or
 * write a device within a byte limit. None of them keeps state.
 */
#include "transfer/ExchangeQuestion.h"

#include "core/HtmlText.h"
#include "core/TextCodec.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QStringDecoder>

namespace lv::ExchangeText {
bool isHtml(const QByteArray &stored)
{
    return IsStoredHtml(stored);
}

QString plainOfHtml(const QString &html)
{
    QString t = html;
    // The head is dropped with its content, and raw CR and LF are removed so that line wraps in
    // the source make no breaks; only paragraph ends and <br> then become newlines, before every
    // other tag is stripped.
    t.remove(QRegularExpression(QStringLiteral("<head>.*</head>"),
                                QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption));
    t.remove(QRegularExpression(QStringLiteral("[\\r\\n]")));
    t.replace(QRegularExpression(QStringLiteral("</p>|<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption), QStringLiteral("\n"));
    t.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    t.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    t.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    t.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    t.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    t.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    // &amp; is decoded last, so &amp;lt; becomes the text &lt; rather than <.
    t.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return t.trimmed();
}

QString plainOf(const QByteArray &stored)
{
    const QString text = QString::fromUtf8(stored);
    return isHtml(stored) ? plainOfHtml(text) : text.trimmed();
}

QByteArray htmlOfPlain(const QString &text)
{
    return StoredHtmlOfPlain(text);
}

QByteArray appendParagraphs(const QByteArray &stored, const QStringList &paragraphs)
{
    if (paragraphs.isEmpty())
        return stored;
    QString added;
    for (const QString &p : paragraphs)
        added += QStringLiteral("<p>") + EscapedHtmlLines(p) + QStringLiteral("</p>");
    return AppendToStoredHtml(stored, added);
}

SplitBody splitOptions(const QByteArray &body)
{
    return ChoiceOptions::split(body);
}

QByteArray joinOptions(const QByteArray &stem, const QList<ExchangeOption> &options)
{
    QList<ChoiceOptions::Option> texts;
    for (const ExchangeOption &o : options)
        texts << ChoiceOptions::Option{o.text, o.html};
    return ChoiceOptions::join(stem, texts);
}

bool decodeFile(const QByteArray &bytes, QString *text)
{
    // A NUL byte marks a binary file, which is refused before any decoding.
    if (bytes.contains('\0'))
        return false;
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = utf8.decode(body);
    if (!utf8.hasError())
        return true;
    // With a byte-order mark the file claims to be UTF-8, so invalid bytes after the mark are not
    // reread as GBK.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return false;
    *text = fromGbk(bytes);
    return true;
}

bool decodeLines(const QByteArray &bytes, qint64 maxBytes, const QString &format, QStringList *lines, QString *error)
{
    if (bytes.size() > maxBytes) {
        *error = QStringLiteral("文件过大");
        return false;
    }
    QString text;
    if (!decodeFile(bytes, &text)) {
        *error = QStringLiteral("%1 文件编码无法识别（应为 UTF-8 或 GBK）").arg(format);
        return false;
    }
    // CRLF is replaced before a lone CR, so a\r\nb gives two lines rather than three.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    *lines = text.split(u'\n');
    return true;
}

bool readBounded(QIODevice &device, qint64 maxBytes, QByteArray *data, QString *error)
{
    const QString tooBig = QStringLiteral("文件过大（超过 %1 MB）").arg(maxBytes / 1024 / 1024);
    // A device of known size is refused at once. A sequential device is read up to maxBytes + 1
    // bytes, and getting that extra byte proves the file is too large.
    if (!device.isSequential() && device.size() > maxBytes) {
        *error = tooBig;
        return false;
    }
    *data = device.read(maxBytes + 1);
    if (data->size() > maxBytes) {
        *error = tooBig;
        return false;
    }
    return true;
}

bool writeUtf8(QIODevice &device, const QString &text, QString *error)
{
    const QByteArray bytes = text.toUtf8();
    // A short write counts as failure; error may be null, and when the device gives no error text
    // a generic message is used.
    if (device.write(bytes) != bytes.size()) {
        if (error)
            *error = device.errorString().isEmpty() ? QStringLiteral("写入失败") : device.errorString();
        return false;
    }
    return true;
}

} // namespace lv::ExchangeText
