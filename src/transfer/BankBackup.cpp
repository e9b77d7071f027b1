/*
 * Makes and checks backups of the question bank. For a local bank, compactCopy uses VACUUM INTO to
 * write one read snapshot into an owner-only ".part" file, checks it with integrityOf and only
 * then lets putInPlace rename it to the stamped name; the two backupLocal overloads differ only in
 * the connection they pass. For a server bank, pg_dump runs through runPgTool, which hands over
 * the password in a temporary password file, and pg_restore lists the archive before the same
 * rename. removeLeftovers clears stale work files, and unexpectedSchemaObject compares a bank's
 * triggers and views with those of a freshly created bank.
 */
#include "transfer/BankBackup.h"

#include "core/BankSetup.h"
#include "core/Common.h"
#include "core/FileModes.h"
#include "core/Log.h"
#include "core/SearchIndex.h"
#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>

#include <memory>

#include <algorithm>

namespace lv::BankBackup {
namespace {

// A Hint may be empty, and then nothing is shown.
void say(const Hint &hint, const QString &text)
{
    if (hint)
        hint(text);
}

// An outcome with only a message and no made file.
OutcomeWith<MadeFile> failed(const QString &message)
{
    OutcomeWith<MadeFile> r;
    r.message = message;
    return r;
}

QString passFileField(QString text)
{
    // Escapes text for the pgpass format. Backslashes go first so the ones added before colons are
    // not doubled again: a:b\c becomes a\:b\\c.
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u':', QStringLiteral("\\:"));
    return text;
}

// VACUUM INTO the target's ".part" file through db, checked before it takes the target's name.
// A checked backup in work takes the target's place.
OutcomeWith<MadeFile> putInPlace(const QString &work, const QString &target, const QString &writeFailure,
                                 const QString &done)
{
    // QFile::rename does not overwrite, so an existing backup from the same second is removed
    // first. If the rename still fails, the work file is removed as well.
    QFile::remove(target);
    if (!QFile::rename(work, target)) {
        QFile::remove(work);
        return failed(writeFailure + target);
    }
    return OutcomeWith<MadeFile>::done({target}, done);
}

OutcomeWith<MadeFile> compactCopy(QSqlDatabase db, const Hint &hint)
{
    say(hint, QStringLiteral("正在压缩数据库，时间可能会加长"));
    // The live bank is not compacted in place: that holds the write lock for as long as it
    // rewrites the whole file, and every other program's save waits (or fails). The copy below
    // is written compact from one read snapshot while the others keep writing.
    const QString target = ExeDir() + QStringLiteral("db/") + FileStamp() + QStringLiteral(".sqlite");
    const QString work = target + QStringLiteral(".part");
    // VACUUM INTO refuses a target that already holds data, so a work file left by an earlier
    // attempt is removed before the empty private one is made.
    QFile::remove(work);
    // VACUUM INTO fills an empty file and keeps its owner-only mode.
    if (QString error; !FileModes::makePrivateFile(work, &error))
        return failed(QStringLiteral("备份失败:") + error);
    {
        QSqlQuery q(db);
        // A consistent copy of the bank as one read transaction sees it, while others keep working.
        if (!q.prepare(QStringLiteral("VACUUM INTO ?"))) {
            QFile::remove(work);
            return failed(QStringLiteral("备份失败:") + q.lastError().text());
        }
        // An absolute path, so SQLite writes the very file that work names, whatever the current
        // directory is.
        q.addBindValue(QDir::toNativeSeparators(QFileInfo(work).absoluteFilePath()));
        if (!q.exec()) {
            const QString text = q.lastError().text();
            QFile::remove(work);
            return failed(QStringLiteral("备份失败:") + text);
        }
    }
    // Checked through a separate read-only connection. Anything but "ok" discards the copy.
    const QString check = integrityOf(work);
    if (check != QStringLiteral("ok")) {
        QFile::remove(work);
        return failed(QStringLiteral("备份文件检查未通过:") + check);
    }
    return putInPlace(work, target, QStringLiteral("备份失败:无法写入 "), QStringLiteral("备份成功,系统将自动定位到备份文件"));
}

// Triggers and views: "type name sql" of every one in a bank.
QStringList schemaObjects(QSqlDatabase db)
{
    // Stored SQL is passed through simplified, so whitespace alone never makes two objects differ.
    // A failed query gives an empty list.
    QStringList out;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("select type, name, coalesce(sql,'') from sqlite_master where type in ('trigger','view')")))
        while (q.next())
            out << q.value(0).toString() + u' ' + q.value(1).toString() + u' ' + q.value(2).toString().simplified();
    return out;
}

} // namespace

QString unexpectedSchemaObject(QSqlDatabase db)
{
    // Built once per process from a fresh in-memory bank made by BankSetup. A DbError part way
    // leaves only the objects created before it.
    static const QStringList expected = [] {
        QStringList objects;
        const QString conn = QStringLiteral("fresh-schema-") + NewId();
        {
            QSqlDatabase fresh = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
            fresh.setDatabaseName(QStringLiteral(":memory:"));
            if (fresh.open()) {
                // The whole creation of a bank, so objects that later layout steps add count too.
                try {
                    BankSetup::createBank(fresh, Engine::SQLite, NewId());
                } catch (const DbError &) {
                }
                objects = schemaObjects(fresh);
                fresh.close();
            }
        }
        // Runs after the block, so no QSqlDatabase handle for conn is left when the connection is
        // removed.
        QSqlDatabase::removeDatabase(conn);
        return objects;
    }();
    // Type, name and simplified SQL must all match. The result is the name field, so "trigger t_x
    // ..." gives "t_x". Objects that db lacks are never reported.
    for (const QString &object : schemaObjects(db))
        if (!expected.contains(object))
            return object.section(u' ', 1, 1);
    return {};
}

QString findPgTool(const QString &name)
{
    // A tool on the PATH wins over any version under /usr/lib/postgresql.
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    QDir lib(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Sorted numerically, so "16" comes before "9". Names that are not numbers read as 0 and come
    // last.
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &v : versions) {
        const QString candidate = lib.filePath(v + QStringLiteral("/bin/") + name);
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    return {};
}

namespace {

// True when a process of this machine has the file open (as far as /proc shows).
bool openByAnyProcess(const QString &path)
{
    // The canonical path, so it can match the resolved targets of the /proc fd links.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : processes) {
        // Only the numeric entries of /proc are processes.
        if (pid.isEmpty() || !pid.at(0).isDigit())
            continue;
        const QString fdDir = QStringLiteral("/proc/") + pid + QStringLiteral("/fd/");
        for (const QString &fd : QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
            if (QFileInfo(fdDir + fd).symLinkTarget() == target)
                return true;
    }
    return false;
}

} // namespace

QStringList removeLeftovers(const QString &bankDir)
{
    QStringList removed;
    const QDir dir(bankDir);
    // Only names ending in ".sqlite.part" or ".sqlite.restoring" are matched, so a server backup's
    // ".backup.part" file is left alone.
    for (const QString &name : dir.entryList({QStringLiteral("*.sqlite.part"), QStringLiteral("*.sqlite.restoring")}, QDir::Files)) {
        const QString path = dir.absoluteFilePath(name);
        if (openByAnyProcess(path))
            continue;
        // The size is read before removal, for the log line.
        const qint64 size = QFileInfo(path).size();
        if (QFile::remove(path)) {
            removed << path;
            qCWarning(lcDatabase).noquote() << QStringLiteral("removed %1 (%2 bytes), left by an interrupted %3")
                                                   .arg(path)
                                                   .arg(size)
                                                   .arg(name.endsWith(QStringLiteral(".part")) ? QStringLiteral("backup")
                                                                                               : QStringLiteral("restore"));
        }
    }
    return removed;
}

QString integrityOf(const QString &path)
{
    const QString conn = QStringLiteral("integrity-") + NewId();
    QStringList problems;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        // Opened as a URI with mode=ro plus the read-only flag, so the check never writes to or
        // creates the file. Full encoding stops a '?' or '#' in the path from being read as part
        // of the URI.
        db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=ro"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            problems << db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA integrity_check")))
                problems << q.lastError().text();
            // integrity_check returns one row "ok", or one row for each problem.
            while (q.next())
                problems << q.value(0).toString();
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    // Only a single "ok" row passes. Otherwise the first five problems are joined, or a fixed text
    // is returned when no row came back at all.
    if (problems == QStringList{QStringLiteral("ok")})
        return QStringLiteral("ok");
    return problems.isEmpty() ? QStringLiteral("无法检查文件") : problems.mid(0, 5).join(u'；');
}

OutcomeWith<MadeFile> backupLocal(const Hint &hint)
{
    TMainData &data = MainData();
    // Compaction waits for other programs' reads with the longer limits of long work.
    std::unique_ptr<LongWork> longWork;
    try {
        // Both ensureOpen and LongWork may throw DbError, which is returned as a failure message.
        data.ensureOpen();
        longWork = std::make_unique<LongWork>(data);
    } catch (const DbError &e) {
        return failed(e.describe(QStringLiteral("压缩失败:")));
    }
    if (data.engine() != Engine::SQLite)
        return failed(QStringLiteral("压缩失败:当前不是本地模式"));
    // The shared query may still hold a result.
    data.Q().finish();
    return compactCopy(data.db(), hint);
}

OutcomeWith<MadeFile> backupLocal(const ConnectionSettings &s, const Hint &hint)
{
    if (s.server)
        return failed(QStringLiteral("压缩失败:当前不是本地模式"));
    // Named after the current thread, so backups on different threads never share a connection
    // name.
    const QString conn = QStringLiteral("lvbackup-%1").arg(quintptr(QThread::currentThreadId()), 0, 16);
    OutcomeWith<MadeFile> r;
    {
        SearchIndex::install();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        // VACUUM INTO only reads its source, so a read-only connection is enough while it writes
        // the separate target file.
        db.setDatabaseName(QUrl::fromLocalFile(s.sqlitePath).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=ro"));
        // Waits for other programs' writes with the longer limits of long work.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(timeLimitsOf(WorkKind::Long).lockMs));
        // Checked first, so a missing bank gets its own message instead of the driver's open
        // error.
        if (!QFileInfo::exists(s.sqlitePath))
            r = failed(QStringLiteral("压缩失败:找不到题库文件 ") + s.sqlitePath);
        else if (!db.open())
            r = failed(QStringLiteral("压缩失败:") + db.lastError().text());
        else
            r = compactCopy(db, hint);
        // Closed inside the block, so the handle is gone before removeDatabase runs.
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    return r;
}

QString serverTarget(const QString &bakpath, const QString &stamp)
{
    const QString value = bakpath.trimmed();
    if (!value.isEmpty() && QFileInfo(value).isDir())
        return QDir(value).absoluteFilePath(QStringLiteral("kx") + stamp + QStringLiteral(".backup"));
    // A name fragment stays a fragment: it never leads out of the backup folder.
    QString fragment = value;
    // Separators become underscores: bakpath "a/b" gives db/kxa_b<stamp>.backup. A ".." stays in
    // the name but cannot leave the folder.
    fragment.replace(u'/', u'_');
    fragment.replace(u'\\', u'_');
    return ExeDir() + QStringLiteral("db/kx") + fragment + stamp + QStringLiteral(".backup");
}

int runPgTool(const QString &program, const QStringList &arguments, const ConnectionSettings &s, QString *errorText,
              const GoOn &goOn)
{
    // QTemporaryFile deletes the password file when this function returns, which is after the
    // program has ended.
    QTemporaryFile passFile(QDir::tempPath() + QStringLiteral("/lvpass-XXXXXX"));
    if (!passFile.open()) {
        if (errorText)
            *errorText = QStringLiteral("无法建立临时文件:") + passFile.errorString();
        return -1;
    }
    // Owner-only, because libpq ignores a password file that group or others can read.
    passFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The wildcards match any host, port, database and user, so this one line serves whatever the
    // tool connects to. The flush lets the child process read it.
    passFile.write((QStringLiteral("*:*:*:*:") + passFileField(s.password) + u'\n').toUtf8());
    passFile.flush();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // libpq prefers PGPASSWORD over a password file, so an inherited value is removed.
    env.remove(QStringLiteral("PGPASSWORD"));
    env.insert(QStringLiteral("PGPASSFILE"), passFile.fileName());
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    env.insert(QStringLiteral("PGHOST"), s.host);
    env.insert(QStringLiteral("PGPORT"), QString::number(s.port));
    env.insert(QStringLiteral("PGUSER"), s.login);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    if (!p.waitForStarted(10000)) {
        if (errorText)
            *errorText = QStringLiteral("无法启动 %1:%2").arg(program, p.errorString());
        return -1;
    }
    // Waits in 50 ms steps, so goOn is asked between them. The loop also ends once the process is
    // no longer running.
    while (!p.waitForFinished(50)) {
        if (p.state() == QProcess::NotRunning)
            break;
        if (goOn && !goOn()) {
            p.kill();
            // After the kill it waits up to five seconds for the process to end.
            p.waitForFinished(5000);
            if (errorText)
                *errorText = QStringLiteral("已停止");
            return -1;
        }
    }
    const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    if (errorText)
        *errorText = err;
    // A crash gives -1; a normal end gives the tool's own exit code.
    if (p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

OutcomeWith<MadeFile> backupServer(const QString &pgDump, const Hint &hint)
{
    // Uses the data module's current connection settings.
    return backupServer(MainData().settings(), pgDump, hint);
}

OutcomeWith<MadeFile> backupServer(const ConnectionSettings &s, const QString &pgDumpArg, const Hint &hint, const GoOn &goOn)
{
    say(hint, QStringLiteral("开始备份"));
    if (!s.server)
        return failed(QStringLiteral("当前不是服务器模式"));
    // With no program given, it is searched for.
    const QString pgDump = pgDumpArg.isEmpty() ? findPgTool(QStringLiteral("pg_dump")) : pgDumpArg;
    if (pgDump.isEmpty() || !QFileInfo(pgDump).isExecutable())
        return failed(QStringLiteral("找不到 pg_dump 程序，请安装 PostgreSQL 客户端 (postgresql-client)"));
    // The folder or name fragment comes from the [db] bakpath setting, with the current stamp.
    const QString target = serverTarget(ReadIni(QStringLiteral("db"), QStringLiteral("bakpath")), FileStamp());
    FileModes::makePrivateDir(QFileInfo(target).absolutePath());
    const QString work = target + QStringLiteral(".part");
    QFile::remove(work);
    QString error;
    if (!FileModes::makePrivateFile(work, &error))
        return failed(error);
    bool stopped = false;
    // Records a stop request, so a stop can be told apart from pg_dump's own failure; once stopped
    // it keeps returning false.
    const GoOn watch = [&] {
        if (goOn && !goOn())
            stopped = true;
        return !stopped;
    };
    // An administrator's own login is under the row policies, which give staff every row; the
    // bank owner's is not, and dumps the same.
    const int code = runPgTool(pgDump,
                               {QStringLiteral("--format=custom"), QStringLiteral("--no-password"), QStringLiteral("--enable-row-security"),
                                QStringLiteral("--file"), work, QStringLiteral("--dbname"), s.database},
                               s, &error, watch);
    // Tested before the exit code, since runPgTool returns -1 both when stopped and when the
    // program cannot start.
    if (stopped) {
        QFile::remove(work);
        return failed(QStringLiteral("备份已停止"));
    }
    if (code != 0) {
        QFile::remove(work);
        return failed(error.isEmpty() ? QStringLiteral("pg_dump 出错，退出码 %1").arg(code) : error);
    }
    // The archive must list its tables before it counts as a backup.
    const QString pgRestore = QFileInfo(pgDump).absolutePath() + QStringLiteral("/pg_restore");
    const QString lister = QFileInfo(pgRestore).isExecutable() ? pgRestore : findPgTool(QStringLiteral("pg_restore"));
    if (!lister.isEmpty()) {
        QProcess list;
        list.start(lister, {QStringLiteral("--list"), work});
        // The check fails when the listing takes over 60 seconds, exits nonzero, or lacks the
        // kx_question table of the public schema.
        if (!list.waitForFinished(60000) || list.exitCode() != 0
            || !QString::fromUtf8(list.readAllStandardOutput()).contains(QStringLiteral("TABLE public kx_question "))) {
            const QString why = QString::fromLocal8Bit(list.readAllStandardError()).trimmed();
            QFile::remove(work);
            return failed(QStringLiteral("备份文件检查未通过:") + why);
        }
    }
    // The checked archive takes its stamped name the same way as a local backup.
    return putInPlace(work, target, QStringLiteral("无法写入 "), QStringLiteral("备份成功"));
}

} // namespace lv::BankBackup
