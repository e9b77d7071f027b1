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
    if (text.isEmpty())
        text = driver;
    else if (!driver.isEmpty() && !text.contains(driver))
        text = driver + QStringLiteral(" ") + text;
    if (text.isEmpty())
        text = QStringLiteral("未知数据库错误");
    const QString cls = error.type() == QSqlError::ConnectionError ? QStringLiteral("EDatabaseConnectionError")
                                                                   : QStringLiteral("EDatabaseError");
    DbError e(text, cls);
    e.m_statement = statement.simplified();
    if (e.m_statement.isEmpty())
        qCWarning(lcDatabase).noquote() << cls + u':' + text;
    else
        qCWarning(lcDatabase).noquote() << cls + u':' + text << QStringLiteral("| SQL:") << e.m_statement;
    return e;
}

} // namespace lv
