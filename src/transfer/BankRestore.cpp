/*
 * Restores a bank from a backup file in one of two ways. For a local SQLite bank, the backup is
 * opened read-only and checked for foreign triggers or views and for a newer version. It is then
 * copied with VACUUM INTO to a scratch file beside the bank, upgraded there if older, and checked
 * column by column and for integrity. Only then does it replace the bank, which is first saved as
 * a compacted copy. For a server bank, pg_restore fills a new database that is versioned, upgraded
 * and checked before two renames swap it in; every failure removes what was made and returns a
 * message through failed().
 */
#include "transfer/BankRestore.h"

#include "core/Common.h"
#include "core/FileModes.h"
#include "core/ForeignBank.h"
#include "core/SchemaVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <cstdio>

namespace lv::BankRestore {
namespace {

// Builds a result that carries only the message, under the restore-failure prefix; every error
// return in this file goes through it, so callers see one wording.
OutcomeWith<MadeFile> failed(const QString &message)
{
    OutcomeWith<MadeFile> r;
    r.message = QStringLiteral("恢复失败：") + message;
    return r;
}

// Quotes a PostgreSQL identifier for the statements below that are built as text: inner double
// quotes are doubled, so a"b becomes "a""b", and a name cannot end the quoted identifier early.
QString quotedName(QString name)
{
    name.replace(u'"', QStringLiteral("\"\""));
    return u'"' + name + u'"';
}

// Runs one statement; the error text, or empty.
QString run(QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    // Without values the statement runs directly; with values it is prepared, and each value is
    // bound in order to the next ? placeholder.
    if (values.isEmpty()) {
        if (!q.exec(sql))
            return q.lastError().text();
        return {};
    }
    if (!q.prepare(sql))
        return q.lastError().text();
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q.exec() ? QString() : q.lastError().text();
}

QString dbError(const QSqlDatabase &db)
{
    return db.lastError().text();
}

// Message for a backup whose schema version is above SchemaVersion::current(); both restore paths
// refuse such a backup before it replaces anything.
QString newerBackup(int version)
{
    return QStringLiteral("备份的题库版本（%1）高于本程序支持的版本（%2），它由较新的程序制作。请用新版程序的 lvsetup 恢复。")
        .arg(version)
        .arg(SchemaVersion::current());
}

// Runs the schema steps this program knows on the restored copy; the reason when they fail.
QString upgradeCopy(const QString &path, const QList<ForeignBank::ExpectedTable> &tables)
{
    // A connection name of its own, so this open does not collide with the source or check
    // connections that restoreLocal uses.
    const QString conn = QStringLiteral("restore-upgrade");
    QString error;
    {
        // The handles live only in this inner block, so none is left when the connection is closed
        // below. The tables carry no columns here because an older copy may lack columns until it
        // is upgraded.
        const OutcomeWith<ForeignBank::Opened> copy = ForeignBank::open(path, conn, ForeignBank::Access::ReadWrite, tables);
        // The open's message is the first error; restoreLocal reads an empty result as success, so
        // it must stay empty unless the open or the upgrade fails.
        error = copy.message;
        if (copy.ok) {
            try {
                SchemaVersion::upgrade(copy.db, Engine::SQLite);
                // The copy goes back to a single file before it takes the bank's name.
                QSqlDatabase db = copy.db;
                run(db, QStringLiteral("PRAGMA journal_mode=DELETE"));
            } catch (const DbError &e) {
                error = QStringLiteral("无法升级备份中的题库：") + e.text();
            }
        }
    }
    ForeignBank::close(conn);
    return error;
}

} // namespace

OutcomeWith<MadeFile> restoreLocal(const QString &file, const QString &bankPath)
{
    // Connection name for the backup being restored; closeSource drops it on every return after
    // the open.
    const QString source = QStringLiteral("restore-source");
    // The tables first; their columns once the copy is at this program's version.
    QList<ForeignBank::ExpectedTable> tablesOnly;
    // Each table is listed with an empty column list, so at this stage only its presence is
    // required.
    for (const QString &table : ForeignBank::bankTables())
        tablesOnly.append({table, {}});
    OutcomeWith<ForeignBank::Opened> opened = ForeignBank::open(file, source, ForeignBank::Access::ReadOnly, tablesOnly);
    if (!opened.ok)
        return failed(opened.message);
    // Clears opened.db before closing, so no handle to the source connection remains when it is
    // removed; every return after the open goes through it.
    const auto closeSource = [&] {
        opened.db = QSqlDatabase();
        ForeignBank::close(source);
    };
    // A backup with a trigger or view that this program's bank does not have is refused before any
    // copy is made.
    if (const QString odd = BankBackup::unexpectedSchemaObject(opened.db); !odd.isEmpty()) {
        closeSource();
        return failed(QStringLiteral("备份文件中有本程序的题库没有的触发器或视图 %1，不能恢复").arg(odd));
    }
    int version = 0;
    try {
        // Reading the version can throw DbError; its text becomes the failure message.
        version = SchemaVersion::read(opened.db, Engine::SQLite);
    } catch (const DbError &e) {
        closeSource();
        return failed(e.text());
    }
    if (version > SchemaVersion::current()) {
        closeSource();
        return failed(newerBackup(version));
    }
    const QString dir = QFileInfo(bankPath).absolutePath();
    // The scratch file sits beside the bank, so the final rename stays within one directory. A
    // leftover from an earlier attempt is removed first, because VACUUM INTO needs an empty
    // target.
    const QString scratch = bankPath + QStringLiteral(".restoring");
    QFile::remove(scratch);
    QString error;
    // VACUUM INTO fills an empty file and keeps its owner-only mode.
    FileModes::makePrivateFile(scratch);
    {
        QSqlDatabase db = opened.db;
        // The source connection was opened read-only; query_only is switched off on it before the
        // copy statement runs.
        run(db, QStringLiteral("PRAGMA query_only=OFF"));
        // A fresh, compact copy that holds everything of the backup in the file itself.
        error = run(db, QStringLiteral("VACUUM INTO ?"), {QDir::toNativeSeparators(scratch)});
    }
    // The source is closed before the copy's result is looked at, so it is released whether or not
    // the copy succeeded.
    closeSource();
    if (!error.isEmpty()) {
        QFile::remove(scratch);
        return failed(QStringLiteral("无法复制备份文件：") + error);
    }
    // A backup of an earlier release is brought up to date in the copy, before it replaces
    // anything; then the copy must be a bank of this program, column by column.
    if (version < SchemaVersion::current())
        error = upgradeCopy(scratch, tablesOnly);
    if (error.isEmpty()) {
        // Reopening the copy with the full table and column lists is the column check; its message
        // is empty only when every expected table and column is present.
        error = ForeignBank::open(scratch, QStringLiteral("restore-copy"), ForeignBank::Access::ReadOnly, ForeignBank::bankTables())
                    .message;
        ForeignBank::close(QStringLiteral("restore-copy"));
    }
    if (!error.isEmpty()) {
        // Side files that an upgrade may have left beside the scratch copy go with it.
        QFile::remove(scratch);
        QFile::remove(scratch + QStringLiteral("-wal"));
        QFile::remove(scratch + QStringLiteral("-shm"));
        return failed(error);
    }
    // Any answer from the integrity check other than exactly "ok" is a failure, and that answer is
    // put in the message.
    const QString check = BankBackup::integrityOf(scratch);
    if (check != QStringLiteral("ok")) {
        QFile::remove(scratch);
        return failed(QStringLiteral("备份文件的副本检查未通过：") + check);
    }

    OutcomeWith<MadeFile> result;
    // With no bank at the path there is nothing to keep or lock: the copy simply takes the name,
    // and result.path stays empty.
    if (!QFileInfo::exists(bankPath)) {
        if (!QFile::rename(scratch, bankPath)) {
            QFile::remove(scratch);
            return failed(QStringLiteral("无法写入 ") + bankPath);
        }
        result.ok = true;
        result.message = QStringLiteral("已恢复备份 %1").arg(file);
        return result;
    }

    // The current bank's copy goes beside it as db-<stamp>.sqlite. It is removed again if any
    // later step fails, so a failed restore leaves no stray copy.
    const QString kept = dir + QStringLiteral("/db-") + FileStamp() + QStringLiteral(".sqlite");
    const QString conn = QStringLiteral("restore-current");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        // Opened as a URI with mode=rw, so a missing file is an error rather than a new empty
        // bank. The 2000 ms busy timeout is how long a locked file is waited for before it counts
        // as in use.
        db.setDatabaseName(QUrl::fromLocalFile(QFileInfo(bankPath).absoluteFilePath()).toString(QUrl::FullyEncoded)
                           + QStringLiteral("?mode=rw"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=2000"));
        if (!db.open()) {
            error = QStringLiteral("无法打开当前题库：") + dbError(db);
        } else {
            // With trusted_schema off, functions that are not marked innocuous cannot run from the
            // bank's schema objects while this connection reads the bank.
            run(db, QStringLiteral("PRAGMA trusted_schema=OFF"));
            QFile::remove(kept);
            FileModes::makePrivateFile(kept);
            // The current bank is copied compactly to kept before anything changes, into a file
            // first made owner-only.
            error = run(db, QStringLiteral("VACUUM INTO ?"), {QDir::toNativeSeparators(kept)});
            if (!error.isEmpty())
                error = QStringLiteral("无法保存当前题库的副本：") + error;
            // Leaving WAL journaling needs the file to itself: it fails while another program
            // has the bank open, before anything has changed.
            if (error.isEmpty()) {
                QSqlQuery q(db);
                if (!q.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) || !q.next()
                    || q.value(0).toString().toLower() != QStringLiteral("delete"))
                    error = QStringLiteral("题库正在被其他程序使用，请先关闭所有使用它的 lorvane 再恢复");
            }
            if (error.isEmpty()) {
                // Held while the new file takes the name, so nobody writes into the old one.
                error = run(db, QStringLiteral("BEGIN EXCLUSIVE"));
                if (!error.isEmpty()) {
                    error = QStringLiteral("题库正在被其他程序使用，请先关闭所有使用它的 lorvane 再恢复");
                } else {
                    // QFile::rename refuses to overwrite an existing target, so std::rename puts
                    // the copy in the bank's place while the exclusive lock is held on the old
                    // file.
                    if (std::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(bankPath).constData()) != 0)
                        error = QStringLiteral("无法替换 %1").arg(bankPath);
                    // Nothing was written in this transaction; rolling back only releases the
                    // exclusive lock.
                    run(db, QStringLiteral("ROLLBACK"));
                }
            }
            db.close();
        }
    }
    // The connection is removed only after the block above has destroyed its last QSqlDatabase
    // handle.
    QSqlDatabase::removeDatabase(conn);
    // After a successful rename the scratch name no longer exists, so this removal matters only
    // after a failure.
    QFile::remove(scratch);
    if (!error.isEmpty()) {
        QFile::remove(kept);
        return failed(error);
    }
    // Side files of the replaced bank are removed so they are not read as belonging to the new
    // file under the same name.
    QFile::remove(bankPath + QStringLiteral("-wal"));
    QFile::remove(bankPath + QStringLiteral("-shm"));
    result.ok = true;
    result.path = kept;
    result.message = QStringLiteral("已恢复备份 %1；原题库保存为 %2").arg(file, kept);
    return result;
}

OutcomeWith<MadeFile> restoreServer(const QString &file, const ConnectionSettings &s, const QString &pgRestoreArg)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("无法读取 %1：%2").arg(file, f.errorString()));
    // A pg_dump custom-format archive begins with the five bytes PGDMP; anything else is refused
    // before pg_restore is looked for.
    if (!f.read(5).startsWith("PGDMP"))
        return failed(QStringLiteral("%1 不是服务器题库的备份文件（pg_dump 自定义格式）").arg(file));
    f.close();
    // An empty pgRestoreArg means the tool is searched for; whichever program results must be an
    // executable file.
    const QString pgRestore = pgRestoreArg.isEmpty() ? BankBackup::findPgTool(QStringLiteral("pg_restore")) : pgRestoreArg;
    if (pgRestore.isEmpty() || !QFileInfo(pgRestore).isExecutable())
        return failed(QStringLiteral("找不到 pg_restore 程序，请安装 PostgreSQL 客户端 (postgresql-client)"));
    {
        QProcess list;
        // pg_restore --list prints the archive's table of contents without touching any database;
        // it is given up to 120000 ms, two minutes.
        list.start(pgRestore, {QStringLiteral("--list"), file});
        if (!list.waitForFinished(120000) || list.exitStatus() != QProcess::NormalExit || list.exitCode() != 0)
            return failed(QStringLiteral("备份文件无法读取：") + QString::fromLocal8Bit(list.readAllStandardError()).trimmed());
        const QString toc = QString::fromUtf8(list.readAllStandardOutput());
        // Each bank table must appear as a TABLE entry of schema public. The name is matched
        // between spaces, so an entry for "<table>2" does not count as "<table>".
        for (const QString &table : ForeignBank::bankTables())
            if (!toc.contains(QStringLiteral(" TABLE public ") + table + u' '))
                return failed(QStringLiteral("备份文件中缺少数据表 %1").arg(table));
    }

    const QString stamp = FileStamp();
    // The scratch database is named after the bank plus _restore_ and the stamp, in lower case;
    // kept is the name the current bank moves to.
    const QString scratch = (s.database + QStringLiteral("_restore_") + stamp).toLower();
    const QString kept = s.database + u'_' + stamp;
    const QString conn = QStringLiteral("restore-maint");
    QString error;
    OutcomeWith<MadeFile> result;
    {
        // Maintenance statements run from the postgres database, because PostgreSQL refuses to
        // rename or drop a database from a connection to that same database.
        QSqlDatabase m = s.serverConnection(conn, QStringLiteral("postgres"), QStringLiteral("connect_timeout=10"));
        if (!m.open())
            error = QStringLiteral("无法连接数据库服务器：") + dbError(m);
        if (error.isEmpty()) {
            // template0 gives an empty UTF8 database, without anything added to the default
            // template, for pg_restore to fill.
            error = run(m, QStringLiteral("create database %1 encoding 'UTF8' template template0").arg(quotedName(scratch)));
            if (!error.isEmpty())
                error = QStringLiteral("无法建立恢复用的数据库：") + error;
            else {
                QString toolError;
                // The archive's owners and grants are not restored, the first error stops the run,
                // and no password prompt can block it; the target is the scratch database.
                const int code = BankBackup::runPgTool(pgRestore,
                                                       {QStringLiteral("--no-owner"), QStringLiteral("--no-privileges"),
                                                        QStringLiteral("--exit-on-error"), QStringLiteral("--no-password"),
                                                        QStringLiteral("--dbname"), scratch, file},
                                                       s, &toolError);
                if (code != 0)
                    error = QStringLiteral("pg_restore 出错：") + (toolError.isEmpty() ? QString::number(code) : toolError);
                if (error.isEmpty()) {
                    // The restored tables must be the bank's, with their columns.
                    const QString check = QStringLiteral("restore-check");
                    {
                        QSqlDatabase c = s.serverConnection(check, scratch);
                        if (!c.open()) {
                            error = dbError(c);
                        } else {
                            // A backup of an earlier release is brought up to date before it
                            // becomes the bank; one of a later release is refused.
                            try {
                                const int version = SchemaVersion::read(c, Engine::Postgres);
                                if (version > SchemaVersion::current())
                                    error = newerBackup(version);
                                else if (version < SchemaVersion::current())
                                    SchemaVersion::upgrade(c, Engine::Postgres);
                            } catch (const DbError &e) {
                                error = QStringLiteral("无法升级备份中的题库：") + e.text();
                            }
                            // The column names of each bank table are read from information_schema
                            // and compared case-insensitively with the expected ones. The first
                            // missing column, or an earlier version error, ends the check.
                            for (const QString &table : ForeignBank::bankTables()) {
                                if (!error.isEmpty())
                                    break;
                                QSqlQuery q(c);
                                q.prepare(QStringLiteral("select column_name from information_schema.columns where "
                                                         "table_schema='public' and table_name=?"));
                                q.addBindValue(table);
                                QStringList present;
                                if (q.exec())
                                    while (q.next())
                                        present << q.value(0).toString().toLower();
                                for (const QString &column : ForeignBank::bankColumns(table))
                                    if (!present.contains(column.toLower())) {
                                        error = QStringLiteral("备份中的数据表 %1 缺少列 %2").arg(table, column);
                                        break;
                                    }
                                if (!error.isEmpty())
                                    break;
                            }
                            // Closed inside the block and removed after it, so no handle remains
                            // when the connection is removed.
                            c.close();
                        }
                    }
                    QSqlDatabase::removeDatabase(check);
                }
                if (error.isEmpty()) {
                    QSqlQuery exists(m);
                    // Whether a database with the bank's name exists decides between a swap and a
                    // plain rename; when there is none, there is nothing to keep.
                    exists.prepare(QStringLiteral("select count(*) from pg_database where datname=?"));
                    exists.addBindValue(s.database);
                    const bool hasBank = exists.exec() && exists.next() && exists.value(0).toInt() > 0;
                    if (hasBank) {
                        // PostgreSQL refuses to rename a database that has other connections, so a
                        // program still using the bank stops the restore here, before anything has
                        // moved.
                        const QString renamed = run(m, QStringLiteral("alter database %1 rename to %2").arg(quotedName(s.database), quotedName(kept)));
                        if (!renamed.isEmpty())
                            error = QStringLiteral("无法保留当前题库（请先关闭所有连接到它的 lorvane）：") + renamed;
                    }
                    if (error.isEmpty()) {
                        const QString moved = run(m, QStringLiteral("alter database %1 rename to %2").arg(quotedName(scratch), quotedName(s.database)));
                        if (!moved.isEmpty()) {
                            error = QStringLiteral("无法启用恢复的题库：") + moved;
                            // If the scratch database cannot take the name, the kept bank is
                            // renamed back so that the bank keeps its name.
                            if (hasBank)
                                run(m, QStringLiteral("alter database %1 rename to %2").arg(quotedName(kept), quotedName(s.database)));
                        } else {
                            // result.path names the kept database only when there was one.
                            result.path = hasBank ? kept : QString();
                        }
                    }
                }
                // On any failure after the scratch database was created, it is dropped, leaving
                // the server as it was.
                if (!error.isEmpty())
                    run(m, QStringLiteral("drop database if exists %1").arg(quotedName(scratch)));
            }
        }
        m.close();
    }
    QSqlDatabase::removeDatabase(conn);
    if (!error.isEmpty())
        return failed(error);
    result.ok = true;
    result.message = result.path.isEmpty() ? QStringLiteral("已恢复备份 %1").arg(file)
                                           : QStringLiteral("已恢复备份 %1；原题库保存为数据库 %2").arg(file, result.path);
    return result;
}

} // namespace lv::BankRestore
