/*
 * Holds the one logged-in user and derives from it a file-safe name and an SQL catalog filter.
 */
#include "core/CurrentUser.h"

namespace lv {

CurrentUserInfo CurrentUser;

QString CurrentUserInfo::fileName() const
{
    QString name;
    for (QChar c : Id)
        if (c.isLetterOrNumber() && c.unicode() < 128)
            name += c;
    return name.isEmpty() ? QStringLiteral("nobody") : name;
}

QString CurrentUserInfo::catalogCondition(const QString &column) const
{
    if (IsAllData == 0)
        return {};
    if (CatalogIdList.isEmpty())
        return QStringLiteral("1=0");
    // CatalogIdList goes in unchanged: column c with 'A','B' gives c in ('A','B').
    return column + QStringLiteral(" in (") + CatalogIdList + u')';
}

} // namespace lv
