/*
 * Checks the shared TMainData object: the lists it loads from kx_questionkind, kx_sysset and
 * kx_teacher, question deletion with its similarity pairs, and catalog listing filtered by
 * CurrentUser. It also covers time and blob round trips, column defaults and engine-neutral column
 * type names. Most tests run once per engine row on a fresh TestBank, while copyToLocal and the
 * server half of clockCheck use postgres only. Several tests use TempProgramDir to point the
 * program at a missing, unreachable or corrupt bank and expect a failing Outcome with no prompt.
 * The rest check DbError's logging, translated driver texts, log rotation, LIKE escaping and the
 * lock and statement time limits set on each connection.
 */
#include "Fixtures.h"
#include "ScriptedPrompter.h"

#include "core/Base64.h"
#include "core/BankSetup.h"
#include "core/Clock.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/Log.h"
#include "core/MainData.h"
#include "core/Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;

namespace {

// Writes the row directly. sharedLists calls LoadKinds after these inserts, before it reads
// KindIds and KindTypes.
void addKind(const QString &id, const QString &name, const QString &kind, const QString &sort)
{
    MainData().exec(QStringLiteral("insert into kx_questionkind(id,name,kind,sort) values(:id,:n,:k,:s)"),
                    {{QStringLiteral("id"), id}, {QStringLiteral("n"), name}, {QStringLiteral("k"), kind}, {QStringLiteral("s"), sort}});
}

// Unlike the login helper, this one lets the caller choose caption and ilevel. ilevel drives the
// blanks FillCatalogList puts before a caption, and isselect is stored as a single blank.
void addCatalog(const QString &id, const QString &caption, const QString &bh, const QString &ilevel)
{
    MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values(:id,'',:c,:bh,:lv,' ')"),
                    {{QStringLiteral("id"), id}, {QStringLiteral("c"), caption}, {QStringLiteral("bh"), bh}, {QStringLiteral("lv"), ilevel}});
}

// Reads one count result; a null or non-numeric value becomes 0 through QVariant::toInt.
int count(const QString &sql)
{
    return MainData().scalar(sql).toInt();
}

} // namespace

// Slots without a _data partner run once, on the bank or program folder they set up themselves.
class TestMainData : public QObject
{
    Q_OBJECT

private slots:
    void sharedLists_data() { addEngineRows(); }
    void sharedLists();
    void deleteQuestion_data() { addEngineRows(); }
    void deleteQuestion();
    void catalogList_data() { addEngineRows(); }
    void catalogList();
    void timesAndBlobs_data() { addEngineRows(); }
    void timesAndBlobs();
    void columnListing_data() { addEngineRows(); }
    void columnListing();
    void copyToLocal();
    void clockCheck();
    void missingDatabase();
    void failedStatementIsLogged_data() { addEngineRows(); }
    void failedStatementIsLogged();
    void unreachableServer();
    void driverTexts_data();
    void driverTexts();
    void corruptBankFile();
    void likePatternsAreLiteral_data() { addEngineRows(); }
    void likePatternsAreLiteral();
    void timeLimits_data() { addEngineRows(); }
    void timeLimits();
};

void TestMainData::sharedLists()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    TMainData &data = MainData();
    // ServerMode is true only when the bank is the postgres one.
    QCOMPARE(data.ServerMode, engine == QStringLiteral("postgres"));
    QCOMPARE(data.SysApproveNum, 0);
    QCOMPARE(data.KindNames, QStringList({QStringLiteral("单选题"), QStringLiteral("多选题"), QStringLiteral("判断题"),
                                          QStringLiteral("填空题"), QStringLiteral("问答题")}));
    // Index 5 of AnswerFields is the awb column name.
    QCOMPARE(data.AnswerFields.value(5), QStringLiteral("awb"));
    data.exec(QStringLiteral("delete from kx_questionkind"));
    addKind(QStringLiteral("K9"), QStringLiteral("九"), QStringLiteral("1"), QStringLiteral("9"));
    addKind(QStringLiteral("K10"), QStringLiteral("十"), QStringLiteral("5"), QStringLiteral("10"));
    addKind(QStringLiteral("K2"), QStringLiteral("二"), QStringLiteral("2"), QStringLiteral("2"));
    data.LoadKinds();
    // The order is textual, not numeric: with sort values 9, 10 and 2, K10 comes first and K9
    // last.
    QCOMPARE(data.KindIds, QStringList({QStringLiteral("K10"), QStringLiteral("K2"), QStringLiteral("K9")}));
    // KindTypes stays index-aligned with KindIds, so K10 pairs with kind 5.
    QCOMPARE(data.KindTypes, QStringList({QStringLiteral("5"), QStringLiteral("2"), QStringLiteral("1")}));
    int b = 0;
    data.KindTypeOf(QStringLiteral("K10"), b);
    QCOMPARE(b, 5);
    b = 7;
    // An empty or unknown id leaves the out parameter as it was, so a caller can preset a fallback
    // such as 7 here.
    data.KindTypeOf(QString(), b);
    QCOMPARE(b, 7);
    data.KindTypeOf(QStringLiteral("nope"), b);
    QCOMPARE(b, 7);

    // The new approvenum value and teacher row show up only after LoadSettings and
    // LoadTeacherNames are called.
    data.exec(QStringLiteral("update kx_sysset set value1='2' where ename='approvenum'"));
    data.exec(QStringLiteral("insert into kx_teacher(id,teachername) values('T1','王老师')"));
    data.LoadSettings();
    data.LoadTeacherNames();
    QCOMPARE(data.SysApproveNum, 2);
    QCOMPARE(data.TeacherNames, QStringList{QStringLiteral("王老师")});
}

void TestMainData::deleteQuestion()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    TMainData &data = MainData();
    for (const char *gid : {"Q1", "Q2", "Q3"})
        data.exec(QStringLiteral("insert into kx_question(gid,title,count1) values(:g,'t',0)"), {{QStringLiteral("g"), QString::fromLatin1(gid)}});
    // P1 and P2 both involve Q1, and P3 links Q2 and Q3. Deleting Q1 must therefore remove two
    // pairs and leave only P3.
    data.exec(QStringLiteral("insert into kx_qcm(gid,gida,gidb,xsd) values('P1','Q1','Q2',900)"));
    data.exec(QStringLiteral("insert into kx_qcm(gid,gida,gidb,xsd) values('P2','Q3','Q1',800)"));
    data.exec(QStringLiteral("insert into kx_qcm(gid,gida,gidb,xsd) values('P3','Q2','Q3',700)"));
    QVERIFY(data.DeleteQuestion(QStringLiteral("Q1")));
    QCOMPARE(count(QStringLiteral("select count(*) from kx_question")), 2);
    QCOMPARE(count(QStringLiteral("select count(*) from kx_qcm")), 1);
    QVERIFY(data.DeleteQuestion(QStringLiteral("Q2")));
    // Deleting Q2 removes P3, so DeleteSimilarRows on Q3 finds nothing left, while the question
    // row Q3 itself stays.
    data.DeleteSimilarRows(QStringLiteral("Q3"));
    QCOMPARE(count(QStringLiteral("select count(*) from kx_qcm")), 0);
    // Successful deletes raise no information prompt.
    QVERIFY(prompter.infos.isEmpty());
    // A failed delete takes nothing away and says why; the window shows it, not the rule.
    QVERIFY(QSqlQuery(data.db()).exec(QStringLiteral("drop table kx_qcm")));
    const Outcome failed = data.DeleteQuestion(QStringLiteral("Q3"));
    QVERIFY(!failed);
    QVERIFY(failed.message.startsWith(QStringLiteral("删除出错出错:")));
    QCOMPARE(count(QStringLiteral("select count(*) from kx_question")), 1);
    QVERIFY(prompter.messages.isEmpty());
}

void TestMainData::catalogList()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    addCatalog(QStringLiteral("C2"), QStringLiteral("数学"), QStringLiteral("0002"), QStringLiteral("0"));
    addCatalog(QStringLiteral("C1"), QStringLiteral("语文"), QStringLiteral("0001"), QStringLiteral("0"));
    addCatalog(QStringLiteral("C11"), QStringLiteral("古文"), QStringLiteral("00010001"), QStringLiteral("1"));
    // Rows come sorted by bh: C1 (0001), then its child C11 (00010001), then C2 (0002).
    QList<CatalogListRow> rows = MainData().FillCatalogList();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).id, QStringLiteral("C1"));
    QCOMPARE(rows.at(1).caption, QStringLiteral("      古文")); // level 1 x 2 = 2, so 6 blanks
    // With IsAllData 1 only the listed ids appear, still in bh order, so C11 comes before C2. Once
    // the list is empty, no rows come back at all.
    CurrentUser.IsAllData = 1;
    CurrentUser.CatalogIdList = QStringLiteral("'C2','C11'");
    rows = MainData().FillCatalogList();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).id, QStringLiteral("C11"));
    CurrentUser.CatalogIdList.clear();
    QVERIFY(MainData().FillCatalogList().isEmpty());
}

void TestMainData::timesAndBlobs()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    // The explicit length keeps the leading zero byte, where the constructor without a length
    // would stop.
    QByteArray blob("\x00\x01\xff<html>中</html>", 18);
    MainData().exec(QStringLiteral("insert into kx_question(gid,lrsj,question,count1) values('Q',:t,:b,0)"),
                    {{QStringLiteral("t"), when}, {QStringLiteral("b"), blob}});
    // A one-second window on either side checks that bound QDateTime parameters compare correctly
    // against the stored value on both engines.
    QSqlQuery q = MainData().query(QStringLiteral("select lrsj,question from kx_question where lrsj>=:from and lrsj<:to"),
                                   {{QStringLiteral("from"), when.addSecs(-1)}, {QStringLiteral("to"), when.addSecs(1)}});
    QVERIFY(q.next());
    // readTime turns the engine's value back into the exact QDateTime written, seconds included.
    QCOMPARE(TMainData::readTime(q.value(0)), when);
    QCOMPARE(q.value(1).toByteArray(), blob);
    // The approval row takes its time from the column default.
    MainData().exec(QStringLiteral("insert into kx_approve(id,gid,approveid,kind) values('A','Q','U',1)"));
    const QDateTime stamped = TMainData::readTime(MainData().scalar(QStringLiteral("select lrsj from kx_approve")));
    QVERIFY(stamped.isValid());
    // The default must be close to the present, with 120 seconds of slack between the test's clock
    // and the engine's.
    QVERIFY(qAbs(stamped.secsTo(QDateTime::currentDateTime())) < 120);
    // An imported student row without values: open, awaiting grading, unclaimed.
    MainData().exec(QStringLiteral("insert into kx_testxs(gid,testid,loginname) values('X','T','s1')"));
    q = MainData().query(QStringLiteral("select isfinish,ispj,pjr from kx_testxs"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toInt(), 1);
    // pjr must default to an empty string, not null, which is why non-null and empty are checked
    // separately.
    QVERIFY(!q.value(2).isNull());
    QCOMPARE(q.value(2).toString(), QString());
}

void TestMainData::columnListing()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    QHash<QString, QString> types;
    for (const ColumnInfo &c : MainData().ListServerColumns(QStringLiteral("kx_question")))
        types.insert(c.name, c.type);
    // All 26 kx_question columns are listed with one set of type names on both engines, such as
    // nvarchar and image, whatever the engine stores internally.
    QCOMPARE(types.size(), 26);
    QCOMPARE(types.value(QStringLiteral("gid")), QStringLiteral("nvarchar"));
    QCOMPARE(types.value(QStringLiteral("question")), QStringLiteral("image"));
    QCOMPARE(types.value(QStringLiteral("questionsm")), QStringLiteral("ntext"));
    QCOMPARE(types.value(QStringLiteral("count1")), QStringLiteral("smallint"));
    QCOMPARE(types.value(QStringLiteral("lrsj")), QStringLiteral("datetime"));
    QHash<QString, QString> testxs;
    for (const ColumnInfo &c : MainData().ListServerColumns(QStringLiteral("kx_testxs")))
        testxs.insert(c.name, c.type);
    QCOMPARE(testxs.value(QStringLiteral("score1")), QStringLiteral("decimal"));
    // An unknown table yields an empty list and no exception.
    QVERIFY(MainData().ListServerColumns(QStringLiteral("no_such_table")).isEmpty());
}

void TestMainData::copyToLocal()
{
    // Runs on postgres only, since it copies from the server bank into a new local file.
    TestBank bank(QStringLiteral("postgres"));
    BANK_OR_SKIP(bank);
    const QString local = bank.dir().path() + QStringLiteral("exp/package.sqlite");
    QString error;
    QVERIFY2(BankSetup::createLocalBank(local, QStringLiteral("x"), &error), qPrintable(error));
    MainData().exec(QStringLiteral("insert into kx_teacher(id,teachername,phonenumber,memo) values('T1','李老师','123','备注')"));
    MainData().exec(QStringLiteral("insert into kx_question(gid,title,count1,iscompare) values('Q1','题一',5,1)"));
    // The local file must be opened before CopyToLocal, so that the copies land in it through
    // localcon.
    MainData().OpenLocalFile(local);
    // The bound value reaches the select, so only the row matching teachername is copied.
    MainData().CopyToLocal(QStringLiteral("kx_teacher"), QStringLiteral("select * from kx_teacher where teachername=:n"),
                           {{QStringLiteral("n"), QStringLiteral("李老师")}});
    MainData().CopyToLocal(QStringLiteral("kx_question"), QStringLiteral("select * from kx_question"));
    QSqlQuery q(MainData().localcon());
    QVERIFY(q.exec(QStringLiteral("select teachername,phonenumber,memo from kx_teacher where id='T1'")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("李老师"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("123"));
    QVERIFY(q.value(2).isNull()); // a long-text column is not copied
    QVERIFY(q.exec(QStringLiteral("select title,count1 from kx_question where gid='Q1'")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("题一"));
    QCOMPARE(q.value(1).toInt(), 0); // an integer column keeps the file's default
}

void TestMainData::clockCheck()
{
    {
        TestBank local(QStringLiteral("sqlite"));
        BANK_OR_SKIP(local);
        // A local file bank has no server clock to compare against, so even an hour's difference
        // counts as a match.
        Clock::setFixed(QDateTime::currentDateTime().addSecs(3600));
        QVERIFY(MainData().ClockMatchesServer());
    }
    TestBank bank(QStringLiteral("postgres"));
    BANK_OR_SKIP(bank);
    // localtimestamp(0) gives the server time without fractional seconds, the base for the skew
    // cases.
    const QDateTime serverNow = TMainData::readTime(MainData().scalar(QStringLiteral("select localtimestamp(0)")));
    Clock::setFixed(serverNow.addSecs(4));
    // Four seconds off still matches while twelve seconds either way does not, so the tolerance
    // lies between the two.
    QVERIFY(MainData().ClockMatchesServer());
    Clock::setFixed(QDateTime::currentDateTime().addSecs(12));
    QVERIFY(!MainData().ClockMatchesServer());
    Clock::setFixed(QDateTime::currentDateTime().addSecs(-12));
    QVERIFY(!MainData().ClockMatchesServer());
}

void TestMainData::missingDatabase()
{
    // DataModuleCreate must fail here without creating a bank file at bankPath.
    TempProgramDir dir(false);
    ScriptedPrompter prompter;
    const Outcome opened = MainData().DataModuleCreate();
    QVERIFY(!opened);
    QVERIFY(opened.message.startsWith(QStringLiteral("数据库连接出错:")));
    QVERIFY(prompter.messages.isEmpty()); // the window shows it, with the help card
    QVERIFY(!QFileInfo::exists(dir.bankPath()));
    // A later access tries again and reports the failure to its caller.
    QVERIFY_THROWS_EXCEPTION(DbError, MainData().query(QStringLiteral("select 1")));
    QVERIFY(!QFileInfo::exists(dir.bankPath()));
}

void TestMainData::unreachableServer()
{
    TempProgramDir dir;
    ScriptedPrompter prompter;
    // Both settings are stored Base64-encoded. The ip value carries the port after a colon, which
    // fromIni parses into port 1.
    WriteIni(QStringLiteral("db"), QStringLiteral("ip"), EncodeBase64(QStringLiteral("127.0.0.1:1")));
    WriteIni(QStringLiteral("db"), QStringLiteral("id"), EncodeBase64(QStringLiteral("nobody")));
    const ConnectionSettings s = ConnectionSettings::fromIni();
    QVERIFY(s.server);
    QCOMPARE(s.port, 1);
    QCOMPARE(s.login, QStringLiteral("nobody"));
    const Outcome opened = MainData().DataModuleCreate();
    QVERIFY(!opened);
    // ServerMode follows the settings even though the connection failed.
    QVERIFY(MainData().ServerMode);
    QVERIFY(opened.message.startsWith(QStringLiteral("数据库连接出错:")));
    QVERIFY(prompter.messages.isEmpty());
}

void TestMainData::corruptBankFile()
{
    TempProgramDir dir(false);
    ScriptedPrompter prompter;
    QFile bank(dir.bankPath());
    QVERIFY(bank.open(QIODevice::WriteOnly));
    // The 18-byte phrase repeated 200 times gives 3600 bytes that are not a database.
    const QByteArray garbage = QByteArray("not a bank at all ").repeated(200);
    bank.write(garbage);
    bank.close();
    const Outcome opened = MainData().DataModuleCreate();
    QVERIFY(!opened);
    QVERIFY(opened.message.startsWith(QStringLiteral("数据库连接出错:")));
    QVERIFY(bank.open(QIODevice::ReadOnly));
    QCOMPARE(bank.readAll(), garbage); // left exactly as it was
}

void TestMainData::likePatternsAreLiteral()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    const QStringList titles = {QStringLiteral("100% 正确"), QStringLiteral("1000 正确"), QStringLiteral("a_b"),
                                QStringLiteral("axb"), QStringLiteral("it's"), QStringLiteral("C:\\dir")};
    int n = 0;
    for (const QString &t : titles)
        MainData().exec(QStringLiteral("insert into kx_question(gid,title,count1) values(:g,:t,0)"),
                        {{QStringLiteral("g"), QString::number(++n)}, {QStringLiteral("t"), t}});
    // containsPattern wraps the text for a contains match, escaping %, _ and backslash with the
    // backslash named in the escape clause. The quote needs no escaping because the pattern
    // travels as a bound value.
    auto matches = [](const QString &text) {
        return MainData()
            .scalar(QStringLiteral("select count(*) from kx_question where title like :p escape '\\'"),
                    {{QStringLiteral("p"), TMainData::containsPattern(text)}})
            .toInt();
    };
    // 0% matches only the 100% title and not 1000. _ matches only a_b and not axb. Backslash-d
    // matches only the C:\dir title.
    QCOMPARE(matches(QStringLiteral("0%")), 1);
    QCOMPARE(matches(QStringLiteral("_")), 1);
    QCOMPARE(matches(QStringLiteral("'")), 1);
    QCOMPARE(matches(QStringLiteral("\\d")), 1);
    QCOMPARE(matches(QStringLiteral("A")), 0); // case-sensitive on both engines
}

// Saves of a window wait a few seconds for a held row; long work gets longer limits for its
// duration, also across a reconnect, and the short ones come back after it.
void TestMainData::timeLimits()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    // Postgres reports lock_timeout as text, such as 5s. SQLite gives busy_timeout in milliseconds
    // and has no statement limit, so statementLimit returns an empty string there.
    const auto lockLimit = [&] {
        return bank.isServer() ? MainData().scalar(QStringLiteral("select current_setting('lock_timeout')")).toString()
                               : MainData().scalar(QStringLiteral("PRAGMA busy_timeout")).toString();
    };
    const auto statementLimit = [&] {
        return bank.isServer() ? MainData().scalar(QStringLiteral("select current_setting('statement_timeout')")).toString() : QString();
    };
    QCOMPARE(lockLimit(), bank.isServer() ? QStringLiteral("5s") : QStringLiteral("5000"));
    QCOMPARE(statementLimit(), bank.isServer() ? QStringLiteral("30s") : QString());
    {
        // LongWork raises the limits for its scope: a 30s lock limit and a 30min statement limit
        // on postgres, and 30000 ms on SQLite.
        LongWork work(MainData());
        QCOMPARE(lockLimit(), bank.isServer() ? QStringLiteral("30s") : QStringLiteral("30000"));
        QCOMPARE(statementLimit(), bank.isServer() ? QStringLiteral("30min") : QString());
        // Closing inside the scope makes the next query reconnect, and the raised limit must be
        // applied to that new connection too.
        MainData().close();
        QCOMPARE(lockLimit(), bank.isServer() ? QStringLiteral("30s") : QStringLiteral("30000"));
    }
    // Leaving the scope restores the five-second lock limit.
    QCOMPARE(lockLimit(), bank.isServer() ? QStringLiteral("5s") : QStringLiteral("5000"));
    if (bank.isServer())
        QCOMPARE(MainData().scalar(QStringLiteral("select current_setting('idle_in_transaction_session_timeout')")).toString(), QStringLiteral("2min"));
}

void TestMainData::failedStatementIsLogged()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    QTemporaryDir logDir;
    const QString log = logDir.filePath(QStringLiteral("log/lorvane.log"));
    // The log is capped at 600 bytes with two rotated files kept, as the checks at the end of the
    // test confirm.
    LogFile::install(log, 600, 2);
    const QString sql = QStringLiteral("update kx_user set pwd=:pwd where nosuchcolumn=:id");
    QString statement;
    try {
        // The where clause names a column that does not exist, so exec throws DbError.
        MainData().exec(sql, {{QStringLiteral("pwd"), QStringLiteral("s3cret-value")}, {QStringLiteral("id"), QStringLiteral("U1")}});
    } catch (const DbError &e) {
        statement = e.statement();
    }
    // DbError keeps the statement text with its placeholders, not with the bound values.
    QCOMPARE(statement, sql);
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    file.close();
    QVERIFY2(written.contains(sql), qPrintable(written));
    // The log names the database file and the failed SQL, but never the bound password value.
    QVERIFY(written.contains(QStringLiteral("lorvane.db")));
    QVERIFY(!written.contains(QStringLiteral("s3cret-value")));
    // The log is rotated, not grown without end.
    for (int i = 0; i < 20; ++i)
        QVERIFY_THROWS_EXCEPTION(DbError, MainData().exec(sql));
    // The size and the rotated files are checked only after the log is uninstalled.
    LogFile::uninstall();
    QVERIFY(QFileInfo(log).size() <= 600);
    QVERIFY(QFileInfo::exists(log + QStringLiteral(".1")));
    QVERIFY(QFileInfo::exists(log + QStringLiteral(".2")));
    QVERIFY(!QFileInfo::exists(log + QStringLiteral(".3")));
}

void TestMainData::driverTexts_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("shown");
    // A lost-connection driver text is translated, and the engine's own text follows it after the
    // colon.
    QTest::newRow("lost connection") << QStringLiteral("QPSQL: Unable to create query") << QStringLiteral("no connection to the server")
                                     << QStringLiteral("无法执行数据库语句，与数据库的连接可能已断开：no connection to the server");
    // With no engine text, a known driver phrase maps to its translation, and an unknown one falls
    // back to a generic failure text. Engine text alone is shown unchanged.
    QTest::newRow("driver alone") << QStringLiteral("Unable to fetch row") << QString() << QStringLiteral("无法读取数据");
    QTest::newRow("unknown driver text") << QStringLiteral("QSQLITE: Something new") << QString() << QStringLiteral("数据库操作失败");
    QTest::newRow("server's own text") << QString() << QStringLiteral("没有权限") << QStringLiteral("没有权限");
}

// The driver's English words never reach a message: they are put in the program's language,
// the engine's text is kept beside them, and the log has both.
void TestMainData::driverTexts()
{
    QFETCH(QString, driver);
    QFETCH(QString, database);
    QFETCH(QString, shown);
    QTemporaryDir logDir;
    const QString log = logDir.filePath(QStringLiteral("log/lorvane.log"));
    LogFile::install(log);
    // DbError::from writes the log entry while building the error. The log is read after uninstall
    // and must still hold the untranslated driver text.
    const DbError e = DbError::from(QSqlError(driver, database, QSqlError::StatementError), QStringLiteral("select 1"));
    LogFile::uninstall();
    QCOMPARE(e.text(), shown);
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    QVERIFY2(written.contains(driver), qPrintable(written));
}

QTEST_GUILESS_MAIN(TestMainData)
#include "tst_maindata.moc"
