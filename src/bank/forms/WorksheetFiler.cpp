/*
 * Builds question rows from the paragraphs of a source QTextDocument. The constructor copies each
 * paragraph's text for the splitter. richOf copies the referenced paragraph ranges, with their
 * formats and pictures, into a fresh document and serializes it. record checks the kind and
 * catalog choices, fills a QuestionRecord from the pieces and passes the answer through
 * AnswerFromText. The source is held by reference, so it must outlive the filer.
 */
#include "bank/forms/WorksheetFiler.h"

#include "bank/AnswerEncoding.h"
#include "core/documents/Formula.h"
#include "core/documents/RichDocument.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>

namespace lv {

WorksheetFiler::WorksheetFiler(const QTextDocument &source) : m_source(source)
{
    // There is one entry per block, so an index in m_lines is the block number that LineRef.line
    // and findBlockByNumber use.
    for (QTextBlock block = source.begin(); block.isValid(); block = block.next())
        m_lines << block.text();
}

QByteArray WorksheetFiler::richOf(const QList<LineRef> &pieces, QString *plain) const
{
    QTextDocument doc;
    QTextCursor out(&doc);
    bool first = true;
    for (const LineRef &ref : pieces) {
        const QTextBlock block = m_source.findBlockByNumber(ref.line);
        if (!block.isValid())
            continue;
        // length() counts the block's trailing separator, so it is dropped. For a block "1. Sum"
        // this gives 6, and skip 3 with take -1 selects "Sum".
        const int length = block.length() - 1;
        const int from = qBound(0, ref.skip, length);
        const int to = ref.take < 0 ? length : qBound(from, from + ref.take, length);
        QTextCursor in(block);
        in.setPosition(block.position() + from);
        in.setPosition(block.position() + to, QTextCursor::KeepAnchor);
        // The first piece reuses the empty block a new document starts with and takes its format,
        // so the result has no leading empty paragraph.
        if (!first)
            out.insertBlock(block.blockFormat(), block.charFormat());
        else
            out.setBlockFormat(block.blockFormat());
        first = false;
        out.insertFragment(in.selection());
    }
    // A fragment names its pictures; the pictures themselves are resources of the source.
    for (const QString &name : RichDocument::imageNames(doc)) {
        const QImage image = RichDocument::imageOf(m_source, name);
        if (!image.isNull())
            doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
    }
    if (plain)
        *plain = RichDocument::plainText(doc);
    // An empty result means there is no text, which record treats as a missing body.
    return RichDocument::isEmptyText(doc) ? QByteArray() : RichDocument::toStored(doc);
}

std::optional<QuestionRecord> WorksheetFiler::record(const SplitQuestion &q, const FilingChoice &choice,
                                                     QString *refusal) const
{
    auto refuse = [refusal](const QString &why) -> std::optional<QuestionRecord> {
        if (refusal)
            *refusal = why;
        return std::nullopt;
    };
    if (q.baseKind < 1 || q.baseKind > 5)
        return refuse(QStringLiteral("题型不明"));
    if (choice.catalogId.isEmpty())
        return refuse(QStringLiteral("请先选择类目"));
    // Base kinds 1..5 index kindIds directly; slot 0 is never read here.
    const QString kind = choice.kindIds.at(std::size_t(q.baseKind));
    if (kind.isEmpty())
        return refuse(QStringLiteral("没有对应“%1”的题型").arg(BaseKindName(q.baseKind)));

    QuestionRecord r = QuestionRules::NewQuestion();
    r.catalogid = choice.catalogId;
    r.kind = kind;
    r.qlevel = choice.qlevel;
    r.writer = choice.writer;
    QuestionRules::MarkFromSource(r, choice.saveApproveLevel);

    QString bodyPlain;
    r.question = richOf(q.body, &bodyPlain);
    if (r.question.isEmpty())
        return refuse(QStringLiteral("题目内容为空"));
    QString answerPlain;
    // Base kind 5 keeps its answer as rich text in awb. The other kinds go through AnswerFromText,
    // which picks the column.
    if (q.baseKind == 5) {
        r.awb = richOf(q.answerLines, &answerPlain);
        // An answer typed into the preview (or one without source lines) is taken as typed.
        if (r.awb.isEmpty() && !q.answer.trimmed().isEmpty()) {
            QTextDocument typed;
            typed.setPlainText(q.answer.trimmed());
            answerPlain = RichDocument::plainText(typed);
            r.awb = RichDocument::toStored(typed);
        }
    } else if (!q.answer.trimmed().isEmpty()) {
        // A formula in a fill-in answer is kept as its TeX: the answer column holds plain text.
        QString answer = q.answer;
        // U+FFFC marks an embedded object, so the plain answer text is rebuilt from the rich
        // answer lines.
        if (answer.contains(QChar::ObjectReplacementCharacter)) {
            QTextDocument rich;
            RichDocument::loadStored(rich, richOf(q.answerLines));
            answer = Formulas::plainTextWithTex(rich).trimmed();
        }
        const AnswerChange change = AnswerFromText(q.baseKind, answer);
        if (!change.accepted())
            return refuse(change.refusal);
        // A column name not listed here leaves every answer column unset.
        if (change.column == QLatin1String("adx"))
            r.adx = change.value;
        else if (change.column == QLatin1String("adxt"))
            r.adxt = change.value;
        else if (change.column == QLatin1String("apd"))
            r.apd = change.value;
        else if (change.column == QLatin1String("awbjq"))
            r.awbjq = change.value;
    }
    r.analyse = richOf(q.analysisLines);
    QuestionRules::ApplySavingRules(r, bodyPlain, answerPlain, choice.saveApproveLevel);
    return r;
}

} // namespace lv
