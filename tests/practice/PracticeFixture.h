#pragma once
// Rows of a bank with questions, recorded papers, tests, students and graders, written the way
// the bank's own modules write them.
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/Passwords.h"
#include "practice/TestSetup.h"
#include "practice/TestSitting.h"

#include <QDateTime>
#include <QMap>
#include <QSqlQuery>
#include <QStringList>

namespace fx {

inline QString str(const char *t)
{
    return QString::fromUtf8(t);
}

// The kind id of a fresh bank's kind with this base kind (1 单选题 ... 5 问答题).
inline QString kindOf(int base)
{
    return lv::MainData().scalar(str("select id from kx_questionkind where kind=:k"), {{str("k"), QString::number(base)}}).toString();
}

inline int countOf(const QString &sql, const QVariantMap &params = {})
{
    return lv::MainData().scalar(sql, params).toInt();
}

// An approved question of a base kind with its key in the kind's column.
inline QString addQuestion(int base, const QString &key, const QString &title = {}, const QString &catalog = str("C1"),
                           const QString &level = str("1"))
{
    const QString gid = lv::NewId();
    QVariantMap v{{str("gid"), gid},
                  {str("catalogid"), catalog},
                  {str("kind"), kindOf(base)},
                  {str("qlevel"), level},
                  {str("title"), title.isEmpty() ? str("题") + gid.left(6) : title},
                  {str("question"), (str("<p>题目 ") + title + str("</p>")).toUtf8()},
                  {str("analyse"), str("<p>解析</p>").toUtf8()},
                  {str("adx"), base == 1 ? key : QString()},
                  {str("adxt"), base == 2 ? key : QString()},
                  {str("apd"), base == 3 ? key : QString()},
                  {str("awbjq"), base == 4 ? key : QString()},
                  {str("awb"), base == 5 ? key.toUtf8() : QByteArray()},
                  {str("answerkeyword"), base == 5 ? key : str(" ")},
                  {str("lrsj"), QDateTime(QDate(2026, 1, 1), QTime(8, 0)).addSecs(lv::MainData().scalar(str("select count(*) from kx_question")).toInt())}};
    lv::MainData().exec(str("insert into kx_question(gid,catalogid,kind,qlevel,title,question,\"analyse\",adx,adxt,apd,awbjq,awb,"
                            "answerkeyword,count1,lrsj,lrr,sta,approvenum,iscompare) values(:gid,:catalogid,:kind,:qlevel,"
                            ":title,:question,:analyse,:adx,:adxt,:apd,:awbjq,:awb,:answerkeyword,0,:lrsj,'T','0','0',1)"),
                        v);
    return gid;
}

// A recorded paper: its questions at sort1 0, 10, 20, ... and one scoring row per kind and level
// with the points of a question of that kind, the counter going on after the questions.
inline QString recordPaper(const QString &title, const QStringList &questions, const QMap<int, int> &pointsByBase)
{
    const QString gid = lv::NewId();
    lv::TMainData &d = lv::MainData();
    d.exec(str("insert into kx_exammain(gid,title,lrr,lrsj,genkind) values(:gid,:title,'T',:lrsj,0)"),
           {{str("gid"), gid}, {str("title"), title}, {str("lrsj"), QDateTime(QDate(2026, 1, 2), QTime(9, 0))}});
    int t = 0;
    for (const QString &q : questions) {
        d.exec(str("insert into kx_examquestion(gid,questionid,examid,sort1) values(:gid,:q,:e,:s)"),
               {{str("gid"), lv::NewId()}, {str("q"), q}, {str("e"), gid}, {str("s"), t}});
        t += 10;
    }
    for (auto it = pointsByBase.cbegin(); it != pointsByBase.cend(); ++it) {
        d.exec(str("insert into kx_examscore(gid,exid,kind,qlevel,fz,sl,sort1) values(:gid,:e,:k,1,:fz,1,:s)"),
               {{str("gid"), lv::NewId()}, {str("e"), gid}, {str("k"), kindOf(it.key())}, {str("fz"), it.value()}, {str("s"), t}});
        t += 10;
    }
    return gid;
}

// A staff account (teacher or template) with a role; returns its id.
inline QString addStaff(const QString &login, const QString &truename, int approvenum = 0, int isalldata = 0)
{
    const QString id = lv::NewId();
    lv::MainData().exec(str("insert into kx_user(id,name,truename,pwd,roleid,approvenum,isalldata,attr) "
                            "values(:id,:n,:t,'x','ROLE-T',:a,:i,'')"),
                        {{str("id"), id}, {str("n"), login}, {str("t"), truename}, {str("a"), approvenum}, {str("i"), isalldata}});
    return id;
}

// A test stored the way the setup module stores it.
inline lv::TestRow addTest(const QString &name, int mode, const QDateTime &begin, int minutes, const QStringList &papers,
                           const QStringList &graders = {}, const QString &templateId = {}, const QDateTime &end = {})
{
    lv::TestRow t;
    t.tname = name;
    t.tksfs = mode;
    t.tbegintime = begin;
    t.tendtime = end.isValid() ? end : begin.addSecs(qint64(minutes) * 60);
    t.tkssc = minutes;
    t.tkind = templateId;
    const QString refusal = lv::TestSetup::save(t, papers, graders);
    Q_ASSERT(refusal.isEmpty());
    return t;
}

// A student enrolled in a test with his account (password "pw"); returns the attempt's gid.
inline QString enroll(const QString &testGid, const QString &login, const QString &truename = {})
{
    const QString gid = lv::NewId();
    lv::TMainData &d = lv::MainData();
    d.exec(str("insert into kx_testxs(gid,testid,loginname,truename,pwd) values(:g,:t,:l,:n,'')"),
           {{str("g"), gid}, {str("t"), testGid}, {str("l"), login}, {str("n"), truename.isEmpty() ? login : truename}});
    if (!d.scalar(str("select id from kx_user where name=:n"), {{str("n"), login}}).isValid())
        d.exec(str("insert into kx_user(id,name,truename,pwd,roleid,approvenum,isalldata,attr) values(:id,:n,:t,:p,'ROLE-S',0,0,'1')"),
               {{str("id"), str("U-") + login}, {str("n"), login}, {str("t"), truename.isEmpty() ? login : truename},
                {str("p"), str("x")}});
    return gid;
}

// Acts as the account with this login name, as a login would set it.
inline void actAs(const QString &login)
{
    QSqlQuery q = lv::MainData().query(str("select id,name,truename,roleid from kx_user where name=:n"), {{str("n"), login}});
    if (q.next()) {
        lv::CurrentUser.Id = q.value(0).toString();
        lv::CurrentUser.LoginName = q.value(1).toString();
        lv::CurrentUser.TrueName = q.value(2).toString();
        lv::CurrentUser.RoleId = q.value(3).toString();
    }
    lv::CurrentUser.IsAllData = 0;
    lv::CurrentUser.CatalogIdList.clear();
}

// A class of six graded attempts (and one not graded) on a paper of four questions worth 2, 2,
// 4 and 2 points. Scores per attempt, question by question, with their totals:
//   A 2 2 4 0 = 8   B 2 0 4 0 = 6   C 2 2 1 0 = 5   D 0 2 2 0 = 4   F 0 0 1 2 = 3   E 2 0 0 0 = 2
// Upper third A, B; lower third F, E.
inline QString smallClass()
{
    const QStringList qs{addQuestion(1, str("A"), str("一")), addQuestion(1, str("B"), str("二")),
                         addQuestion(5, str("x"), str("三")), addQuestion(3, str("对"), str("四"))};
    // Kind 1 is worth 2, kind 5 is worth 4, kind 3 is worth 2; a second row of kind 1 is ignored.
    const QString paper = recordPaper(str("卷"), qs, {{1, 2}, {5, 4}, {3, 2}});
    lv::MainData().exec(str("insert into kx_examscore(gid,exid,kind,qlevel,fz,sl,sort1) values('ZZ',:e,:k,2,9,1,999)"),
                    {{str("e"), paper}, {str("k"), kindOf(1)}});
    const QDateTime begin(QDate(2026, 5, 4), QTime(10, 0));
    const lv::TestRow test = addTest(str("单元测验"), 1, begin, 60, {paper});
    const QList<QPair<const char *, QList<int>>> marks{{"A", {2, 2, 4, 0}}, {"B", {2, 0, 4, 0}}, {"C", {2, 2, 1, 0}},
                                                       {"D", {0, 2, 2, 0}}, {"E", {2, 0, 0, 0}}, {"F", {0, 0, 1, 2}},
                                                       {"G", {2, 2, 4, 2}}};
    for (const auto &m : marks) {
        const QString login = str(m.first);
        enroll(test.gid, login, str("学生") + login);
        const lv::OpenTest open = lv::TestSitting::openTests(login, begin).first();
        lv::TestSitting::buildPaper(open, str("U"), begin);
        int total = 0;
        for (int i = 0; i < 4; ++i) {
            lv::MainData().exec(str("update kx_question_his set score2=:s where testxsid=:x and sort1=:o"),
                            {{str("s"), m.second.at(i)}, {str("x"), open.xsgid}, {str("o"), i * 10}});
            total += m.second.at(i);
        }
        const bool graded = login != str("G");
        lv::MainData().exec(str("update kx_testxs set isfinish=0, ispj=:p, score1=:s where gid=:x"),
                        {{str("p"), graded ? 0 : 1}, {str("s"), graded ? QVariant(total) : QVariant()}, {str("x"), open.xsgid}});
    }
    return test.gid;
}

} // namespace fx
