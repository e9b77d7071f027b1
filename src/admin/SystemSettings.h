#pragma once
#include <QList>
#include <QString>

namespace lv {

struct SettingRow
{
    QString ename;
    QString name;
    QString value1;
    QString memo;
};

// The rows of kx_sysset that the settings module lists (isvisible = 0).
class SystemSettings
{
public:
    static QList<SettingRow> loadVisible();
    // Why the value cannot be stored for that setting, or the empty text.
    static QString validate(const QString &ename, const QString &value);
    // Returns why it was refused, or the empty text when stored.
    static QString save(const QString &ename, const QString &value);
};

} // namespace lv
