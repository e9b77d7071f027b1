/*
 * Reads and writes GIFT question text. On writing, `write` puts a $CATEGORY line before the first
 * question and again whenever the category path changes. `writeQuestion` then emits a comment of
 * [id:] and [tag:] marks, the ::title::, the stem and an answer area chosen by baseKind. On
 * reading, `read` splits the decoded lines into blocks at blank lines outside braces, collecting
 * the // comments before each block and the current $CATEGORY. `flush` parses each block with
 * `parseQuestion`, restores ids and tags with `applyComment`, and files it either as a question
 * or, when refused, as a report line. `escaped` and `unescaped` mirror each other for GIFT's marks
 * and newlines.
 */
#include "transfer/GiftFormat.h"

#include "transfer/MoodleXml.h"

#include <QIODevice>
#include <QRegularExpression>

#include <cmath>

namespace lv::GiftFormat {
namespace {

// Backslashes each GIFT mark, writes a newline as the two characters \n and drops carriage
// returns, so a multi-line text stays on one GIFT line; e.g. "a{b}" becomes "a\{b\}". `unescaped`
// reverses this, apart from its trimming.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\n') {
            out += QStringLiteral("\\n");
            continue;
        }
        if (c == u'\r')
            continue;
        if (QStringView(u"~=#{}:\\").contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

QString plainEscaped(const QByteArray &stored)
{
    return escaped(ExchangeText::plainOf(stored));
}

// The percent weight mark GIFT puts before an answer, with up to 7 significant digits: 0.5 gives
// "%50%" and 0.333333 gives "%33.3333%".
QString weight(double fraction)
{
    return u'%' + QString::number(fraction * 100.0, 'g', 7) + u'%';
}

// The id mark prefers gid over idNumber. Level 1..3, writer and memo travel as prefixed tags that
// `applyComment` recognises. A tag holding ']' or a newline is dropped, as it could not be read
// back out of its mark.
void writeQuestion(QString &out, const ExchangeQuestion &q)
{
    QStringList marks;
    if (!q.gid.isEmpty() || !q.idNumber.isEmpty())
        marks << QStringLiteral("[id:") + (q.gid.isEmpty() ? q.idNumber : q.gid) + u']';
    QStringList tags;
    const int level = q.qlevel.toInt();
    if (level >= 1 && level <= 3)
        tags << LevelTag + LevelTagNames.at(level - 1);
    if (!q.writer.isEmpty())
        tags << WriterTag + q.writer;
    if (!q.memo.isEmpty())
        tags << MemoTag + q.memo;
    tags << q.tags;
    for (const QString &t : std::as_const(tags))
        if (!t.contains(u']') && !t.contains(u'\n'))
            marks << QStringLiteral("[tag:") + t + u']';
    if (!marks.isEmpty())
        out += QStringLiteral("// ") + marks.join(u' ') + u'\n';
    out += QStringLiteral("::") + escaped(q.name) + QStringLiteral("::") + plainEscaped(q.body) + QStringLiteral(" {");
    switch (q.baseKind) {
    case 1:
    case 2:
        for (const ExchangeOption &o : q.options) {
            out += QStringLiteral("\n\t");
            if (q.baseKind == 1)
                out += o.fraction >= 1.0 ? QStringLiteral("=") : o.fraction > 0 ? QStringLiteral("~") + weight(o.fraction) : QStringLiteral("~");
            else
                out += u'~' + weight(o.fraction);
            out += plainEscaped(o.text);
            if (!o.feedback.isEmpty())
                out += u'#' + escaped(o.feedback);
        }
        break;
    case 3:
        // Any apd other than 对 is written FALSE.
        out += q.apd == QStringLiteral("对") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        break;
    case 4:
        for (const QString &a : q.answers)
            out += QStringLiteral("\n\t=") + escaped(a);
        break;
    // An essay (kind 5) leaves the answer area empty, which the reader takes as an essay again.
    default:
        break;
    }
    const QString analyse = ExchangeText::plainOf(q.analyse);
    if (!analyse.isEmpty())
        out += QStringLiteral("\n\t####") + escaped(analyse);
    // True/false and essay close on the answer's own line, e.g. "{TRUE}"; the others end on a line
    // of their own.
    if (q.baseKind != 3 && q.baseKind != 5)
        out += u'\n';
    // The blank line after each question is what ends its block when the file is read.
    out += QStringLiteral("}\n\n");
}

// ---- reading ----

// The text with GIFT's escapes resolved.
QString unescaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only GIFT's own marks are escaped; a backslash before anything else is text.
        if (text.at(i) == u'\\' && i + 1 < text.size() && QStringView(u"~=#{}:\\n").contains(text.at(i + 1))) {
            const QChar next = text.at(++i);
            out += next == u'n' ? QChar(u'\n') : next;
            continue;
        }
        out += text.at(i);
    }
    return out.trimmed();
}

// The position of the first of these characters that is not escaped, from `from`; -1 if none.
qsizetype findPlain(const QString &text, QStringView chars, qsizetype from = 0)
{
    // The character after a backslash is skipped, so an escaped mark is never found.
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text.at(i) == u'\\') {
            ++i;
            continue;
        }
        if (chars.contains(text.at(i)))
            return i;
    }
    return -1;
}

// op is the '=' or '~' that began the answer; weighted records an explicit %…% mark.
struct Choice
{
    QChar op;
    double fraction = 0;
    bool weighted = false;
    QString text;
    QString feedback;
};

// Splits an answer text at its unescaped '#' into the answer and its feedback.
void splitFeedback(const QString &raw, QString *text, QString *feedback)
{
    const qsizetype hash = findPlain(raw, u"#");
    *text = unescaped(hash < 0 ? raw : raw.left(hash));
    *feedback = hash < 0 ? QString() : unescaped(raw.mid(hash + 1));
}

struct Parsed
{
    ExchangeQuestion q;
    // A non-empty refusal sends the question to the report instead of the file's questions.
    QString refusal;
};

// Strips a leading [html], [moodle], [plain] or [markdown] mark and puts its word in *format;
// *format is left untouched when there is none.
QString stemOf(const QString &raw, QString *format)
{
    QString text = raw.trimmed();
    static const QRegularExpression formatMark(QStringLiteral("^\\[(html|moodle|plain|markdown)\\]"));
    const QRegularExpressionMatch m = formatMark.match(text);
    if (m.hasMatch()) {
        *format = m.captured(1);
        text = text.mid(m.capturedLength());
    }
    return text;
}

QByteArray storedOf(const QString &text, const QString &format)
{
    // Only html stems are wrapped as a document, and an empty html stem stores nothing; every
    // other format stores the text as UTF-8.
    if (format == QStringLiteral("html")) {
        const QString t = text.trimmed();
        return t.isEmpty() ? QByteArray() : (QStringLiteral("<html><body>") + t + QStringLiteral("</body></html>")).toUtf8();
    }
    return text.toUtf8();
}

// Checks in this order: no answer area (a description, refused), an unclosed {, a second answer
// area (cloze, refused), an empty area (essay), true/false, '#' numeric, then '='/'~' answers.
// Refused questions still get a type and name for the report.
Parsed parseQuestion(const QString &block, int line)
{
    Parsed p;
    ExchangeQuestion &q = p.q;
    q.line = line;
    QString rest = block;
    // ::title::
    if (rest.startsWith(QStringLiteral("::"))) {
        // Escaped characters are skipped, so "\:" does not end the title. Without a closing "::"
        // the name stays empty and the whole block is kept.
        qsizetype end = 2;
        for (; end + 1 < rest.size(); ++end) {
            if (rest.at(end) == u'\\') {
                ++end;
                continue;
            }
            if (rest.at(end) == u':' && rest.at(end + 1) == u':')
                break;
        }
        if (end + 1 < rest.size()) {
            q.name = unescaped(rest.mid(2, end - 2));
            rest = rest.mid(end + 2);
        }
    }
    const qsizetype open = findPlain(rest, u"{");
    QString format;
    if (open < 0) {
        q.type = QStringLiteral("说明（GIFT）");
        const QString stem = stemOf(rest, &format);
        if (q.name.isEmpty())
            q.name = unescaped(stem).left(50);
        p.refusal = QStringLiteral("说明文字不是题目");
        return p;
    }
    // The first unescaped } after the opening brace closes the area; braces inside it are not
    // counted.
    const qsizetype close = findPlain(rest, u"}", open + 1);
    if (close < 0) {
        q.type = QStringLiteral("GIFT");
        p.refusal = QStringLiteral("答案区的 { 没有对应的 }");
        return p;
    }
    const QString before = stemOf(rest.left(open), &format);
    const QString after = rest.mid(close + 1).trimmed();
    const QString answers = rest.mid(open + 1, close - open - 1).trimmed();
    if (q.name.isEmpty())
        q.name = unescaped(before).left(50);
    if (findPlain(after, u"{") >= 0) {
        q.type = QStringLiteral("完形填空题（GIFT）");
        p.refusal = QStringLiteral("一道题有多个答案区，本题库没有对应的题型");
        return p;
    }
    // A question with text after its answers has its answers in a gap of the sentence.
    QString stem = unescaped(before);
    // e.g. "Paris is the {=capital} of France." gives the stem "Paris is the ______ of France."
    if (!after.isEmpty())
        stem += QStringLiteral(" ______ ") + unescaped(after);
    q.body = storedOf(stem, format);

    QString general;
    QString body = answers;
    const qsizetype generalAt = body.indexOf(QStringLiteral("####"));
    // Everything after the first "####" is the general feedback and becomes the analysis.
    if (generalAt >= 0) {
        general = unescaped(body.mid(generalAt + 4));
        body = body.left(generalAt).trimmed();
    }
    if (!general.isEmpty())
        q.analyse = general.toUtf8();

    if (body.isEmpty()) {
        q.type = QStringLiteral("论述题（GIFT）");
        q.baseKind = 5;
        return p;
    }
    // Feedback after the '#' may span lines thanks to DotMatchesEverything; it matches but is not
    // kept.
    static const QRegularExpression trueFalse(QStringLiteral("^(T|TRUE|F|FALSE)\\s*(#.*)?$"),
                                              QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch tf = trueFalse.match(body);
    if (tf.hasMatch()) {
        q.type = QStringLiteral("判断题（GIFT）");
        q.baseKind = 3;
        q.apd = tf.captured(1).startsWith(u'T') ? QStringLiteral("对") : QStringLiteral("错");
        return p;
    }
    // Only the first numeric answer is kept. E.g. "#=3.14:0.01#ok": the '=' is stripped, text is
    // cut at the '#' to "3.14:0.01", the colon splits it into the answer "3.14" and the tag "允许误差
    // ±0.01". A range such as "1..5" is refused, and a zero tolerance adds no tag.
    if (body.startsWith(u'#')) {
        q.type = QStringLiteral("数值题（GIFT）");
        q.baseKind = 4;
        QString value = body.mid(1).trimmed();
        if (value.startsWith(u'='))
            value = value.mid(1);
        const qsizetype next = findPlain(value, u"=~#");
        if (next >= 0)
            value = value.left(next);
        static const QRegularExpression weightMark(QStringLiteral("^%-?[0-9.]+%"));
        value.remove(weightMark);
        const qsizetype colon = findPlain(value, u":");
        QString tolerance;
        if (colon >= 0) {
            tolerance = value.mid(colon + 1).trimmed();
            value = value.left(colon);
        }
        value = unescaped(value);
        if (value.contains(QStringLiteral(".."))) {
            p.refusal = QStringLiteral("数值范围的答案本题库无法判断");
            return p;
        }
        q.answers << value;
        if (!tolerance.isEmpty() && tolerance.toDouble() != 0)
            q.tags << QStringLiteral("允许误差 ±") + tolerance.left(20);
        return p;
    }
    // Choices and accepted answers, each starting at an unescaped '=' or '~'.
    QList<Choice> choices;
    qsizetype at = findPlain(body, u"=~");
    // The area must begin with '=' or '~'; text before the first one (or none at all) cannot be
    // read.
    if (at != 0) {
        q.type = QStringLiteral("GIFT");
        p.refusal = QStringLiteral("答案区无法识别");
        return p;
    }
    while (at >= 0) {
        // Each answer runs up to the next unescaped '=' or '~', or to the end of the area.
        const qsizetype next = findPlain(body, u"=~", at + 1);
        QString raw = body.mid(at + 1, (next < 0 ? body.size() : next) - at - 1);
        Choice c;
        c.op = body.at(at);
        // e.g. "~%50%half" gives fraction 0.5 and text "half"; without a mark '=' means 1 and '~'
        // means 0.
        static const QRegularExpression weightMark(QStringLiteral("^\\s*%(-?[0-9]+(?:\\.[0-9]*)?)%"));
        const QRegularExpressionMatch w = weightMark.match(raw);
        if (w.hasMatch()) {
            c.fraction = w.captured(1).toDouble() / 100.0;
            c.weighted = true;
            raw = raw.mid(w.capturedLength());
        } else {
            c.fraction = c.op == u'=' ? 1.0 : 0.0;
        }
        // A "->" pair marks a matching question, and the whole question is refused.
        if (raw.contains(QStringLiteral("->"))) {
            q.type = QStringLiteral("配对题（GIFT）");
            p.refusal = QStringLiteral("本题库没有对应的题型");
            return p;
        }
        splitFeedback(raw, &c.text, &c.feedback);
        choices.append(c);
        at = next;
    }
    const bool hasWrong = std::any_of(choices.begin(), choices.end(), [](const Choice &c) { return c.op == u'~'; });
    // With no '~' this is a short answer: full-credit answers come first, then partial-credit
    // ones. A zero-credit answer is kept only as an option, and only when it has feedback; options
    // here just carry feedback.
    if (!hasWrong) {
        q.type = QStringLiteral("简答题（GIFT）");
        q.baseKind = 4;
        QStringList partial;
        for (const Choice &c : choices) {
            if (c.fraction >= 1.0)
                q.answers.append(c.text);
            else if (c.fraction > 0)
                partial.append(c.text);
            if (!c.feedback.isEmpty())
                q.options.append({c.text.toUtf8(), false, c.fraction, c.feedback});
        }
        q.answers << partial;
        return p;
    }
    const bool hasRight = std::any_of(choices.begin(), choices.end(), [](const Choice &c) { return c.op == u'='; });
    // Any '=' makes it single choice, otherwise multiple choice; e.g. "{~a ~b}" has no positive
    // fraction and is refused.
    q.baseKind = hasRight ? 1 : 2;
    q.type = hasRight ? QStringLiteral("单选题（GIFT）") : QStringLiteral("多选题（GIFT）");
    for (const Choice &c : choices)
        q.options.append({c.text.toUtf8(), false, c.fraction, c.feedback});
    if (std::none_of(choices.begin(), choices.end(), [](const Choice &c) { return c.fraction > 0; }))
        p.refusal = QStringLiteral("没有正确答案");
    return p;
}

// An id of 32 uppercase hex digits is a gid, any other id an idNumber cut to 100. Prefixed tags
// restore level (unknown level names are ignored), writer and memo. Other non-empty tags are kept,
// at most 100 of them, each cut to 200 characters.
void applyComment(const QString &comment, ExchangeQuestion *q)
{
    static const QRegularExpression mark(QStringLiteral("\\[(id|tag):([^\\]]*)\\]"));
    auto it = mark.globalMatch(comment);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString value = m.captured(2).trimmed();
        if (m.captured(1) == QStringLiteral("id")) {
            static const QRegularExpression gidForm(QStringLiteral("^[0-9A-F]{32}$"));
            if (gidForm.match(value).hasMatch())
                q->gid = value;
            else
                q->idNumber = value.left(100);
        } else if (value.startsWith(LevelTag)) {
            const qsizetype i = LevelTagNames.indexOf(value.mid(LevelTag.size()).trimmed());
            if (i >= 0)
                q->qlevel = QString::number(i + 1);
        } else if (value.startsWith(WriterTag)) {
            q->writer = value.mid(WriterTag.size()).left(50);
        } else if (value.startsWith(MemoTag)) {
            q->memo = value.mid(MemoTag.size()).left(200);
        } else if (!value.isEmpty() && q->tags.size() < 100) {
            q->tags << value.left(200);
        }
    }
}

} // namespace

// Questions outside base kinds 1..5 are skipped silently. Consecutive questions with the same path
// share one $CATEGORY line.
bool write(QIODevice &device, const QList<ExchangeQuestion> &questions, QString *error)
{
    QString out;
    bool first = true;
    QStringList category;
    for (const ExchangeQuestion &q : questions) {
        if (q.baseKind < 1 || q.baseKind > 5)
            continue;
        if (first || q.category != category) {
            first = false;
            category = q.category;
            out += QStringLiteral("$CATEGORY: ") + MoodleXml::categoryText(category) + QStringLiteral("\n\n");
        }
        writeQuestion(out, q);
    }
    return ExchangeText::writeUtf8(device, out, error);
}

bool read(QIODevice &device, ExchangeFile *file, QString *error)
{
    QByteArray data;
    // At most MaxFileBytes are read before decoding.
    return ExchangeText::readBounded(device, MaxFileBytes, &data, error) && read(data, file, error);
}

bool read(const QByteArray &data, ExchangeFile *file, QString *error)
{
    ExchangeFile result;
    QStringList lines;
    if (!ExchangeText::decodeLines(data, MaxFileBytes, QStringLiteral("GIFT"), &lines, error))
        return false;
    QStringList category;
    QString block;
    QString comments;
    int blockLine = 0;
    int depth = 0; // unescaped braces open in the block: a blank line inside answers does not end it
    // Turns the gathered block into a question or a report line, then resets block, comments and
    // depth for the next one. A blank-only block is just cleared and keeps its comments.
    const auto flush = [&]() -> bool {
        if (block.trimmed().isEmpty()) {
            block.clear();
            return true;
        }
        // Kept and refused questions both count toward MaxQuestions. Reaching it fails the whole
        // read, and *file is not touched.
        if (result.questions.size() + result.report.size() >= MaxQuestions) {
            *error = QStringLiteral("题目超过 %1 道").arg(MaxQuestions);
            return false;
        }
        Parsed p = parseQuestion(block.trimmed(), blockLine);
        // Only comments gathered before the block's first line reach it (see the check below).
        applyComment(comments, &p.q);
        p.q.category = category;
        if (p.refusal.isEmpty())
            result.questions.append(p.q);
        else
            result.report.append({p.q.line, p.q.name, p.q.type, p.refusal, false});
        block.clear();
        comments.clear();
        depth = 0;
        return true;
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i);
        const QString trimmed = line.trimmed();
        // Comment lines at depth 0 never join a block. They are collected only while no block has
        // started, up to about 10000 characters.
        if (depth == 0 && trimmed.startsWith(QStringLiteral("//"))) {
            if (block.trimmed().isEmpty() && comments.size() < 10000)
                comments += trimmed + u'\n';
            continue;
        }
        if (depth == 0 && trimmed.isEmpty()) {
            if (!flush())
                return false;
            continue;
        }
        // A $CATEGORY line counts only between blocks. It discards the comments before it so they
        // do not attach to the next question.
        if (depth == 0 && block.trimmed().isEmpty() && trimmed.startsWith(QStringLiteral("$CATEGORY:"))) {
            category = MoodleXml::categoryPath(trimmed.mid(10).trimmed());
            comments.clear();
            continue;
        }
        if (block.trimmed().isEmpty())
            blockLine = int(i + 1);
        block += line + u'\n';
        // Escaped characters are skipped while counting braces, and a stray '}' never takes depth
        // below zero.
        for (qsizetype k = 0; k < line.size(); ++k) {
            if (line.at(k) == u'\\')
                ++k;
            else if (line.at(k) == u'{')
                ++depth;
            else if (line.at(k) == u'}' && depth > 0)
                --depth;
        }
    }
    // The last block may end without a blank line.
    if (!flush())
        return false;
    *file = std::move(result);
    return true;
}

} // namespace lv::GiftFormat
