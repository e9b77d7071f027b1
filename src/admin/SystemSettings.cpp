#include "admin/SystemSettings.h"

#include "core/MainData.h"

#include <QSqlQuery>

namespace lv {

QList<SettingRow> SystemSettings::loadVisible()
{
    QList<SettingRow> rows;
    QSqlQuery q = MainData().query(
        QStringLiteral("select ename,name,value1,memo from kx_sysset where isvisible=0 order by ename"));
    while (q.next())
        rows << SettingRow{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
    return rows;
}

QString SystemSettings::validate(const QString &ename, const QString &value)
{
    // The program reads the number of approval levels as a whole number; any other text would
    // silently switch approval off at the next start.
    if (ename.compare(QStringLiteral("approvenum"), Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const int n = value.trimmed().toInt(&ok);
        if (!ok || n < 0)
            return QStringLiteral("审批级数必须是0或正整数！");
    }
    return {};
}

QString SystemSettings::save(const QString &ename, const QString &value)
{
    const QString refusal = validate(ename, value);
    if (!refusal.isEmpty())
        return refusal;
    MainData().execOnRow(QStringLiteral("update kx_sysset set value1=:value1 where ename=:ename"),
                    {{QStringLiteral("value1"), value}, {QStringLiteral("ename"), ename}});
    return {};
}

} // namespace lv
