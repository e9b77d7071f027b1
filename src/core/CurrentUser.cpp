#include "core/CurrentUser.h"

namespace lv {

CurrentUserInfo CurrentUser;

QString CurrentUserInfo::catalogCondition(const QString &column) const
{
    if (IsAllData == 0)
        return {};
    if (CatalogIdList.isEmpty())
        return QStringLiteral("1=0");
    return column + QStringLiteral(" in (") + CatalogIdList + u')';
}

} // namespace lv
