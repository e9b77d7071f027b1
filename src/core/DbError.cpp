#include "core/DbError.h"

#include "core/Log.h"

namespace lv {
namespace {

// PostgreSQL: lock_timeout (55P03), statement_timeout (57014), a deadlock (40P01) or a
// serialization failure (40001). SQLite: the file is busy or a table locked (codes 5 and 6 and
// their extended forms).
bool meansInUse(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    if (code == QStringLiteral("55P03") || code == QStringLiteral("57014") || code == QStringLiteral("40P01")
        || code == QStringLiteral("40001"))
        return true;
    // SQLSTATEs have five characters; SQLite's codes are shorter numbers.
    bool numeric = false;
    const int sqlite = code.size() < 5 ? code.toInt(&numeric) : 0;
    if (numeric && ((sqlite & 0xff) == 5 || (sqlite & 0xff) == 6))
        return true;
    const QString text = error.databaseText();
    return text.contains(QStringLiteral("database is locked")) || text.contains(QStringLiteral("database table is locked"));
}

// The Qt driver's own words for what failed ("QPSQL: Unable to create query"), in the program's
// language; the engine's text beside them is kept, and the driver's words go to the log.
QString driverMessage(const QString &driverText)
{
    static const QList<QPair<const char *, const char *>> known = {
        {"unable to create query", "无法执行数据库语句，与数据库的连接可能已断开"},
        {"unable to connect", "无法连接数据库"},
        {"error opening database", "无法打开数据库"},
        {"error closing database", "无法关闭数据库"},
        {"unable to begin transaction", "无法开始事务"},
        {"unable to commit transaction", "无法提交事务"},
        {"could not commit transaction", "无法提交事务"},
        {"unable to rollback transaction", "无法回滚事务"},
        {"could not rollback transaction", "无法回滚事务"},
        {"unable to prepare statement", "无法准备数据库语句"},
        {"unable to prepare query", "无法准备数据库语句"},
        {"unable to execute statement", "数据库语句执行失败"},
        {"unable to execute query", "数据库语句执行失败"},
        {"unable to execute multiple statements", "数据库语句执行失败"},
        {"unable to fetch row", "无法读取数据"},
        {"no query", "没有要执行的数据库语句"},
        {"parameter count mismatch", "数据库语句的参数个数不符"},
        {"unable to bind", "无法绑定数据库语句的参数"},
        {"driver not loaded", "数据库驱动程序未加载"},
        {"unable to subscribe", "无法订阅数据库通知"},
        {"unable to unsubscribe", "无法取消数据库通知"},
    };
    QString text = driverText.trimmed();
    // "QPSQL: ", "QSQLITE: " and the like.
    const qsizetype colon = text.indexOf(u':');
    if (colon > 0 && colon < 12 && text.at(0) == u'Q')
        text = text.mid(colon + 1).trimmed();
    const QString lower = text.toLower();
    for (const auto &[english, chinese] : known)
        if (lower.startsWith(QLatin1String(english)))
            return QString::fromUtf8(chinese);
    return QStringLiteral("数据库操作失败");
}

} // namespace

const QString &DbError::inUseText()
{
    static const QString text = QStringLiteral("记录正被另一工作站使用，请稍后再试");
    return text;
}

DbError::DbError(const QString &text, const QString &className)
    : std::runtime_error(text.toStdString())
    , m_class(className)
    , m_text(text)
{
}

DbError DbError::from(const QSqlError &error, const QString &statement)
{
    if (meansInUse(error)) {
        DbError e(inUseText());
        e.m_inUse = true;
        e.m_statement = statement.simplified();
        qCWarning(lcDatabase).noquote() << QStringLiteral("in use:") << error.text() << QStringLiteral("| SQL:")
                                        << e.m_statement;
        return e;
    }
    QString text = error.databaseText().trimmed();
    const QString driver = error.driverText().trimmed();
    // A refusal of the server's rights (its own, or one the bank's functions give in the
    // program's words) says what was refused; the connection is fine.
    const bool refused = error.nativeErrorCode() == QStringLiteral("42501");
    if (refused) {
        text = text.section(u'\n', 0, 0).trimmed();
        if (text.startsWith(QStringLiteral("ERROR:")))
            text = text.mid(6).trimmed();
    }
    if (!refused && !driver.isEmpty() && !text.contains(driver))
        text = text.isEmpty() ? driverMessage(driver) : driverMessage(driver) + QStringLiteral("：") + text;
    if (text.isEmpty())
        text = QStringLiteral("未知数据库错误");
    const QString cls = error.type() == QSqlError::ConnectionError ? QStringLiteral("EDatabaseConnectionError")
                                                                   : QStringLiteral("EDatabaseError");
    DbError e(text, cls);
    e.m_statement = statement.simplified();
    const QString logged = cls + u':' + text + (driver.isEmpty() ? QString() : QStringLiteral(" | driver: ") + driver);
    if (e.m_statement.isEmpty())
        qCWarning(lcDatabase).noquote() << logged;
    else
        qCWarning(lcDatabase).noquote() << logged << QStringLiteral("| SQL:") << e.m_statement;
    return e;
}

} // namespace lv
