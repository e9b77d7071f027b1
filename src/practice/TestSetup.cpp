/*
 * Reads and writes test setup in the database: tests (kx_testset), their linked papers
 * (kx_testexam) and graders (kx_testpj), and the students enrolled in a test (kx_testxs). save
 * rewrites a test and all its links in one write transaction and then frees grading claims of
 * removed graders. importStudents checks the test's template account and the file's login names
 * first, hashes every password outside the transaction, and then writes each student's attempt
 * row, account and server identity in one transaction. Staff accounts are those whose attr is null
 * or empty; imported students are marked attr='1'.
 */
#include "practice/TestSetup.h"

#include "core/Clock.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/Passwords.h"
#include "core/ServerRights.h"
#include "practice/Grading.h"

#include <QSet>
#include <QSqlQuery>

namespace lv {
namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// The column order matches the select in listTests: gid, tname, tksfs, tbegintime, tendtime,
// tkssc, tkind, lrr, lrsj, sjsx.
TestRow readTest(const QSqlQuery &q)
{
    TestRow t;
    t.gid = q.value(0).toString();
    t.tname = q.value(1).toString();
    t.tksfs = q.value(2).toInt();
    t.tbegintime = TMainData::readTime(q.value(3));
    t.tendtime = TMainData::readTime(q.value(4));
    t.tkssc = q.value(5).toInt();
    t.tkind = q.value(6).toString();
    t.lrr = q.value(7).toString();
    t.lrsj = TMainData::readTime(q.value(8));
    t.shuffled = q.value(9).toInt() != 0;
    return t;
}

// Returns the first column of sql for every row. The sql must use :testid as its only parameter.
QStringList column(const QString &sql, const QString &testGid)
{
    QStringList ids;
    QSqlQuery q = MainData().query(sql, {{s("testid"), testGid}});
    while (q.next())
        ids << q.value(0).toString();
    return ids;
}

} // namespace

QList<TestRow> TestSetup::listTests(bool running, const QDateTime &now)
{
    // A test with no end time is always listed as ended, never as running.
    const QString cond = running ? s("tendtime > :now") : s("(tendtime <= :now or tendtime is null)");
    QList<TestRow> rows;
    QSqlQuery q = MainData().query(
        s("select gid,tname,tksfs,tbegintime,tendtime,tkssc,tkind,lrr,lrsj,sjsx from kx_testset where ") + cond
            + s(" order by tbegintime desc, gid"),
        {{s("now"), now}});
    while (q.next())
        rows << readTest(q);
    return rows;
}

TestRow TestSetup::newTest()
{
    TestRow t;
    t.gid = NewId();
    // The new test starts now and ends an hour later. The other fields keep TestRow's defaults
    // (fixed time, 60 minutes) and an empty lrr, so its first save sets the creator.
    const QDateTime now = Clock::nowSeconds();
    t.tbegintime = now;
    t.tendtime = now.addSecs(60 * 60);
    return t;
}

QList<TickItem> TestSetup::papers()
{
    QList<TickItem> rows;
    QSqlQuery q = MainData().query(s("select gid,title from kx_exammain order by lrsj desc, gid"));
    while (q.next())
        rows << TickItem{q.value(0).toString(), q.value(1).toString()};
    return rows;
}

QList<TickItem> TestSetup::staff()
{
    QList<TickItem> rows;
    // Only staff accounts are listed here, without student accounts (attr '1').
    QSqlQuery q = MainData().query(s("select id,truename from kx_user where attr is null or attr='' order by name, id"));
    while (q.next())
        rows << TickItem{q.value(0).toString(), q.value(1).toString()};
    return rows;
}

QList<TickItem> TestSetup::graders()
{
    // An account kept only as a rights template (a role without 老师批卷) is no grader; one
    // already grading a test stays listed, so that saving the test keeps him.
    QList<TickItem> rows;
    // Lists staff whose role has the Tfrmtestpj menu entry, together with any account that already
    // appears in kx_testpj for some test.
    QSqlQuery q = MainData().query(
        s("select u.id,u.truename from kx_user u where (u.attr is null or u.attr='') and (exists(select 1 from kx_rolemenu m "
          "where m.roleid=u.roleid and m.controlname='Tfrmtestpj') or exists(select 1 from kx_testpj p where p.userid=u.id)) "
          "order by u.name, u.id"));
    while (q.next())
        rows << TickItem{q.value(0).toString(), q.value(1).toString()};
    return rows;
}

QStringList TestSetup::linkedPapers(const QString &testGid)
{
    return column(s("select examid from kx_testexam where testid=:testid"), testGid);
}

QStringList TestSetup::linkedGraders(const QString &testGid)
{
    return column(s("select userid from kx_testpj where testid=:testid"), testGid);
}

QList<StudentRow> TestSetup::students(const QString &testGid)
{
    QList<StudentRow> rows;
    QSqlQuery q = MainData().query(s("select gid,loginname,truename,ewsj from kx_testxs where testid=:testid order by loginname, gid"),
                                   {{s("testid"), testGid}});
    while (q.next())
        rows << StudentRow{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toInt()};
    return rows;
}

QString TestSetup::setExtraTime(const QString &gid, int minutes)
{
    // The bounds are inclusive: 0 and MaxExtraMinutes are both accepted, and 0 takes the extra
    // time back.
    if (minutes < 0 || minutes > MaxExtraMinutes)
        return s("加时应在0到%1分钟之间").arg(MaxExtraMinutes);
    MainData().execOnRow(s("update kx_testxs set ewsj=:m where gid=:g"), {{s("m"), minutes}, {s("g"), gid}});
    return {};
}

QString TestSetup::save(TestRow &test, const QStringList &paperIds, const QStringList &graderIds)
{
    if (test.tname.trimmed().isEmpty())
        return s("请输入考试名称");
    if (test.tkssc <= 0)
        return s("考试时长必须大于0");
    // All changes are made on a copy. The caller's test receives the new gid, creator and end time
    // only after the commit.
    TestRow t = test;
    if (t.gid.isEmpty())
        t.gid = NewId();
    const bool first = t.lrr.isEmpty();
    if (first) {
        t.lrr = CurrentUser.Id;
        t.lrsj = Clock::nowSeconds();
    }
    // For a fixed-time test the end is derived from the begin. Example: begin 09:00 with tkssc 90
    // gives 09:00 + 5400 s = 10:30. The cast to qint64 keeps the product in range.
    if (t.tksfs == 1)
        t.tendtime = t.tbegintime.addSecs(qint64(t.tkssc) * 60);
    TMainData &d = MainData();
    WriteTransaction tx(d);
    const QVariantMap values{{s("gid"), t.gid},           {s("tname"), t.tname},         {s("tksfs"), t.tksfs},
                             {s("tbegintime"), t.tbegintime}, {s("tendtime"), t.tendtime}, {s("tkssc"), t.tkssc},
                             {s("tkind"), t.tkind},       {s("lrr"), t.lrr},             {s("lrsj"), t.lrsj},
                             {s("sjsx"), t.shuffled ? 1 : 0}};
    // An update or an insert is chosen by checking whether the gid already exists. A new row is
    // inserted with isfinish=1.
    const bool exists = d.scalar(s("select count(*) from kx_testset where gid=:gid"), {{s("gid"), t.gid}}).toInt() > 0;
    if (exists)
        d.exec(s("update kx_testset set tname=:tname,tksfs=:tksfs,tbegintime=:tbegintime,tendtime=:tendtime,"
                 "tkssc=:tkssc,tkind=:tkind,lrr=:lrr,lrsj=:lrsj,sjsx=:sjsx where gid=:gid"),
               values);
    else
        d.exec(s("insert into kx_testset(gid,tname,tksfs,tbegintime,tendtime,tkssc,tkind,isfinish,lrr,lrsj,sjsx) "
                 "values(:gid,:tname,:tksfs,:tbegintime,:tendtime,:tkssc,:tkind,1,:lrr,:lrsj,:sjsx)"),
               values);
    // The links are replaced, not merged: every earlier paper and grader link of the test is
    // deleted, and each id passed in gets a new link row with its own gid. An empty list leaves
    // the test with no links of that kind.
    d.exec(s("delete from kx_testexam where testid=:testid"), {{s("testid"), t.gid}});
    for (const QString &id : paperIds)
        d.exec(s("insert into kx_testexam(gid,examid,testid) values(:gid,:examid,:testid)"),
               {{s("gid"), NewId()}, {s("examid"), id}, {s("testid"), t.gid}});
    d.exec(s("delete from kx_testpj where testid=:testid"), {{s("testid"), t.gid}});
    for (const QString &id : graderIds)
        d.exec(s("insert into kx_testpj(gid,userid,testid) values(:gid,:userid,:testid)"),
               {{s("gid"), NewId()}, {s("userid"), id}, {s("testid"), t.gid}});
    // A grader taken off the test could not finish the attempts he claimed: they are free again.
    Grading::releaseUnlinkedClaims(t.gid);
    tx.commit();
    // The caller's test is updated only after the commit, with the new gid, creator and end time.
    test = t;
    return {};
}

QString TestSetup::importStudents(const QString &testGid, const QList<StudentLine> &students,
                                  const std::function<void(int, int)> &progress)
{
    TMainData &d = MainData();
    // The test must already be saved and must name a template account. That account must still
    // exist as a staff account, because its role, approvenum and isalldata are copied to every
    // imported student.
    QSqlQuery tq = d.query(s("select tkind from kx_testset where gid=:gid"), {{s("gid"), testGid}});
    if (!tq.next())
        return s("请先保存考试，再导入考生");
    const QString templateId = tq.value(0).toString();
    if (templateId.isEmpty())
        return s("请先为考试选择权限模板并保存，再导入考生");
    QSqlQuery uq = d.query(s("select roleid,approvenum,isalldata from kx_user where id=:id and (attr is null or attr='')"),
                           {{s("id"), templateId}});
    if (!uq.next())
        return s("考试的权限模板账号已不存在，请重新选择权限模板");
    const QVariant roleid = uq.value(0);
    const int approvenum = uq.value(1).toInt();
    const int isalldata = uq.value(2).toInt();
    // A file names accounts: one naming a teacher's or an administrator's account would replace
    // its password and rights and lock its owner out. Such a file imports nothing.
    QSet<QString> staff;
    // Any account not marked '1' counts as staff, whether its attr is null, empty or something
    // else.
    QSqlQuery sq = d.query(s("select name from kx_user where attr is null or attr<>'1'"));
    while (sq.next())
        staff.insert(sq.value(0).toString());
    // The whole list is checked before anything is written, and the first staff login in file
    // order is reported with its line number.
    for (const StudentLine &st : students)
        if (staff.contains(st.loginname))
            return s("第%1行的登录账号“%2”是老师或管理员的账号，不能导入为考生").arg(st.line).arg(st.loginname);

    // Hashing is slow by design: it is done before the transaction, which then holds the bank
    // only for the writes.
    QStringList hashes;
    for (qsizetype i = 0; i < students.size(); ++i) {
        // Each hash keeps the index of its student, so hashes.at(i) below belongs to
        // students.at(i). progress receives (done, total), for example (1, 30) up to (30, 30).
        hashes << HashPassword(students.at(i).password);
        if (progress)
            progress(int(i + 1), int(students.size()));
    }

    WriteTransaction tx(d);
    for (qsizetype i = 0; i < students.size(); ++i) {
        const StudentLine &st = students.at(i);
        // An attempt row is found by login name within this test. An existing row keeps its gid
        // and gets the new true name; a new row is inserted. In both cases pwd is set to empty,
        // because the password goes into the account instead.
        const QVariant xs = d.scalar(s("select gid from kx_testxs where loginname=:name and testid=:testid"),
                                     {{s("name"), st.loginname}, {s("testid"), testGid}});
        if (xs.isValid())
            d.exec(s("update kx_testxs set truename=:truename,pwd='' where gid=:gid"),
                   {{s("truename"), st.truename}, {s("gid"), xs.toString()}});
        else
            d.exec(s("insert into kx_testxs(gid,testid,loginname,truename,pwd) values(:gid,:testid,:name,:truename,'')"),
                   {{s("gid"), NewId()}, {s("testid"), testGid}, {s("name"), st.loginname}, {s("truename"), st.truename}});
        const QVariantMap account{{s("name"), st.loginname}, {s("truename"), st.truename}, {s("pwd"), hashes.at(i)},
                                  {s("roleid"), roleid},     {s("approvenum"), approvenum}, {s("isalldata"), isalldata}};
        // The account is matched by login name across the whole user table. An existing account
        // keeps its id and is turned into a student account (attr='1'); otherwise a new id is
        // made. If a login appears twice in the file, the later line updates the rows the earlier
        // one created.
        const QVariant id = d.scalar(s("select id from kx_user where name=:name"), {{s("name"), st.loginname}});
        QVariantMap values = account;
        values.insert(s("id"), id.isValid() ? id.toString() : NewId());
        if (id.isValid())
            d.exec(s("update kx_user set name=:name,truename=:truename,pwd=:pwd,roleid=:roleid,approvenum=:approvenum,"
                     "isalldata=:isalldata,attr='1' where id=:id"),
                   values);
        else
            d.exec(s("insert into kx_user(id,name,truename,pwd,roleid,approvenum,isalldata,attr) "
                     "values(:id,:name,:truename,:pwd,:roleid,:approvenum,:isalldata,'1')"),
                   values);
        // The student's server login is made or changed in the same transaction as his account.
        ServerRights::setIdentity(d, values.value(s("id")).toString(), st.password);
    }
    tx.commit();
    return {};
}

void TestSetup::deleteStudent(const QString &gid)
{
    // Only the attempt row is removed; the student's account in kx_user stays.
    MainData().exec(s("delete from kx_testxs where gid=:gid"), {{s("gid"), gid}});
}

void TestSetup::deleteAllStudents(const QString &testGid)
{
    MainData().exec(s("delete from kx_testxs where testid=:testid"), {{s("testid"), testGid}});
}

} // namespace lv
