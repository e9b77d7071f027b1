/*
 * Creates and upgrades the kx_ question-bank schema. The schema script for SQLite or PostgreSQL is
 * read from resources and cut into statements. createBank runs them, inserts the starting role,
 * admin user, approval setting and five question kinds, and applies pending schema steps, all in
 * one transaction. createLocalBank builds a new SQLite bank under a work name and renames it into
 * place on success. upgradeLocalBank runs schema upgrades on an existing file, and
 * layoutProgramDir makes the program's folders and copies in missing default files.
 */
#include "core/BankSetup.h"

#include "core/Common.h"
#include "core/FileModes.h"
#include "core/MenuCatalog.h"
#include "core/Passwords.h"
#include "core/SchemaVersion.h"
#include "core/SearchIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace lv::BankSetup {
namespace {

// Values bind by position in list order. Any failure throws a DbError that carries the statement.
void run(QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    // Statements without values run unprepared: PostgreSQL cannot prepare DDL.
    if (values.isEmpty()) {
        if (!q.exec(sql))
            throw DbError::from(q.lastError(), sql);
        return;
    }
    if (!q.prepare(sql))
        throw DbError::from(q.lastError(), sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec())
        throw DbError::from(q.lastError(), sql);
}

void insertInitialRows(QSqlDatabase &db, const QString &adminPassword)
{
    const QString roleId = NewId();
    run(db, QStringLiteral("insert into kx_role(id,rolename) values(?,?)"), {roleId, QStringLiteral("系统管理员")});
    // The first role gets one kx_rolemenu row for each menu entry.
    for (const MenuEntry &e : MenuEntries())
        run(db, QStringLiteral("insert into kx_rolemenu(id,roleid,controlname) values(?,?,?)"), {NewId(), roleId, e.name});
    // The password goes in through HashPassword, under the AdminLogin name and the new role.
    run(db,
        QStringLiteral("insert into kx_user(id,name,truename,pwd,roleid,approvenum,isalldata,attr) values(?,?,?,?,?,?,?,?)"),
        {NewId(), AdminLogin, QStringLiteral("系统管理员"), HashPassword(adminPassword), roleId, 0, 0, QString()});
    run(db, QStringLiteral("insert into kx_sysset(ename,name,value1,memo,isvisible) values(?,?,?,?,?)"),
        {QStringLiteral("approvenum"), QStringLiteral("审批级数"), QStringLiteral("0"),
         QStringLiteral("新题目入库前需要经过的审批级数。0 表示不需要审批，保存后直接入库；"
                        "2 表示需要一级、二级审核人先后审核通过才能入库。修改后重新启动软件生效。"),
         0});
    const QStringList kinds = {QStringLiteral("单选题"), QStringLiteral("多选题"), QStringLiteral("判断题"),
                               QStringLiteral("填空题"), QStringLiteral("问答题")};
    // Kind and sort are both i + 1, so 单选题 is kind 1 and 问答题 is kind 5.
    for (int i = 0; i < kinds.size(); ++i)
        run(db, QStringLiteral("insert into kx_questionkind(id,name,kind,sort) values(?,?,?,?)"),
            {NewId(), kinds.at(i), QString::number(i + 1), QString::number(i + 1)});
}

} // namespace

QStringList schemaStatements(Engine engine)
{
    QFile f(engine == Engine::SQLite ? QStringLiteral(":/schema/sqlite.sql") : QStringLiteral(":/schema/postgres.sql"));
    // A missing resource yields no statements, which createBank reports as an error.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return splitSqlScript(QString::fromUtf8(f.readAll()));
}

QStringList splitSqlScript(const QString &script)
{
    QStringList statements;
    QString current;
    // The script is split on '\n' only.
    for (const QString &line : script.split(u'\n')) {
        // Whole-line comments are dropped, and a ';' in the middle of a line does not end a
        // statement.
        if (line.trimmed().startsWith(QStringLiteral("--")))
            continue;
        current += line + u'\n';
        // A statement ends at a line whose trimmed text ends in ';', and that ';' is cut. For
        // example, "create table a(\n id int\n);" gives "create table a(\n id int\n)". Text after
        // the last ';' is dropped.
        if (line.trimmed().endsWith(u';')) {
            statements << current.trimmed().chopped(1);
            current.clear();
        }
    }
    return statements;
}

bool hasTables(QSqlDatabase db, Engine engine)
{
    QSqlQuery q(db);
    // The escaped underscore matches literally, so only tables named with the kx_ prefix count.
    const QString sql = engine == Engine::SQLite
        ? QStringLiteral("select count(*) from sqlite_master where type='table' and name like 'kx\\_%' escape '\\'")
        : QStringLiteral("select count(*) from information_schema.tables where table_schema=current_schema() "
                         "and table_name like 'kx\\_%' escape '\\'");
    // A failed count throws rather than reading as no tables.
    if (!q.exec(sql) || !q.next())
        throw DbError::from(q.lastError(), sql);
    return q.value(0).toInt() > 0;
}

void createBank(QSqlDatabase db, Engine engine, const QString &adminPassword)
{
    const QStringList statements = schemaStatements(engine);
    if (statements.isEmpty())
        throw DbError(QStringLiteral("程序中缺少建库脚本"));
    QSqlQuery begin(db);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so no other writer can interleave with
    // the schema statements.
    if (!begin.exec(engine == Engine::SQLite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN")))
        throw DbError::from(begin.lastError());
    try {
        for (const QString &sql : statements)
            run(db, sql);
        insertInitialRows(db, adminPassword);
        SchemaVersion::applyPending(db, engine);
        run(db, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

bool createLocalBank(const QString &path, const QString &adminPassword, QString *error)
{
    // An existing file is left as it is and counts as success.
    if (QFileInfo::exists(path))
        return true;
    FileModes::makePrivateDir(QFileInfo(path).absolutePath());
    // The bank is built under path.new and renamed to path only once it is complete, so a
    // cut-short attempt never leaves a half-made bank at path.
    const QString work = path + QStringLiteral(".new");
    // A log left by an attempt that was cut short would be replayed into the new file.
    for (const QString &leftover : {work, work + QStringLiteral("-wal"), work + QStringLiteral("-shm")})
        QFile::remove(leftover);
    // SQLite gives its log files the mode of the bank file, so the bank is made owner-only first.
    if (!FileModes::makePrivateFile(work, error))
        return false;
    SearchIndex::install();
    const QString conn = QStringLiteral("lvsetup-%1").arg(NewId());
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(work);
        if (!db.open()) {
            if (error)
                *error = db.lastError().text();
        } else {
            try {
                createBank(db, Engine::SQLite, adminPassword);
                // WAL mode is set after the creating transaction has committed, and its result is
                // not checked.
                QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
                ok = true;
            } catch (const DbError &e) {
                if (error)
                    *error = e.text();
            }
            db.close();
        }
    }
    // removeDatabase runs after db's scope ends, so no QSqlDatabase handle on the connection is
    // still alive.
    QSqlDatabase::removeDatabase(conn);
    if (ok && !QFile::rename(work, path)) {
        ok = false;
        if (error)
            *error = QStringLiteral("无法建立数据库文件 %1").arg(path);
    }
    // Any failure, including a failed rename, deletes the work file.
    if (!ok)
        QFile::remove(work);
    // The log files are removed whether or not creation succeeded.
    QFile::remove(work + QStringLiteral("-wal"));
    QFile::remove(work + QStringLiteral("-shm"));
    return ok;
}

bool upgradeLocalBank(const QString &path, QStringList *done, QString *error)
{
    if (!QFileInfo(path).isFile()) {
        if (error)
            *error = QStringLiteral("找不到数据库文件 %1").arg(path);
        return false;
    }
    const QString conn = QStringLiteral("lvsetup-upgrade-%1").arg(NewId());
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        // The URI form with mode=rw opens an existing file for writing but does not create a
        // missing one.
        db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw"));
        // A busy timeout of 5000 ms waits out another connection's lock instead of failing at
        // once.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            if (error)
                *error = db.lastError().text();
        } else {
            try {
                // A file with no kx_ tables is refused before any upgrade step runs.
                if (!hasTables(db, Engine::SQLite))
                    throw DbError(QStringLiteral("%1 不是有效的题库文件").arg(path));
                // Each applied step is reported through done, in the order upgrade returns them.
                for (const SchemaVersion::Step &step : SchemaVersion::upgrade(db, Engine::SQLite))
                    if (done)
                        *done << step.what;
                ok = true;
            } catch (const DbError &e) {
                if (error)
                    *error = e.text();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    return ok;
}

bool layoutProgramDir(const QString &dirPath, QString *error)
{
    QDir dir(dirPath);
    // A program directory made here, its banks' and its log's folders are their owner's alone.
    for (const char *sub : {"", "db", "temple", "temple/db", "log"})
        FileModes::makePrivateDir(dir.filePath(QString::fromLatin1(sub)));
    // mkpath succeeds for folders that already exist, so only a folder that cannot be made stops
    // the layout.
    for (const char *sub : {"db", "skin", "tmp", "doc", "exp", "exportxls", "import", "temple/db"}) {
        if (!dir.mkpath(QString::fromLatin1(sub))) {
            if (error)
                *error = QStringLiteral("无法建立目录 %1").arg(dir.filePath(QString::fromLatin1(sub)));
            return false;
        }
    }
    const QStringList files = {QStringLiteral("sys.ini"), QStringLiteral("alltable.txt"), QStringLiteral("import/xs.csv"),
                               QStringLiteral("skin/windows.skn"), QStringLiteral("skin/MacOS2.skn"),
                               QStringLiteral("skin/Ubuntu.skn"), QStringLiteral("support.png")};
    for (const QString &name : files) {
        const QString target = dir.filePath(name);
        // Files already present are never overwritten, so local edits survive a second run.
        if (QFileInfo::exists(target))
            continue;
        // Defaults come from the :/dist/ resources under the same relative name.
        QFile source(QStringLiteral(":/dist/") + name);
        if (!source.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("程序中缺少文件 %1").arg(name);
            return false;
        }
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(source.readAll()) < 0) {
            if (error)
                *error = QStringLiteral("无法写入 %1: %2").arg(target, out.errorString());
            return false;
        }
    }
    return true;
}

} // namespace lv::BankSetup
