#include "core/DbError.h"

namespace lv {

DbError::DbError(const QString &text, const QString &className)
    : std::runtime_error(text.toStdString())
    , m_class(className)
    , m_text(text)
{
}

DbError DbError::from(const QSqlError &error, const QString &statement)
{
    QString text = error.databaseText().trimmed();
    const QString driver = error.driverText().trimmed();
    if (text.isEmpty())
        text = driver;
    else if (!driver.isEmpty() && !text.contains(driver))
        text = driver + QStringLiteral(" ") + text;
    if (text.isEmpty())
        text = QStringLiteral("未知数据库错误");
    Q_UNUSED(statement);
    const QString cls = error.type() == QSqlError::ConnectionError ? QStringLiteral("EDatabaseConnectionError")
                                                                   : QStringLiteral("EDatabaseError");
    return DbError(text, cls);
}

} // namespace lv
