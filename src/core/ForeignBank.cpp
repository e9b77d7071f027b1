#include "core/ForeignBank.h"

#include "core/BankSetup.h"
#include "core/Common.h"
#include "core/SchemaVersion.h"
#include "core/SearchIndex.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <algorithm>
#include <iterator>
#include <vector>

#include <sqlite3.h>

namespace lv {
namespace {

// The tables and columns of the bank at every version this program knows: the creation script
// is run on a private in-memory database and read back, then each later step of the schema, and
// read back again after each. Nothing is parsed by hand.
using Columns = QHash<QString, QStringList>;

Columns readColumns(QSqlDatabase &db)
{
    Columns result;
    QSqlQuery q(db);
    QStringList tables;
    if (q.exec(QStringLiteral("select name from sqlite_master where type='table' order by rowid")))
        while (q.next())
            tables << q.value(0).toString();
    for (const QString &t : tables) {
        QSqlQuery c(db);
        c.prepare(QStringLiteral("select name from pragma_table_info(?) order by cid"));
        c.addBindValue(t);
        QStringList names;
        if (c.exec())
            while (c.next())
                names << c.value(0).toString();
        result.insert(t.toLower(), names);
    }
    return result;
}

// Runs the creation script on a private in-memory database, then each step of the schema; reads
// the layout back after every step, or only at the end (the present version alone).
QMap<int, Columns> buildColumns(bool everyVersion)
{
    QMap<int, Columns> result;
    const QString conn = QStringLiteral("lv-schema-%1").arg(NewId());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (db.open()) {
            QSqlQuery q(db);
            for (const QString &sql : BankSetup::schemaStatements(Engine::SQLite))
                q.exec(sql);
            if (everyVersion)
                result.insert(0, readColumns(db));
            for (const SchemaVersion::Step &step : SchemaVersion::steps()) {
                for (const QString &sql : SchemaVersion::columnStatements(step) + step.statements + step.sqliteOnly)
                    q.exec(sql);
                if (everyVersion)
                    result.insert(step.version, readColumns(db));
            }
            if (!everyVersion)
                result.insert(SchemaVersion::current(), readColumns(db));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    return result;
}

// The bank at this version; a version above the program's is taken as the program's. The
// program's own bank at start needs the present layout only, read once: the layouts of every
// earlier version are made when an older bank file is opened.
const Columns &schemaColumns(int version = SchemaVersion::current())
{
    static const Columns none;
    if (version >= SchemaVersion::current()) {
        static const Columns current = buildColumns(false).value(SchemaVersion::current());
        return current;
    }
    static const QMap<int, Columns> all = buildColumns(true);
    auto it = all.upperBound(version);
    if (it == all.constBegin())
        return none;
    return *std::prev(it);
}

// The name of the plain table a statement creates, or empty.
QString createdTable(const QString &sql)
{
    static const QRegularExpression create(QStringLiteral("^create\\s+table\\s+(?:if\\s+not\\s+exists\\s+)?\"?([A-Za-z0-9_]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = create.match(sql.simplified());
    return m.hasMatch() ? m.captured(1) : QString();
}

QString shortError(const QSqlError &e)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.driverText().trimmed();
    if (text.isEmpty())
        text = e.text().trimmed();
    return text.left(200);
}

// The SQLite file header: magic text, then the write and read format versions at bytes 18 and 19
// (1 rollback journal, 2 WAL; anything higher means "do not write" and "do not read").
//
// The header is read through SQLite's own file layer, never a file handle of our own: POSIX locks
// belong to the process, and closing any other handle on a bank this process has open drops the
// locks of its connections. Another program's connection then finds the bank unused, folds the
// journal into it and deletes the journal files, and every later commit of this program goes to a
// deleted file. SQLite keeps its own handles open until its locks on the file are released.
QByteArray readHeader(const QString &path, QString *error)
{
    sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
    if (!vfs) {
        *error = QStringLiteral("no file layer");
        return {};
    }
    const QByteArray path8 = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    // The file layer reads its names in SQLite's own form; the name lives as long as the handle.
    auto *name = sqlite3_create_filename(path8.constData(), "", "", 0, nullptr);
    if (!name) {
        *error = QString::fromUtf8(sqlite3_errstr(SQLITE_NOMEM));
        return {};
    }
    std::vector<char> storage(size_t(vfs->szOsFile), 0);
    auto *file = reinterpret_cast<sqlite3_file *>(storage.data());
    int flags = 0;
    QByteArray header(100, '\0');
    int rc = vfs->xOpen(vfs, name, file, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READONLY, &flags);
    if (rc == SQLITE_OK)
        rc = file->pMethods->xRead(file, header.data(), 100, 0);
    if (file->pMethods)
        file->pMethods->xClose(file);
    sqlite3_free_filename(name);
    if (rc == SQLITE_IOERR_SHORT_READ)
        return QByteArray();
    if (rc != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errstr(rc));
        return {};
    }
    return header;
}

QString checkHeader(const QString &path, ForeignBank::Access access)
{
    QString error;
    const QByteArray header = readHeader(path, &error);
    if (!error.isEmpty())
        return QStringLiteral("无法读取题库文件 %1：%2").arg(path, error);
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return QStringLiteral("%1 不是有效的题库文件").arg(path);
    const int writeVersion = static_cast<unsigned char>(header.at(18));
    const int readVersion = static_cast<unsigned char>(header.at(19));
    if (readVersion < 1 || readVersion > 2)
        return QStringLiteral("题库文件 %1 的格式版本无法识别，不能读取").arg(path);
    if (access != ForeignBank::Access::ReadOnly && (writeVersion < 1 || writeVersion > 2))
        return QStringLiteral("题库文件 %1 的文件头标明它不可写入，不能在其中保存").arg(path);
    return {};
}

QString checkWritable(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isWritable())
        return QStringLiteral("题库文件 %1 是只读的，不能在其中保存").arg(path);
    // WAL journaling keeps two work files beside the bank.
    if (!QFileInfo(info.absolutePath()).isWritable())
        return QStringLiteral("题库文件所在的文件夹 %1 不可写入，不能在其中保存").arg(info.absolutePath());
    return {};
}

} // namespace

QStringList ForeignBank::bankTables()
{
    QStringList statements = BankSetup::schemaStatements(Engine::SQLite);
    for (const SchemaVersion::Step &step : SchemaVersion::steps())
        statements << step.statements << step.sqliteOnly;
    QStringList names;
    // Kept in creation order, which the hash does not keep; virtual tables and their shadow
    // tables are no tables of their own.
    for (const QString &sql : std::as_const(statements)) {
        const QString name = createdTable(sql);
        if (!name.isEmpty() && schemaColumns().contains(name.toLower()) && !names.contains(name, Qt::CaseInsensitive))
            names << name;
    }
    return names;
}

QStringList ForeignBank::bankColumns(const QString &table)
{
    return schemaColumns().value(table.toLower());
}

QStringList ForeignBank::bankColumns(const QString &table, int version)
{
    return schemaColumns(version).value(table.toLower());
}

QString ForeignBank::checkPages(QSqlDatabase db, const QString &path)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA quick_check(5)")))
        return QStringLiteral("题库文件 %1 已损坏：%2").arg(path, shortError(q.lastError()));
    QStringList problems;
    while (q.next())
        problems << q.value(0).toString();
    if (problems != QStringList{QStringLiteral("ok")})
        return QStringLiteral("题库文件 %1 已损坏：%2").arg(path, problems.join(u'；').left(300));
    return {};
}

QString ForeignBank::check(QSqlDatabase db, const QString &path, const QList<ExpectedTable> &expectedTables,
                          bool checkPages)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA trusted_schema=OFF")))
        return QStringLiteral("无法打开题库文件 %1：%2").arg(path, shortError(q.lastError()));
    // quick_check reads every page; a damaged file usually fails right here rather than in the
    // middle of somebody's work.
    if (checkPages) {
        if (const QString damage = ForeignBank::checkPages(db, path); !damage.isEmpty())
            return damage;
    }

    // A bank is held to the layout of its own version: an older one lacks what later steps add
    // (and is then upgraded or refused by its version), a newer one may have more.
    int version = 0;
    if (std::any_of(expectedTables.cbegin(), expectedTables.cend(), [](const ExpectedTable &t) { return t.columnsOfItsVersion; })) {
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
            return QStringLiteral("题库文件 %1 的版本无法读取：%2").arg(path, shortError(q.lastError()));
        version = q.value(0).toInt();
    }

    for (ExpectedTable table : expectedTables) {
        if (table.columnsOfItsVersion) {
            if (!schemaColumns(version).contains(table.name.toLower()))
                continue; // made by a later step than the bank's
            table.columns = bankColumns(table.name, version);
        }
        QSqlQuery t(db);
        t.prepare(QStringLiteral("select type, coalesce(sql,'') from sqlite_master where lower(name)=lower(?)"));
        t.addBindValue(table.name);
        if (!t.exec())
            return QStringLiteral("题库文件 %1 的表结构无法读取：%2").arg(path, shortError(t.lastError()));
        if (!t.next())
            return QStringLiteral("题库文件 %1 中缺少数据表 %2").arg(path, table.name);
        const QString type = t.value(0).toString();
        const QString sql = t.value(1).toString().simplified();
        if (type != QStringLiteral("table") || sql.startsWith(QStringLiteral("create virtual"), Qt::CaseInsensitive))
            return QStringLiteral("题库文件 %1 中的 %2 不是普通数据表").arg(path, table.name);
        // A computed column runs its expression whenever the table is read, and the program's own
        // connections trust their bank's schema (the title index's triggers need that), also
        // while such a file is attached to them: the bank has none.
        QSqlQuery g(db);
        g.prepare(QStringLiteral("select count(*) from pragma_table_xinfo(?) where hidden<>0"));
        g.addBindValue(table.name);
        if (!g.exec() || !g.next())
            return QStringLiteral("题库文件 %1 的数据表 %2 无法读取：%3").arg(path, table.name, shortError(g.lastError()));
        if (g.value(0).toInt() > 0)
            return QStringLiteral("题库文件 %1 的数据表 %2 含有计算列，不是本程序建立的").arg(path, table.name);
        if (table.columns.isEmpty())
            continue;
        QSqlQuery c(db);
        c.prepare(QStringLiteral("select name from pragma_table_info(?)"));
        c.addBindValue(table.name);
        if (!c.exec())
            return QStringLiteral("题库文件 %1 的数据表 %2 无法读取：%3").arg(path, table.name, shortError(c.lastError()));
        QStringList present;
        while (c.next())
            present << c.value(0).toString().toLower();
        QStringList missing;
        for (const QString &column : table.columns)
            if (!present.contains(column.toLower()))
                missing << column;
        if (!missing.isEmpty())
            return QStringLiteral("题库文件 %1 的数据表 %2 缺少列 %3").arg(path, table.name, missing.join(u','));
    }
    return {};
}

OutcomeWith<ForeignBank::Opened> ForeignBank::open(const QString &path, const QString &connectionName, Access access,
                                                   const QStringList &expectedTables)
{
    QList<ExpectedTable> expected;
    for (const QString &name : expectedTables)
        expected.append({name, {}, true});
    return open(path, connectionName, access, expected);
}

OutcomeWith<ForeignBank::Opened> ForeignBank::open(const QString &path, const QString &connectionName, Access access,
                                                   const QList<ExpectedTable> &expectedTables)
{
    close(connectionName);
    OutcomeWith<Opened> outcome;
    const QFileInfo info(path);
    // A missing bank is an error, never a reason to create an empty one in its place.
    if (!info.isFile()) {
        outcome.message = QStringLiteral("找不到题库文件 %1").arg(path);
        return outcome;
    }
    outcome.message = checkHeader(path, access);
    if (outcome.message.isEmpty() && access != Access::ReadOnly)
        outcome.message = checkWritable(path);
    if (!outcome.message.isEmpty())
        return outcome;

    SearchIndex::install();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)
                           + (access == Access::ReadOnly ? QStringLiteral("?mode=ro") : QStringLiteral("?mode=rw")));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            outcome.message = QStringLiteral("无法打开题库文件 %1：%2").arg(path, shortError(db.lastError()));
        } else {
            outcome.message = check(db, path, expectedTables, access != Access::ReadWriteOwn);
        }
        // Only a file that passed gets the settings that write to it (the journal mode is kept in
        // the file itself). A bank in use keeps up to 32 MB of its pages in memory rather than
        // SQLite's 2 MB: a draw over every catalog or a list over a large bank reads more index
        // pages than that, again each time.
        if (outcome.message.isEmpty()) {
            const QStringList pragmas = access == Access::ReadOnly
                ? QStringList{QStringLiteral("PRAGMA query_only=ON"), QStringLiteral("PRAGMA case_sensitive_like=ON")}
                : QStringList{QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=FULL"),
                              QStringLiteral("PRAGMA busy_timeout=5000"), QStringLiteral("PRAGMA case_sensitive_like=ON"),
                              QStringLiteral("PRAGMA cache_size=-32768")};
            for (const QString &pragma : pragmas) {
                QSqlQuery q(db);
                if (!q.exec(pragma)) {
                    outcome.message = QStringLiteral("无法打开题库文件 %1：%2").arg(path, shortError(q.lastError()));
                    break;
                }
            }
        }
        // The title index's triggers write to its FTS5 table, which SQLite allows only in a
        // trusted schema: trusted when every trigger and view of the file and the index's own tables
        // are ours, verbatim.
        if (outcome.message.isEmpty() && access != Access::ReadOnly)
            SearchIndex::trustOwnSchema(db);
        if (outcome.message.isEmpty()) {
            outcome.ok = true;
            outcome.db = db;
            return outcome;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return outcome;
}

namespace {

// Every schema object of a bank file with its statement, as one text.
QString schemaText(const QSqlDatabase &db, const QString &schema)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select type, name, tbl_name, coalesce(sql,'') from %1.sqlite_master order by type, name").arg(schema)))
        return QStringLiteral("\x01") + q.lastError().text();
    QString text;
    while (q.next())
        for (int i = 0; i < 4; ++i)
            text += q.value(i).toString() + u'\x1f';
    return text;
}

} // namespace

QString ForeignBank::attach(QSqlDatabase db, const QString &schema, const QSqlDatabase &checked)
{
    QSqlQuery q(db);
    // The checked connection's name is the file's URI, opened read-only.
    if (!q.prepare(QStringLiteral("ATTACH DATABASE ? AS ") + schema))
        return shortError(q.lastError());
    q.addBindValue(checked.databaseName());
    if (!q.exec())
        return QStringLiteral("无法读取题库文件：%1").arg(shortError(q.lastError()));
    q.finish();
    const QString attached = schemaText(db, schema);
    if (attached != schemaText(checked, QStringLiteral("main"))) {
        detach(db, schema);
        return QStringLiteral("题库文件在检查之后被改动过，请重新选择文件");
    }
    return {};
}

void ForeignBank::detach(QSqlDatabase db, const QString &schema)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("DETACH DATABASE ") + schema);
}

void ForeignBank::close(const QString &connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

} // namespace lv
