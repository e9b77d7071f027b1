/*
 * Grading runs through the columns of a kx_testxs attempt. isfinish=0 with ispj=1 means the
 * attempt waits for grading, pjr names the grader holding it, and ispj=0 means it is graded. A
 * grader lists attempts, claims one by writing his id into pjr, saves each row's score2, then
 * completes it, and every write re-checks in SQL that he still holds the claim. Release calls
 * clear pjr so another grader can claim the attempt. The shared ReleaseSql prefix ends in "and ",
 * so each release call appends exactly one condition.
 */
#include "practice/Grading.h"

#include "core/MainData.h"

#include <QSqlError>
#include <QSqlQuery>

namespace lv {
namespace {

// Builds a QString from UTF-8 text, for SQL literals and Chinese messages alike.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Attempts still to grade whose claim is given up.
const char *const ReleaseSql = "update kx_testxs set pjr='' where isfinish=0 and ispj=1 and pjr is not null and pjr<>'' and ";

// The pjr=:me branch lets the current holder claim his own attempt again, while another grader's
// non-empty pjr blocks it.
const char *const ClaimSql = "update kx_testxs set pjr=:me where gid=:g and isfinish=0 and ispj=1 "
                             "and (pjr is null or pjr='' or pjr=:me)";

} // namespace

// graded=true lists attempts this grader finished (ispj=0, pjr=him). Otherwise it lists waiting
// attempts that are unclaimed or his. The exists clause keeps only tests he is linked to in
// kx_testpj, and the left join keeps attempts with no matching kx_exammain row.
QList<GradingRow> Grading::attempts(const QString &graderId, bool graded)
{
    const QString cond = graded ? s("x.ispj=0 and x.pjr=:me") : s("x.ispj=1 and (x.pjr is null or x.pjr='' or x.pjr=:me)");
    QList<GradingRow> rows;
    QSqlQuery q = MainData().query(
        s("select x.gid,x.loginname,x.truename,t.tname,e.title,x.examid,x.score1 from kx_testxs x "
          "join kx_testset t on t.gid=x.testid left join kx_exammain e on e.gid=x.examid "
          "where x.examid is not null and x.examid<>'' and x.isfinish=0 and ")
            + cond
            + s(" and exists(select 1 from kx_testpj p where p.testid=x.testid and p.userid=:me) "
                "order by t.tname, x.loginname, x.gid"),
        {{s("me"), graderId}});
    while (q.next())
        rows << GradingRow{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                           q.value(4).toString(),  q.value(5).toString(), Score::parse(q.value(6))};
    return rows;
}

// The connection is opened before db() is used. System scores are carried only after the claim
// succeeds.
bool Grading::claim(const QString &xsgid, const QString &graderId)
{
    MainData().ensureOpen();
    if (!claim(MainData().db(), xsgid, graderId))
        return false;
    carrySystemScores(xsgid, graderId);
    return true;
}

// Only rows whose score2 is still NULL get score1 copied, so scores the grader already set are
// never overwritten.
void Grading::carrySystemScores(const QString &xsgid, const QString &graderId)
{
    // Choice, true-false and fill-in answers were judged at hand-in: their system score stands as
    // the grader's until he overrides it. Essays wait for him.
    MainData().exec(s("update kx_question_his set score2=score1 where testxsid=:xs and score2 is null and score1 is not null "
                      "and exists(select 1 from kx_questionkind k where k.id=kx_question_his.kind and k.kind in ('1','2','3','4')) "
                      "and exists(select 1 from kx_testxs x where x.gid=:xs and x.pjr=:me and x.ispj=1)"),
                    {{s("xs"), xsgid}, {s("me"), graderId}});
}

// A failed prepare or exec throws DbError. The claim counts as won only when exactly one row
// changed.
bool Grading::claim(QSqlDatabase db, const QString &xsgid, const QString &graderId)
{
    QSqlQuery q(db);
    if (!q.prepare(QString::fromLatin1(ClaimSql)))
        throw DbError::from(q.lastError());
    q.bindValue(s(":me"), graderId);
    q.bindValue(s(":g"), xsgid);
    if (!q.exec())
        throw DbError::from(q.lastError());
    return q.numRowsAffected() == 1;
}

// The judgement is computed from the row's old score2 before anything is written. Row and total
// change only after the conditional update hits exactly one row, so a throw leaves the caller's
// row and running total as they were. For example, a total of 30 with an old score of 5 and a new
// one of 8 becomes 33.
void Grading::saveScore(AnswerRow &row, const QString &xsgid, const QString &graderId, const OptScore &score,
                        int fullScore, Score &runningTotal, const QString &comment)
{
    const TeacherJudgement j = judgeByTeacher(row.score2, score, fullScore, runningTotal);
    TMainData &d = MainData();
    const QString kept = comment.trimmed().left(MaxCommentLength);
    const int changed = d.query(s("update kx_question_his set score2=:score2, isright=:isright, pjyj=:pjyj where gid=:gid "
                                  "and testxsid=:xs and exists(select 1 from kx_testxs x where x.gid=:xs and x.pjr=:me and x.ispj=1)"),
                                {{s("score2"), scoreBinding(score)}, {s("isright"), j.isright}, {s("pjyj"), kept},
                                 {s("gid"), row.gid}, {s("xs"), xsgid}, {s("me"), graderId}})
                            .numRowsAffected();
    if (changed != 1)
        throw DbError(s("这份试卷已不在您的批阅中，分数没有保存"));
    row.score2 = score;
    row.isright = j.isright;
    row.comment = kept;
    runningTotal = j.total;
}

// score2 is summed with NULL counting 0, and the total is stored with two decimals (42.5 becomes
// "42.50"). A throw before commit leaves the transaction uncommitted.
Score Grading::complete(const QString &xsgid, const QString &graderId)
{
    TMainData &d = MainData();
    WriteTransaction tx(d);
    QList<OptScore> scores;
    QSqlQuery q = d.query(s("select score2 from kx_question_his where testxsid=:xs"), {{s("xs"), xsgid}});
    while (q.next())
        scores << Score::parse(q.value(0));
    const Score total = finalScore(scores);
    const int changed = d.query(s("update kx_testxs set ispj=0, score1=:total where gid=:xs and pjr=:me and ispj=1"),
                                {{s("total"), total.fixedText()}, {s("xs"), xsgid}, {s("me"), graderId}})
                            .numRowsAffected();
    if (changed != 1)
        throw DbError(s("这份试卷已不在您的批阅中，不能完成批卷"));
    tx.commit();
    return total;
}

namespace {

// Returns the number of rows the release statement changed.
int released(const QString &sql, const QVariantMap &params)
{
    return MainData().query(sql, params).numRowsAffected();
}

} // namespace

// Frees claims on this test held by any pjr that has no kx_testpj link to it.
int Grading::releaseUnlinkedClaims(const QString &testId)
{
    return released(s(ReleaseSql) + s("testid=:t and not exists(select 1 from kx_testpj p where p.testid=:t and p.userid=kx_testxs.pjr)"),
                           {{s("t"), testId}});
}

int Grading::releaseClaimsOf(const QString &graderId)
{
    return released(s(ReleaseSql) + s("pjr=:me"), {{s("me"), graderId}});
}

bool Grading::releaseClaim(const QString &xsgid)
{
    return released(s(ReleaseSql) + s("gid=:g"), {{s("g"), xsgid}}) > 0;
}

} // namespace lv
