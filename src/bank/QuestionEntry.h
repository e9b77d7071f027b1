#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace lv {

// One row of kx_question. The rich-text columns hold the stored form of RichDocument.
struct QuestionRecord
{
    QString gid;
    QString catalogid;
    QString kind;
    QString qlevel;
    QString writer;
    QString memo;
    QByteArray question;
    QString title;
    QString questionsm;
    QString questionkeyword;
    QString adx;
    QString adxt;
    QString apd;
    QString awbjq;
    QByteArray awb;
    QString answerkeyword;
    QByteArray analyse;
    int count1 = 0;
    QDateTime lrsj;
    QString lrr;
    QDateTime uptime;
    QString sta;
    QString approvenum;
    int iscompare = 1;
    QString importer;
    QString importid;
};

// A row of the question lists of the entry, approval and detail windows.
struct QuestionListRow
{
    QString gid;
    QString title;
    int iscompare = 1;
};

// The rules of entering a question, apart from any window.
namespace QuestionRules {

// The plain text of a body as the bank keeps it in questionsm: the text pieces put together
// without separator (paragraph breaks dropped); pictures give nothing. richPlain is the plain text
// of the document with paragraphs separated by '\n' (RichDocument::plainText).
QString BodyText(const QString &richPlain);
// The text of the model answer kept in answerkeyword: every line trimmed, put together without
// separator; defaultText when nothing remains.
QString AnswerKeywordText(const QString &richPlain, const QString &defaultText);

// A new question: fresh gid, lrsj now, lrr the current user, count1 0.
QuestionRecord NewQuestion();
// What a question made from the source editor starts with beside NewQuestion: the approval
// state of a save, iscompare 1, questionkeyword " ".
void MarkFromSource(QuestionRecord &q, int saveApproveLevel);

// The values recomputed before every save: sta from the number of approval levels, uptime,
// title and questionsm from the body, approvenum, answerkeyword from the model answer.
void ApplySavingRules(QuestionRecord &q, const QString &bodyRichPlain, const QString &answerRichPlain,
                      int saveApproveLevel);

} // namespace QuestionRules

// Reading and writing questions. Every call throws DbError on a database failure.
namespace QuestionStore {

std::optional<QuestionRecord> Load(const QString &gid);
bool Exists(const QString &gid);
// Saves a question and marks it for comparison (iscompare = 1). A new question (isNew) is
// inserted whole. An existing one gets only the columns the entry windows edit: count1, lrsj,
// lrr, importer and importid stay as stored; throws DbError "题目不存在或已被删除" when the row
// is no longer there.
void Save(const QuestionRecord &q, bool isNew = true);

// The entry list: the user's own questions that have passed no approval level.
QList<QuestionListRow> EntryRows(const QString &userId);
// The approval list of a level: questions waiting at level - 1, limited to the user's catalogs,
// oldest first; rows of them from the row numbered from (0 the first), or all (rows < 0).
QList<QuestionListRow> ApprovalRows(int level, int from = 0, int rows = -1);
// The approval list is shown a page at a time.
constexpr int ApprovalPageSize = 200;
// The detail window's list: the one question.
QList<QuestionListRow> SingleRow(const QString &gid);

// Caption of a catalog node, empty when there is none.
QString CatalogCaption(const QString &catalogId);

} // namespace QuestionStore

} // namespace lv
