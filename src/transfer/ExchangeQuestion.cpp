#include "transfer/ExchangeQuestion.h"

#include "core/TextCodec.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QStringDecoder>

namespace lv::ExchangeText {
namespace {

const QString Letters = QStringLiteral("ABCDEF");

// The text with every character of a tag or an entity turned into \x01, so that positions in it
// are positions in the HTML and patterns match the visible text only.
QString masked(const QString &html)
{
    QString out = html;
    bool inTag = false;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (inTag) {
            inTag = c != u'>';
            out[i] = QChar(1);
        } else if (c == u'<') {
            inTag = true;
            out[i] = QChar(1);
        } else if (c == u'&') {
            const qsizetype end = out.indexOf(u';', i);
            if (end > i && end - i <= 10) {
                for (qsizetype j = i; j <= end; ++j)
                    out[j] = QChar(1);
                i = end;
            }
        }
    }
    return out;
}

// An option's mark: a letter followed by a dot, a comma or a bracket, at the start or after a blank.
const QRegularExpression &markPattern()
{
    static const QRegularExpression re(QStringLiteral("(?:^|(?<=[\\s\\x{1}\\x{3000}]))([A-F])\\s*[.．、:：)）]"));
    return re;
}

struct Mark
{
    qsizetype start;
    qsizetype end;
};

// The marks of the options in a paragraph, continuing from letter `next`; empty when the
// paragraph does not begin with the mark of that letter.
QList<Mark> marksIn(const QString &mask, int next)
{
    QList<Mark> marks;
    auto it = markPattern().globalMatch(mask);
    while (it.hasNext() && next < Letters.size()) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1).at(0) != Letters.at(next))
            continue;
        if (marks.isEmpty()) {
            // The first mark must open the paragraph.
            const QString before = mask.left(m.capturedStart());
            if (!before.trimmed().remove(QChar(1)).isEmpty())
                return {};
        }
        marks.append({m.capturedStart(), m.capturedEnd()});
        ++next;
    }
    return marks;
}

bool isVoid(const QString &tag)
{
    return tag == QStringLiteral("img") || tag == QStringLiteral("br") || tag == QStringLiteral("hr");
}

// A piece cut out of a paragraph: closing tags of elements opened before it are dropped and the
// elements it leaves open are closed.
QString balanced(const QString &fragment)
{
    static const QRegularExpression tagPattern(QStringLiteral("<(/?)([A-Za-z][A-Za-z0-9]*)[^>]*>"));
    QString out;
    QStringList open;
    qsizetype last = 0;
    auto it = tagPattern.globalMatch(fragment);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(fragment).mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString name = m.captured(2).toLower();
        if (isVoid(name) || m.captured(0).endsWith(QStringLiteral("/>"))) {
            out += m.captured(0);
        } else if (m.captured(1).isEmpty()) {
            open.append(name);
            out += m.captured(0);
        } else if (!open.isEmpty() && open.last() == name) {
            open.removeLast();
            out += m.captured(0);
        }
    }
    out += QStringView(fragment).mid(last);
    while (!open.isEmpty())
        out += QStringLiteral("</") + open.takeLast() + u'>';
    return out;
}

QString trimmedHtml(QString s)
{
    static const QRegularExpression ends(QStringLiteral("^(\\s|&nbsp;|\\x{3000})+|(\\s|&nbsp;|\\x{3000})+$"));
    return s.remove(ends);
}

struct Paragraph
{
    qsizetype start; // of <p
    qsizetype end;   // after </p>
    qsizetype innerStart;
    qsizetype innerEnd;
};

QString escaped(const QString &plain)
{
    QString out = plain.toHtmlEscaped();
    out.replace(u'\n', QStringLiteral("<br />"));
    return out;
}

} // namespace

bool isHtml(const QByteArray &stored)
{
    return stored.trimmed().startsWith('<');
}

QString plainOfHtml(const QString &html)
{
    QString t = html;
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
    QString out = QStringLiteral("<html><body>");
    for (const QString &line : text.split(u'\n'))
        out += QStringLiteral("<p>") + line.toHtmlEscaped() + QStringLiteral("</p>");
    return (out + QStringLiteral("</body></html>")).toUtf8();
}

QByteArray appendParagraphs(const QByteArray &stored, const QStringList &paragraphs)
{
    if (paragraphs.isEmpty())
        return stored;
    QString body = stored.trimmed().isEmpty() ? QStringLiteral("<html><body></body></html>")
                   : isHtml(stored)           ? QString::fromUtf8(stored)
                                              : QString::fromUtf8(htmlOfPlain(QString::fromUtf8(stored)));
    QString added;
    for (const QString &p : paragraphs)
        added += QStringLiteral("<p>") + escaped(p) + QStringLiteral("</p>");
    const qsizetype end = body.lastIndexOf(QStringLiteral("</body>"), -1, Qt::CaseInsensitive);
    if (end >= 0)
        body.insert(end, added);
    else
        body += added;
    return body.toUtf8();
}

SplitBody splitOptions(const QByteArray &body)
{
    SplitBody out;
    out.stem = body;
    out.html = isHtml(body);
    const QString text = QString::fromUtf8(body);
    QList<Paragraph> paragraphs;
    if (out.html) {
        static const QRegularExpression p(QStringLiteral("<p\\b[^>]*>(.*?)</p>"),
                                          QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
        auto it = p.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            paragraphs.append({m.capturedStart(), m.capturedEnd(), m.capturedStart(1), m.capturedEnd(1)});
        }
    } else {
        qsizetype start = 0;
        while (start <= text.size()) {
            qsizetype end = text.indexOf(u'\n', start);
            if (end < 0)
                end = text.size();
            paragraphs.append({start, std::min(end + 1, text.size()), start, end});
            start = end + 1;
        }
    }
    const QString mask = out.html ? masked(text) : text;
    // The options are the paragraphs at the end that carry the marks A, B, C, ... in order; empty
    // paragraphs between and after them belong to them.
    const auto isEmpty = [&](const Paragraph &p) {
        return mask.mid(p.innerStart, p.innerEnd - p.innerStart).remove(QChar(1)).trimmed().isEmpty()
            && !text.mid(p.innerStart, p.innerEnd - p.innerStart).contains(QStringLiteral("<img"), Qt::CaseInsensitive);
    };
    for (qsizetype first = 0; first < paragraphs.size(); ++first) {
        int next = 0;
        QList<QByteArray> options;
        bool fits = true;
        for (qsizetype i = first; i < paragraphs.size() && fits; ++i) {
            const Paragraph &p = paragraphs.at(i);
            if (isEmpty(p))
                continue;
            const QString pmask = mask.mid(p.innerStart, p.innerEnd - p.innerStart);
            const QList<Mark> marks = marksIn(pmask, next);
            if (marks.isEmpty()) {
                fits = false;
                break;
            }
            for (qsizetype k = 0; k < marks.size(); ++k) {
                const qsizetype from = p.innerStart + marks.at(k).end;
                const qsizetype to = k + 1 < marks.size() ? p.innerStart + marks.at(k + 1).start : p.innerEnd;
                const QString piece = text.mid(from, to - from);
                options.append((out.html ? trimmedHtml(balanced(piece)) : piece.trimmed()).toUtf8());
            }
            next += int(marks.size());
        }
        if (!fits || options.isEmpty())
            continue;
        if (isEmpty(paragraphs.at(first)))
            continue;
        out.options = options;
        QString stem = text.left(paragraphs.at(first).start);
        if (out.html) {
            stem += text.mid(paragraphs.last().end);
        } else {
            while (stem.endsWith(u'\n') || stem.endsWith(u'\r'))
                stem.chop(1);
        }
        out.stem = stem.toUtf8();
        return out;
    }
    return out;
}

QByteArray joinOptions(const QByteArray &stem, const QList<ExchangeOption> &options)
{
    QString body = stem.trimmed().isEmpty() ? QStringLiteral("<html><body></body></html>")
                   : isHtml(stem)           ? QString::fromUtf8(stem)
                                            : QString::fromUtf8(htmlOfPlain(QString::fromUtf8(stem)));
    QString added;
    for (qsizetype i = 0; i < options.size() && i < Letters.size(); ++i) {
        const ExchangeOption &o = options.at(i);
        QString text = QString::fromUtf8(o.text).trimmed();
        if (o.html) {
            // One paragraph of its own: its content is the option.
            static const QRegularExpression single(QStringLiteral("^<p\\b[^>]*>(.*)</p>$"),
                                                   QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch m = single.match(text);
            if (m.hasMatch() && !m.captured(1).contains(QStringLiteral("<p"), Qt::CaseInsensitive))
                text = m.captured(1);
            text.replace(QRegularExpression(QStringLiteral("</?p\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption), QStringLiteral(" "));
        } else {
            text = escaped(text);
        }
        added += QStringLiteral("<p>") + Letters.at(i) + QStringLiteral(". ") + text.trimmed() + QStringLiteral("</p>");
    }
    const qsizetype end = body.lastIndexOf(QStringLiteral("</body>"), -1, Qt::CaseInsensitive);
    if (end >= 0)
        body.insert(end, added);
    else
        body += added;
    return body.toUtf8();
}

bool decodeFile(const QByteArray &bytes, QString *text)
{
    if (bytes.contains('\0'))
        return false;
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = utf8.decode(body);
    if (!utf8.hasError())
        return true;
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
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    *lines = text.split(u'\n');
    return true;
}

bool readBounded(QIODevice &device, qint64 maxBytes, QByteArray *data, QString *error)
{
    const QString tooBig = QStringLiteral("文件过大（超过 %1 MB）").arg(maxBytes / 1024 / 1024);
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
    if (device.write(bytes) != bytes.size()) {
        if (error)
            *error = device.errorString().isEmpty() ? QStringLiteral("写入失败") : device.errorString();
        return false;
    }
    return true;
}

} // namespace lv::ExchangeText
