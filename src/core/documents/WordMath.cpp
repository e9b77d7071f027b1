/*
 * Rebuilds OMML from the control words of an RTF math zone, and turns lists of OMML equations into
 * TeX formulas by running pandoc once. Mirror walks the zone byte by byte with a stack of frames,
 * one per brace group. Each group's first control word decides whether it opens an element,
 * carries an m:val value, holds a run of text, or is passed through or dropped. Closing the group
 * writes what that choice needs. formulas writes every equation into a throwaway .docx after a
 * numbered marker paragraph, asks pandoc for its JSON tree, and collect gives each Math node to
 * the marker seen last before it.
 */
#include "WordMath.h"

#include "core/HtmlText.h"
#include "core/TextCodec.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <minizip/zip.h>

#include <cctype>

namespace lv {

namespace {

// Nesting past kMaxDepth makes open() skip the whole group instead of pushing a frame, which
// bounds the frame stack; at most kMaxPandocOutput bytes of pandoc's JSON are read.
constexpr int kMaxDepth = 200;
constexpr int kPandocTimeoutMs = 60000;
constexpr qint64 kMaxPandocOutput = 64LL * 1024 * 1024;

// OMML elements whose value is an attribute (m:val): in RTF a group holding the value as text
// ({\mchr ∑}, {\mtype skw}) or the word's number (\mdegHide1).
const QSet<QByteArray> &valueElements()
{
    // Checked against the element name, the control word without its leading m: \mchr is looked up
    // as chr.
    static const QSet<QByteArray> names{
        "chr", "begChr", "endChr", "sepChr", "type", "pos", "vertJc", "jc", "limLoc", "grow", "subHide", "supHide",
        "degHide", "show", "opEmu", "noBreak", "diff", "zeroWid", "zeroAsc", "zeroDesc", "transp", "strikeH",
        "strikeV", "strikeBLTR", "strikeTLBR", "hideTop", "hideBot", "hideLeft", "hideRight", "baseJc", "maxDist",
        "objDist", "rSpRule", "cGpRule", "rSp", "cSp", "cGp", "mcJc", "count", "plcHide", "shp", "argSz", "aln",
        "alnScr", "lit", "nor", "scr", "sty", "brk"};
    return names;
}

// Groups holding nothing of the equation: Word's character formatting of math, the picture for
// readers without math, the document's math settings, a run's own properties.
const QSet<QByteArray> &skippedElements()
{
    // Checked by element name; such a group, nested groups and \bin data included, is stepped over
    // as soon as its first word is read.
    static const QSet<QByteArray> names{"ctrlPr", "mathPict", "mathPr", "rPr"};
    return names;
}

// Text as XML character data.
QString xmlText(const QString &text)
{
    // toHtmlEscaped turns &, <, > and " into entities, so the result serves both as m:t content
    // and inside the double-quoted m:val attribute.
    return XmlSafeText(text).toHtmlEscaped();
}

// Writes the OMML an RTF math zone mirrors.
class Mirror
{
public:
    // m_in is only a view, so the zone's bytes must outlive the Mirror; m_pos and m_out are never
    // reset, so run() is meant for one call.
    Mirror(QByteArrayView in, int codePage)
        : m_in(in), m_codePage(codePage)
    {
    }

    QString run()
    {
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos++];
            if (c == '{')
                open();
            else if (c == '}')
                close();
            else if (c == '\\')
                control();
            else if (c != '\r' && c != '\n')
                byte(c);
        }
        // Groups still open at the end of the input are closed here, so every start tag written
        // gets its end tag.
        while (!m_frames.isEmpty())
            close();
        return m_out;
    }

private:
    // A frame is Unknown until its group's first word. Transparent hands its text to the enclosing
    // owner. Element writes <m:x> … </m:x>. Value gathers text for m:val. Run writes <m:r> with
    // its text in one m:t.
    enum class Kind { Unknown, Transparent, Element, Value, Run };
    struct Frame
    {
        Kind kind = Kind::Unknown;
        QByteArray element;
        QString text;
        bool named = false; // its first word has been read
        int unicodeSkip = 1;
    };

    // The frame text goes to: the innermost that is not a plain group.
    Frame *owner()
    {
        // In {\mnum{\i x}} the \i group is Transparent, so x is owned by the num Element frame.
        for (qsizetype i = m_frames.size() - 1; i >= 0; --i) {
            if (m_frames[i].kind != Kind::Unknown && m_frames[i].kind != Kind::Transparent)
                return &m_frames[i];
        }
        return nullptr;
    }

    void flushBytes()
    {
        if (m_bytes.isEmpty())
            return;
        // Pending bytes are decoded in one call, so consecutive \'hh escapes and plain bytes reach
        // the decoder together rather than one at a time.
        addText(m_decoder.decode(std::exchange(m_bytes, {}), m_codePage));
    }

    void addText(const QString &text)
    {
        // Text with no owner, at the top level or inside only plain groups, is dropped.
        if (Frame *f = owner())
            f->text += text;
    }

    // Text standing directly in an element is a run of its own.
    void flushText()
    {
        flushBytes();
        Frame *f = owner();
        if (!f || f->kind != Kind::Element || f->text.isEmpty())
            return;
        // In {\mnum x{\mr …}} the x is written here as its own run, ahead of the nested run.
        m_out += QLatin1String("<m:r><m:t xml:space=\"preserve\">") + xmlText(std::exchange(f->text, {}))
                 + QLatin1String("</m:t></m:r>");
    }

    void open()
    {
        // Text the enclosing element has gathered goes out before the nested group starts, which
        // keeps the output in document order.
        flushText();
        if (m_frames.size() >= kMaxDepth) {
            skipGroup();
            return;
        }
        Frame frame;
        frame.unicodeSkip = m_frames.isEmpty() ? 1 : m_frames.last().unicodeSkip;
        m_frames.append(frame);
        // \* only marks the first word after an opening brace, so a new group clears any earlier
        // mark.
        m_starred = false;
    }

    void close()
    {
        if (m_frames.isEmpty())
            return;
        // Trailing text of an Element becomes a run inside it before its end tag; a Run's text is
        // not flushed here but written below.
        flushText();
        const Frame f = m_frames.takeLast();
        switch (f.kind) {
        case Kind::Run:
            // The <m:r> was written when the group was named; only the text and the end tag
            // remain.
            m_out += QLatin1String("<m:t xml:space=\"preserve\">") + xmlText(f.text) + QLatin1String("</m:t></m:r>");
            break;
        case Kind::Value:
            // {\mchr ∑} gives <m:chr m:val="∑"/>; a first word with a number, {\mdegHide1}, put
            // "1" into the text when the group was named.
            m_out += QLatin1String("<m:") + QLatin1String(f.element) + QLatin1String(" m:val=\"")
                     + xmlText(f.text.trimmed()) + QLatin1String("\"/>");
            break;
        case Kind::Element:
            m_out += QLatin1String("</m:") + QLatin1String(f.element) + QLatin1Char('>');
            break;
        default:
            break;
        }
        m_skip = 0;
    }

    // Steps over the rest of the group, nested groups and \bin data included.
    void skipGroup()
    {
        // The group's opening brace is already consumed, so the depth starts at 1 and the loop
        // ends just past the matching close.
        int depth = 1;
        while (m_pos < m_in.size() && depth > 0) {
            const char c = m_in[m_pos++];
            if (c == '\\' && m_pos < m_in.size()) {
                // \bin is followed by that many raw bytes, which may contain braces, so they are
                // jumped over rather than scanned; the count is capped at the input's size.
                if (m_in.sliced(m_pos).startsWith("bin")) {
                    m_pos += 3;
                    qint64 count = 0;
                    while (m_pos < m_in.size() && m_in[m_pos] >= '0' && m_in[m_pos] <= '9')
                        count = qMin<qint64>(count * 10 + (m_in[m_pos++] - '0'), m_in.size());
                    if (m_pos < m_in.size() && m_in[m_pos] == ' ')
                        ++m_pos;
                    m_pos = qMin<qsizetype>(m_in.size(), m_pos + count);
                } else {
                    // The character after a backslash is stepped over, so escaped braces \{ and \}
                    // do not change the depth.
                    ++m_pos;
                }
            } else if (c == '{') {
                ++depth;
            } else if (c == '}') {
                --depth;
            }
        }
    }

    void byte(char c)
    {
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        // Control characters other than tab are dropped.
        if (uchar(c) >= 0x20 || c == '\t')
            m_bytes.append(c);
    }

    void control()
    {
        if (m_pos >= m_in.size())
            return;
        const char c = m_in[m_pos];
        // A control symbol: a backslash followed by one character that is not a letter.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            ++m_pos;
            if (c == '\'') {
                int value = 0;
                int digits = 0;
                while (digits < 2 && m_pos < m_in.size() && isxdigit(uchar(m_in[m_pos]))) {
                    const char h = m_in[m_pos++];
                    // (h | 0x20) lowercases a hex letter; \'e9 gives 14*16+9 = 233. At most two
                    // digits are read.
                    value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                    ++digits;
                }
                byte(char(value));
            } else if (c == '*') {
                m_starred = true;
            } else if (c == '\\' || c == '{' || c == '}') {
                byte(c);
            } else if (c == '~') {
                // \~ is a non-breaking space. The other control symbols, such as \- and \_, are
                // ignored.
                flushBytes();
                addText(QString(QChar(QChar::Nbsp)));
            }
            return;
        }
        QByteArray name;
        // Every letter is consumed, but at most 32 are kept in the name.
        while (m_pos < m_in.size() && ((m_in[m_pos] >= 'a' && m_in[m_pos] <= 'z') || (m_in[m_pos] >= 'A' && m_in[m_pos] <= 'Z'))) {
            if (name.size() < 32)
                name.append(m_in[m_pos]);
            ++m_pos;
        }
        bool negative = false;
        // A minus counts only when a digit follows it.
        if (m_pos + 1 < m_in.size() && m_in[m_pos] == '-' && m_in[m_pos + 1] >= '0' && m_in[m_pos + 1] <= '9') {
            negative = true;
            ++m_pos;
        }
        bool hasParam = false;
        qint64 value = 0;
        while (m_pos < m_in.size() && m_in[m_pos] >= '0' && m_in[m_pos] <= '9') {
            hasParam = true;
            // The number is clamped at 0x7fffffff, so a long run of digits cannot overflow.
            value = qMin<qint64>(value * 10 + (m_in[m_pos++] - '0'), 0x7fffffff);
        }
        // One space after the word only delimits it and is consumed.
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;
        const int param = int(negative ? -value : value);
        word(name, hasParam, param);
    }

    void word(const QByteArray &name, bool hasParam, int param)
    {
        const bool starred = std::exchange(m_starred, false);
        // \bin is handled before m_skip is checked, so its raw bytes are always stepped over and
        // never read as text.
        if (name == "bin") {
            m_pos = qMin<qsizetype>(m_in.size(), m_pos + qMax(0, param));
            return;
        }
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        if (name == "u" && hasParam) {
            flushBytes();
            addText(QString(QChar(char16_t(param < 0 ? param + 65536 : param & 0xffff))));
            m_skip = m_frames.isEmpty() ? 1 : m_frames.last().unicodeSkip;
            return;
        }
        if (name == "uc" && hasParam && !m_frames.isEmpty()) {
            m_frames.last().unicodeSkip = qBound(0, param, 10);
            return;
        }
        // Any word of two or more letters starting with m counts as math, and its element is the
        // rest: \mnum gives num.
        const bool math = name.size() > 1 && name.startsWith('m');
        const QByteArray element = math ? name.mid(1) : QByteArray();
        Frame *frame = m_frames.isEmpty() ? nullptr : &m_frames.last();
        // Only a group's first word decides its kind; later words in the group fall through to the
        // check at the end.
        if (frame && !frame->named) {
            frame->named = true;
            if (!math) {
                // Character formatting and the like: the group's text is the enclosing one's;
                // an unknown destination is left out.
                if (starred) {
                    m_frames.removeLast();
                    skipGroup();
                } else {
                    frame->kind = Kind::Transparent;
                }
                return;
            }
            if (skippedElements().contains(element)) {
                m_frames.removeLast();
                skipGroup();
                return;
            }
            // Text the enclosing element gathered before this group goes out ahead of the new
            // element's start tag.
            flushText();
            frame = &m_frames.last();
            frame->element = element;
            if (element == "math") {
                // The \mmath wrapper writes no tag of its own; ommlOfRtf adds <m:oMath> when no
                // oMath element appears.
                frame->kind = Kind::Transparent;
            } else if (valueElements().contains(element)) {
                frame->kind = Kind::Value;
                if (hasParam)
                    frame->text = QString::number(param);
            } else if (element == "r") {
                frame->kind = Kind::Run;
                // The run is opened now, and close() writes its text and end tag.
                m_out += QLatin1String("<m:r>");
            } else {
                frame->kind = Kind::Element;
                m_out += QLatin1String("<m:") + QLatin1String(element) + QLatin1Char('>');
            }
            return;
        }
        // A value given as the word's number inside an element's properties (\mdegHide1); in a
        // run (\mscr0\msty2) such words are its style, which TeX gives itself.
        Frame *f = owner();
        if (math && hasParam && f && f->kind == Kind::Element && valueElements().contains(element)) {
            flushText();
            m_out += QLatin1String("<m:") + QLatin1String(element) + QLatin1String(" m:val=\"") + QString::number(param)
                     + QLatin1String("\"/>");
        }
    }

    QByteArrayView m_in;
    qsizetype m_pos = 0;
    int m_codePage;
    CodePageDecoder m_decoder;
    QString m_out;
    QList<Frame> m_frames;
    QByteArray m_bytes;
    bool m_starred = false;
    int m_skip = 0;
};

// Always returns false, so callers can write return fail(…).
bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

bool addToZip(zipFile zip, const char *name, const QByteArray &data)
{
    zip_fileinfo info{};
    // A part that opened is closed even when writing it failed; both steps must succeed for true.
    if (zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION) != ZIP_OK)
        return false;
    const bool written = zipWriteInFileInZip(zip, data.constData(), unsigned(data.size())) == ZIP_OK;
    return zipCloseFileInZip(zip) == ZIP_OK && written;
}

// A .docx holding one paragraph per equation, each after a paragraph with its number (pandoc
// may move display math before the text of its own paragraph).
bool writeDocx(const QString &path, const QStringList &omml)
{
    QByteArray body;
    // Equation 2 becomes a paragraph with the text LVZ2, then a paragraph holding the OMML as is.
    for (qsizetype i = 0; i < omml.size(); ++i)
        body += "<w:p><w:r><w:t>LVZ" + QByteArray::number(i) + "</w:t></w:r></w:p><w:p>" + omml.at(i).toUtf8() + "</w:p>";
    const QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"><w:body>"
        + body + "</w:body></w:document>";
    // Besides the document part, the package holds only its content types and the relationship
    // that points at word/document.xml.
    const QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    const QByteArray rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/></Relationships>";
    // APPEND_STATUS_CREATE makes a new archive at path.
    zipFile zip = zipOpen(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    const bool ok = addToZip(zip, "[Content_Types].xml", types) && addToZip(zip, "_rels/.rels", rels)
                    && addToZip(zip, "word/document.xml", document);
    // The archive is closed even when a part failed.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Walks pandoc's document tree: a marker names the equation the math after it belongs to.
void collect(const QJsonValue &value, int *current, QList<Formula> *out)
{
    // The walk is depth-first in the order pandoc lists nodes, so each marker is met before the
    // math that follows it.
    if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            collect(item, current, out);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    const QString type = object.value(QLatin1String("t")).toString();
    if (type == QLatin1String("Str")) {
        const QString text = object.value(QLatin1String("c")).toString();
        bool ok = false;
        // "LVZ3" sets current to 3. Text with no number, or a number outside out's size, leaves
        // current as it was.
        const int n = text.startsWith(QLatin1String("LVZ")) ? text.mid(3).toInt(&ok) : -1;
        if (ok && n >= 0 && n < out->size())
            *current = n;
        return;
    }
    if (type == QLatin1String("Math")) {
        const QJsonArray content = object.value(QLatin1String("c")).toArray();
        // Math before any marker is dropped, as is a node whose content is not the pair [math
        // type, TeX].
        if (*current < 0 || content.size() != 2)
            return;
        Formula &formula = (*out)[*current];
        const QString tex = content.at(1).toString().trimmed();
        if (tex.isEmpty())
            return;
        // An equation is display math when any of its pieces is DisplayMath.
        formula.display = formula.display
                          || content.at(0).toObject().value(QLatin1String("t")).toString() == QLatin1String("DisplayMath");
        // Several Math nodes after one marker are joined with a space.
        formula.tex = formula.tex.isEmpty() ? tex : formula.tex + QLatin1Char(' ') + tex;
        return;
    }
    for (auto it = object.begin(); it != object.end(); ++it)
        collect(it.value(), current, out);
}

} // namespace

QString WordMath::ommlOfRtf(QByteArrayView zone, int codePage)
{
    // A zone above MaxZoneBytes gives an empty result without being parsed.
    if (zone.size() > MaxZoneBytes)
        return {};
    const QString omml = Mirror(zone, codePage).run();
    if (!omml.contains(QLatin1String("<m:")))
        return {};
    // A zone that already wrote its own oMath elements is returned as is; bare elements are
    // wrapped in one <m:oMath>.
    if (omml.contains(QLatin1String("<m:oMath")))
        return omml;
    return QLatin1String("<m:oMath>") + omml + QLatin1String("</m:oMath>");
}

bool WordMath::formulas(const QStringList &omml, QList<Formula> *out, QString *error)
{
    out->clear();
    // out gets one default Formula per equation, so index i matches omml[i] and equations that are
    // never filled stay null.
    out->resize(omml.size());
    if (omml.isEmpty())
        return true;
    // When LV_PANDOC is set, its value is used as the program path, even an empty one; otherwise
    // pandoc is searched for on PATH.
    const QString pandoc = qEnvironmentVariable("LV_PANDOC", QStandardPaths::findExecutable(QStringLiteral("pandoc")));
    if (pandoc.isEmpty())
        return fail(error, QStringLiteral("读取 Word 公式需要 pandoc"));
    // The temporary directory and the .docx in it are removed when work goes out of scope.
    QTemporaryDir work;
    const QString docx = work.filePath(QStringLiteral("math.docx"));
    if (!work.isValid() || !writeDocx(docx, omml))
        return fail(error, QStringLiteral("无法写入临时文件"));
    QProcess process;
    process.start(pandoc, {QStringLiteral("--from=docx"), QStringLiteral("--to=json"), docx});
    // A timeout, a crash or a non-zero exit all count as failure; the process is killed and waited
    // on briefly before the first 200 characters of its error output are reported.
    if (!process.waitForFinished(kPandocTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(1000);
        return fail(error, QStringLiteral("Word 公式无法转换：%1")
                               .arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed().left(200)));
    }
    const QByteArray json = process.read(kMaxPandocOutput);
    int current = -1;
    // JSON that does not parse gives an empty object, so no formula is filled, yet the call still
    // returns true.
    collect(QJsonDocument::fromJson(json).object().value(QLatin1String("blocks")), &current, out);
    return true;
}

} // namespace lv
