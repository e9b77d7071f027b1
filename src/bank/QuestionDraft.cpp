/*
 * Holds the question being edited: the record as shown, the plain-field columns the user typed
 * with their values, and whether it is new or cut from source text. current() lays the typed
 * columns over the record and takes each rich editor's content that was edited. refusal checks
 * that result, and save runs it through QuestionRules before QuestionStore. After a save the
 * stored record is shown again through show(), so nothing stays pending.
 */
#include "bank/QuestionDraft.h"

#include "bank/AnswerEncoding.h"

#include "core/Common.h"

namespace lv {

const QStringList &QuestionDraft::FieldColumns()
{
    // The order is paired by index with the member pointers in current(); a column added here
    // needs its field at the same position there.
    static const QStringList columns = {QStringLiteral("catalogid"), QStringLiteral("kind"),  QStringLiteral("qlevel"),
                                        QStringLiteral("writer"),    QStringLiteral("memo"),  QStringLiteral("adx"),
                                        QStringLiteral("adxt"),      QStringLiteral("apd"),   QStringLiteral("awbjq")};
    return columns;
}

void QuestionDraft::show(const QuestionRecord &record, bool isNew)
{
    m_record = record;
    m_isNew = isNew;
    m_cut = false;
    // Showing any record, saved or new, drops typed values and the cut flag.
    m_fields.clear();
}

void QuestionDraft::clear()
{
    show(QuestionRecord(), false);
}

void QuestionDraft::setField(const QString &column, const QString &value)
{
    Q_ASSERT(FieldColumns().contains(column));
    // An empty adx or apd is ignored, so an earlier choice or the stored value stays in effect.
    if ((column == QLatin1String("adx") || column == QLatin1String("apd")) && value.isEmpty())
        return;
    m_fields.insert(column, value);
}

void QuestionDraft::cutFromSource(const QString &bodyPlain, const QString &answerPlain)
{
    m_cut = true;
    const QString body = QuestionRules::BodyText(bodyPlain);
    m_record.title = QuestionTitle(body);
    m_record.questionsm = body;
    m_record.answerkeyword = QuestionRules::AnswerKeywordText(answerPlain, QString());
}

QuestionRecord QuestionDraft::current(const RichEdits &rich) const
{
    QuestionRecord r = m_record;
    // fields[i] must be the member of FieldColumns().at(i); the two lists are walked together by
    // index.
    QString *const fields[] = {&r.catalogid, &r.kind, &r.qlevel, &r.writer, &r.memo,
                               &r.adx,       &r.adxt, &r.apd,    &r.awbjq};
    for (qsizetype i = 0; i < FieldColumns().size(); ++i) {
        const auto typed = m_fields.constFind(FieldColumns().at(i));
        if (typed != m_fields.cend())
            *fields[i] = typed.value();
    }
    if (rich.question)
        r.question = *rich.question;
    if (rich.awb)
        r.awb = *rich.awb;
    if (rich.analyse)
        r.analyse = *rich.analyse;
    return r;
}

QString QuestionDraft::refusal(const RichEdits &rich) const
{
    const QuestionRecord r = current(rich);
    // A question outside every catalog or without a kind is found by no list, paper or practice.
    if (r.catalogid.trimmed().isEmpty())
        return QStringLiteral("请选择题目所属的类目");
    if (r.kind.trimmed().isEmpty())
        return QStringLiteral("请选择题型");
    // The length is counted in QString UTF-16 units.
    if (r.awbjq.size() > MaxExactAnswerLength)
        return QStringLiteral("填空答案不能超过%1个字符").arg(MaxExactAnswerLength);
    return {};
}

void QuestionDraft::save(const RichEdits &rich, int saveApproveLevel, bool blankKeyword)
{
    QuestionRecord r = current(rich);
    QuestionRules::ApplySavingRules(r, rich.bodyPlain, rich.answerPlain, saveApproveLevel);
    // Applied after the saving rules, so it overrides any keyword they leave.
    if (blankKeyword)
        r.questionkeyword = QStringLiteral(" ");
    QuestionStore::Save(r, m_isNew);
    // Save writes iscompare 1 through its own parameters; setting it here makes the shown record
    // match the stored row.
    r.iscompare = 1;
    // Shown as not new, so the next save updates the row just inserted instead of inserting it
    // again.
    show(r, false);
}

} // namespace lv
