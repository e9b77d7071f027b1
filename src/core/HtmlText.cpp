/*
 * Reads stored rich text as raw UTF-8 bytes and walks its markup by hand. Text between tags is
 * decoded and kept only while inside the body. Comments and the contents of style, script, head
 * and title are skipped, and block tags end lines. The smaller helpers build stored HTML from
 * plain text, add a fragment before the closing body tag, and drop characters XML 1.0 cannot
 * carry.
 */
#include "core/HtmlText.h"

#include <QStringList>
#include <QStringView>

namespace lv {
namespace {

// A tag name is read up to the first other character, so "br/" gives "br" and "p class=x" gives
// "p".
bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':';
}

QByteArray lowerName(QByteArrayView tag)
{
    qsizetype i = 0;
    while (i < tag.size() && isNameChar(tag[i]))
        ++i;
    return tag.first(i).toByteArray().toLower();
}

// The caller uses these only on a closing tag, or on br and hr, which have no closing tag.
bool endsLine(const QByteArray &name)
{
    static const char *const names[] = {"p", "br", "div", "li", "tr", "td", "th", "h1", "h2", "h3", "h4", "h5",
                                        "h6", "table", "ul", "ol", "pre", "blockquote", "hr", "dt", "dd"};
    for (const char *n : names)
        if (name == n)
            return true;
    return false;
}

void appendReference(QString &out, QByteArrayView ref)
{
    // "#x41" is read as hex and "#65" as decimal; zero, values past U+10FFFF, surrogate halves and
    // unparsable numbers such as "#x" append nothing.
    if (ref.startsWith('#')) {
        bool ok = false;
        const uint code = ref.size() > 1 && (ref[1] == 'x' || ref[1] == 'X') ? ref.sliced(2).toUInt(&ok, 16)
                                                                             : ref.sliced(1).toUInt(&ok, 10);
        if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            const char32_t c = char32_t(code);
            out.append(QStringView(QString::fromUcs4(&c, 1)));
        }
        return;
    }
    static const struct {
        const char *name;
        char16_t ch;
    } named[] = {{"amp", u'&'}, {"lt", u'<'}, {"gt", u'>'}, {"quot", u'"'}, {"apos", u'\''}, {"nbsp", u' '}};
    // Any name other than these six is dropped together with its '&' and ';'.
    for (const auto &n : named) {
        if (ref == n.name) {
            out.append(QChar(n.ch));
            return;
        }
    }
}

// Appends UTF-8 text with its character references decoded.
void appendText(QString &out, QByteArrayView text)
{
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype amp = text.indexOf('&', from);
        if (amp < 0) {
            out.append(QString::fromUtf8(text.sliced(from)));
            return;
        }
        out.append(QString::fromUtf8(text.sliced(from, amp - from)));
        const qsizetype semi = text.indexOf(';', amp);
        // An '&' with no ';' within the next 12 bytes is kept literally, so "a & b" stays as it is
        // and the scan goes on after the '&'.
        if (semi < 0 || semi - amp > 12) {
            out.append(u'&');
            from = amp + 1;
            continue;
        }
        appendReference(out, text.sliced(amp + 1, semi - amp - 1));
        from = semi + 1;
    }
}

} // namespace

QString StoredPlainText(QByteArrayView stored)
{
    // Text that is empty or all blanks gives an empty result; bytes whose first non-blank is not
    // '<' come back whole as plain text.
    qsizetype i = 0;
    while (i < stored.size() && (stored[i] == ' ' || stored[i] == '\t' || stored[i] == '\r' || stored[i] == '\n'))
        ++i;
    if (i == stored.size())
        return {};
    if (stored[i] != '<')
        return QString::fromUtf8(stored);

    QString out;
    out.reserve(stored.size() / 4);
    // Text before a body tag is not kept.
    bool inBody = stored.indexOf("<body") < 0; // a fragment without a body is all body
    while (i < stored.size()) {
        if (stored[i] != '<') {
            qsizetype next = stored.indexOf('<', i);
            if (next < 0)
                next = stored.size();
            if (inBody)
                appendText(out, stored.sliced(i, next - i));
            i = next;
            continue;
        }
        // An unclosed comment hides the rest of the bytes.
        if (stored.sliced(i).startsWith("<!--")) {
            const qsizetype end = stored.indexOf("-->", i + 4);
            i = end < 0 ? stored.size() : end + 3;
            continue;
        }
        // A tag: find its end outside quoted attribute values (a data URI holds no quote).
        qsizetype j = i + 1;
        char quote = 0;
        // A '>' inside a quoted value does not end the tag; an unclosed tag runs to the end, and i
        // then passes the size so the loop stops.
        while (j < stored.size()) {
            const char c = stored[j];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
            ++j;
        }
        const QByteArrayView tag = stored.sliced(i + 1, qMin(j, stored.size()) - i - 1);
        i = j + 1;
        const bool closing = tag.startsWith('/');
        const QByteArray name = lowerName(closing ? tag.sliced(1) : tag);
        // Their content is never text: everything up to the closing tag's '>' is skipped, or the
        // whole rest when that tag is missing.
        if (!closing && (name == "style" || name == "script" || name == "head" || name == "title")) {
            // The editor writes lower-case markup; its head and style sheet end with lower-case tags.
            const qsizetype at = stored.indexOf(QByteArray("</" + name), i);
            if (at < 0) {
                i = stored.size();
            } else {
                const qsizetype close = stored.indexOf('>', at);
                i = close < 0 ? stored.size() : close + 1;
            }
            continue;
        }
        // "<body>" starts keeping text and "</body>" stops it.
        if (name == "body") {
            inBody = !closing;
            continue;
        }
        // A line end is added only when the text does not already end in one, so "</td></tr>"
        // gives one; br and a closing p may add a second: "a<br><br>b" gives "a\n\nb", and an
        // empty "<p></p>" after "x</p>" gives a blank line.
        if (inBody && endsLine(name) && (closing || name == "br" || name == "hr")) {
            if (!out.isEmpty() && !out.endsWith(u'\n'))
                out.append(u'\n');
            else if (name == "br" || name == "p")
                out.append(u'\n');
        }
    }
    // Line ends at the end are dropped, and any non-breaking space becomes a plain space.
    while (out.endsWith(u'\n'))
        out.chop(1);
    out.replace(QChar::Nbsp, u' ');
    return out;
}

bool IsStoredHtml(QByteArrayView stored)
{
    return stored.trimmed().startsWith('<');
}

QByteArray StoredHtmlOfPlain(const QString &text)
{
    QString out = QStringLiteral("<html><body>");
    // An empty text still gives one empty paragraph, since splitting yields one empty line.
    for (const QString &line : text.split(u'\n'))
        out += QStringLiteral("<p>") + line.toHtmlEscaped() + QStringLiteral("</p>");
    return (out + QStringLiteral("</body></html>")).toUtf8();
}

QString EscapedHtmlLines(const QString &plain)
{
    QString out = plain.toHtmlEscaped();
    out.replace(u'\n', QStringLiteral("<br />"));
    return out;
}

QByteArray AppendToStoredHtml(const QByteArray &stored, const QString &fragment)
{
    // A blank stored text starts as an empty document; plain text is first turned into paragraphs.
    QString body = stored.trimmed().isEmpty() ? QStringLiteral("<html><body></body></html>")
                   : IsStoredHtml(stored)     ? QString::fromUtf8(stored)
                                              : QString::fromUtf8(StoredHtmlOfPlain(QString::fromUtf8(stored)));
    // The fragment goes before the last "</body>", matched in any case; without one it is added at
    // the very end.
    const qsizetype end = body.lastIndexOf(QStringLiteral("</body>"), -1, Qt::CaseInsensitive);
    if (end >= 0)
        body.insert(end, fragment);
    else
        body += fragment;
    return body.toUtf8();
}

QString XmlSafeText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid pair is copied as its two halves and the index steps past the low one, so the
        // surrogate test below sees only unpaired halves.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        if (c.isSurrogate() || c == QChar(0xFFFE) || c == QChar(0xFFFF))
            continue;
        if (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            continue;
        out += c;
    }
    return out;
}

} // namespace lv
