/*
 * Builds an offline package folder under the program directory. make creates exp/<safe
 * name><stamp>, copies the template tree into it with copyTree, then opens the copy's SQLite bank
 * and, inside one transaction, empties six tables and refills them from the main bank through
 * copyRows. copyRows inserts only the columns that both the package table and the server table
 * have, so the two schemas need not match exactly. teacherNames and accounts supply the choices a
 * caller passes to make. Database errors and file failures reach the caller as the outcome's
 * message and through the log callback.
 */
#include "transfer/OfflinePackage.h"

#include "core/Common.h"
#include "core/ForeignBank.h"
#include "core/MainData.h"
#include "core/Settings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace lv::OfflinePackage {
namespace {

// Copies a folder's whole tree, empty folders included; false with the reason on the first failure.
bool copyTree(const QString &from, const QString &to, QString *error)
{
    const QDir source(from);
    if (!source.exists()) {
        *error = QStringLiteral("找不到模板目录 %1").arg(from);
        return false;
    }
    // Hidden and system entries are listed too, so the template's dot-files are copied; every path
    // is rebuilt under the target relative to the source root.
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString target = to + u'/' + source.relativeFilePath(path);
        // Symbolic links are skipped: neither the link nor what it points to is copied.
        if (info.isSymLink())
            continue;
        if (info.isDir()) {
            if (!QDir().mkpath(target)) {
                *error = QStringLiteral("无法建立目录 %1").arg(target);
                return false;
            }
        } else {
            // The parent folder is made here as well, so a file does not depend on its folder
            // having been visited first; a failure here shows up as the copy's failure below.
            QDir().mkpath(QFileInfo(target).absolutePath());
            // QFile::copy does not overwrite an existing file, so a file already at the target is
            // removed first.
            QFile::remove(target);
            if (!QFile::copy(path, target)) {
                *error = QStringLiteral("无法复制 %1 到 %2").arg(path, target);
                return false;
            }
        }
    }
    return true;
}

// Runs one statement on the package connection and turns failure into a DbError carrying the SQL,
// which make's catch reports.
void exec(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw DbError::from(q.lastError(), sql);
}

// Copies the rows a select on the bank finds into the same table of the package: every column
// both have.
void copyRows(QSqlDatabase &package, const QString &table, const QString &select, const QVariantMap &params)
{
    // Names are compared lower-cased so a difference in case between SQLite and the server does
    // not drop a column; the list keeps the server's order and spelling.
    QSet<QString> inPackage;
    for (const ColumnInfo &c : MainData().listColumns(package, table))
        inPackage.insert(c.name.toLower());
    QStringList columns;
    for (const ColumnInfo &c : MainData().ListServerColumns(table))
        if (inPackage.contains(c.name.toLower()))
            columns << c.name;
    // One "?" per column, bound by position in the loop below.
    QStringList marks(columns.size(), QStringLiteral("?"));
    QSqlQuery insert(package);
    // The table name is one of the program's own constants.
    const QString sql = QStringLiteral("insert into %1(%2) values(%3)").arg(table, columns.join(u','), marks.join(u','));
    if (!insert.prepare(sql))
        throw DbError::from(insert.lastError(), sql);
    // Values are fetched by column name, so the column order of "select *" does not matter.
    QSqlQuery source = MainData().query(select, params);
    while (source.next()) {
        for (int i = 0; i < columns.size(); ++i)
            insert.bindValue(i, source.value(columns.at(i)));
        if (!insert.exec())
            throw DbError::from(insert.lastError());
    }
}

} // namespace

// Example: "a/b:c" gives "a_b_c", ".x" gives "_x", and a name of only spaces gives "老师".
QString safeFolderName(const QString &teacherName)
{
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString out;
    for (const QChar c : teacherName.trimmed()) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || forbidden.contains(c))
            out += u'_';
        else
            out += c;
    }
    // No "." or ".." of its own, and no hidden folder.
    while (out.startsWith(u'.'))
        out.replace(0, 1, u'_');
    // Leading dots are already gone; this catches inner runs, e.g. "a..b" becomes "a__b".
    out.replace(QStringLiteral(".."), QStringLiteral("__"));
    if (out.isEmpty())
        out = QStringLiteral("老师");
    // Room for the time stamp within a folder name's 255 bytes.
    // Whole characters go: half of a surrogate pair would not be a name at all.
    while (out.toUtf8().size() > 200)
        out.chop(out.size() >= 2 && out.back().isLowSurrogate() && out.at(out.size() - 2).isHighSurrogate() ? 2 : 1);
    return out;
}

QStringList teacherNames()
{
    QStringList names;
    QSqlQuery q = MainData().query(QStringLiteral("select teachername from kx_teacher order by teachername"));
    while (q.next())
        names << q.value(0).toString();
    return names;
}

QList<PackageAccount> accounts()
{
    QList<PackageAccount> out;
    // coalesce makes a NULL attr count as '', so only rows whose attr is '1' are hidden.
    QSqlQuery q = MainData().query(QStringLiteral("select id, truename from kx_user where coalesce(attr,'')<>'1' order by name"));
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString()});
    return out;
}

QString packageFolder(const QString &teacherName, const QString &stamp)
{
    // The stamp is appended directly, with no separator between it and the name.
    return ExeDir() + QStringLiteral("exp/") + safeFolderName(teacherName) + stamp;
}

OutcomeWith<MadeFile> make(const QString &teacherName, const QString &userId, const QStringList &catalogIds,
                           const std::function<void(const QString &)> &logArg)
{
    // Wraps the optional callback so an empty std::function is never called.
    const auto log = [&](const QString &line) {
        if (logArg)
            logArg(line);
    };
    OutcomeWith<MadeFile> result;
    std::unique_ptr<LongWork> longWork;
    try {
        // Constructing LongWork can throw DbError; it is held until make returns on any path.
        longWork = std::make_unique<LongWork>(MainData());
    } catch (const DbError &e) {
        result.message = e.text();
        log(e.text());
        return result;
    }
    const QString templateDir = ExeDir() + QStringLiteral("temple");
    const QString folder = packageFolder(teacherName, FileStamp());
    log(QStringLiteral("创建新目录"));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        result.message = QStringLiteral("无法建立目录 %1").arg(folder);
        log(result.message);
        return result;
    }
    log(QStringLiteral("复制文件"));
    QString error;
    if (!copyTree(templateDir, folder, &error)) {
        result.message = error;
        log(error);
        return result;
    }
    log(QStringLiteral("初始化数据"));
    const QString conn = QStringLiteral("package");
    try {
        // Opens the copied template's db/db.sqlite read-write as connection "package"; a failed
        // open is thrown as DbError so the single catch below closes the connection and reports.
        const OutcomeWith<ForeignBank::Opened> opened = ForeignBank::open(folder + QStringLiteral("/db/db.sqlite"), conn,
                                                                          ForeignBank::Access::ReadWrite, ForeignBank::bankTables());
        if (!opened.ok)
            throw DbError(opened.message);
        QSqlDatabase package = opened.db;
        // Read before the transaction; used only in server mode to limit menu rights to this
        // account's role.
        const QString roleId = MainData().scalar(QStringLiteral("select roleid from kx_user where id=:id"),
                                                 {{QStringLiteral("id"), userId}}).toString();
        QStringList marks;
        QVariantMap catalogParams;
        // One named placeholder per catalog id, e.g. ids {"5","9"} give "id in (:c0,:c1)" with
        // c0=5 and c1=9.
        for (int i = 0; i < catalogIds.size(); ++i) {
            marks << QStringLiteral(":c%1").arg(i);
            catalogParams.insert(QStringLiteral("c%1").arg(i), catalogIds.at(i));
        }
        // BEGIN IMMEDIATE takes SQLite's write lock at once, so the deletes and all copies commit
        // together or are rolled back together.
        exec(package, QStringLiteral("BEGIN IMMEDIATE"));
        try {
            // The template's own rows of these tables give way to the bank's.
            for (const char *t : {"kx_teacher", "kx_user", "kx_catalog", "kx_rolemenu", "kx_role", "kx_questionkind"})
                exec(package, QStringLiteral("delete from ") + QString::fromLatin1(t));
            // The tables filled here are exactly the six emptied above.
            copyRows(package, QStringLiteral("kx_teacher"), QStringLiteral("select * from kx_teacher where teachername=:n"),
                     {{QStringLiteral("n"), teacherName}});
            copyRows(package, QStringLiteral("kx_user"), QStringLiteral("select * from kx_user where id=:id"), {{QStringLiteral("id"), userId}});
            copyRows(package, QStringLiteral("kx_catalog"),
                     QStringLiteral("select * from kx_catalog where id in (%1)").arg(marks.join(u',')), catalogParams);
            // In server mode only the rights of the account's role are copied; otherwise every
            // row.
            if (MainData().ServerMode)
                copyRows(package, QStringLiteral("kx_rolemenu"), QStringLiteral("select * from kx_rolemenu where roleid=:r"),
                         {{QStringLiteral("r"), roleId}});
            else
                copyRows(package, QStringLiteral("kx_rolemenu"), QStringLiteral("select * from kx_rolemenu"), {});
            copyRows(package, QStringLiteral("kx_role"), QStringLiteral("select * from kx_role"), {});
            copyRows(package, QStringLiteral("kx_questionkind"), QStringLiteral("select * from kx_questionkind"), {});
            exec(package, QStringLiteral("COMMIT"));
        } catch (...) {
            // The rollback's own result is ignored; the original exception is rethrown.
            QSqlQuery(package).exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    } catch (const DbError &e) {
        // The connection is closed on the error path as well as on success below.
        ForeignBank::close(conn);
        result.message = e.text();
        log(e.text());
        return result;
    }
    ForeignBank::close(conn);
    log(QStringLiteral("制作成功"));
    result.ok = true;
    result.path = folder;
    result.message = QStringLiteral("制作成功，系统将定位到制作成功的目录");
    return result;
}

} // namespace lv::OfflinePackage
