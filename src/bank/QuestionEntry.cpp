/*
 * Two parts. QuestionRules derives the stored texts, stamps and approval state of a question, and
 * QuestionStore reads and writes kx_question rows. ColumnNames fixes one column order for the
 * select, the insert and the bound parameters, and Load reads values back by position in that
 * order. Save inserts every column for a new question. For an existing one it updates all but gid
 * and ColumnsNotEdited inside a write transaction. The list queries all return gid, title and
 * iscompare rows through rowsOf.
 */
#include "bank/QuestionEntry.h"

#include "core/Clock.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/DbError.h"
#include "core/MainData.h"
#include "core/TitleText.h"

#include <QStringList>

namespace lv {

namespace QuestionRules {

QString BodyText(const QString &richPlain)
{
    // Line breaks are removed without a space, so "ab\ncd" becomes "abcd".
    QString text = richPlain;
    text.remove(u'\n');
    text.remove(u'\r');
    return text;
}

QString AnswerKeywordText(const QString &richPlain, const QString &defaultText)
{
    QString text;
    // Each line is trimmed and the lines are joined with nothing between them, so " a \n b " gives
    // "ab". When every line is blank, defaultText is returned.
    for (const QString &line : richPlain.split(u'\n'))
        text += line.trimmed();
    return text.isEmpty() ? defaultText : text;
}

QuestionRecord NewQuestion()
{
    QuestionRecord q;
    // gid, lrsj and lrr are set only here; Save never updates them later.
    q.gid = NewId();
    q.lrsj = Clock::nowSeconds();
    q.lrr = CurrentUser.Id;
    q.count1 = 0;
    return q;
}

void MarkFromSource(QuestionRecord &q, int saveApproveLevel)
{
    // sta is "1" when SysApproveNum is nonzero and "0" otherwise; ApprovalRows lists only sta '1'.
    q.sta = MainData().SysApproveNum != 0 ? QStringLiteral("1") : QStringLiteral("0");
    q.uptime = Clock::nowSeconds();
    q.iscompare = 1;
    // The approval level is stored as text; EntryRows shows a user's questions while it is "0".
    q.approvenum = QString::number(saveApproveLevel);
    // A single space rather than empty text.
    q.questionkeyword = QStringLiteral(" ");
}

void ApplySavingRules(QuestionRecord &q, const QString &bodyRichPlain, const QString &answerRichPlain,
                      int saveApproveLevel)
{
    q.sta = MainData().SysApproveNum != 0 ? QStringLiteral("1") : QStringLiteral("0");
    q.uptime = Clock::nowSeconds();
    const QString body = BodyText(bodyRichPlain);
    q.title = QuestionTitle(body);
    q.questionsm = body;
    q.approvenum = QString::number(saveApproveLevel);
    // A blank answer stores a single space, whereas cutFromSource passes an empty default for the
    // shown keyword.
    q.answerkeyword = AnswerKeywordText(answerRichPlain, QStringLiteral(" "));
}

} // namespace QuestionRules

namespace QuestionStore {

namespace {

// Load reads results by position and Save builds its placeholders from this list, so the order
// here must match Load's assignments.
const QStringList ColumnNames = {
    QStringLiteral("gid"),        QStringLiteral("catalogid"),     QStringLiteral("kind"),
    QStringLiteral("qlevel"),     QStringLiteral("writer"),        QStringLiteral("memo"),
    QStringLiteral("question"),   QStringLiteral("title"),         QStringLiteral("questionsm"),
    QStringLiteral("questionkeyword"), QStringLiteral("adx"),      QStringLiteral("adxt"),
    QStringLiteral("apd"),        QStringLiteral("awbjq"),         QStringLiteral("awb"),
    QStringLiteral("answerkeyword"), QStringLiteral("analyse"),    QStringLiteral("count1"),
    QStringLiteral("lrsj"),       QStringLiteral("lrr"),           QStringLiteral("uptime"),
    QStringLiteral("sta"),        QStringLiteral("approvenum"),    QStringLiteral("iscompare"),
    QStringLiteral("importer"),   QStringLiteral("importid")};

// Kept by an update: set when the question is created, or by other parts of the program.
const QStringList ColumnsNotEdited = {QStringLiteral("count1"), QStringLiteral("lrsj"), QStringLiteral("lrr"),
                                      QStringLiteral("importer"), QStringLiteral("importid")};

// "analyse" is a reserved word of PostgreSQL: every column is written quoted.
QString quoted(const QString &column)
{
    return u'"' + column + u'"';
}

QString columnList()
{
    QStringList list;
    for (const QString &c : ColumnNames)
        list << quoted(c);
    return list.join(u',');
}

QVariant text(const QString &s)
{
    // A null QString binds as a typed NULL, while an empty but non-null string is stored as empty
    // text; str() on reading keeps the same distinction.
    return s.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s);
}

QVariant blob(const QByteArray &b)
{
    return b.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(b);
}

QVariant time(const QDateTime &t)
{
    // An invalid time binds as a NULL of string type, so the column gets NULL.
    return t.isValid() ? QVariant(t) : QVariant(QMetaType(QMetaType::QString));
}

QVariantMap paramsOf(const QuestionRecord &q)
{
    // title is passed through TitleText before binding, so the stored title may differ from
    // q.title.
    return {{QStringLiteral("gid"), q.gid},
            {QStringLiteral("catalogid"), text(q.catalogid)},
            {QStringLiteral("kind"), text(q.kind)},
            {QStringLiteral("qlevel"), text(q.qlevel)},
            {QStringLiteral("writer"), text(q.writer)},
            {QStringLiteral("memo"), text(q.memo)},
            {QStringLiteral("question"), blob(q.question)},
            {QStringLiteral("title"), text(TitleText(q.title))},
            {QStringLiteral("questionsm"), text(q.questionsm)},
            {QStringLiteral("questionkeyword"), text(q.questionkeyword)},
            {QStringLiteral("adx"), text(q.adx)},
            {QStringLiteral("adxt"), text(q.adxt)},
            {QStringLiteral("apd"), text(q.apd)},
            {QStringLiteral("awbjq"), text(q.awbjq)},
            {QStringLiteral("awb"), blob(q.awb)},
            {QStringLiteral("answerkeyword"), text(q.answerkeyword)},
            {QStringLiteral("analyse"), blob(q.analyse)},
            {QStringLiteral("count1"), q.count1},
            {QStringLiteral("lrsj"), time(q.lrsj)},
            {QStringLiteral("lrr"), text(q.lrr)},
            {QStringLiteral("uptime"), time(q.uptime)},
            {QStringLiteral("sta"), text(q.sta)},
            {QStringLiteral("approvenum"), text(q.approvenum)},
            {QStringLiteral("iscompare"), q.iscompare},
            {QStringLiteral("importer"), text(q.importer)},
            {QStringLiteral("importid"), text(q.importid)}};
}

QString str(const QSqlQuery &q, int i)
{
    return q.isNull(i) ? QString() : q.value(i).toString();
}

QByteArray bytes(const QSqlQuery &q, int i)
{
    return q.isNull(i) ? QByteArray() : q.value(i).toByteArray();
}

QList<QuestionListRow> rowsOf(QSqlQuery q)
{
    QList<QuestionListRow> rows;
    // Each row is gid, title, iscompare, in the order every list query selects them.
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt()});
    return rows;
}

} // namespace

std::optional<QuestionRecord> Load(const QString &gid)
{
    QSqlQuery q = MainData().query(QStringLiteral("select ") + columnList() + QStringLiteral(" from kx_question where gid=:gid"),
                                   {{QStringLiteral("gid"), gid}});
    // No row with this gid gives nullopt.
    if (!q.next())
        return std::nullopt;
    QuestionRecord r;
    int i = 0;
    r.gid = str(q, i++);
    r.catalogid = str(q, i++);
    r.kind = str(q, i++);
    r.qlevel = str(q, i++);
    r.writer = str(q, i++);
    r.memo = str(q, i++);
    r.question = bytes(q, i++);
    r.title = str(q, i++);
    r.questionsm = str(q, i++);
    r.questionkeyword = str(q, i++);
    r.adx = str(q, i++);
    r.adxt = str(q, i++);
    r.apd = str(q, i++);
    r.awbjq = str(q, i++);
    r.awb = bytes(q, i++);
    r.answerkeyword = str(q, i++);
    r.analyse = bytes(q, i++);
    r.count1 = q.value(i++).toInt();
    // Both time columns go through readTime.
    r.lrsj = TMainData::readTime(q.value(i++));
    r.lrr = str(q, i++);
    r.uptime = TMainData::readTime(q.value(i++));
    r.sta = str(q, i++);
    r.approvenum = str(q, i++);
    r.iscompare = q.value(i++).toInt();
    r.importer = str(q, i++);
    r.importid = str(q, i++);
    return r;
}

bool Exists(const QString &gid)
{
    return MainData().query(QStringLiteral("select gid from kx_question where gid=:gid"), {{QStringLiteral("gid"), gid}}).next();
}

void Save(const QuestionRecord &q, bool isNew)
{
    TMainData &data = MainData();
    QVariantMap params = paramsOf(q);
    // Every save sends the question back to the compare engine.
    params.insert(QStringLiteral("iscompare"), 1);
    WriteTransaction transaction(data);
    if (isNew) {
        // Joining with ",:" and prefixing ":" gives the placeholders ":gid,:catalogid,..." in the
        // same order as the column list.
        data.exec(QStringLiteral("insert into kx_question(") + columnList() + QStringLiteral(") values(:")
                      + ColumnNames.join(QStringLiteral(",:")) + u')',
                  params);
    } else {
        // Only what the entry windows edit is written back: the usage count may have been raised
        // by another workstation while the question was open, and who entered it when, and where
        // it was imported from, never change.
        QStringList sets;
        // Only gid is bound besides the edited columns. With the 26 columns, gid and the five kept
        // columns are skipped, so 20 are set.
        QVariantMap updateParams{{QStringLiteral("gid"), q.gid}};
        for (const QString &n : ColumnNames) {
            if (n == QLatin1String("gid") || ColumnsNotEdited.contains(n))
                continue;
            sets << quoted(n) + QStringLiteral("=:") + n;
            updateParams.insert(n, params.value(n));
        }
        QSqlQuery update = data.query(QStringLiteral("update kx_question set ") + sets.join(u',') + QStringLiteral(" where gid=:gid"),
                                      updateParams);
        // Deleted elsewhere while it was open: it must not come back by being saved.
        if (update.numRowsAffected() < 1)
            throw DbError(QStringLiteral("题目不存在或已被删除"));
    }
    // Reached only when the insert, or an update that found its row, has gone through.
    transaction.commit();
}

QList<QuestionListRow> EntryRows(const QString &userId)
{
    // A user's questions still at approval level 0, ordered by entry time with gid breaking ties
    // so the order is stable.
    return rowsOf(MainData().query(QStringLiteral("select gid,title,iscompare from kx_question "
                                                  "where lrr=:id and approvenum='0' order by lrsj,gid"),
                                   {{QStringLiteral("id"), userId}}));
}

QList<QuestionListRow> ApprovalRows(int level, int from, int rows)
{
    // The state comes first in the approval index, then the level and the entry time: the page
    // is read along it in order, however many questions wait.
    // Named on SQLite, so that a bank without statistics is not read through another index
    // (the user's catalogs, say) and sorted.
    const bool sqlite = MainData().engine() == Engine::SQLite;
    // The index hint is added only on SQLite; other engines get the plain table name.
    QString sql = QStringLiteral("select gid,title,iscompare from kx_question%1 where sta='1' and approvenum=:lvl")
                      .arg(sqlite ? QStringLiteral(" indexed by ix_question_approval") : QString());
    const QString rights = CurrentUser.catalogCondition(QStringLiteral("catalogid"));
    // An empty condition means the user is limited to no catalogs and sees every waiting question.
    if (!rights.isEmpty())
        sql += QStringLiteral(" and ") + rights;
    sql += QStringLiteral(" order by lrsj,gid");
    // A negative rows reads the whole list. Otherwise, for example, from 40 and rows 20 give
    // "limit 20 offset 40", and a negative from is read as 0.
    if (rows >= 0)
        sql += QStringLiteral(" limit %1 offset %2").arg(rows).arg(qMax(from, 0));
    // Level n lists the questions whose approvenum is n-1, so level 1 lists those at "0".
    return rowsOf(MainData().query(sql, {{QStringLiteral("lvl"), QString::number(level - 1)}}));
}

QList<QuestionListRow> SingleRow(const QString &gid)
{
    return rowsOf(MainData().query(QStringLiteral("select gid,title,iscompare from kx_question where gid=:gid"),
                                   {{QStringLiteral("gid"), gid}}));
}

QString CatalogCaption(const QString &catalogId)
{
    // An empty id returns empty text without a query.
    if (catalogId.isEmpty())
        return {};
    return MainData().scalar(QStringLiteral("select caption from kx_catalog where id=:id"), {{QStringLiteral("id"), catalogId}}).toString();
}

} // namespace QuestionStore

} // namespace lv
