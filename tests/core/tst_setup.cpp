#include "Fixtures.h"

#include "core/Base64.h"
#include "core/MainData.h"
#include "core/Settings.h"
#include "setup/SetupTool.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;

class TestSetup : public QObject
{
    Q_OBJECT

private slots:
    void layoutIsIdempotent();
    void initialPasswordIsProtected();
    void realBinaryOnChineseFolder();
    void serverBank();
    void failures_data();
    void failures();
};

void TestSetup::layoutIsIdempotent()
{
    QTemporaryDir dir;
    qputenv("LORVANE_HOME", dir.path().toUtf8());
    QCOMPARE(runSetup({QStringLiteral("lvsetup"), QStringLiteral("--admin-password"), QStringLiteral("s3cret")}), 0);
    for (const char *f : {"sys.ini", "alltable.txt", "import/xs.csv", "skin/windows.skn", "skin/MacOS2.skn",
                          "skin/Ubuntu.skn", "support.png", "machine.key", "db/db.sqlite", "temple/db/db.sqlite"})
        QVERIFY2(QFileInfo::exists(dir.filePath(QString::fromLatin1(f))), f);
    for (const char *d : {"tmp", "doc", "exp", "exportxls"})
        QVERIFY2(QFileInfo(dir.filePath(QString::fromLatin1(d))).isDir(), d);
    // The answer search starts on the public search page.
    QCOMPARE(ReadIni(QStringLiteral("search"), QStringLiteral("url")), QStringLiteral("https://www.baidu.com/"));
    MainData().open(ConnectionSettings::local(dir.filePath(QStringLiteral("db/db.sqlite"))));
    QVERIFY(loginAs(QStringLiteral("admin"), QStringLiteral("s3cret")));
    MainData().exec(QStringLiteral("insert into kx_teacher(id,teachername) values('T','kept')"));
    TMainData::reset();
    WriteIni(QStringLiteral("style"), QStringLiteral("style"), QStringLiteral("Ubuntu.skn"));
    // A second run keeps the bank and the settings it finds.
    QCOMPARE(runSetup({QStringLiteral("lvsetup")}), 0);
    MainData().open(ConnectionSettings::local(dir.filePath(QStringLiteral("db/db.sqlite"))));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_teacher")).toInt(), 1);
    QCOMPARE(ReadIni(QStringLiteral("style"), QStringLiteral("style")), QStringLiteral("Ubuntu.skn"));
    TMainData::reset();
}

void TestSetup::initialPasswordIsProtected()
{
    QTemporaryDir dir;
    qputenv("LORVANE_HOME", dir.path().toUtf8());
    QCOMPARE(runSetup({QStringLiteral("lvsetup")}), 0);
    QCOMPARE(ReadProtectedIni(QStringLiteral("conf"), QStringLiteral("initpwd"), ProtectScope::Machine), QStringLiteral("123456"));
    QCOMPARE(runSetup({QStringLiteral("lvsetup"), QStringLiteral("--initpwd"), QStringLiteral("初始密码")}), 0);
    QVERIFY(!ReadIni(QStringLiteral("conf"), QStringLiteral("initpwd")).isEmpty());
    QVERIFY(DecodeBase64(ReadIni(QStringLiteral("conf"), QStringLiteral("initpwd"))) != QStringLiteral("初始密码"));
    QCOMPARE(ReadProtectedIni(QStringLiteral("conf"), QStringLiteral("initpwd"), ProtectScope::Machine), QStringLiteral("初始密码"));
}

void TestSetup::realBinaryOnChineseFolder()
{
    const QString exe = qEnvironmentVariable("LV_BIN_DIR") + QStringLiteral("/lvsetup");
    if (!QFileInfo::exists(exe))
        QSKIP("lvsetup is not built");
    QTemporaryDir base;
    const QString dir = base.filePath(QStringLiteral("题库 程序"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LORVANE_HOME"), dir);
    p.setProcessEnvironment(env);
    p.start(exe, {});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(QFileInfo::exists(dir + QStringLiteral("/db/db.sqlite")));
    p.start(exe, {QStringLiteral("--no-such-option")});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY(p.exitCode() != 0);
    QVERIFY(!p.readAllStandardError().isEmpty());
}

void TestSetup::serverBank()
{
    if (!PgBank::available())
        QSKIP("no PostgreSQL test server (run the test command)");
    QTemporaryDir dir;
    qputenv("LORVANE_HOME", dir.path().toUtf8());
    const QString database = QStringLiteral("lvsetup_") + QString::number(QCoreApplication::applicationPid());
    qputenv("LORVANE_DBNAME", database.toUtf8());
    const QString address = qEnvironmentVariable("LV_PG_HOST") + u':' + qEnvironmentVariable("LV_PG_PORT");
    const QStringList args = {QStringLiteral("lvsetup"), QStringLiteral("--server"), address, QStringLiteral("--login"),
                              qEnvironmentVariable("LV_PG_USER"), QStringLiteral("--password"), qEnvironmentVariable("LV_PG_PASSWORD")};
    QCOMPARE(runSetup(args), 0);
    QCOMPARE(DecodeBase64(ReadIni(QStringLiteral("db"), QStringLiteral("ip"))), address);
    QVERIFY(!ReadIni(QStringLiteral("db"), QStringLiteral("pwd")).contains(qEnvironmentVariable("LV_PG_PASSWORD")));
    QVERIFY(MainData().DataModuleCreate());
    QVERIFY(MainData().ServerMode);
    QCOMPARE(MainData().KindNames.size(), 5);
    QVERIFY(loginAs(QStringLiteral("admin"), QStringLiteral("123456")));
    MainData().exec(QStringLiteral("insert into kx_teacher(id,teachername) values('T','kept')"));
    TMainData::reset();
    QCOMPARE(runSetup(args), 0); // a bank with tables is left as it is
    QVERIFY(MainData().DataModuleCreate());
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_teacher")).toInt(), 1);
    MainData().close();
    {
        QSqlDatabase m = ConnectionSettings::testServer(database).serverConnection(QStringLiteral("drop"), QStringLiteral("postgres"));
        if (m.open())
            QSqlQuery(m).exec(QStringLiteral("drop database if exists %1 with (force)").arg(database));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("drop"));
    TMainData::reset();
    qunsetenv("LORVANE_DBNAME");
}

void TestSetup::failures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << 2;
    QTest::newRow("stray argument") << QStringList{QStringLiteral("extra")} << 2;
    QTest::newRow("server without login") << QStringList{QStringLiteral("--server"), QStringLiteral("127.0.0.1")} << 2;
    QTest::newRow("unreachable server") << QStringList{QStringLiteral("--server"), QStringLiteral("127.0.0.1:1"),
                                                       QStringLiteral("--login"), QStringLiteral("x"),
                                                       QStringLiteral("--password"), QStringLiteral("y")} << 1;
    QTest::newRow("empty initial password") << QStringList{QStringLiteral("--initpwd"), QString()} << 2;
}

void TestSetup::failures()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QTemporaryDir dir;
    qputenv("LORVANE_HOME", dir.path().toUtf8());
    args.prepend(QStringLiteral("lvsetup"));
    QCOMPARE(runSetup(args), code);
}

QTEST_GUILESS_MAIN(TestSetup)
#include "tst_setup.moc"
