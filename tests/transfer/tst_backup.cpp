#include "Fixtures.h"

#include "core/Clock.h"
#include "core/Common.h"
#include "core/MainData.h"
#include "core/Settings.h"
#include "transfer/BankBackup.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>

using namespace lv;

namespace {

// A question whose body holds a picture: bytes that are no valid UTF-8 must come back unchanged.
QByteArray pictureBody()
{
    QByteArray b("<html><img src=\"data:image/png;base64,iVBORw0KGgo=\"/>");
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b;
}

void addQuestion(const QString &gid, const QString &title)
{
    MainData().exec(QStringLiteral("insert into kx_question(gid,catalogid,kind,qlevel,title,question,sta,count1,lrsj) "
                                   "values(:g,'C1',:k,'1',:t,:q,'0',0,:d)"),
                    {{QStringLiteral("g"), gid},
                     {QStringLiteral("k"), MainData().KindIds.value(0)},
                     {QStringLiteral("t"), title},
                     {QStringLiteral("q"), pictureBody()},
                     {QStringLiteral("d"), QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9))}});
}

} // namespace

class TestBackup : public QObject
{
    Q_OBJECT

private slots:
    void localBackupIsCheckedCopy();
    void localBackupSameSecondReplaces();
    void serverBackup();
    void serverBackupFailures_data();
    void serverBackupFailures();
    void serverTargetNames();
};

void TestBackup::localBackupIsCheckedCopy()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    addQuestion(QStringLiteral("Q1"), QStringLiteral("有图的题"));
    // A second program holds the bank open and reads from it meanwhile.
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    other.setDatabaseName(bank.dir().bankPath());
    QVERIFY(other.open());
    QStringList hints;
    Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    const TransferResult r = BankBackup::backupLocal([&](const QString &t) { hints << t; });
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.path, bank.dir().path() + QStringLiteral("db/20240131140509.sqlite"));
    QCOMPARE(r.message, QStringLiteral("备份成功,系统将自动定位到备份文件"));
    QCOMPARE(hints.value(0), QStringLiteral("正在压缩数据库，时间可能会加长"));
    QVERIFY(!QFileInfo::exists(r.path + QStringLiteral(".part")));
    QCOMPARE(BankBackup::integrityOf(r.path), QStringLiteral("ok"));
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    // The copy holds the question with its picture, and the live bank still works.
    addQuestion(QStringLiteral("Q2"), QStringLiteral("备份之后"));
    TMainData::reset();
    MainData().open(ConnectionSettings::local(r.path));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt(), 1);
    QCOMPARE(MainData().scalar(QStringLiteral("select question from kx_question where gid='Q1'")).toByteArray(), pictureBody());
}

void TestBackup::localBackupSameSecondReplaces()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    QVERIFY(BankBackup::backupLocal().ok);
    addQuestion(QStringLiteral("Q1"), QStringLiteral("第二次"));
    const TransferResult r = BankBackup::backupLocal();
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(QDir(bank.dir().path() + QStringLiteral("db")).entryList({QStringLiteral("2024*")}),
             QStringList{QStringLiteral("20240131140509.sqlite")});
    TMainData::reset();
    MainData().open(ConnectionSettings::local(r.path));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt(), 1);
}

void TestBackup::serverBackup()
{
    TestBank bank(QStringLiteral("postgres"));
    BANK_OR_SKIP(bank);
    addQuestion(QStringLiteral("Q1"), QStringLiteral("服务器题"));
    Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    QStringList hints;
    const TransferResult r = BankBackup::backupServer(QString(), [&](const QString &t) { hints << t; });
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(hints.value(0), QStringLiteral("开始备份"));
    QCOMPARE(r.path, bank.dir().path() + QStringLiteral("db/kx20240131140509.backup"));
    QVERIFY(QFileInfo(r.path).size() > 0);
    QProcess list;
    list.start(BankBackup::findPgTool(QStringLiteral("pg_restore")), {QStringLiteral("--list"), r.path});
    QVERIFY(list.waitForFinished());
    QVERIFY(QString::fromUtf8(list.readAllStandardOutput()).contains(QStringLiteral("kx_question")));
}

void TestBackup::serverBackupFailures_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing pg_dump") << QStringLiteral("/nonexistent/pg_dump") << QString() << QStringLiteral("找不到 pg_dump");
    QTest::newRow("refused login") << QString() << QStringLiteral("wrong:pass\\word") << QStringLiteral("password authentication failed");
}

void TestBackup::serverBackupFailures()
{
    QFETCH(QString, tool);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    TestBank bank(QStringLiteral("postgres"));
    BANK_OR_SKIP(bank);
    ConnectionSettings s = MainData().settings();
    if (!password.isEmpty())
        s.password = password;
    const TransferResult r = BankBackup::backupServer(s, tool);
    QVERIFY(!r.ok);
    QVERIFY2(r.message.contains(expected), qPrintable(r.message));
    QCOMPARE(QDir(bank.dir().path() + QStringLiteral("db")).entryList({QStringLiteral("kx*")}), QStringList());
}

void TestBackup::serverTargetNames()
{
    TempProgramDir dir(false);
    const QString stamp = QStringLiteral("20240131140509");
    QCOMPARE(BankBackup::serverTarget(QString(), stamp), dir.path() + QStringLiteral("db/kx20240131140509.backup"));
    QCOMPARE(BankBackup::serverTarget(QStringLiteral("lorvane_"), stamp), dir.path() + QStringLiteral("db/kxlorvane_20240131140509.backup"));
    QCOMPARE(BankBackup::serverTarget(QStringLiteral("../../etc/x"), stamp), dir.path() + QStringLiteral("db/kx.._.._etc_x20240131140509.backup"));
    QCOMPARE(BankBackup::serverTarget(dir.path() + QStringLiteral("doc"), stamp), dir.path() + QStringLiteral("doc/kx20240131140509.backup"));
}

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
