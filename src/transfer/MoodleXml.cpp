/*
 * Converts lists of bank questions to and from Moodle's XML quiz format. Writing walks the
 * questions and emits a category pseudo-question whenever the category path changes, then a
 * question element whose type, answers and settings follow baseKind. Pictures held in HTML as data
 * URIs are moved into base64 file elements and referenced through @@PLUGINFILE@@. Reading streams
 * the document, loads each element under quiz whole into a Node tree, and interpret turns it into
 * an ExchangeQuestion, a skipped report line or a line-numbered error. Files come back as data
 * URIs, charged against a per-question Budget and a running per-file total.
 */
#include "transfer/MoodleXml.h"

#include "bank/CatalogTree.h"
#include "core/FormulaText.h"
#include "core/HtmlText.h"

#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace lv::MoodleXml {
namespace {

// Nesting limit counted from quiz's children at depth 1; readElement raises an error on any start
// element met at this depth, which bounds its recursion.
constexpr int MaxDepth = 24;
// Prefix Moodle uses inside a text to refer to a file element attached to the same text.
const QString PluginFile = QStringLiteral("@@PLUGINFILE@@");

// Takes the subtype after the slash: "image/png" gives "png", "image/jpeg" gives "jpg",
// "image/svg+xml" gives "svg".
QString extensionOf(const QString &mime)
{
    const QString sub = mime.section(u'/', 1).toLower();
    if (sub == QStringLiteral("jpeg"))
        return QStringLiteral("jpg");
    if (sub == QStringLiteral("svg+xml"))
        return QStringLiteral("svg");
    return sub;
}

// Maps a file name back to a mime type by its last extension: "a.PNG" gives "image/png". An empty
// extension, or one holding a slash, falls back to application/octet-stream.
QString mimeOf(const QString &fileName)
{
    const QString ext = fileName.section(u'.', -1).toLower();
    if (ext == QStringLiteral("jpg") || ext == QStringLiteral("jpeg"))
        return QStringLiteral("image/jpeg");
    if (ext == QStringLiteral("svg"))
        return QStringLiteral("image/svg+xml");
    if (ext.isEmpty() || ext.contains(u'/'))
        return QStringLiteral("application/octet-stream");
    return QStringLiteral("image/") + ext;
}

// One file element to write: its generated name and the base64 payload exactly as captured from
// the data URI.
struct EmbeddedFile
{
    QString name;
    QString base64;
};

// The <text> and <file> children of a Moodle text: pictures embedded as data URIs become files
// named by @@PLUGINFILE@@ references.
void writeTextAndFiles(QXmlStreamWriter &w, const QByteArray &stored, bool html)
{
    // Formulas go as TeX, which Moodle's TeX and MathJax filters typeset.
    QString text = XmlSafeText(html ? FormulaImagesAsTex(QString::fromUtf8(stored)) : QString::fromUtf8(stored));
    // Files are kept in order of first appearance. nameOfData maps a payload to its name, so a
    // picture used twice is written once and both references share the name.
    QList<EmbeddedFile> files;
    if (html) {
        // Only base64 image data URIs match; any other data URI stays in the text as it is.
        static const QRegularExpression dataUri(QStringLiteral("data:(image/[A-Za-z0-9.+-]+);base64,([A-Za-z0-9+/=]+)"));
        QHash<QString, QString> nameOfData;
        QString replaced;
        qsizetype last = 0;
        auto it = dataUri.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const QString data = m.captured(2);
            QString name = nameOfData.value(data);
            if (name.isEmpty()) {
                // Names are numbered from 1 by first appearance: a second distinct PNG becomes
                // image2.png.
                name = QStringLiteral("image%1.%2").arg(files.size() + 1).arg(extensionOf(m.captured(1)));
                nameOfData.insert(data, name);
                files.append({name, data});
            }
            // Copies the text between the previous match and this one, then puts the reference
            // where the data URI was.
            replaced += QStringView(text).mid(last, m.capturedStart() - last);
            replaced += PluginFile + u'/' + name;
            last = m.capturedEnd();
        }
        // Appends the tail after the last match, or the whole text if nothing matched.
        replaced += QStringView(text).mid(last);
        text = replaced;
    }
    // HTML goes as CDATA so its markup is kept as written; plain text is escaped as ordinary
    // characters.
    w.writeStartElement(QStringLiteral("text"));
    if (html)
        w.writeCDATA(text);
    else
        w.writeCharacters(text);
    w.writeEndElement();
    // File elements are siblings of text inside the same parent, which is where readText looks for
    // them. Path "/" makes the references "@@PLUGINFILE@@/name".
    for (const EmbeddedFile &f : files) {
        w.writeStartElement(QStringLiteral("file"));
        w.writeAttribute(QStringLiteral("name"), f.name);
        w.writeAttribute(QStringLiteral("path"), QStringLiteral("/"));
        w.writeAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
        w.writeCharacters(f.base64);
        w.writeEndElement();
    }
}

// readText treats "html", "moodle_auto_format" or a missing format as HTML and anything else as
// plain, so these two values round-trip.
QString formatOf(bool html)
{
    return html ? QStringLiteral("html") : QStringLiteral("plain_text");
}

// A rich text of the bank as a Moodle text element.
void writeRich(QXmlStreamWriter &w, const QString &element, const QByteArray &stored)
{
    // The same isHtml result sets the format attribute and decides whether pictures are extracted.
    // Both must agree, because reading expands files only for HTML texts.
    const bool html = ExchangeText::isHtml(stored);
    w.writeStartElement(element);
    w.writeAttribute(QStringLiteral("format"), formatOf(html));
    writeTextAndFiles(w, stored, html);
    w.writeEndElement();
}

// Writes a plain nested text with no format attribute and no files; used for names, feedback, tags
// and categories.
void writeTextElement(QXmlStreamWriter &w, const QString &element, const QString &text)
{
    w.writeStartElement(element);
    w.writeTextElement(QStringLiteral("text"), XmlSafeText(text));
    w.writeEndElement();
}

// Moodle takes only fractions of its own list (1, 0.9, 0.8333333, ..., 0.05 and their negatives)
// and refuses a question with any other; seven digits match its list exactly.
QString fractionText(double f)
{
    // Moodle stores fractions as percentages. For example 0.5 gives "50", 1/3 gives "33.33333" and
    // 1 gives "100"; readAnswers divides by 100 again.
    return QString::number(f * 100.0, 'g', 7);
}

// Feedback is written as plain text, and only when it is non-empty.
void writeAnswer(QXmlStreamWriter &w, double fraction, const QByteArray &text, bool html, const QString &feedback = {})
{
    w.writeStartElement(QStringLiteral("answer"));
    w.writeAttribute(QStringLiteral("fraction"), fractionText(fraction));
    w.writeAttribute(QStringLiteral("format"), formatOf(html));
    writeTextAndFiles(w, text, html);
    if (!feedback.isEmpty())
        writeTextElement(w, QStringLiteral("feedback"), feedback);
    w.writeEndElement();
}

void writeQuestion(QXmlStreamWriter &w, const ExchangeQuestion &q)
{
    // Indexed by baseKind. Index 0 is empty, and write skips any baseKind outside 1..5, so at()
    // stays in range.
    static const QStringList types = {QString(), QStringLiteral("multichoice"), QStringLiteral("multichoice"),
                                      QStringLiteral("truefalse"), QStringLiteral("shortanswer"), QStringLiteral("essay")};
    w.writeStartElement(QStringLiteral("question"));
    w.writeAttribute(QStringLiteral("type"), types.at(q.baseKind));
    writeTextElement(w, QStringLiteral("name"), q.name);
    writeRich(w, QStringLiteral("questiontext"), q.body);
    writeRich(w, QStringLiteral("generalfeedback"), q.analyse);
    // A points value of zero or below is written as the grade 1.
    w.writeTextElement(QStringLiteral("defaultgrade"), QString::number(q.points > 0 ? q.points : 1.0, 'g', 7));
    // The bank's tests give one try: no penalty for further tries.
    w.writeTextElement(QStringLiteral("penalty"), QStringLiteral("0"));
    w.writeTextElement(QStringLiteral("hidden"), QStringLiteral("0"));
    // Prefers gid, whose 32-character uppercase hex form interpret recognises and returns to gid;
    // otherwise idNumber is written.
    w.writeTextElement(QStringLiteral("idnumber"), XmlSafeText(q.gid.isEmpty() ? q.idNumber : q.gid));
    switch (q.baseKind) {
    case 1:
    case 2:
        // baseKind 1 writes single=true and 2 writes false; interpret maps "false" or "0" back to
        // 2.
        w.writeTextElement(QStringLiteral("single"), q.baseKind == 1 ? QStringLiteral("true") : QStringLiteral("false"));
        // Options written only as letters stand in the body in their order; real options may move.
        w.writeTextElement(QStringLiteral("shuffleanswers"), q.lettersOnly ? QStringLiteral("false") : QStringLiteral("true"));
        // Letter-only options carry no numbering, because the letters themselves are their text.
        w.writeTextElement(QStringLiteral("answernumbering"), q.lettersOnly ? QStringLiteral("none") : QStringLiteral("ABCD"));
        for (const ExchangeOption &o : q.options)
            writeAnswer(w, o.fraction, o.text, o.html, o.feedback);
        break;
    case 3:
        // apd "对" gives the true answer fraction 1 and apd "错" gives the false answer fraction 1;
        // the other answer gets 0, and any other apd leaves both at 0.
        writeAnswer(w, q.apd == QStringLiteral("对") ? 1.0 : 0.0, "true", false);
        writeAnswer(w, q.apd == QStringLiteral("错") ? 1.0 : 0.0, "false", false);
        break;
    case 4:
        // The bank compares exact text, capitals included.
        w.writeTextElement(QStringLiteral("usecase"), QStringLiteral("1"));
        // Each accepted answer gets full credit as plain text; interpret reads every positive
        // answer back into answers.
        for (const QString &a : q.answers)
            writeAnswer(w, 1.0, a.toUtf8(), false);
        break;
    case 5:
        // Essay settings: an editor response, required, 15 lines, no attachments, and the model
        // answer as grader information.
        w.writeTextElement(QStringLiteral("responseformat"), QStringLiteral("editor"));
        w.writeTextElement(QStringLiteral("responserequired"), QStringLiteral("1"));
        w.writeTextElement(QStringLiteral("responsefieldlines"), QStringLiteral("15"));
        w.writeTextElement(QStringLiteral("attachments"), QStringLiteral("0"));
        writeRich(w, QStringLiteral("graderinfo"), q.modelAnswer);
        break;
    default:
        break;
    }
    // Level, writer and memo travel as prefixed tags, and interpret strips the prefixes on
    // reading. For example qlevel "2" gives LevelTag followed by LevelTagNames.at(1); levels
    // outside 1..3 are not written.
    QStringList tags;
    const int level = q.qlevel.toInt();
    if (level >= 1 && level <= 3)
        tags << LevelTag + LevelTagNames.at(level - 1);
    if (!q.writer.isEmpty())
        tags << WriterTag + q.writer;
    if (!q.memo.isEmpty())
        tags << MemoTag + q.memo;
    tags << q.tags;
    // The tags element is omitted when there are no tags.
    if (!tags.isEmpty()) {
        w.writeStartElement(QStringLiteral("tags"));
        for (const QString &t : tags)
            writeTextElement(w, QStringLiteral("tag"), t);
        w.writeEndElement();
    }
    w.writeEndElement();
}

// ---- reading ----

struct Node
{
    // An element read wholly into memory: name, attributes, all its character data joined
    // together, children in document order, and the line of its start tag.
    QString name;
    QXmlStreamAttributes attributes;
    QString text;
    QList<Node> children;
    int line = 0;

    // Returns the first direct child of that name, or null. The pointer points into children, so
    // it lasts only while this node is unchanged.
    const Node *child(const QString &n) const
    {
        for (const Node &c : children)
            if (c.name == n)
                return &c;
        return nullptr;
    }
    // Returns every direct child of that name, in document order.
    QList<const Node *> all(const QString &n) const
    {
        QList<const Node *> out;
        for (const Node &c : children)
            if (c.name == n)
                out << &c;
        return out;
    }
    // The text of <n><text>...</text></n>, or of <n>...</n> without a text element.
    QString textOf(const QString &n) const
    {
        const Node *c = child(n);
        if (!c)
            return {};
        const Node *t = c->child(QStringLiteral("text"));
        return t ? t->text : c->text;
    }
};

// A failure reported by interpret and its helpers, turned into a message by read.
struct ReadError
{
    int line;
    QString text;
};

// Prefixes the error text with its line number for the user.
QString lineMessage(int line, const QString &text)
{
    return QStringLiteral("Moodle XML 文件格式错误，第 %1 行：%2").arg(line).arg(text);
}

// Expects the reader to be on a start element and consumes input up to the matching end element.
// Character data from all parts of the element, CDATA included, is joined into text; comments and
// other tokens are ignored. Returns false on a raised error or on running out of input.
bool readElement(QXmlStreamReader &r, Node &n, int depth)
{
    n.name = r.name().toString();
    n.attributes = r.attributes();
    n.line = int(r.lineNumber());
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement:
            if (depth >= MaxDepth) {
                r.raiseError(QStringLiteral("元素嵌套过深"));
                return false;
            }
            // The child is appended first and then filled in place; last() stays valid during the
            // recursion because only that child's own list grows.
            n.children.append(Node{});
            if (!readElement(r, n.children.last(), depth + 1))
                return false;
            break;
        case QXmlStreamReader::Characters:
            n.text += r.text();
            break;
        case QXmlStreamReader::EndElement:
            return true;
        case QXmlStreamReader::DTD:
            r.raiseError(QStringLiteral("文件中不能有 DTD"));
            return false;
        default:
            break;
        }
    }
    // Input ran out before the end element; read reports the reader's error after its loop.
    return false;
}

// Escapes markup and keeps line breaks as <br/>, so plain text shows the same way inside HTML.
QString escapeHtml(const QString &text)
{
    QString out = text.toHtmlEscaped();
    out.replace(u'\n', QStringLiteral("<br/>"));
    return out;
}

// Text already starting with a tag (after trimming) is kept as it is; otherwise it is wrapped, so
// "x<sup>2</sup>" gains an html and body element.
QString asHtml(const QString &text)
{
    if (text.trimmed().startsWith(u'<'))
        return text;
    return QStringLiteral("<html><body>") + text + QStringLiteral("</body></html>");
}

// Counts the characters a question's texts take once their pictures are put back: every
// reference to a file becomes a copy of it, so a small file can name a large picture thousands of
// times; the copies are counted against the question's budget before any is made.
struct Budget
{
    // Starts at MaxQuestionChars. interpret makes one Budget per question and shares it across all
    // of that question's texts, answers and feedback.
    qsizetype left = MaxQuestionChars;
    ReadError *err = nullptr;
    // Deducts the charge if it fits; otherwise fills the shared error with the line and refuses,
    // leaving left unchanged.
    bool spend(qsizetype chars, int line)
    {
        if (chars <= left) {
            left -= chars;
            return true;
        }
        *err = {line, QStringLiteral("题目连同图片超过 %1 MB").arg(MaxQuestionChars / 1024 / 1024)};
        return false;
    }
};

// The text of a Moodle text element with its files back as data URIs, and whether it is HTML.
bool readText(const Node *holder, QString *out, bool *html, Budget &budget)
{
    // The text child is used if present; otherwise the holder's own character data is used.
    const Node *t = holder->child(QStringLiteral("text"));
    QString text = t ? t->text : holder->text;
    const QString format = holder->attributes.value(QStringLiteral("format")).toString();
    *html = format.isEmpty() || format == QStringLiteral("html") || format == QStringLiteral("moodle_auto_format");
    // The raw text is charged first, and each picture expansion is charged separately below.
    if (!budget.spend(text.size(), holder->line))
        return false;
    if (*html) {
        // File references are expanded only in HTML texts; plain texts keep @@PLUGINFILE@@ as
        // written.
        for (const Node *f : holder->all(QStringLiteral("file"))) {
            const QString name = f->attributes.value(QStringLiteral("name")).toString();
            if (name.isEmpty())
                continue;
            // Normalises the path to start and end with a slash: "" becomes "/" and "img" becomes
            // "/img/", matching how references are written.
            QString path = f->attributes.value(QStringLiteral("path")).toString();
            if (!path.startsWith(u'/'))
                path.prepend(u'/');
            if (!path.endsWith(u'/'))
                path += u'/';
            QString uri;
            // Tries both the raw name and its percent-encoded form, since "a b.png" may be
            // referenced as "a%20b.png".
            for (const QString &ref : {PluginFile + path + name,
                                       PluginFile + path + QString::fromLatin1(QUrl::toPercentEncoding(name))}) {
                const qsizetype uses = text.count(ref);
                if (uses == 0)
                    continue;
                // The data URI is built once per file, and only if the file is referenced.
                // Whitespace such as line breaks is removed from the base64 first.
                if (uri.isEmpty()) {
                    QString data = f->text;
                    data.remove(QRegularExpression(QStringLiteral("\\s")));
                    uri = QStringLiteral("data:") + mimeOf(name) + QStringLiteral(";base64,") + data;
                }
                // Each replacement is charged by its growth before it is made: 1000 uses of a
                // 30-character reference to a 100000-character URI cost 1000 × 99970 characters.
                if (!budget.spend(uses * std::max<qsizetype>(0, uri.size() - ref.size()), holder->line))
                    return false;
                text.replace(ref, uri);
            }
        }
    }
    *out = text;
    return true;
}

// A Moodle text as the bank's stored form: files come back as data URIs.
bool readRich(const Node *holder, QByteArray *out, Budget &budget)
{
    // A missing holder gives an empty result and success, since feedback and grader info are
    // optional.
    out->clear();
    if (!holder)
        return true;
    bool html = false;
    QString text;
    if (!readText(holder, &text, &html, budget))
        return false;
    if (!html) {
        // Plain text that begins with '<' is escaped and put in a paragraph, so the stored form
        // shows it as text rather than markup.
        if (text.trimmed().startsWith(u'<'))
            *out = (QStringLiteral("<html><body><p>") + escapeHtml(text) + QStringLiteral("</p></body></html>")).toUtf8();
        else if (!text.isEmpty())
            *out = text.toUtf8();
        return true;
    }
    // HTML that is only whitespace is stored as empty.
    if (!text.trimmed().isEmpty())
        *out = asHtml(text).toUtf8();
    return true;
}

// Accepts ASCII letters and digits, '+', '/', '=' and whitespace; checking unicode() < 128 keeps
// out non-ASCII letters.
bool isBase64(const QString &data)
{
    for (QChar c : data)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'+' && c != u'/' && c != u'=' && !c.isSpace())
            return false;
    return true;
}

// Checks what every question may carry: embedded files must be base64.
bool checkFiles(const Node &n, ReadError *err)
{
    for (const Node &c : n.children) {
        if (c.name == QStringLiteral("file") && !isBase64(c.text)) {
            *err = {c.line, QStringLiteral("嵌入文件不是 base64 编码")};
            return false;
        }
        if (!checkFiles(c, err))
            return false;
    }
    return true;
}

struct Answer
{
    // On a 0..1 scale: the file's percentage divided by 100.
    double fraction = 0;
    QString text;
    bool html = false;
    QString feedback;
    int line = 0;
    // HTML is reduced to plain text through plainOfHtml, and plain text is trimmed; used for
    // comparing answers and for short answers.
    QString plain() const { return html ? ExchangeText::plainOfHtml(text) : text.trimmed(); }
};

bool readAnswers(const Node &q, QList<Answer> *answers, Budget &budget, ReadError *err)
{
    for (const Node *a : q.all(QStringLiteral("answer"))) {
        Answer x;
        x.line = a->line;
        const QString f = a->attributes.value(QStringLiteral("fraction")).toString().trimmed();
        bool ok = true;
        // A missing fraction counts as 0 and "50" gives 0.5. Unparsable text fails, and the
        // isfinite check turns away infinities or NaN that parse.
        x.fraction = f.isEmpty() ? 0 : f.toDouble(&ok) / 100.0;
        if (!ok || !std::isfinite(x.fraction)) {
            *err = {a->line, QStringLiteral("分值“%1”不是数字").arg(f.left(20))};
            return false;
        }
        // An answer without a text element (numerical, older files) holds its text directly.
        if (!readText(a, &x.text, &x.html, budget))
            return false;
        // An answer without a text element is treated as plain, whatever its format attribute
        // says.
        if (!a->child(QStringLiteral("text")))
            x.html = false;
        if (const Node *fb = a->child(QStringLiteral("feedback"))) {
            bool html = false;
            QString t;
            if (!readText(fb, &t, &html, budget))
                return false;
            // Feedback is kept as plain text only.
            x.feedback = html ? ExchangeText::plainOfHtml(t) : t.trimmed();
        }
        answers->append(x);
    }
    return true;
}

// Returns the index of the highest positive fraction; ties go to the first because the comparison
// is strict. Fractions 0, 0.5, 1, 1 give 2; no positive fraction gives -1.
int bestAnswer(const QList<Answer> &answers)
{
    int best = -1;
    for (int i = 0; i < answers.size(); ++i)
        if (answers.at(i).fraction > 0 && (best < 0 || answers.at(i).fraction > answers.at(best).fraction))
            best = i;
    return best;
}

enum class Outcome { Question, Skipped, Error };

// Known types show as a Chinese name with the Moodle type in full-width parentheses; unknown types
// show as the raw string.
QString typeName(const QString &type)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("multichoice"), QStringLiteral("选择题")},  {QStringLiteral("truefalse"), QStringLiteral("判断题")},
        {QStringLiteral("shortanswer"), QStringLiteral("简答题")},  {QStringLiteral("essay"), QStringLiteral("论述题")},
        {QStringLiteral("numerical"), QStringLiteral("数值题")},     {QStringLiteral("matching"), QStringLiteral("配对题")},
        {QStringLiteral("multianswer"), QStringLiteral("完形填空题")}, {QStringLiteral("cloze"), QStringLiteral("完形填空题")},
        {QStringLiteral("description"), QStringLiteral("说明")},    {QStringLiteral("calculated"), QStringLiteral("计算题")},
        {QStringLiteral("ddwtos"), QStringLiteral("拖放题")},        {QStringLiteral("gapselect"), QStringLiteral("选词填空题")},
    };
    const QString name = names.value(type);
    return name.isEmpty() ? type : name + QStringLiteral("（") + type + QStringLiteral("）");
}

// Fills q on success. The skip line is prepared up front with name and type so any skip can be
// reported, and err is filled on failure. Files are checked before the type test, and the type
// test runs before questiontext is required, so an unsupported type is skipped even without
// questiontext.
Outcome interpret(const Node &n, const QStringList &category, ExchangeQuestion *q, ExchangeReportLine *skip, ReadError *err)
{
    const QString type = n.attributes.value(QStringLiteral("type")).toString();
    q->line = n.line;
    q->category = category;
    q->type = typeName(type);
    q->name = n.textOf(QStringLiteral("name")).trimmed();
    *skip = {n.line, q->name, q->type, {}, false};
    if (!checkFiles(n, err))
        return Outcome::Error;
    if (type == QStringLiteral("multichoice"))
        q->baseKind = [&] {
            const QString s = n.textOf(QStringLiteral("single")).trimmed().toLower();
            // Only "false" or "0" (case-insensitive) give multiple choice; anything else, a
            // missing element included, gives single choice.
            return s == QStringLiteral("false") || s == QStringLiteral("0") ? 2 : 1;
        }();
    else if (type == QStringLiteral("truefalse"))
        q->baseKind = 3;
    else if (type == QStringLiteral("shortanswer") || type == QStringLiteral("numerical"))
        q->baseKind = 4;
    else if (type == QStringLiteral("essay"))
        q->baseKind = 5;
    else {
        skip->text = type == QStringLiteral("description") ? QStringLiteral("说明文字不是题目")
                                                            : QStringLiteral("本题库没有对应的题型");
        return Outcome::Skipped;
    }

    // Questiontext is required for the supported types; generalfeedback and the other texts are
    // optional.
    if (!n.child(QStringLiteral("questiontext"))) {
        *err = {n.line, QStringLiteral("题目缺少 questiontext")};
        return Outcome::Error;
    }
    Budget budget{MaxQuestionChars, err};
    if (!readRich(n.child(QStringLiteral("questiontext")), &q->body, budget)
        || !readRich(n.child(QStringLiteral("generalfeedback")), &q->analyse, budget))
        return Outcome::Error;
    // Exactly 32 uppercase hex characters count as a gid; any other id is kept as idNumber, cut to
    // 100 characters.
    static const QRegularExpression gidForm(QStringLiteral("^[0-9A-F]{32}$"));
    const QString id = n.textOf(QStringLiteral("idnumber")).trimmed();
    if (gidForm.match(id).hasMatch())
        q->gid = id;
    else
        q->idNumber = id.left(100);
    bool pointsOk = false;
    const double points = n.textOf(QStringLiteral("defaultgrade")).trimmed().toDouble(&pointsOk);
    // The grade is kept only when it is finite and positive; otherwise q->points stays as it was.
    if (pointsOk && std::isfinite(points) && points > 0)
        q->points = points;
    if (const Node *tags = n.child(QStringLiteral("tags"))) {
        for (const Node *tag : tags->all(QStringLiteral("tag"))) {
            const Node *t = tag->child(QStringLiteral("text"));
            const QString text = (t ? t->text : tag->text).trimmed();
            // Prefixed tags return to their fields. A level is set only if its name is in
            // LevelTagNames, writer is cut to 50 and memo to 200, and at most 100 non-empty free
            // tags are kept, each cut to 200.
            if (text.startsWith(LevelTag)) {
                const qsizetype i = LevelTagNames.indexOf(text.mid(LevelTag.size()).trimmed());
                if (i >= 0)
                    q->qlevel = QString::number(i + 1);
            } else if (text.startsWith(WriterTag)) {
                q->writer = text.mid(WriterTag.size()).left(50);
            } else if (text.startsWith(MemoTag)) {
                q->memo = text.mid(MemoTag.size()).left(200);
            } else if (!text.isEmpty() && q->tags.size() < 100) {
                q->tags << text.left(200);
            }
        }
    }

    QList<Answer> answers;
    if (!readAnswers(n, &answers, budget, err))
        return Outcome::Error;
    switch (q->baseKind) {
    case 1:
    case 2: {
        // A choice with no options or no correct option is an error, but one with too many options
        // is only skipped; the checks run in this order.
        if (answers.isEmpty()) {
            *err = {n.line, QStringLiteral("选择题没有选项")};
            return Outcome::Error;
        }
        if (bestAnswer(answers) < 0) {
            *err = {n.line, QStringLiteral("选择题没有正确答案")};
            return Outcome::Error;
        }
        if (answers.size() > MaxOptions) {
            skip->text = QStringLiteral("有 %1 个选项，本题库的选择题最多 %2 个选项（A～F）").arg(answers.size()).arg(MaxOptions);
            return Outcome::Skipped;
        }
        // lettersOnly stays true only if every option's plain text is its own letter in order, as
        // "A", "B", "C".
        q->lettersOnly = true;
        for (int i = 0; i < answers.size(); ++i) {
            const Answer &a = answers.at(i);
            q->options.append({a.text.trimmed().toUtf8(), a.html, a.fraction, a.feedback});
            if (a.plain() != QString(QChar(u'A' + i)))
                q->lettersOnly = false;
        }
        break;
    }
    case 3: {
        const int best = bestAnswer(answers);
        if (best < 0) {
            *err = {n.line, QStringLiteral("判断题没有正确答案")};
            return Outcome::Error;
        }
        // Accepts true, 对 or 正确 and false, 错 or 错误, ignoring case; anything else is an error at
        // the answer's line.
        const QString t = answers.at(best).plain().toLower();
        if (t == QStringLiteral("true") || t == QStringLiteral("对") || t == QStringLiteral("正确"))
            q->apd = QStringLiteral("对");
        else if (t == QStringLiteral("false") || t == QStringLiteral("错") || t == QStringLiteral("错误"))
            q->apd = QStringLiteral("错");
        else {
            *err = {answers.at(best).line, QStringLiteral("判断题的答案应为 true 或 false")};
            return Outcome::Error;
        }
        // Answers are kept as options only to carry their feedback; the answer itself lives in
        // apd.
        for (const Answer &a : answers)
            if (!a.feedback.isEmpty())
                q->options.append({a.plain().toUtf8(), false, a.fraction, a.feedback});
        break;
    }
    case 4: {
        const int best = bestAnswer(answers);
        if (best < 0) {
            *err = {n.line, QStringLiteral("填空题没有正确答案")};
            return Outcome::Error;
        }
        // The best answer comes first, then any other positive ones in document order; answers
        // with zero or negative fractions are dropped.
        q->answers << answers.at(best).plain();
        for (int i = 0; i < answers.size(); ++i)
            if (i != best && answers.at(i).fraction > 0)
                q->answers << answers.at(i).plain();
        for (const Answer &a : answers)
            if (!a.feedback.isEmpty())
                q->options.append({a.plain().toUtf8(), false, a.fraction, a.feedback});
        if (type == QStringLiteral("numerical")) {
            // Indexes the answer elements by best; this matches because readAnswers appended one
            // Answer per answer element in the same order.
            const Node *a = n.all(QStringLiteral("answer")).value(best);
            const QString tolerance = a ? a->textOf(QStringLiteral("tolerance")).trimmed() : QString();
            // A tolerance that is empty or parses to zero is not recorded; any other is kept as a
            // tag on the question.
            if (!tolerance.isEmpty() && tolerance.toDouble() != 0)
                q->tags << QStringLiteral("允许误差 ±") + tolerance.left(20);
        }
        break;
    }
    case 5:
        // The essay's grader information comes back as the model answer, charged to the same
        // budget.
        if (!readRich(n.child(QStringLiteral("graderinfo")), &q->modelAnswer, budget))
            return Outcome::Error;
        break;
    default:
        break;
    }
    return Outcome::Question;
}

} // namespace

// Adds "$course$/top" and doubles slashes inside names: ["Math", "a/b"] gives
// "$course$/top/Math/a//b".
QString categoryText(const QStringList &path)
{
    QStringList parts{QStringLiteral("$course$"), QStringLiteral("top")};
    for (QString p : path)
        parts << p.replace(u'/', QStringLiteral("//"));
    return parts.join(u'/');
}

// Inverse of categoryText. "//" gives a literal slash and a single slash splits. Parts are
// trimmed, empties dropped, and leading $...$ parts and "top" removed, so "$course$/top/Math/a//b"
// gives ["Math", "a/b"].
QStringList categoryPath(const QString &text)
{
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'/') {
            if (i + 1 < text.size() && text.at(i + 1) == u'/') {
                current += u'/';
                ++i;
                continue;
            }
            parts << current;
            current.clear();
            continue;
        }
        current += text.at(i);
    }
    parts << current;
    for (QString &p : parts)
        p = p.trimmed();
    parts.removeAll(QString());
    while (!parts.isEmpty() && parts.first().startsWith(u'$') && parts.first().endsWith(u'$'))
        parts.removeFirst();
    if (!parts.isEmpty() && parts.first() == QStringLiteral("top"))
        parts.removeFirst();
    // Moodle files every course's questions under a default category of the course ("Default for
    // 数学", "默认 数学"): it names no chapter.
    static const QRegularExpression defaultCategory(QStringLiteral("^(Default for |默认)|的默认类别$"));
    // Default course categories are removed wherever they stand in the path.
    parts.erase(std::remove_if(parts.begin(), parts.end(),
                               [](const QString &p) { return defaultCategory.match(p).hasMatch(); }),
                parts.end());
    return parts;
}

bool write(QIODevice &device, const QList<ExchangeQuestion> &questions, QString *error)
{
    QXmlStreamWriter w(&device);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("quiz"));
    bool first = true;
    QStringList category;
    for (const ExchangeQuestion &q : questions) {
        // Questions of a kind Moodle XML cannot hold here are left out without notice.
        if (q.baseKind < 1 || q.baseKind > 5)
            continue;
        // A category element is written before the first question and whenever the category
        // differs from the previous question's, so interleaved categories repeat their elements.
        if (first || q.category != category) {
            first = false;
            category = q.category;
            w.writeStartElement(QStringLiteral("question"));
            w.writeAttribute(QStringLiteral("type"), QStringLiteral("category"));
            writeTextElement(w, QStringLiteral("category"), categoryText(category));
            w.writeEndElement();
        }
        writeQuestion(w, q);
        // Stops on a writer error, then still closes the document so the error is checked once
        // below.
        if (w.hasError())
            break;
    }
    w.writeEndElement();
    w.writeEndDocument();
    if (w.hasError()) {
        if (error)
            *error = device.errorString().isEmpty() ? QStringLiteral("写入失败") : device.errorString();
        return false;
    }
    return true;
}

bool read(QIODevice &device, ExchangeFile *file, QString *error)
{
    // Refuses oversized devices before reading anything.
    if (device.size() > MaxFileBytes) {
        if (error)
            *error = QStringLiteral("文件过大（超过 %1 MB）").arg(MaxFileBytes / 1024 / 1024);
        return false;
    }
    // Reads at most one byte over the limit, so a device whose size() did not show the length is
    // still caught.
    const QByteArray data = device.read(MaxFileBytes + 1);
    if (data.size() > MaxFileBytes) {
        if (error)
            *error = QStringLiteral("文件过大（超过 %1 MB）").arg(MaxFileBytes / 1024 / 1024);
        return false;
    }
    return read(data, file, error);
}

bool read(const QByteArray &data, ExchangeFile *file, QString *error)
{
    // Built locally and moved into *file only on success, so *file is unchanged on any failure.
    ExchangeFile result;
    const auto fail = [&](int line, const QString &text) {
        if (error)
            *error = lineMessage(line, text);
        return false;
    };
    if (data.size() > MaxFileBytes)
        return fail(1, QStringLiteral("文件过大"));
    QXmlStreamReader r(data);
    bool sawRoot = false;
    QStringList category;
    qsizetype expanded = 0;
    while (!r.atEnd()) {
        // Top-level loop: since readElement consumes each element through its end, this loop sees
        // only quiz and its direct children.
        const auto token = r.readNext();
        if (token == QXmlStreamReader::DTD)
            return fail(int(r.lineNumber()), QStringLiteral("文件中不能有 DTD"));
        if (token == QXmlStreamReader::EndElement)
            continue;
        if (token != QXmlStreamReader::StartElement)
            continue;
        // The first start element must be quiz; anything else is refused as not a Moodle file.
        if (!sawRoot) {
            if (r.name() != QStringLiteral("quiz"))
                return fail(int(r.lineNumber()), QStringLiteral("根元素应为 quiz，这不是 Moodle XML 题目文件"));
            sawRoot = true;
            continue;
        }
        Node n;
        // On failure the loop ends and the reader's error is reported after it.
        if (!readElement(r, n, 1))
            break;
        // Elements under quiz other than question are ignored.
        if (n.name != QStringLiteral("question"))
            continue;
        const QString type = n.attributes.value(QStringLiteral("type")).toString();
        if (type.isEmpty())
            return fail(n.line, QStringLiteral("question 元素缺少 type"));
        if (type == QStringLiteral("category")) {
            // The category applies to every question that follows until the next category, cut to
            // CatalogMaxLevels levels.
            category = categoryPath(n.textOf(QStringLiteral("category"))).mid(0, CatalogMaxLevels);
            continue;
        }
        // Skipped questions count against the limit as well as read ones.
        if (result.questions.size() + result.report.size() >= MaxQuestions)
            return fail(n.line, QStringLiteral("题目超过 %1 道").arg(MaxQuestions));
        ExchangeQuestion q;
        ExchangeReportLine skip;
        ReadError err{0, {}};
        switch (interpret(n, category, &q, &skip, &err)) {
        case Outcome::Question: {
            // Running total, across the whole file, of the stored bytes of texts and options after
            // pictures were expanded.
            expanded += q.body.size() + q.analyse.size() + q.modelAnswer.size();
            for (const ExchangeOption &o : q.options)
                expanded += o.text.size();
            if (expanded > MaxFileChars)
                return fail(n.line, QStringLiteral("题目连同图片共超过 %1 MB").arg(MaxFileChars / 1024 / 1024));
            result.questions.append(std::move(q));
            break;
        }
        case Outcome::Skipped:
            result.report.append(skip);
            break;
        case Outcome::Error:
            return fail(err.line, err.text);
        }
    }
    // Reports parse errors, including input that ends inside an element.
    if (r.hasError())
        return fail(int(r.lineNumber()), r.errorString());
    // No start element at all means the document was empty.
    if (!sawRoot)
        return fail(1, QStringLiteral("文件是空的"));
    if (file)
        *file = std::move(result);
    return true;
}

} // namespace lv::MoodleXml
