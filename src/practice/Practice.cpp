/*
 * Loads practice questions, judges a run's answers, files each answer as a history row, and lists
 * or deletes a user's history rows. Every public method first asks whether the session is a
 * student on a server bank. If so, it goes through the server's lv_practice_* functions; otherwise
 * it works on kx_question and kx_question_his directly. For a student, questionSet returns
 * questions without keys, and judgeRun must then fetch the keys of the answered questions before
 * it can judge them.
 */
#include "practice/Practice.h"

#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/ServerRights.h"
#include "practice/Judging.h"
#include "practice/TestSitting.h"

#include <QSqlQuery>

#include <algorithm>

namespace lv {
namespace {

// Wraps a UTF-8 literal as a QString; every SQL text and parameter name in this file goes through
// it.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Linear search returning the first question with the gid, or nullptr when none matches. The
// pointer points into the list and is valid only while that list is not changed.
const PracticeQuestion *findQuestion(const QList<PracticeQuestion> &questions, const QString &gid)
{
    for (const PracticeQuestion &q : questions)
        if (q.gid == gid)
            return &q;
    return nullptr;
}

// Picks the answer field for base kinds 1 to 4; any other value gives an empty string. It must
// keep the same mapping as keyIn, so an answer is always compared with the key of the same field.
QString answerIn(const PracticeAnswer &a, int baseKind)
{
    switch (baseKind) {
    case 1:
        return a.adx;
    case 2:
        return a.adxt;
    case 3:
        return a.apd;
    case 4:
        return a.awbjq;
    default:
        return {};
    }
}

// Mirror of answerIn for the question's key fields; an unknown base kind gives an empty key.
QString keyIn(const PracticeQuestion &q, int baseKind)
{
    switch (baseKind) {
    case 1:
        return q.adx;
    case 2:
        return q.adxt;
    case 3:
        return q.apd;
    case 4:
        return q.awbjq;
    default:
        return {};
    }
}

// Asked afresh on every call, not cached, so each public method follows the session as it stands
// at that moment.
bool studentOnServer()
{
    return ServerRights::session(MainData()) == ServerRights::Session::Student;
}

// The columns every question set starts with: gid, catalogid, kind, qlevel, memo, title, question.
PracticeQuestion questionOf(const QSqlQuery &q)
{
    // Callers must select these seven columns first and in this order; the key and analysis fields
    // stay empty here.
    PracticeQuestion p;
    p.gid = q.value(0).toString();
    p.catalogid = q.value(1).toString();
    p.kind = q.value(2).toString();
    p.qlevel = q.value(3).toString();
    p.memo = q.value(4).toString();
    p.title = q.value(5).toString();
    p.question = q.value(6).toByteArray();
    return p;
}

// A student on a server bank reads the questions without keys and analyses, of his own catalogs.
QList<PracticeQuestion> studentQuestionSet(const PracticeFilter &filter)
{
    // The whole filter goes to the server function, and no user id is passed with it.
    QList<PracticeQuestion> rows;
    QSqlQuery q = MainData().query(s("select gid,catalogid,kind,qlevel,memo,title,question from "
                                     "lv_practice_questions(:catalog, :kind, :level, :history)"),
                                   {{s("catalog"), filter.catalogId},
                                    {s("kind"), filter.kindId},
                                    {s("level"), filter.levelCode},
                                    {s("history"), filter.historyOnly}});
    while (q.next()) {
        PracticeQuestion p = questionOf(q);
        rows << p;
    }
    return rows;
}

} // namespace

QList<PracticeQuestion> PracticeRules::questionSet(const PracticeFilter &filter, const QString &userId)
{
    if (studentOnServer())
        return studentQuestionSet(filter);
    // Only questions with sta '0' and a non-empty kind are read.
    QString sql = s("select gid,catalogid,kind,qlevel,memo,title,question,\"analyse\",awb,adx,adxt,apd,awbjq from kx_question "
                    "where sta='0' and kind is not null and kind<>''");
    QVariantMap params;
    // An empty condition means the user's catalogs are not restricted.
    const QString limit = CurrentUser.catalogCondition(s("catalogid"));
    if (!limit.isEmpty())
        sql += s(" and ") + limit;
    if (!filter.catalogId.isEmpty()) {
        // The catalog's bh is turned into a prefix pattern, so the chosen catalog and every
        // catalog whose bh starts with it are included.
        const QString bh = MainData().scalar(s("select bh from kx_catalog where id=:id"), {{s("id"), filter.catalogId}}).toString();
        sql += s(" and catalogid in (select id from kx_catalog where bh like :bh escape '\\')");
        params.insert(s("bh"), TMainData::prefixPattern(bh));
    }
    if (!filter.kindId.isEmpty()) {
        sql += s(" and kind=:kind");
        params.insert(s("kind"), filter.kindId);
    }
    if (!filter.levelCode.isEmpty()) {
        sql += s(" and qlevel=:level");
        params.insert(s("level"), filter.levelCode);
    }
    if (filter.historyOnly) {
        // Questions the user answered wrongly in practice and has not answered right since; the
        // answers of tests are no practice.
        sql += s(" and gid in (select h.qgid from kx_question_his h where h.lrr=:me and (h.testxsid is null or h.testxsid='') "
                 "and h.isright in (:wrong, :partial) and not exists(select 1 from kx_question_his r where r.lrr=:me "
                 "and r.qgid=h.qgid and (r.testxsid is null or r.testxsid='') and r.isright=:right and r.lrsj>=h.lrsj))");
        // The same :me parameter serves both the outer and the inner history lookup.
        params.insert(s("me"), userId);
        params.insert(s("wrong"), JudgedWrong);
        params.insert(s("partial"), JudgedPartial);
        params.insert(s("right"), JudgedRight);
    }
    // Newest first; gid breaks ties so the order is stable between runs.
    sql += s(" order by lrsj desc, gid");
    QList<PracticeQuestion> rows;
    QSqlQuery q = MainData().query(sql, params);
    while (q.next()) {
        PracticeQuestion p = questionOf(q);
        // Columns 7 to 12 exist only in this query, not in the student's server set.
        p.analyse = q.value(7).toByteArray();
        p.awb = q.value(8).toByteArray();
        p.adx = q.value(9).toString();
        p.adxt = q.value(10).toString();
        p.apd = q.value(11).toString();
        p.awbjq = q.value(12).toString();
        rows << p;
    }
    return rows;
}

void PracticeRules::judgeRun(QList<PracticeAnswer> &answers, QList<PracticeQuestion> &questions)
{
    if (studentOnServer()) {
        // Keys are fetched with one query per answered question only; unanswered questions, or
        // ones the server returns no row for, keep their empty keys.
        for (PracticeQuestion &p : questions) {
            const bool answered = std::any_of(answers.cbegin(), answers.cend(), [&p](const PracticeAnswer &a) { return a.qgid == p.gid; });
            if (!answered)
                continue;
            QSqlQuery k = MainData().query(s("select adx,adxt,apd,awbjq,awb,\"analyse\" from lv_practice_key(:gid)"), {{s("gid"), p.gid}});
            if (!k.next())
                continue;
            p.adx = k.value(0).toString();
            p.adxt = k.value(1).toString();
            p.apd = k.value(2).toString();
            p.awbjq = k.value(3).toString();
            p.awb = k.value(4).toByteArray();
            p.analyse = k.value(5).toByteArray();
        }
    }
    // Answers whose question is not in the set are left untouched.
    for (PracticeAnswer &a : answers) {
        const PracticeQuestion *q = findQuestion(questions, a.qgid);
        if (!q)
            continue;
        a.title = q->title;
        a.kind = q->kind;
        // The same base kind selects both the answer and the key that are compared.
        const int b = MainData().KindTypeOf(q->kind);
        const PracticeJudgement j = judgePractice(b, answerIn(a, b), keyIn(*q, b));
        // When the judge gives no verdict, isright, azjda and arightwb keep the values they
        // already had.
        if (!j.judged)
            continue;
        a.isright = j.isright;
        a.azjda = j.answer;
        a.arightwb = j.key;
    }
}

void PracticeRules::file(const PracticeAnswer &a, const PracticeQuestion &q, const QString &userId, const QDateTime &now)
{
    // The server variant passes only the ids and the student's answer; no user id or time is sent
    // from here.
    if (studentOnServer()) {
        // The server copies the question into the row and stamps it with the student and its time.
        MainData().query(s("select lv_practice_file(:gid, :qgid, :isright, :hisawb, :hisawbjq, :hisadx, :hisadxt, :hisapd)"),
                         {{s("gid"), a.gid},
                          {s("qgid"), q.gid},
                          {s("isright"), a.isright},
                          {s("hisawb"), a.awb.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(a.awb)},
                          {s("hisawbjq"), a.awbjq},
                          {s("hisadx"), a.adx},
                          {s("hisadxt"), a.adxt},
                          {s("hisapd"), a.apd}});
        return;
    }
    // The question's columns are copied into the row, so the history row carries the question as
    // it was when filed, along with the answer, the verdict, the time and the user.
    MainData().exec(
        s("insert into kx_question_his(gid,qgid,catalogid,kind,qlevel,memo,title,question,awb,\"analyse\",awbjq,adx,adxt,apd,"
          "isright,hisawb,hisawbjq,hisadx,hisadxt,hisapd,lrsj,lrr) values(:gid,:qgid,:catalogid,:kind,:qlevel,:memo,:title,"
          ":question,:awb,:analyse,:awbjq,:adx,:adxt,:apd,:isright,:hisawb,:hisawbjq,:hisadx,:hisadxt,:hisapd,:lrsj,:lrr)"),
        {{s("gid"), a.gid},
         {s("qgid"), q.gid},
         {s("catalogid"), q.catalogid},
         {s("kind"), q.kind},
         {s("qlevel"), q.qlevel},
         {s("memo"), q.memo},
         {s("title"), q.title},
         {s("question"), q.question},
         {s("awb"), q.awb},
         {s("analyse"), q.analyse},
         {s("awbjq"), q.awbjq},
         {s("adx"), q.adx},
         {s("adxt"), q.adxt},
         {s("apd"), q.apd},
         {s("isright"), a.isright},
         {s("hisawb"), a.awb.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(a.awb)},
         {s("hisawbjq"), a.awbjq},
         {s("hisadx"), a.adx},
         {s("hisadxt"), a.adxt},
         {s("hisapd"), a.apd},
         {s("lrsj"), now},
         {s("lrr"), userId}});
}

// The selected columns come from AnswerRowColumns and are read back by readAnswerRow, so the two
// must agree in order.
QList<AnswerRow> PracticeRules::history(const QString &userId)
{
    QList<AnswerRow> rows;
    const bool student = studentOnServer();
    // A student's rows come from the server function, which takes no parameters; otherwise only
    // the user's own rows are read, newest first.
    QSqlQuery q = MainData().query(s("select ") + AnswerRowColumns()
                                       + (student ? s(" from lv_practice_history()")
                                                  : s(" from kx_question_his where lrr=:me order by lrsj desc, gid")),
                                   student ? QVariantMap{} : QVariantMap{{s("me"), userId}});
    while (q.next())
        rows << readAnswerRow(q);
    return rows;
}

// Returns true only when a row was removed. Another user's gid, an unknown gid or a test answer
// all give false.
bool PracticeRules::removeHistory(const QString &gid, const QString &userId)
{
    if (studentOnServer())
        return MainData().scalar(s("select lv_practice_remove(:gid)"), {{s("gid"), gid}}).toInt() > 0;
    // Answers of a test belong to its attempt and its grading: they stay.
    return MainData()
               .query(s("delete from kx_question_his where gid=:gid and lrr=:me and (testxsid is null or testxsid='')"),
                      {{s("gid"), gid}, {s("me"), userId}})
               .numRowsAffected()
        > 0;
}

} // namespace lv
