/*
 * Drives the setup tool in-process through runSetup, and once as a built binary, against a fresh
 * home and checks what it leaves behind. The checks cover the folder layout, the bank and its
 * settings, the sealed initial password, owner-only permissions, links to an installed comparison
 * engine and exit codes for bad arguments. Each slot points LORVANE_HOME at its own temporary
 * folder before running setup, so no two slots share files. Slots that open the bank through
 * MainData call TMainData::reset before rerunning setup or returning, so the next step starts with
 * no open connection.
 */
#include "Fixtures.h"

#include "bank/CompareEngine.h"
#include "core/Base64.h"
#include "core/Log.h"
#include "core/MainData.h"
#include "core/Settings.h"
#include "setup/SetupTool.h"

#include <QCoreApplication>
#include <QDir>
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
    void privateFilesAreOwnerOnly();
    void installedEngineIsLinked();
    void realBinaryOnChineseFolder();
    void serverBank();
    void failures_data();
    void failures();
};

void TestSetup::layoutIsIdempotent()
{
    QTemporaryDir dir;
    qputenv("LORVANE_HOME", dir.path().toUtf8());
    // Exit code 0 means success. The failures rows expect 2 for argument errors and 1 for a server
    // that cannot be reached.
    QCOMPARE(runSetup({QStringLiteral("lvsetup"), QStringLiteral("--admin-password"), QStringLiteral("s3cret")}), 0);
    for (const char *f : {"sys.ini", "alltable.txt", "import/xs.csv", "skin/windows.skn", "skin/MacOS2.skn",
                          "skin/Ubuntu.skn", "support.png", "machine.key", "db/db.sqlite", "temple/db/db.sqlite"})
        QVERIFY2(QFileInfo::exists(dir.filePath(QString::fromLatin1(f))), f);
    for (const char *d : {"tmp", "doc", "exp", "exportxls"})
        QVERIFY2(QFileInfo(dir.filePath(QString::fromLatin1(d))).isDir(), d);
    // The answer search starts on the public search page.
    QCOMPARE(ReadIni(QStringLiteral("search"), QStringLiteral("url")), QStringLiteral("https://www.baidu.com/"));
    // Logging in with the password given to the first run shows that the --admin-password value
    // reached the bank.
    MainData().open(ConnectionSettings::local(dir.filePath(QStringLiteral("db/db.sqlite"))));
    QVERIFY(loginAs(QStringLiteral("admin"), QStringLiteral("s3cret")));
    // A marker row and a changed skin let the second run show that it neither recreates the bank
    // nor rewrites settings it finds.
    MainData().exec(QStringLiteral("insert into kx_teacher(id,teachername) values('T','kept')"));
    TMainData::reset();
    WriteIni(QStringLiteral("style"), QStringLiteral("style"), QStringLiteral("Ubuntu.skn"));
    // A second run keeps the bank and the settings it finds.
    QCOMPARE(runSetup({QStringLiteral("lvsetup")}), 0);
    MainData().open(ConnectionSettings::local(dir.filePath(QStringLiteral("db/db.sqlite"))));
    // Exactly one teacher row means the marker survived, so the bank file was kept.
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_teacher")).toInt(), 1);
    QCOMPARE(ReadIni(QStringLiteral("style"), QStringLiteral("style")), QStringLiteral("Ubuntu.skn"));
    TMainData::reset();
}

void TestSetup::initialPasswordIsProtected()
{
    QTemporaryDir dir;
    qputenv("LORVANE_HOME", dir.path().toUtf8());
    QCOMPARE(runSetup({QStringLiteral("lvsetup")}), 0);
    // Without --initpwd the default 123456 is stored sealed with the machine key, and only
    // ReadProtectedIni with Machine scope reads it back.
    QCOMPARE(ReadProtectedIni(QStringLiteral("conf"), QStringLiteral("initpwd"), ProtectScope::Machine), QStringLiteral("123456"));
    // A later run with --initpwd replaces the sealed value even though the home already exists.
    QCOMPARE(runSetup({QStringLiteral("lvsetup"), QStringLiteral("--initpwd"), QStringLiteral("初始密码")}), 0);
    // The raw ini value is present but is not merely Base64 of the password, so neither the plain
    // reader nor a Base64 decode reveals it.
    QVERIFY(!ReadIni(QStringLiteral("conf"), QStringLiteral("initpwd")).isEmpty());
    QVERIFY(DecodeBase64(ReadIni(QStringLiteral("conf"), QStringLiteral("initpwd"))) != QStringLiteral("初始密码"));
    QCOMPARE(ReadProtectedIni(QStringLiteral("conf"), QStringLiteral("initpwd"), ProtectScope::Machine), QStringLiteral("初始密码"));
}

namespace {

// These are all group and other bits; a path is owner-only when none of them is set.
constexpr QFile::Permissions OthersBits = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
    | QFile::WriteOther | QFile::ExeOther;

bool ownerOnly(const QString &path)
{
    // A missing path counts as not owner-only, so a file that setup failed to create also fails
    // the check.
    return QFileInfo::exists(path) && (QFileInfo(path).permissions() & OthersBits) == QFile::Permissions();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // An unreadable file gives an empty array, which then fails the contains checks instead of
    // aborting the slot.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void TestSetup::privateFilesAreOwnerOnly()
{
    QTemporaryDir base;
    // A home made by useradd is readable by every local user.
    QFile::setPermissions(base.path(), QFile::permissions(base.path()) | QFile::ReadOther | QFile::ExeOther);
    // The home is a subfolder that setup must create itself under the widened parent.
    const QString dir = base.filePath(QStringLiteral("lorvane"));
    qputenv("LORVANE_HOME", dir.toUtf8());
    QCOMPARE(runSetup({QStringLiteral("lvsetup")}), 0);
    // The empty name checks the home folder itself.
    for (const char *f : {"", "db", "temple/db", "log", "machine.key", "db/db.sqlite", "temple/db/db.sqlite"})
        QVERIFY2(ownerOnly(QDir(dir).filePath(QString::fromLatin1(f))), f);

    // Files left wider by an earlier release are narrowed, each with a line in the log.
    const QString key = dir + QStringLiteral("/machine.key");
    const QString bank = dir + QStringLiteral("/db/db.sqlite");
    // A second file in db shows that narrowing reaches other files there, not just the bank by
    // name.
    const QString backup = dir + QStringLiteral("/db/20240131140509.sqlite");
    QFile::copy(bank, backup);
    for (const QString &f : {key, bank, backup})
        QVERIFY(QFile::setPermissions(f, QFile::permissions(f) | QFile::ReadGroup | QFile::ReadOther));
    const QString log = dir + QStringLiteral("/log/lorvane.log");
    // The log is installed only around the second run, so each widened path must show up in lines
    // written by that run.
    LogFile::install(log);
    QCOMPARE(runSetup({QStringLiteral("lvsetup")}), 0);
    LogFile::uninstall();
    const QString lines = QString::fromUtf8(readAll(log));
    for (const QString &f : {key, bank, backup}) {
        QVERIFY2(ownerOnly(f), qPrintable(f));
        QVERIFY2(lines.contains(f), qPrintable(lines));
    }
    QVERIFY(ownerOnly(log));
    // The key still unseals what was sealed with it.
    QCOMPARE(ReadProtectedIni(QStringLiteral("conf"), QStringLiteral("initpwd"), ProtectScope::Machine), QStringLiteral("123456"));
}

void TestSetup::installedEngineIsLinked()
{
    QTemporaryDir base;
    // The trailing separators matter because paths are built by plain appending; installed + "x"
    // gives ".../opt/x".
    const QString installed = base.filePath(QStringLiteral("opt/"));
    const QString dir = base.filePath(QStringLiteral("home/"));
    QDir().mkpath(installed);
    QDir().mkpath(dir);
    const QStringList files = CompareEngine::installedFiles();
    for (const QString &f : files) {
        QFile out(installed + f);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Distinct contents per file let a read through a link prove which target it points at.
        out.write("release 1 " + f.toUtf8());
    }
    // A copy downloaded earlier gives way to the installed engine.
    {
        // A program file already sitting in the home must be replaced by a link.
        QFile old(dir + CompareEngine::programName());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("downloaded");
    }
    qputenv("LORVANE_HOME", dir.toUtf8());
    // A downloaded copy is not the installed engine: 下载 stays and its digest is checked.
    QVERIFY(!CompareEngine::hasInstalledEngine(dir, installed));
    QVERIFY(!CompareEngine::isInstalledFile(dir, CompareEngine::programName(), installed));
    QStringList done;
    QString error;
    QVERIFY2(CompareEngine::linkInstalledEngine(dir, installed, &done, &error), qPrintable(error));
    // done lists each linked file in installedFiles order and then a.txt, so the downloaded
    // program is among those reported.
    QCOMPARE(done, files + QStringList{QStringLiteral("a.txt")});
    for (const QString &f : files) {
        QVERIFY2(QFileInfo(dir + f).isSymLink(), qPrintable(f));
        QCOMPARE(readAll(dir + f), "release 1 " + f.toUtf8());
        QVERIFY2(CompareEngine::isInstalledFile(dir, f, installed), qPrintable(f));
    }
    QVERIFY(CompareEngine::hasInstalledEngine(dir, installed));
    // A file the installation does not ship is never taken for an installed one.
    QVERIFY(!CompareEngine::isInstalledFile(dir, QStringLiteral("a.txt"), installed));
    // The settings file written in the home must select the local engine, not a server.
    CompareEngine::Settings settings;
    QVERIFY2(CompareEngine::readSettingsFile(dir, &settings, &error), qPrintable(error));
    QVERIFY(!settings.server);
    // An upgrade replaces the installed files: the links follow, and a second run changes nothing.
    {
        QFile out(installed + CompareEngine::programName());
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("release 2");
    }
    done.clear();
    QVERIFY(CompareEngine::linkInstalledEngine(dir, installed, &done, &error));
    // The links already point at the installed paths, so nothing is relinked, yet the new content
    // shows through them.
    QVERIFY(done.isEmpty());
    QCOMPARE(readAll(dir + CompareEngine::programName()), QByteArray("release 2"));
    // A program directory that is the installed folder itself is left alone.
    QVERIFY(CompareEngine::linkInstalledEngine(installed, installed, &done, &error));
    QVERIFY(done.isEmpty() && !QFileInfo(installed + CompareEngine::programName()).isSymLink());
}

void TestSetup::realBinaryOnChineseFolder()
{
    // LV_BIN_DIR names the build output, and the slot is skipped when the binary is not there.
    const QString exe = qEnvironmentVariable("LV_BIN_DIR") + QStringLiteral("/lvsetup");
    if (!QFileInfo::exists(exe))
        QSKIP("lvsetup is not built");
    QTemporaryDir base;
    // The home name holds non-ASCII characters and a space, so the real binary must handle such a
    // path end to end.
    const QString dir = base.filePath(QStringLiteral("题库 程序"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LORVANE_HOME"), dir);
    p.setProcessEnvironment(env);
    p.start(exe, {});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(QFileInfo::exists(dir + QStringLiteral("/db/db.sqlite")));
    // 智能比对 finds the engine built beside lvsetup in the program directory.
    for (const QString &f : CompareEngine::installedFiles())
        QCOMPARE(QFileInfo(dir + u'/' + f).canonicalFilePath(), QFileInfo(QFileInfo(exe).absolutePath() + u'/' + f).canonicalFilePath());
    QVERIFY(QFileInfo::exists(dir + QStringLiteral("/a.txt")));
    // An unknown option must end with a nonzero code and a message on standard error.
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
    // The process id in the database name keeps concurrent test runs on one server apart.
    const QString database = QStringLiteral("lvsetup_") + QString::number(QCoreApplication::applicationPid());
    qputenv("LORVANE_DBNAME", database.toUtf8());
    const QString address = qEnvironmentVariable("LV_PG_HOST") + u':' + qEnvironmentVariable("LV_PG_PORT");
    const QStringList args = {QStringLiteral("lvsetup"), QStringLiteral("--server"), address, QStringLiteral("--login"),
                              qEnvironmentVariable("LV_PG_USER"), QStringLiteral("--password"), qEnvironmentVariable("LV_PG_PASSWORD")};
    QCOMPARE(runSetup(args), 0);
    // The server address is stored Base64-encoded as host:port, while the password must not appear
    // in clear.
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
        // Cleanup connects to the postgres maintenance database, because the test database cannot
        // be dropped while connected to it; with (force) ends any leftover sessions.
        QSqlDatabase m = ConnectionSettings::testServer(database).serverConnection(QStringLiteral("drop"), QStringLiteral("postgres"));
        if (m.open())
            QSqlQuery(m).exec(QStringLiteral("drop database if exists %1 with (force)").arg(database));
    }
    // The connection is removed only after m has gone out of scope in the block above, so no
    // handle to it is still alive.
    QSqlDatabase::removeDatabase(QStringLiteral("drop"));
    TMainData::reset();
    // Unsetting the name lets later slots use the default database again.
    qunsetenv("LORVANE_DBNAME");
}

void TestSetup::failures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    // Code 2 rows are argument errors; the row with code 1 parses but fails when connecting to
    // port 1.
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << 2;
    QTest::newRow("stray argument") << QStringList{QStringLiteral("extra")} << 2;
    // --server without --login is rejected as an argument error.
    QTest::newRow("server without login") << QStringList{QStringLiteral("--server"), QStringLiteral("127.0.0.1")} << 2;
    QTest::newRow("unreachable server") << QStringList{QStringLiteral("--server"), QStringLiteral("127.0.0.1:1"),
                                                       QStringLiteral("--login"), QStringLiteral("x"),
                                                       QStringLiteral("--password"), QStringLiteral("y")} << 1;
    // An empty --initpwd value is refused rather than stored.
    QTest::newRow("empty initial password") << QStringList{QStringLiteral("--initpwd"), QString()} << 2;
}

void TestSetup::failures()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QTemporaryDir dir;
    qputenv("LORVANE_HOME", dir.path().toUtf8());
    // runSetup takes the program name first, like argv, so each row's arguments get it prepended.
    args.prepend(QStringLiteral("lvsetup"));
    QCOMPARE(runSetup(args), code);
}

QTEST_GUILESS_MAIN(TestSetup)
#include "tst_setup.moc"
