#include "Fixtures.h"
#include "PracticeFixture.h"
#include "admin/BankClearer.h"
#include "admin/PasswordChange.h"
#include "admin/UserAccounts.h"
#include "bank/CompareEngine.h"
#include "bank/SimilarPairs.h"
#include "core/Base64.h"
#include "core/Login.h"
#include "core/ChoiceOptions.h"
#include "core/EngineContract.h"
#include "core/ServerRights.h"
#include "core/SchemaVersion.h"
#include "core/Settings.h"
#include "core/TextCodec.h"
#include "setup/SetupTool.h"
#include "practice/Practice.h"
#include "practice/StudentCsv.h"
#include "transfer/BankBackup.h"
#include "transfer/BankImport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace lv;
using fx::str;

// A lab as an administrator sets it up: a server bank made by lvsetup on the staff computer, and a
// student workstation made by lvsetup with the one command for it. Whatever the workstation holds
// reaches only what a student may.
class TestServerRights final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void workstationHoldsOnlyTheGate();
    void gateReachesNoBankData_data();
    void gateReachesNoBankData();
    void studentSitsAndSeesOwnScore();
    void studentIsRefused_data();
    void studentIsRefused();
    void studentPractises();
    void practiceLeavesOutOpenTests();
    void teacherOnWorkstationUsesOwnLogin();
    void extraTimeKeepsAnEndedTestOpen();
    void studentTimeEndsOnTheServer_data();
    void studentTimeEndsOnTheServer();
    void keysWaitForTheLastStudent();
    void fixedTestStartsAtItsBegin();
    void shuffledOptionsJudgedOnTheServer();
    void accountsFollowTheirPasswords();
    void upgradeSetsTheRightsAgain();
    void staffComputerIsAWorkstation();
    void compareEngineNeedsTheOwner();

private:
    static void useDir(const QTemporaryDir &dir) { qputenv("LORVANE_HOME", dir.path().toUtf8()); }
    // The SQLSTATE of a statement on a connection, "" when it ran.
    static QString refusal(QSqlDatabase db, const QString &sql);
    QSqlDatabase gateConnection();
    // The workstation's program started afresh, logged in as the account when one is named.
    bool atWorkstation(const QString &name = {}, const QString &password = {});
    // Runs statements on the bank as its owner (the staff computer).
    static void asOwner(const QString &database, const QStringList &statements);
    static bool asOwnerTrue(const QString &database, const QString &sql);

    QTemporaryDir m_staffDir;
    QTemporaryDir m_workstation;
    QString m_database;
    QString m_address;
    QString m_ownXs;   // s1's attempt
    QString m_otherXs; // s2's attempt, handed in and graded
    QString m_otherRow;
    QString m_endedXs; // s1's attempt of a test that has ended
    QString m_laterXs; // s3's attempt of a fixed-time test that begins in an hour
    QString m_timedXs; // s3's attempt of the test 限时, its paper built
    QString m_peerXs;  // s4's attempt of 限时, handed in and graded
    QString m_single;  // the single-choice question of every paper
    bool m_ready = false;
};

QString TestServerRights::refusal(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return {};
    const QString code = q.lastError().nativeErrorCode();
    return code.isEmpty() ? str("error") : code;
}

QSqlDatabase TestServerRights::gateConnection()
{
    useDir(m_workstation);
    const ConnectionSettings held = ConnectionSettings::fromIni();
    return held.serverConnection(str("gate"), held.database);
}

bool TestServerRights::atWorkstation(const QString &name, const QString &password)
{
    useDir(m_workstation);
    TMainData::reset();
    return MainData().DataModuleCreate() && (name.isEmpty() || loginAs(name, password));
}

void TestServerRights::asOwner(const QString &database, const QStringList &statements)
{
    {
        QSqlDatabase owner = ConnectionSettings::testServer(database).serverConnection(str("owner"), database);
        QVERIFY(owner.open());
        for (const QString &sql : statements) {
            QSqlQuery q(owner);
            QVERIFY2(q.exec(sql), qPrintable(sql + u' ' + q.lastError().text()));
        }
        owner.close();
    }
    QSqlDatabase::removeDatabase(str("owner"));
}

bool TestServerRights::asOwnerTrue(const QString &database, const QString &sql)
{
    bool yes = false;
    {
        QSqlDatabase owner = ConnectionSettings::testServer(database).serverConnection(str("owner"), database);
        QSqlQuery q(owner);
        const bool ran = owner.open() && q.exec(sql) && q.next();
        if (!ran)
            qWarning() << sql << q.lastError().text();
        yes = ran && q.value(0).toBool();
        owner.close();
    }
    QSqlDatabase::removeDatabase(str("owner"));
    return yes;
}

void TestServerRights::initTestCase()
{
    if (!PgBank::available())
        QSKIP("no PostgreSQL test server (run the test command)");
    m_database = str("lvrights_") + QString::number(QCoreApplication::applicationPid());
    qputenv("LORVANE_DBNAME", m_database.toUtf8());
    m_address = qEnvironmentVariable("LV_PG_HOST") + u':' + qEnvironmentVariable("LV_PG_PORT");

    // The staff computer: the bank owner's login, the bank, the gate's password.
    useDir(m_staffDir);
    QCOMPARE(runSetup({str("lvsetup"), str("--server"), m_address, str("--login"), qEnvironmentVariable("LV_PG_USER"),
                       str("--password"), qEnvironmentVariable("LV_PG_PASSWORD"), str("--gate-password"), str("gate-secret")}),
             0);
    QVERIFY(MainData().DataModuleCreate());
    QVERIFY(loginAs(str("admin"), str("123456")));
    const QString single = fx::addQuestion(1, str("B"));
    m_single = single;
    const QString truth = fx::addQuestion(3, str("对"));
    const QString essay = fx::addQuestion(5, str("模范答案"));
    const QString paper = fx::recordPaper(str("卷"), {single, truth, essay}, {{1, 5}, {3, 3}, {5, 10}});
    const QString templ = fx::addStaff(str("tpl"), str("模板"));
    const QDateTime now = QDateTime::currentDateTime();
    const TestRow test = fx::addTest(str("期中"), 2, now.addSecs(-3600), 600, {paper}, {}, templ, now.addSecs(36000));
    QCOMPARE(TestSetup::importStudents(test.gid, {{2, str("s1"), str("学生一"), str("p1")}, {3, str("s2"), str("学生二"), str("p2")}}),
             QString());
    // s2 has sat the test and been graded.
    const QList<OpenTest> other = TestSitting::openTests(str("s2"), now);
    QCOMPARE(other.size(), 1);
    m_otherXs = other.first().xsgid;
    QCOMPARE(TestSitting::buildPaper(other.first(), str("U"), now), paper);
    AnswerRow row = TestSitting::answerRows(m_otherXs).first();
    m_otherRow = row.gid;
    row.hisadx = str("B");
    TestSitting::saveAnswer(row, m_otherXs, 1, 5, {});
    TestSitting::handIn(m_otherXs, now);
    MainData().exec(str("update kx_testxs set score1=5, ispj=0 where gid=:g"), {{str("g"), m_otherXs}});
    m_ownXs = TestSitting::openTests(str("s1"), now).first().xsgid;
    // A test that ended yesterday, its attempt never started.
    const TestRow ended = fx::addTest(str("已结束"), 1, now.addDays(-1), 60, {paper}, {}, templ);
    QCOMPARE(TestSetup::importStudents(ended.gid, {{2, str("s1"), str("学生一"), str("p1")}}), QString());
    m_endedXs = MainData().scalar(str("select gid from kx_testxs where testid=:t"), {{str("t"), ended.gid}}).toString();
    const TestRow later = fx::addTest(str("未开始"), 1, now.addSecs(3600), 60, {paper}, {}, templ);
    QCOMPARE(TestSetup::importStudents(later.gid, {{2, str("s3"), str("学生三"), str("p3")}}), QString());
    m_laterXs = MainData().scalar(str("select gid from kx_testxs where testid=:t"), {{str("t"), later.gid}}).toString();
    // 限时: s3 and s4 have their papers; s4 has handed in and been graded.
    const TestRow timed = fx::addTest(str("限时"), 2, now.addSecs(-3600), 10, {paper}, {}, templ, now.addSecs(36000));
    QCOMPARE(TestSetup::importStudents(timed.gid, {{2, str("s3"), str("学生三"), str("p3")}, {3, str("s4"), str("学生四"), str("p4")}}),
             QString());
    for (const QString &login : {str("s3"), str("s4")}) {
        for (const OpenTest &open : TestSitting::openTests(login, now))
            if (open.gid == timed.gid) {
                QCOMPARE(TestSitting::buildPaper(open, str("U"), now), paper);
                (login == str("s3") ? m_timedXs : m_peerXs) = open.xsgid;
            }
    }
    QVERIFY(!m_timedXs.isEmpty() && !m_peerXs.isEmpty());
    MainData().exec(str("update kx_testxs set isfinish=0, ispj=0, score1=5 where gid=:g"), {{str("g"), m_peerXs}});
    TMainData::reset();

    // The student workstation: one command.
    useDir(m_workstation);
    QCOMPARE(runSetup({str("lvsetup"), str("--workstation"), m_address, str("--password"), str("gate-secret")}), 0);
    m_ready = true;
}

void TestServerRights::cleanupTestCase()
{
    TMainData::reset();
    QSqlDatabase::removeDatabase(str("gate"));
    if (m_database.isEmpty())
        return;
    {
        QSqlDatabase m = ConnectionSettings::testServer(m_database).serverConnection(str("drop"), str("postgres"));
        if (m.open())
            QSqlQuery(m).exec(str("drop database if exists %1 with (force)").arg(m_database));
    }
    QSqlDatabase::removeDatabase(str("drop"));
    qunsetenv("LORVANE_DBNAME");
}

void TestServerRights::workstationHoldsOnlyTheGate()
{
    QVERIFY(m_ready);
    useDir(m_workstation);
    const ConnectionSettings held = ConnectionSettings::fromIni();
    QVERIFY(held.server);
    QCOMPARE(held.login, ServerRights::groupRole(m_database, str("gate")));
    QCOMPARE(held.password, str("gate-secret"));
    QFile ini(SysIniPath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    QVERIFY(!text.contains(qEnvironmentVariable("LV_PG_PASSWORD").toUtf8()));
    QVERIFY(!text.contains(EncodeBase64(qEnvironmentVariable("LV_PG_USER")).toUtf8()));
    // Running lvsetup again on the workstation changes nothing and needs no more rights.
    QCOMPARE(runSetup({str("lvsetup")}), 0);
    QCOMPARE(ConnectionSettings::fromIni().login, held.login);
}

void TestServerRights::gateReachesNoBankData_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("keys") << str("select adx, apd, awb from kx_question");
    QTest::newRow("answers") << str("select hisadx, score1 from kx_question_his");
    QTest::newRow("password hashes") << str("select pwd from kx_user");
    QTest::newRow("scores") << str("select score1 from kx_testxs");
    QTest::newRow("change a score") << str("update kx_testxs set score1=100");
    QTest::newRow("attempt rows") << str("select * from lv_attempt_rows('x')");
    QTest::newRow("make an account") << str("select lv_account_identity('x', 'y')");
}

void TestServerRights::gateReachesNoBankData()
{
    QVERIFY(m_ready);
    QFETCH(QString, sql);
    QString refused;
    QString startup;
    {
        QSqlDatabase db = gateConnection();
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        refused = refusal(db, sql);
        // What the program reads before anyone logs in stays open to it.
        startup = refusal(db, str("select name from kx_questionkind"));
        db.close();
    }
    QSqlDatabase::removeDatabase(str("gate"));
    QCOMPARE(refused, str("42501"));
    QCOMPARE(startup, QString());
}

void TestServerRights::studentSitsAndSeesOwnScore()
{
    QVERIFY(m_ready);
    QVERIFY(atWorkstation());
    QVERIFY(!loginAs(str("s1"), str("p2")));
    QVERIFY(!loginAs(str("s2"), str("p1")));
    QVERIFY(loginAs(str("s1"), str("p1")));
    QCOMPARE(CurrentUser.LoginName, str("s1"));
    QVERIFY(ServerRights::session(MainData()) == ServerRights::Session::Student);

    const QDateTime now = QDateTime::currentDateTime();
    const QList<OpenTest> open = TestSitting::openTests(str("s1"), now);
    QCOMPARE(open.size(), 1); // s2's attempt is not his to see
    QCOMPARE(open.first().xsgid, m_ownXs);
    QVERIFY(!TestSitting::buildPaper(open.first(), CurrentUser.Id, now).isEmpty());
    QList<AnswerRow> rows = TestSitting::answerRows(m_ownXs);
    QCOMPARE(rows.size(), 3);
    for (const AnswerRow &r : rows) {
        QVERIFY(!r.question.isEmpty());
        QVERIFY(r.adx.isEmpty() && r.adxt.isEmpty() && r.apd.isEmpty() && r.awbjq.isEmpty() && r.awb.isEmpty());
        QVERIFY(r.analyse.isEmpty());
    }
    // A forged full score and kind change nothing: the server reads both from the bank.
    AnswerRow single = rows.at(0);
    single.hisadx = str(" B ");
    TestSitting::saveAnswer(single, m_ownXs, 4, 99, {});
    QCOMPARE(single.hisadx, str(" B "));
    QVERIFY(single.isright.isEmpty()); // judged, but not for the student to see before grading
    AnswerRow truth = rows.at(1);
    truth.hisapd = str("错");
    TestSitting::saveAnswer(truth, m_ownXs, 3, 3, {});
    AnswerRow essay = rows.at(2);
    essay.hisawb = str("<p>我的答案</p>").toUtf8();
    TestSitting::saveAnswer(essay, m_ownXs, 5, 10, str("我的\n答案"));
    TestSitting::handIn(m_ownXs, now.addSecs(-100000)); // the server keeps its own time
    QVERIFY_THROWS_EXCEPTION(DbError, TestSitting::saveAnswer(single, m_ownXs, 1, 5, {}));
    QVERIFY(TestSitting::openTests(str("s1"), now).isEmpty());

    // The staff computer sees the server's judgement and grades.
    {
        QSqlDatabase owner = ConnectionSettings::testServer(m_database).serverConnection(str("owner"), m_database);
        QVERIFY(owner.open());
        QSqlQuery q(owner);
        QVERIFY(q.exec(str("select isright, score1, hisawbsum from kx_question_his where testxsid='%1' order by sort1").arg(m_ownXs)));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), str("正确"));
        QCOMPARE(Score::parse(q.value(1)), OptScore(Score::whole(5)));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), str("错误"));
        QCOMPARE(Score::parse(q.value(1)), OptScore(Score::whole(0)));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), str("等待"));
        QCOMPARE(q.value(2).toString(), str("我的答案"));
        QVERIFY(q.exec(str("select abs(extract(epoch from jssj - localtimestamp(0))) < 600 from kx_testxs where gid='%1'").arg(m_ownXs)));
        QVERIFY(q.next() && q.value(0).toBool());
        QVERIFY(q.exec(str("update kx_question_his set score2=7, pjyj='思路对，步骤不全' where testxsid='%1' and isright='等待'")
                           .arg(m_ownXs)));
        QVERIFY(q.exec(str("update kx_testxs set score1=12, ispj=0 where gid='%1'").arg(m_ownXs)));
        owner.close();
    }
    QSqlDatabase::removeDatabase(str("owner"));
    QCOMPARE(Score::parse(MainData().scalar(str("select score1 from kx_testxs where gid=:g"), {{str("g"), m_ownXs}})),
             OptScore(Score::whole(12)));

    // Graded, he reviews his answers with the judgements, scores and comments; the keys stay out
    // of them until the test has ended.
    QCOMPARE(TestSitting::gradedAttempts(str("s1")).size(), 1);
    const QList<AnswerRow> review = TestSitting::reviewRows(m_ownXs, str("s1"), now.addDays(2));
    QCOMPARE(review.size(), 3);
    QCOMPARE(review.at(0).isright, str("正确"));
    QCOMPARE(review.at(2).score2, OptScore(Score::whole(7)));
    QCOMPARE(review.at(2).comment, str("思路对，步骤不全"));
    for (const AnswerRow &r : review)
        QVERIFY(r.adx.isEmpty() && r.apd.isEmpty() && r.awb.isEmpty() && r.analyse.isEmpty());
    QVERIFY(TestSitting::reviewRows(m_otherXs, str("s1"), now.addDays(2)).isEmpty());
}

void TestServerRights::studentIsRefused_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("code"); // "" for a statement the server runs but that reaches nothing
    QTest::newRow("keys") << str("select adx, awbjq, \"analyse\" from kx_question") << str("42501");
    QTest::newRow("answer rows") << str("select hisadx, isright from kx_question_his") << str("42501");
    QTest::newRow("other's rows") << str("select * from lv_attempt_rows('%1')") << str("42501");
    QTest::newRow("other's answer") << str("select lv_answer_save('%2', '%1', 'A', '', '', '', null, ' ', 1, 5)") << str("42501");
    QTest::newRow("other's hand-in") << str("select lv_attempt_handin('%1', localtimestamp(0))") << str("42501");
    QTest::newRow("other's score") << str("select 1/count(*) from kx_testxs where gid='%1'") << str("22012");
    QTest::newRow("change own score") << str("update kx_testxs set score1=100") << str("42501");
    QTest::newRow("change a judgement") << str("update kx_question_his set score2=100") << str("42501");
    QTest::newRow("another password") << str("select 1/count(*) from kx_user where name='admin'") << str("22012");
    QTest::newRow("make an account") << str("select lv_account_identity('x', 'y')") << str("42501");
    QTest::newRow("staff group") << str("set role \"%3\"") << str("42501");
    QTest::newRow("papers") << str("select a1 from kx_exammain") << str("42501");
    QTest::newRow("ended test") << str("select lv_attempt_start('%4', '', localtimestamp(0))") << str("42501");
}

void TestServerRights::studentIsRefused()
{
    QVERIFY(m_ready);
    QFETCH(QString, sql);
    QFETCH(QString, code);
    QVERIFY(atWorkstation(str("s1"), str("p1")));
    const QString statement = QString(sql)
                                  .replace(str("%1"), m_otherXs)
                                  .replace(str("%2"), m_otherRow)
                                  .replace(str("%3"), ServerRights::groupRole(m_database, str("staff")))
                                  .replace(str("%4"), m_endedXs);
    QCOMPARE(refusal(MainData().db(), statement), code);
}

void TestServerRights::studentPractises()
{
    QVERIFY(m_ready);
    QVERIFY(atWorkstation(str("s1"), str("p1")));
    QList<PracticeQuestion> set = PracticeRules::questionSet({}, CurrentUser.Id);
    QCOMPARE(set.size(), 3);
    for (const PracticeQuestion &q : set)
        QVERIFY(!q.question.isEmpty() && q.adx.isEmpty() && q.apd.isEmpty() && q.awb.isEmpty() && q.analyse.isEmpty());
    const int single = int(std::find_if(set.cbegin(), set.cend(), [](const PracticeQuestion &q) { return q.kind == fx::kindOf(1); })
                           - set.cbegin());
    QVERIFY(single < set.size());
    PracticeAnswer a;
    a.qgid = set.at(single).gid;
    a.gid = NewId();
    a.adx = str("B");
    QList<PracticeAnswer> run{a};
    PracticeRules::judgeRun(run, set);
    QCOMPARE(run.first().isright, str("正确"));
    QCOMPARE(set.at(single).adx, str("B")); // the key, once the run is over
    QVERIFY(!set.at(single).analyse.isEmpty());
    for (const PracticeQuestion &q : set)
        if (q.gid != a.qgid)
            QVERIFY(q.adx.isEmpty() && q.apd.isEmpty() && q.awb.isEmpty()); // not in the run: no key
    PracticeRules::file(run.first(), set.at(single), str("forged"), QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    const QList<AnswerRow> history = PracticeRules::history(CurrentUser.Id);
    QCOMPARE(history.size(), 4); // the practice row and the three rows of his test
    int practice = 0;
    for (const AnswerRow &r : history) {
        if (r.gid == a.gid) {
            ++practice;
            QCOMPARE(r.adx, str("B"));
            QCOMPARE(r.isright, str("正确"));
        } else {
            QVERIFY(r.adx.isEmpty() && r.apd.isEmpty() && r.isright.isEmpty() && !r.score1);
        }
    }
    QCOMPARE(practice, 1);
    QVERIFY(!PracticeRules::removeHistory(history.constLast().gid == a.gid ? history.first().gid : history.constLast().gid,
                                          CurrentUser.Id)); // a test row stays
    // 做历史错题: what he answered right is no mistake to practise, nor are his test answers.
    PracticeFilter mistakes;
    mistakes.historyOnly = true;
    QVERIFY(PracticeRules::questionSet(mistakes, CurrentUser.Id).isEmpty());
    QVERIFY(PracticeRules::removeHistory(a.gid, CurrentUser.Id));
    PracticeAnswer wrong = a;
    wrong.gid = NewId();
    wrong.adx = str("C");
    run = {wrong};
    PracticeRules::judgeRun(run, set);
    QCOMPARE(run.first().isright, str("错误"));
    PracticeRules::file(run.first(), set.at(single), str("forged"), QDateTime(QDate(2000, 1, 2), QTime(0, 0)));
    const QList<PracticeQuestion> again = PracticeRules::questionSet(mistakes, CurrentUser.Id);
    QCOMPARE(again.size(), 1);
    QCOMPARE(again.first().gid, a.qgid);
    QVERIFY(PracticeRules::removeHistory(wrong.gid, CurrentUser.Id));
}

// A student still to sit a test (s3: 未开始 and 限时) finds none of its questions in practice, nor
// their keys; one who has handed it in (s4) practises them.
void TestServerRights::practiceLeavesOutOpenTests()
{
    QVERIFY(m_ready);
    const QString key = str("select count(*) from lv_practice_key('%1')").arg(m_single);
    QVERIFY(atWorkstation(str("s4"), str("p4")));
    QCOMPARE(PracticeRules::questionSet({}, CurrentUser.Id).size(), 3);
    QCOMPARE(MainData().scalar(key).toInt(), 1);
    QVERIFY(atWorkstation(str("s3"), str("p3")));
    QVERIFY(PracticeRules::questionSet({}, CurrentUser.Id).isEmpty());
    QCOMPARE(MainData().scalar(key).toInt(), 0);
}

void TestServerRights::teacherOnWorkstationUsesOwnLogin()
{
    QVERIFY(m_ready);
    QVERIFY(atWorkstation(str("s1"), str("p1")));
    // 切换账号 to the administrator, with his own password: staff rights on this same computer.
    QVERIFY(!loginAs(str("admin"), str("wrong")));
    QVERIFY(loginAs(str("admin"), str("123456")));
    QVERIFY(ServerRights::session(MainData()) == ServerRights::Session::Staff);
    QCOMPARE(MainData().scalar(str("select count(*) from kx_question")).toInt(), 3);
    QCOMPARE(MainData().scalar(str("select count(*) from kx_testxs")).toInt(), 6);

    // A switch the server let begin but that fails on the way (an account row the program cannot
    // read) goes back to the account logged in, with its own login and rights.
    asOwner(m_database, {str("update kx_user set approvenum=null where name='tpl'"),
                         str("select lv_account_identity(id, 'tpl-pw') from kx_user where name='tpl'")});
    QVERIFY(loginAs(str("s1"), str("p1")));
    const auto failed = LoginService::authenticate(str("tpl"), str("tpl-pw"));
    QVERIFY(!failed.ok && failed.databaseError);
    QCOMPARE(CurrentUser.LoginName, str("s1"));
    QVERIFY(ServerRights::session(MainData()) == ServerRights::Session::Student);
    QCOMPARE(MainData().scalar(str("select lv_me()")).toString(), CurrentUser.Id);
    asOwner(m_database, {str("update kx_user set approvenum=0 where name='tpl'")});
}

// The server keeps an ended test open to a student given extra minutes, and to him alone.
void TestServerRights::extraTimeKeepsAnEndedTestOpen()
{
    QVERIFY(m_ready);
    QVERIFY(atWorkstation(str("s1"), str("p1")));
    QCOMPARE(refusal(MainData().db(), str("select lv_attempt_start('%1', '', localtimestamp(0))").arg(m_endedXs)), str("42501"));
    asOwner(m_database, {str("update kx_testxs set ewsj=%1 where gid='%2'").arg(TestSetup::MaxExtraMinutes).arg(m_endedXs),
                         str("update kx_testset set tendtime=localtimestamp(0) - interval '1 hour' where gid=(select testid from "
                             "kx_testxs where gid='%1')").arg(m_endedXs)});
    const QList<OpenTest> open = TestSitting::openTests(str("s1"), QDateTime::currentDateTime());
    QCOMPARE(open.size(), 1);
    QCOMPARE(open.first().xsgid, m_endedXs);
    QVERIFY(!TestSitting::buildPaper(open.first(), CurrentUser.Id, QDateTime::currentDateTime()).isEmpty());
}

// What the server takes from a student ends where his test window's countdown ends: the test's
// end or his start and the duration, his extra minutes, and a minute's grace. A hand-in after that
// closes the attempt at the end of his time.
void TestServerRights::studentTimeEndsOnTheServer_data()
{
    QTest::addColumn<int>("mode");       // 1 fixed time, 2 come any time
    QTest::addColumn<int>("startedAgo"); // minutes
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("endFromNow"); // the test's end, minutes from now
    QTest::addColumn<int>("extra");
    QTest::addColumn<bool>("takes");
    QTest::newRow("come any time, within the duration") << 2 << 5 << 10 << 600 << 0 << true;
    QTest::newRow("come any time, duration over") << 2 << 15 << 10 << 600 << 0 << false;
    QTest::newRow("come any time, extra minutes") << 2 << 15 << 10 << 600 << 10 << true;
    QTest::newRow("come any time, started late in the window") << 2 << 5 << 60 << -3 << 0 << true;
    QTest::newRow("fixed time, ended") << 1 << 30 << 60 << -5 << 0 << false;
    QTest::newRow("fixed time, extra minutes") << 1 << 30 << 60 << -5 << 10 << true;
}

void TestServerRights::studentTimeEndsOnTheServer()
{
    QVERIFY(m_ready);
    QFETCH(int, mode);
    QFETCH(int, startedAgo);
    QFETCH(int, duration);
    QFETCH(int, endFromNow);
    QFETCH(int, extra);
    QFETCH(bool, takes);
    asOwner(m_database,
            {str("update kx_testset set tksfs=%1, tkssc=%2, tbegintime=localtimestamp(0) - interval '2 hours', "
                 "tendtime=localtimestamp(0) + interval '%3 minutes' where gid=(select testid from kx_testxs where gid='%4')")
                 .arg(mode)
                 .arg(duration)
                 .arg(endFromNow)
                 .arg(m_timedXs),
             str("update kx_testxs set isfinish=1, jssj=null, ewsj=%1, kssj=localtimestamp(0) - interval '%2 minutes' where gid='%3'")
                 .arg(extra)
                 .arg(startedAgo)
                 .arg(m_timedXs)});
    QVERIFY(atWorkstation(str("s3"), str("p3")));
    AnswerRow row = TestSitting::answerRows(m_timedXs).first();
    row.hisadx = str("A");
    QString refused;
    try {
        TestSitting::saveAnswer(row, m_timedXs, 1, 5, {});
    } catch (const DbError &e) {
        refused = e.text();
    }
    QCOMPARE(refused, takes ? QString() : str("考试时间已到，答案不能再修改"));
    const QDateTime now = QDateTime::currentDateTime();
    TestSitting::handIn(m_timedXs, now.addDays(1)); // a workstation's time counts for nothing
    // Handed in in time: now; too late: at the end of his time.
    const QString end = mode == 1 ? str("t.tendtime") : str("x.kssj + interval '1 minute' * t.tkssc");
    QVERIFY(asOwnerTrue(m_database,
                        str("select abs(extract(epoch from x.jssj - %1)) < 5 from kx_testxs x join kx_testset t on t.gid=x.testid "
                            "where x.gid='%2'")
                            .arg(takes ? str("localtimestamp(0)") : u'(' + end + str(" + interval '1 minute' * x.ewsj)"), m_timedXs)));
}

// A graded student sees the keys once no student of the test can answer any more.
void TestServerRights::keysWaitForTheLastStudent()
{
    QVERIFY(m_ready);
    const QString test = str("(select testid from kx_testxs where gid='%1')").arg(m_timedXs);
    asOwner(m_database, {str("update kx_testset set tksfs=1, tendtime=localtimestamp(0) - interval '10 minutes' where gid=%1").arg(test),
                         str("update kx_testxs set isfinish=1, ewsj=30 where gid='%1'").arg(m_timedXs)});
    QVERIFY(atWorkstation(str("s4"), str("p4")));
    const QDateTime now = QDateTime::currentDateTime();
    const QList<GradedAttempt> graded = TestSitting::gradedAttempts(str("s4"));
    QCOMPARE(graded.size(), 1);
    QVERIFY(graded.first().tendtime > now.addSecs(19 * 60)); // s3 writes for 20 minutes more
    QVERIFY(TestSitting::answerRows(m_peerXs).first().adx.isEmpty());
    QVERIFY(TestSitting::reviewRows(m_peerXs, str("s4"), now.addDays(1)).first().adx.isEmpty());
    asOwner(m_database, {str("update kx_testxs set ewsj=0 where gid='%1'").arg(m_timedXs)});
    QVERIFY(TestSitting::gradedAttempts(str("s4")).first().tendtime < now);
    QCOMPARE(TestSitting::reviewRows(m_peerXs, str("s4"), now).first().adx, str("B"));
}

// The server starts a fixed-time test no earlier than its begin, whatever a workstation's clock says.
void TestServerRights::fixedTestStartsAtItsBegin()
{
    QVERIFY(m_ready);
    QVERIFY(atWorkstation(str("s3"), str("p3")));
    OpenTest later;
    for (const OpenTest &t : TestSitting::openTests(str("s3"), QDateTime::currentDateTime()))
        if (t.xsgid == m_laterXs)
            later = t;
    QCOMPARE(later.xsgid, m_laterXs);
    QString refused;
    try {
        TestSitting::buildPaper(later, CurrentUser.Id, later.tbegintime.addSecs(60));
    } catch (const DbError &e) {
        refused = e.text();
    }
    QCOMPARE(refused, str("考试尚未开始"));
    asOwner(m_database, {str("update kx_testset set tbegintime=localtimestamp(0) - interval '1 minute' where gid='%1'").arg(later.gid)});
    QVERIFY(!TestSitting::buildPaper(later, CurrentUser.Id, QDateTime::currentDateTime()).isEmpty());
}

// A shuffled test: the server deals each student's option order, and judges the letter he picks
// as the option it stands for.
void TestServerRights::shuffledOptionsJudgedOnTheServer()
{
    QVERIFY(m_ready);
    useDir(m_staffDir);
    TMainData::reset();
    QVERIFY(MainData().DataModuleCreate());
    QVERIFY(loginAs(str("admin"), str("123456")));
    const QString single = fx::addQuestion(1, str("C"), str("质数"));
    const QString multiple = fx::addQuestion(2, str("101000"), str("偶数"));
    MainData().exec(str("update kx_question set question=:q where gid=:g"),
                    {{str("q"), QByteArray("<p>哪个是质数？</p><p>A. 4</p><p>B. 6</p><p>C. 7</p><p>D. 9</p>")}, {str("g"), single}});
    MainData().exec(str("update kx_question set question=:q where gid=:g"),
                    {{str("q"), QByteArray("<p>哪些是偶数？</p><p>A. 2</p><p>B. 3</p><p>C. 4</p><p>D. 5</p>")}, {str("g"), multiple}});
    const QString paper = fx::recordPaper(str("选项卷"), {single, multiple}, {{1, 5}, {2, 6}});
    const QDateTime now = QDateTime::currentDateTime();
    const QString templ = MainData().scalar(str("select id from kx_user where name='tpl'")).toString();
    TestRow test = fx::addTest(str("随机选项"), 2, now.addSecs(-3600), 600, {paper}, {}, templ, now.addSecs(36000));
    test.shuffled = true;
    QCOMPARE(TestSetup::save(test, {paper}, {}), QString());
    QCOMPARE(TestSetup::importStudents(test.gid, {{2, str("s1"), str("学生一"), str("p1")}}), QString());
    const QString xs = MainData().scalar(str("select gid from kx_testxs where testid=:t"), {{str("t"), test.gid}}).toString();

    QVERIFY(atWorkstation(str("s1"), str("p1")));
    const QList<OpenTest> open = TestSitting::openTests(str("s1"), now);
    const auto it = std::find_if(open.cbegin(), open.cend(), [&](const OpenTest &t) { return t.xsgid == xs; });
    QVERIFY(it != open.cend());
    QCOMPARE(TestSitting::buildPaper(*it, CurrentUser.Id, now), paper);
    const auto shownLetter = [](const AnswerRow &r, const QString &text) {
        const QList<QByteArray> options = ChoiceOptions::split(r.question).options;
        for (qsizetype i = 0; i < options.size(); ++i)
            if (QString::fromUtf8(options.at(i)).trimmed() == text)
                return int(i);
        return -1;
    };
    for (AnswerRow r : TestSitting::answerRows(xs)) {
        QVERIFY(r.adx.isEmpty() && r.adxt.isEmpty());
        if (r.question.contains("质数")) {
            r.hisadx = ChoiceOptions::Letters.at(shownLetter(r, str("7")));
            TestSitting::saveAnswer(r, xs, 1, 5, {});
        } else {
            QString flags(6, u'0');
            flags[shownLetter(r, str("2"))] = u'1';
            flags[shownLetter(r, str("4"))] = u'1';
            r.hisadxt = flags;
            TestSitting::saveAnswer(r, xs, 2, 6, {});
            QCOMPARE(r.hisadxt, flags);
        }
    }

    // Both judged right and stored in the questions' own letters, each with a permutation of its own.
    QVERIFY(asOwnerTrue(m_database, str("select count(*) = 2 from kx_question_his where testxsid='%1' and isright='正确' "
                                        "and score1 > 0 and (hisadx='C' or hisadxt='101000') and length(xxsx)=6").arg(xs)));
}

void TestServerRights::accountsFollowTheirPasswords()
{
    QVERIFY(m_ready);
    QVERIFY(atWorkstation());
    // A student changes his own password; the old one no longer opens the server.
    QVERIFY(loginAs(str("s1"), str("p1")));
    QCOMPARE(PasswordChange::change(str("p1"), str("p9"), str("p9")), str("密码修改成功！"));
    // The program's connection, made again (a dropped network), goes on with the new password.
    MainData().close();
    QCOMPARE(MainData().scalar(str("select lv_me()")).toString(), CurrentUser.Id);
    QVERIFY(!loginAs(str("s1"), str("p1")));
    QVERIFY(loginAs(str("s1"), str("p9")));

    // An account made in 用户管理 logs in at once with the initial password; a removed one no more.
    QVERIFY(loginAs(str("admin"), str("123456")));
    WriteProtectedIni(str("conf"), str("initpwd"), str("init-7"), ProtectScope::Machine);
    UserRecord teacher;
    teacher.name = str("t1");
    teacher.truename = str("老师");
    teacher.roleid = CurrentUser.RoleId;
    teacher.approvenum = str("0");
    teacher.isalldata = str("0");
    QCOMPARE(UserAccounts::save(teacher), QString());
    QVERIFY(loginAs(str("t1"), str("init-7")));
    QVERIFY(ServerRights::session(MainData()) == ServerRights::Session::Staff);
    QVERIFY(loginAs(str("admin"), str("123456")));
    UserAccounts::remove(teacher.id);
    QVERIFY(!loginAs(str("t1"), str("init-7")));
}

// A server bank of the previous version gets the functions of this one from lvsetup.
void TestServerRights::upgradeSetsTheRightsAgain()
{
    QVERIFY(m_ready);
    const QString functions = str("select count(*) = 3 from pg_proc where proname in ('lv_attempt_end', 'lv_keys_from', 'lv_paper_kinds')");
    asOwner(m_database, {str("drop function lv_keys_from(text)"), str("drop function lv_paper_kinds(text)"),
                         str("drop function lv_attempt_end(text) cascade"),
                         str("update kx_schemaversion set version=%1").arg(SchemaVersion::current() - 1)});
    QVERIFY(!asOwnerTrue(m_database, functions));
    useDir(m_staffDir);
    QCOMPARE(runSetup({str("lvsetup")}), 0);
    QVERIFY(asOwnerTrue(m_database, functions));
    QVERIFY(asOwnerTrue(m_database, str("select version = %1 from kx_schemaversion").arg(SchemaVersion::current())));
}

// A teacher's or administrator's computer set up like a student's (the gate login only): the
// administrator's own login does his work there, the bank owner's login is not needed.
void TestServerRights::staffComputerIsAWorkstation()
{
    QVERIFY(m_ready);
    QVERIFY(atWorkstation(str("admin"), str("123456")));
    QVERIFY(ServerRights::session(MainData()) == ServerRights::Session::Staff);
    // Students imported here log in with their own passwords at once.
    const QString test = MainData().scalar(str("select testid from kx_testxs where gid=:g"), {{str("g"), m_ownXs}}).toString();
    QCOMPARE(TestSetup::importStudents(test, {{2, str("s9"), str("学生九"), str("p9")}}), QString());
    // 备份 through the administrator's login: every row, whatever the row policies.
    const OutcomeWith<MadeFile> backup = BankBackup::backupServer();
    QVERIFY2(backup.ok, qPrintable(backup.message));
    QVERIFY(QFileInfo(backup.path).size() > 0);
    // 清库 likewise; the title index follows.
    const OutcomeWith<BankClearer::Tables> cleared = BankClearer::clear();
    QVERIFY2(cleared.ok, qPrintable(cleared.message));
    QCOMPARE(MainData().scalar(str("select count(*) from kx_question")).toInt(), 0);
    QCOMPARE(MainData().scalar(str("select count(*) from (select pair from kx_question_pairs group by pair, sta "
                                   "having sum(n) <> 0) p")).toInt(),
             0);
    // 题库导入 of a whole bank file likewise.
    const QString file = m_workstation.path() + str("/other.sqlite");
    {
        OtherBankFile other(file);
        other.exec(str("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values('C1','','外校数学','0001','0',' ')"));
        other.exec(str("insert into kx_question(gid,catalogid,kind,qlevel,title,adx,sta) values('F1','C1',?,'2','外校题','B','0')"),
                   {other.kindId(str("单选题"))});
    }
    BankImport::openFile(file);
    const Outcome imported = BankImport::fullImport();
    BankImport::closeFile();
    QVERIFY2(imported.ok, qPrintable(imported.message));
    QCOMPARE(MainData().scalar(str("select title from kx_question")).toString(), str("外校题"));
    QVERIFY(MainData().scalar(str("select sum(n) from kx_question_pairs where pair='外校'")).toInt() == 1);
    QVERIFY(loginAs(str("s9"), str("p9")));
    QVERIFY(ServerRights::session(MainData()) == ServerRights::Session::Student);
}

// 智能比对 on a workstation: a teacher there reads and follows the pairs with his own login, while
// the engine, which stores flags and pairs for the whole bank, is refused there with the reason
// (and neither reads nor writes a row).
void TestServerRights::compareEngineNeedsTheOwner()
{
    QVERIFY(m_ready);
    asOwner(m_database, {str("insert into kx_question(gid,catalogid,kind,qlevel,title,sta) "
                             "select 'F2', catalogid, kind, qlevel, '外校题二', sta from kx_question where gid='F1'"),
                         str("insert into kx_qcm(gid,gida,gidb,xsd) values('P-ws','F1','F2',950)"),
                         str("update kx_question set iscompare=1")});
    QVERIFY(atWorkstation(str("admin"), str("123456")));
    const QList<SimilarPairRow> pairs = SimilarPairs::list(900);
    QCOMPARE(pairs.size(), 1);
    QCOMPARE(pairs.first().titleA + pairs.first().titleB, str("外校题外校题二"));
    QVERIFY(SimilarPairs::question(str("F2")).exists);

    // The settings file as the workstation's program writes it when the engine is fetched.
    const CompareEngine::Settings held = CompareEngine::currentSettings();
    QVERIFY(CompareEngine::refusal(held).contains(str("管理员")));
    QString error;
    QVERIFY2(CompareEngine::writeSettingsFile(ExeDir(), held, &error), qPrintable(error));
    QProcess engine;
    engine.start(qEnvironmentVariable("LV_BIN_DIR", QCoreApplication::applicationDirPath()) + str("/dupscan"),
                 {str("--once"), ExeDir()});
    QVERIFY(engine.waitForFinished(60000));
    QCOMPARE(engine.exitCode(), 1);
    QFile failure(ExeDir() + str("b.txt"));
    QVERIFY(failure.open(QIODevice::ReadOnly));
    QVERIFY(fromGbk(failure.readAll()).contains(str("管理员")));
    QVERIFY(asOwnerTrue(m_database, str("select count(*) = 2 from kx_question where iscompare = 1")));
}

QTEST_GUILESS_MAIN(TestServerRights)
#include "tst_serverrights.moc"
