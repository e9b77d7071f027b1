/*
 * Drives the bank backup, restore and schema-version checks end to end. Each test builds a test
 * bank, adds questions whose bodies hold bytes that are not valid UTF-8, and fixes the clock so
 * that file and database names can be predicted. It then calls BankBackup, BankRestore or the
 * setup tool and reopens the result through MainData to compare its contents. The helpers in the
 * anonymous namespace work on MainData's connection, except alterFile and dropServerDatabase,
 * which open and then remove connections of their own. Whenever a test opens a different file or
 * database through MainData, it calls TMainData::reset first.
 */
#include "Fixtures.h"

#include "core/Clock.h"
#include "core/Common.h"
#include "core/MainData.h"
#include "core/SchemaVersion.h"
#include "core/Settings.h"
#include "setup/SetupTool.h"
#include "transfer/BankBackup.h"
#include "transfer/BankRestore.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <memory>

using namespace lv;

namespace {

// A question whose body holds a picture: bytes that are no valid UTF-8 must come back unchanged.
QByteArray pictureBody()
{
    // The data-URI prefix is followed by every byte value from 0 to 255 in order, including NUL
    // and bytes that can never stand alone in UTF-8. Any path that decoded the body as text on the
    // way through would change its length or content.
    QByteArray b("<html><img src=\"data:image/png;base64,iVBORw0KGgo=\"/>");
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b;
}

// Inserts one question into catalog C1 with MainData's first kind id and a fixed entry time.
// QList::value(0) yields an empty id if no kinds are loaded. The body is passed as a QByteArray,
// so it is bound as binary rather than as text.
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

// Sorting by gid gives a list that can be compared whatever order the rows are stored in.
QStringList gidsIn()
{
    QStringList gids;
    QSqlQuery q = MainData().query(QStringLiteral("select gid from kx_question order by gid"));
    while (q.next())
        gids << q.value(0).toString();
    return gids;
}

// Changes a copy of a bank file with raw SQL (or raw bytes), the way a damaged or hostile file
// would arrive.
void alterFile(const QString &path, const QString &sql)
{
    {
        // The connection has its own name, so the bank MainData holds stays open and unchanged.
        // The inner block ends db and q before removeDatabase, which Qt needs in order to drop the
        // connection without warning that it is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("alter"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Each '|'-separated piece runs as one statement, and empty pieces are skipped. This lets
        // one data row carry several ordered steps, such as dropping triggers, a table and indexes
        // before the column they use.
        for (const QString &s : sql.split(u'|', Qt::SkipEmptyParts))
            QVERIFY2(q.exec(s), qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("alter"));
}

void dropServerDatabase(const QString &name)
{
    {
        // Connects to the maintenance database postgres, because PostgreSQL cannot drop the
        // database a session is connected to. WITH (FORCE) also ends any other sessions still on
        // the target. If the connection fails to open, nothing is dropped and no error is raised.
        QSqlDatabase m = ConnectionSettings::testServer(name).serverConnection(QStringLiteral("dropper"), QStringLiteral("postgres"));
        if (m.open())
            QSqlQuery(m).exec(QStringLiteral("drop database if exists \"%1\" with (force)").arg(name));
        m.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("dropper"));
}

} // namespace

// QtTest runs each private slot as one test function. A slot with a _data partner runs once for
// each row that the partner adds, and reads that row's values with QFETCH.
class TestBackup : public QObject
{
    Q_OBJECT

private slots:
    void localBackupIsCheckedCopy();
    void localBackupSameSecondReplaces();
    void localBackupWhileAnotherWrites();
    void leftoversRemovedAtStart();
    void serverBackup();
    void serverBackupFailures_data();
    void serverBackupFailures();
    void serverBackupStopped();
    void localBackupOnWorker();
    void serverTargetNames();
    void localRestoreRoundTrip();
    void localRestoreRefused_data();
    void localRestoreRefused();
    void localRestoreWhileInUse();
    void serverRestoreRoundTrip();
    void restoreSchemaVersion_data();
    void restoreSchemaVersion();
};

// Checks a local backup from start to finish: the file name taken from the clock, the progress
// hints, the busy timeout raised during compaction and then restored, no .part file left behind,
// integrity "ok", owner-only permissions, and contents equal to the bank at backup time.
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
    // The fixed time 2024-01-31 14:05:09 becomes the name 20240131140509.sqlite, written as
    // yyyyMMddhhmmss.
    Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    // Each hint adds two entries: its text, then MainData's busy timeout at that moment. So
    // value(0) is the first hint and value(1) is the timeout in force while that hint was shown.
    const OutcomeWith<MadeFile> r = BankBackup::backupLocal([&](const QString &t) {
        hints << t << MainData().scalar(QStringLiteral("PRAGMA busy_timeout")).toString();
    });
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.path, bank.dir().path() + QStringLiteral("db/20240131140509.sqlite"));
    QCOMPARE(r.message, QStringLiteral("备份成功,系统将自动定位到备份文件"));
    QCOMPARE(hints.value(0), QStringLiteral("正在压缩数据库，时间可能会加长"));
    // Compaction waits for the other program with the limits of long work, and gives them back.
    QCOMPARE(hints.value(1), QStringLiteral("30000"));
    QCOMPARE(MainData().scalar(QStringLiteral("PRAGMA busy_timeout")).toInt(), 5000);
    QVERIFY(!QFileInfo::exists(r.path + QStringLiteral(".part")));
    QCOMPARE(BankBackup::integrityOf(r.path), QStringLiteral("ok"));
    // The copy of the bank is its owner's alone, whatever the umask.
    QCOMPARE(QFileInfo(r.path).permissions() & 0x0077, QFile::Permissions());
    other.close();
    // Assigning an empty QSqlDatabase drops the test's last handle, so removeDatabase does not
    // warn that the connection is still in use.
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    // The copy holds the question with its picture, and the live bank still works.
    addQuestion(QStringLiteral("Q2"), QStringLiteral("备份之后"));
    TMainData::reset();
    MainData().open(ConnectionSettings::local(r.path));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt(), 1);
    QCOMPARE(MainData().scalar(QStringLiteral("select question from kx_question where gid='Q1'")).toByteArray(), pictureBody());
}

// Two backups in the same second get the same name. The second must replace the first rather than
// fail or add a file, and it must hold the later contents: the first backup had no questions, the
// second has Q1, so the count is 1.
void TestBackup::localBackupSameSecondReplaces()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    QVERIFY(BankBackup::backupLocal().ok);
    addQuestion(QStringLiteral("Q1"), QStringLiteral("第二次"));
    const OutcomeWith<MadeFile> r = BankBackup::backupLocal();
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(QDir(bank.dir().path() + QStringLiteral("db")).entryList({QStringLiteral("2024*")}),
             QStringList{QStringLiteral("20240131140509.sqlite")});
    TMainData::reset();
    MainData().open(ConnectionSettings::local(r.path));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt(), 1);
}

// Another program in the middle of a save does not hold up the backup, and the backup does not
// hold up its save: the copy is made from a read snapshot, without the live bank's write lock.
void TestBackup::localBackupWhileAnotherWrites()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    addQuestion(QStringLiteral("Q1"), QStringLiteral("已保存"));
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
    other.setDatabaseName(bank.dir().bankPath());
    // With a 100 ms busy timeout, any lock the backup leaves behind makes the writer's COMMIT fail
    // quickly instead of waiting.
    other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=100"));
    QVERIFY(other.open());
    {
        QSqlQuery w(other);
        // BEGIN IMMEDIATE takes the write lock at once, so the backup below runs while another
        // connection holds that lock with an uncommitted change.
        QVERIFY2(w.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(w.lastError().text()));
        QVERIFY(w.exec(QStringLiteral("update kx_question set title='保存中' where gid='Q1'")));
        const OutcomeWith<MadeFile> r = BankBackup::backupLocal();
        QVERIFY2(r.ok, qPrintable(r.message));
        QVERIFY(w.exec(QStringLiteral("update kx_question set title='又改了' where gid='Q1'")));
        QVERIFY2(w.exec(QStringLiteral("COMMIT")), qPrintable(w.lastError().text()));
        QCOMPARE(BankBackup::integrityOf(r.path), QStringLiteral("ok"));
        // finish releases the query's prepared statement so the connection can close.
        w.finish();
        other.close();
        TMainData::reset();
        MainData().open(ConnectionSettings::local(r.path));
        // The copy holds the last committed title, not either of the two titles written inside the
        // open transaction.
        QCOMPARE(MainData().scalar(QStringLiteral("select title from kx_question where gid='Q1'")).toString(), QStringLiteral("已保存"));
    }
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
}

// A backup or restore killed half-way leaves a large scratch copy; the next start removes it and
// says so in the log. A file some program still has open is left alone.
void TestBackup::leftoversRemovedAtStart()
{
    TempProgramDir dir;
    QVERIFY(dir.isValid());
    const QString db = ExeDir() + QStringLiteral("db/");
    const auto make = [&](const QString &name) {
        QFile f(db + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64 * 1024, 'x'));
    };
    // Two .part files and one .restoring file are scratch leftovers. The plain .sqlite file is a
    // finished backup and must survive.
    make(QStringLiteral("20240131140509.sqlite.part"));
    make(QStringLiteral("db.sqlite.restoring"));
    make(QStringLiteral("20240131140510.sqlite.part"));
    make(QStringLiteral("20240131140511.sqlite"));
    // While busy keeps this .part file open, removeLeftovers must leave it in place. After close,
    // the second call must remove exactly this one file.
    QFile busy(db + QStringLiteral("20240131140510.sqlite.part"));
    QVERIFY(busy.open(QIODevice::ReadOnly));
    // ignoreMessage both expects and silences a warning, and QtTest fails if an expected message
    // never arrives. Together with the count of 2, this ties each removal to its own log line.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("20240131140509\\.sqlite\\.part .*interrupted backup")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("db\\.sqlite\\.restoring .*interrupted restore")));
    const QStringList removed = BankBackup::removeLeftovers(db);
    QCOMPARE(removed.size(), 2);
    QVERIFY(!QFile::exists(db + QStringLiteral("20240131140509.sqlite.part")));
    QVERIFY(!QFile::exists(db + QStringLiteral("db.sqlite.restoring")));
    QVERIFY(QFile::exists(db + QStringLiteral("20240131140510.sqlite.part")));
    QVERIFY(QFile::exists(db + QStringLiteral("20240131140511.sqlite")));
    // bankPath is the live bank, and it must not be taken for a leftover.
    QVERIFY(QFile::exists(dir.bankPath()));
    busy.close();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("20240131140510\\.sqlite\\.part")));
    QCOMPARE(BankBackup::removeLeftovers(db).size(), 1);
}

void TestBackup::serverBackup()
{
    TestBank bank(QStringLiteral("postgres"));
    BANK_OR_SKIP(bank);
    addQuestion(QStringLiteral("Q1"), QStringLiteral("服务器题"));
    Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    QStringList hints;
    const OutcomeWith<MadeFile> r = BankBackup::backupServer(QString(), [&](const QString &t) { hints << t; });
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(hints.value(0), QStringLiteral("开始备份"));
    // When no folder is given, a server backup goes into the program's db folder, with a kx prefix
    // and a .backup extension.
    QCOMPARE(r.path, bank.dir().path() + QStringLiteral("db/kx20240131140509.backup"));
    QVERIFY(QFileInfo(r.path).size() > 0);
    QCOMPARE(QFileInfo(r.path).permissions() & 0x0077, QFile::Permissions());
    // pg_restore --list prints an archive's table of contents. The dump therefore has to be an
    // archive that pg_restore accepts, and it must name kx_question.
    QProcess list;
    list.start(BankBackup::findPgTool(QStringLiteral("pg_restore")), {QStringLiteral("--list"), r.path});
    QVERIFY(list.waitForFinished());
    QVERIFY(QString::fromUtf8(list.readAllStandardOutput()).contains(QStringLiteral("kx_question")));
}

void TestBackup::serverBackupFailures_data()
{
    // An empty tool means the default pg_dump, and an empty password keeps the bank's own. In the
    // second row the password is wrong and holds ':' and '\', and the expected text is the
    // server's authentication error.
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
    const OutcomeWith<MadeFile> r = BankBackup::backupServer(s, tool);
    QVERIFY(!r.ok);
    QVERIFY2(r.message.contains(expected), qPrintable(r.message));
    // After a failure, no kx* file is left in the db folder.
    QCOMPARE(QDir(bank.dir().path() + QStringLiteral("db")).entryList({QStringLiteral("kx*")}), QStringList());
}

// Stopping a server backup kills pg_dump at once and leaves no file behind.
void TestBackup::serverBackupStopped()
{
    TempProgramDir dir(false);
    const QString tool = dir.path() + QStringLiteral("slow_pg_dump");
    QFile script(tool);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec sleep 30\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ConnectionSettings s;
    s.server = true;
    // No server is contacted here; only the host is set, and the script ignores it.
    s.host = QStringLiteral("127.0.0.1");
    int asked = 0;
    QElapsedTimer clock;
    clock.start();
    // The stop callback returns true twice and false on the third call. asked must end at exactly
    // 3, so the backup keeps polling and stops at the first false.
    const OutcomeWith<MadeFile> r = BankBackup::backupServer(s, tool, {}, [&] { return ++asked < 3; });
    QVERIFY(clock.elapsed() < 20000);
    QVERIFY(!r.ok);
    QCOMPARE(r.message, QStringLiteral("备份已停止"));
    QCOMPARE(asked, 3);
    QCOMPARE(QDir(dir.path() + QStringLiteral("db")).entryList(QDir::Files), QStringList());
}

// The local backup through a connection of its own runs on a worker thread while the data module
// stays with the window, and gives the same checked copy.
void TestBackup::localBackupOnWorker()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    addQuestion(QStringLiteral("Q1"), QStringLiteral("有图的题"));
    Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    const ConnectionSettings settings = MainData().settings();
    OutcomeWith<MadeFile> r;
    QStringList hints;
    // The worker receives only a copy of the settings and makes the backup through its own
    // connection. MainData's connection stays on the main thread and is queried after the worker
    // ends.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        r = BankBackup::backupLocal(settings, [&](const QString &t) { hints << t; });
    }));
    worker->start();
    // The wait is bounded to 60 s, and wait returns false on timeout, so a hung worker fails the
    // test instead of stalling the run.
    QVERIFY(worker->wait(60000));
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.path, bank.dir().path() + QStringLiteral("db/20240131140509.sqlite"));
    // A worker backup gives exactly one hint, the compaction notice.
    QCOMPARE(hints, QStringList{QStringLiteral("正在压缩数据库，时间可能会加长")});
    QCOMPARE(BankBackup::integrityOf(r.path), QStringLiteral("ok"));
    QCOMPARE(QFileInfo(r.path).permissions() & 0x0077, QFile::Permissions());
    // The data module's connection went on meanwhile, untouched.
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt(), 1);
    TMainData::reset();
    MainData().open(ConnectionSettings::local(r.path));
    QCOMPARE(MainData().scalar(QStringLiteral("select question from kx_question where gid='Q1'")).toByteArray(), pictureBody());
    // A server bank is no local one.
    ConnectionSettings server = settings;
    server.server = true;
    QVERIFY(!BankBackup::backupLocal(server, {}).ok);
}

void TestBackup::serverTargetNames()
{
    TempProgramDir dir(false);
    const QString stamp = QStringLiteral("20240131140509");
    // Examples of target names. An empty prefix gives db/kx<stamp>.backup, and a plain prefix goes
    // between kx and the stamp. In a prefix that is a path, '/' becomes '_', so ../../etc/x stays
    // inside db. A folder path under the program folder is used as the folder itself.
    QCOMPARE(BankBackup::serverTarget(QString(), stamp), dir.path() + QStringLiteral("db/kx20240131140509.backup"));
    QCOMPARE(BankBackup::serverTarget(QStringLiteral("lorvane_"), stamp), dir.path() + QStringLiteral("db/kxlorvane_20240131140509.backup"));
    QCOMPARE(BankBackup::serverTarget(QStringLiteral("../../etc/x"), stamp), dir.path() + QStringLiteral("db/kx.._.._etc_x20240131140509.backup"));
    QCOMPARE(BankBackup::serverTarget(dir.path() + QStringLiteral("doc"), stamp), dir.path() + QStringLiteral("doc/kx20240131140509.backup"));
}

void TestBackup::localRestoreRoundTrip()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    addQuestion(QStringLiteral("Q1"), QStringLiteral("有图的题"));
    Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    const OutcomeWith<MadeFile> backup = BankBackup::backupLocal();
    QVERIFY2(backup.ok, qPrintable(backup.message));
    // After the backup, the live bank is changed to hold only Q2, so a Q1 found after the restore
    // can only come from the backup.
    MainData().exec(QStringLiteral("delete from kx_question"));
    addQuestion(QStringLiteral("Q2"), QStringLiteral("备份之后"));
    TMainData::reset();
    // The second fixed time names the kept previous bank db-20240201080000.sqlite.
    Clock::setFixed(QDateTime(QDate(2024, 2, 1), QTime(8, 0, 0)));
    // The restore runs through the setup tool's command line, and exit code 0 is success.
    QCOMPARE(runSetup({QStringLiteral("lvsetup"), QStringLiteral("--restore"), backup.path}), 0);
    MainData().open(ConnectionSettings::local(bank.dir().bankPath()));
    QCOMPARE(gidsIn(), QStringList{QStringLiteral("Q1")});
    QCOMPARE(MainData().scalar(QStringLiteral("select question from kx_question where gid='Q1'")).toByteArray(), pictureBody());
    TMainData::reset();
    // The bank as it was before is kept beside it.
    MainData().open(ConnectionSettings::local(bank.dir().path() + QStringLiteral("db/db-20240201080000.sqlite")));
    QCOMPARE(gidsIn(), QStringList{QStringLiteral("Q2")});
}

void TestBackup::localRestoreRefused_data()
{
    // sql changes the backup through alterFile. A flipByte of 0 or more XORs that byte with 0x20.
    // Byte 3 lies inside the 16-byte header string that opens every SQLite file.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("flipByte");
    QTest::addColumn<QString>("expected");
    QTest::newRow("flipped header byte") << QString() << 3 << QStringLiteral("不是有效的题库文件");
    QTest::newRow("missing table") << QStringLiteral("drop table kx_teacher") << -1 << QStringLiteral("缺少数据表 kx_teacher");
    // SQLite refuses to drop a column that triggers or indexes still use. So the three full-text
    // triggers, the full-text table and both indexes are dropped before title.
    QTest::newRow("missing column") << QStringLiteral("drop trigger kx_question_ft_ins|drop trigger kx_question_ft_del|drop trigger kx_question_ft_upd|"
                                                       "drop table kx_question_ft|drop index ix_question_title|drop index ix_question_list|alter table kx_question drop column title") << -1 << QStringLiteral("缺少列 title");
    // The view yields rows with columns id and rolename, so only a check of the object's type can
    // refuse it.
    QTest::newRow("view for a table") << QStringLiteral("drop table kx_role|create view kx_role as select id, name as rolename from kx_user")
                                      << -1 << QStringLiteral("不是普通数据表");
    // Every table and column is still present, and only a trigger is added. The restore must
    // refuse the file because of that trigger alone.
    QTest::newRow("hostile trigger") << QStringLiteral("create trigger t after insert on kx_question begin delete from kx_user; end")
                                     << -1 << QStringLiteral("触发器");
}

void TestBackup::localRestoreRefused()
{
    QFETCH(QString, sql);
    QFETCH(int, flipByte);
    QFETCH(QString, expected);
    TestBank bank;
    BANK_OR_SKIP(bank);
    addQuestion(QStringLiteral("Q1"), QStringLiteral("原有的题"));
    const OutcomeWith<MadeFile> backup = BankBackup::backupLocal();
    QVERIFY(backup.ok);
    if (!sql.isEmpty())
        alterFile(backup.path, sql);
    if (flipByte >= 0) {
        QFile f(backup.path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(flipByte);
        char c = 0;
        f.getChar(&c);
        f.seek(flipByte);
        f.putChar(char(c ^ 0x20));
    }
    // MainData is closed first, so the refusal comes from checking the file and not from the bank
    // being in use.
    TMainData::reset();
    const OutcomeWith<MadeFile> r = BankRestore::restoreLocal(backup.path, bank.dir().bankPath());
    QVERIFY(!r.ok);
    QVERIFY2(r.message.contains(expected), qPrintable(r.message));
    // Among db* names only db.sqlite remains: no .restoring scratch file and no db-<stamp> copy of
    // the old bank.
    QCOMPARE(QDir(bank.dir().path() + QStringLiteral("db")).entryList({QStringLiteral("db*")}), QStringList{QStringLiteral("db.sqlite")});
    MainData().open(ConnectionSettings::local(bank.dir().bankPath()));
    QCOMPARE(gidsIn(), QStringList{QStringLiteral("Q1")});
}

void TestBackup::localRestoreWhileInUse()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    const OutcomeWith<MadeFile> backup = BankBackup::backupLocal();
    QVERIFY(backup.ok);
    addQuestion(QStringLiteral("Q1"), QStringLiteral("正在用的题库"));
    // The data module keeps the bank open, like a running lorvane.
    const OutcomeWith<MadeFile> r = BankRestore::restoreLocal(backup.path, bank.dir().bankPath());
    QVERIFY(!r.ok);
    QVERIFY2(r.message.contains(QStringLiteral("正在被其他程序使用")), qPrintable(r.message));
    // Q1 was added after the backup. Both the connection that stayed open and a fresh one still
    // see it, so the bank was not swapped.
    QCOMPARE(gidsIn(), QStringList{QStringLiteral("Q1")});
    TMainData::reset();
    MainData().open(ConnectionSettings::local(bank.dir().bankPath()));
    QCOMPARE(gidsIn(), QStringList{QStringLiteral("Q1")});
}

void TestBackup::serverRestoreRoundTrip()
{
    TestBank bank(QStringLiteral("postgres"));
    BANK_OR_SKIP(bank);
    // The settings are kept before any reset, so the restore calls and later opens can still use
    // them.
    const ConnectionSettings s = MainData().settings();
    addQuestion(QStringLiteral("Q1"), QStringLiteral("有图的题"));
    const OutcomeWith<MadeFile> backup = BankBackup::backupServer();
    QVERIFY2(backup.ok, qPrintable(backup.message));
    MainData().exec(QStringLiteral("delete from kx_question"));
    addQuestion(QStringLiteral("Q2"), QStringLiteral("备份之后"));
    // While the bank is in use the restore changes nothing.
    Clock::setFixed(QDateTime(QDate(2024, 2, 1), QTime(8, 0, 0)));
    const OutcomeWith<MadeFile> busy = BankRestore::restoreServer(backup.path, s);
    QVERIFY(!busy.ok);
    QVERIFY2(busy.message.contains(QStringLiteral("请先关闭")), qPrintable(busy.message));
    QCOMPARE(gidsIn(), QStringList{QStringLiteral("Q2")});
    // A file that is no server backup is refused before anything happens.
    QVERIFY(!BankRestore::restoreServer(bank.dir().bankPath(), s).ok);
    TMainData::reset();
    Clock::setFixed(QDateTime(QDate(2024, 2, 1), QTime(8, 0, 1)));
    // The previous bank is kept under the bank's name plus '_' and the stamp; 08:00:01 gives
    // _20240201080001. It is returned in r.path and still holds Q2.
    const OutcomeWith<MadeFile> r = BankRestore::restoreServer(backup.path, s);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.path, s.database + QStringLiteral("_20240201080001"));
    MainData().open(s);
    QCOMPARE(gidsIn(), QStringList{QStringLiteral("Q1")});
    QCOMPARE(MainData().scalar(QStringLiteral("select question from kx_question where gid='Q1'")).toByteArray(), pictureBody());
    TMainData::reset();
    ConnectionSettings keptBank = s;
    keptBank.database = r.path;
    MainData().open(keptBank);
    QCOMPARE(gidsIn(), QStringList{QStringLiteral("Q2")});
    TMainData::reset();
    // The kept database is dropped so that test runs do not pile up databases on the server.
    dropServerDatabase(r.path);
}

void TestBackup::restoreSchemaVersion_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("version");
    // Four rows: for each engine, version 0 and version current()+1.
    for (const char *engine : {"sqlite", "postgres"}) {
        QTest::newRow(QByteArray(engine).append(" older").constData()) << QString::fromLatin1(engine) << 0;
        QTest::newRow(QByteArray(engine).append(" newer").constData()) << QString::fromLatin1(engine) << SchemaVersion::current() + 1;
    }
}

// A backup made by an earlier release comes back brought up to date; one made by a later release
// is refused and the bank stays as it was.
void TestBackup::restoreSchemaVersion()
{
    QFETCH(QString, engine);
    QFETCH(int, version);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    const bool server = bank.isServer();
    const ConnectionSettings s = MainData().settings();
    addQuestion(QStringLiteral("Q1"), QStringLiteral("备份中的题"));
    // The backup as that release left it: marked with its version, without the later index.
    const QString mark = server ? QStringLiteral("update kx_schemaversion set version=%1").arg(version)
                                : QStringLiteral("PRAGMA user_version=%1").arg(version);
    // Only an older backup lacks ix_question_pick. Finding that index after the restore shows that
    // an upgrade ran.
    const QString older = version < SchemaVersion::current() ? QStringLiteral("drop index ix_question_pick|") : QString();
    // The server bank is marked in place before the dump, and its version is set back afterwards.
    // The local copy is marked afterwards, directly in the backup file.
    if (server)
        for (const QString &sql : (older + mark).split(u'|', Qt::SkipEmptyParts))
            QVERIFY2(QSqlQuery(MainData().db()).exec(sql), qPrintable(sql));
    OutcomeWith<MadeFile> backup = server ? BankBackup::backupServer() : BankBackup::backupLocal();
    QVERIFY2(backup.ok, qPrintable(backup.message));
    if (server) {
        // The live bank goes back to the current version, so only the backup carries the older or
        // newer mark.
        MainData().exec(QStringLiteral("update kx_schemaversion set version=:v"), {{QStringLiteral("v"), SchemaVersion::current()}});
    } else {
        alterFile(backup.path, older + mark);
    }
    MainData().exec(QStringLiteral("delete from kx_question"));
    addQuestion(QStringLiteral("Q2"), QStringLiteral("现在的题"));
    TMainData::reset();
    Clock::setFixed(QDateTime(QDate(2024, 2, 1), QTime(8, 0, 0)));
    const OutcomeWith<MadeFile> r = server ? BankRestore::restoreServer(backup.path, s) : BankRestore::restoreLocal(backup.path, bank.dir().bankPath());
    // MainData reopens on s in both outcomes. A newer backup must leave Q2 in place and the bank
    // writable, which an empty writeRefusal shows.
    MainData().open(s);
    if (version > SchemaVersion::current()) {
        QVERIFY(!r.ok);
        QVERIFY2(r.message.contains(QStringLiteral("高于本程序支持的版本")), qPrintable(r.message));
        QCOMPARE(gidsIn(), QStringList{QStringLiteral("Q2")});
        QCOMPARE(MainData().writeRefusal(), QString());
        return;
    }
    QVERIFY2(r.ok, qPrintable(r.message));
    // The program opens the restored bank for writing: it is at this program's version again.
    QCOMPARE(gidsIn(), QStringList{QStringLiteral("Q1")});
    QCOMPARE(SchemaVersion::read(MainData().db(), MainData().engine()), SchemaVersion::current());
    QCOMPARE(MainData().writeRefusal(), QString());
    const QString index = server ? QStringLiteral("select count(*) from pg_indexes where indexname='ix_question_pick'")
                                 : QStringLiteral("select count(*) from sqlite_master where name='ix_question_pick'");
    QCOMPARE(MainData().scalar(index).toInt(), 1);
    if (server) {
        TMainData::reset();
        dropServerDatabase(r.path);
    }
}

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
