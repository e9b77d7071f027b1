#include "core/ForeignBank.h"

#include "core/BankSetup.h"
#include "core/Common.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace lv {
namespace {

// The columns of every table of the bank as the program's own creation script makes them: the
// script is run on a private in-memory database and read back, so it is never parsed by hand.
const QHash<QString, QStringList> &schemaColumns()
{
    static const QHash<QString, QStringList> columns = [] {
        QHash<QString, QStringList> result;
        const QString conn = QStringLiteral("lv-schema-%1").arg(NewId());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
            db.setDatabaseName(QStringLiteral(":memory:"));
            if (db.open()) {
                QSqlQuery q(db);
                for (const QString &sql : BankSetup::schemaStatements(Engine::SQLite))
                    q.exec(sql);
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
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(conn);
        return result;
    }();
    return columns;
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
QString checkHeader(const QString &path, ForeignBank::Access access)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("无法读取题库文件 %1：%2").arg(path, f.errorString());
    const QByteArray header = f.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return QStringLiteral("%1 不是有效的题库文件").arg(path);
    const int writeVersion = static_cast<unsigned char>(header.at(18));
    const int readVersion = static_cast<unsigned char>(header.at(19));
    if (readVersion < 1 || readVersion > 2)
        return QStringLiteral("题库文件 %1 的格式版本无法识别，不能读取").arg(path);
    if (access == ForeignBank::Access::ReadWrite && (writeVersion < 1 || writeVersion > 2))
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
    QStringList names;
    // Kept in creation order, which the hash does not keep.
    for (const QString &sql : BankSetup::schemaStatements(Engine::SQLite)) {
        const QString s = sql.simplified();
        if (s.startsWith(QStringLiteral("create table "), Qt::CaseInsensitive)) {
            const QString name = s.mid(13).section(u' ', 0, 0).section(u'(', 0, 0);
            if (schemaColumns().contains(name.toLower()))
                names << name;
        }
    }
    return names;
}

QStringList ForeignBank::bankColumns(const QString &table)
{
    return schemaColumns().value(table.toLower());
}

QString ForeignBank::check(QSqlDatabase db, const QString &path, const QList<ExpectedTable> &expectedTables)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA trusted_schema=OFF")))
        return QStringLiteral("无法打开题库文件 %1：%2").arg(path, shortError(q.lastError()));
    // quick_check reads every page; a damaged file usually fails right here rather than in the
    // middle of somebody's work.
    if (!q.exec(QStringLiteral("PRAGMA quick_check(5)")))
        return QStringLiteral("题库文件 %1 已损坏：%2").arg(path, shortError(q.lastError()));
    QStringList problems;
    while (q.next())
        problems << q.value(0).toString();
    if (problems != QStringList{QStringLiteral("ok")})
        return QStringLiteral("题库文件 %1 已损坏：%2").arg(path, problems.join(u'；').left(300));

    for (const ExpectedTable &table : expectedTables) {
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

ForeignBank::Outcome ForeignBank::open(const QString &path, const QString &connectionName, Access access,
                                       const QStringList &expectedTables)
{
    QList<ExpectedTable> expected;
    for (const QString &name : expectedTables)
        expected.append({name, bankColumns(name)});
    return open(path, connectionName, access, expected);
}

ForeignBank::Outcome ForeignBank::open(const QString &path, const QString &connectionName, Access access,
                                       const QList<ExpectedTable> &expectedTables)
{
    close(connectionName);
    Outcome outcome;
    const QFileInfo info(path);
    // A missing bank is an error, never a reason to create an empty one in its place.
    if (!info.isFile()) {
        outcome.message = QStringLiteral("找不到题库文件 %1").arg(path);
        return outcome;
    }
    outcome.message = checkHeader(path, access);
    if (outcome.message.isEmpty() && access == Access::ReadWrite)
        outcome.message = checkWritable(path);
    if (!outcome.message.isEmpty())
        return outcome;

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)
                           + (access == Access::ReadOnly ? QStringLiteral("?mode=ro") : QStringLiteral("?mode=rw")));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            outcome.message = QStringLiteral("无法打开题库文件 %1：%2").arg(path, shortError(db.lastError()));
        } else {
            outcome.message = check(db, path, expectedTables);
        }
        // Only a file that passed gets the settings that write to it (the journal mode is kept in
        // the file itself).
        if (outcome.message.isEmpty()) {
            const QStringList pragmas = access == Access::ReadOnly
                ? QStringList{QStringLiteral("PRAGMA query_only=ON"), QStringLiteral("PRAGMA case_sensitive_like=ON")}
                : QStringList{QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=FULL"),
                              QStringLiteral("PRAGMA busy_timeout=5000"), QStringLiteral("PRAGMA case_sensitive_like=ON")};
            for (const QString &pragma : pragmas) {
                QSqlQuery q(db);
                if (!q.exec(pragma)) {
                    outcome.message = QStringLiteral("无法打开题库文件 %1：%2").arg(path, shortError(q.lastError()));
                    break;
                }
            }
        }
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
