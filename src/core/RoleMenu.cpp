/*
 * Reads the menu item names granted to a role, binding roleId as a named parameter; a role with no
 * rows gets an empty list.
 */
#include "core/RoleMenu.h"

#include "core/MainData.h"

#include <QSqlQuery>

namespace lv {

QStringList RoleMenuNames(const QString &roleId)
{
    QStringList names;
    QSqlQuery &q = MainData().OpenSql(QStringLiteral("select controlname from kx_rolemenu where roleid=:roleid"),
                                      {{QStringLiteral("roleid"), roleId}});
    while (q.next())
        names << q.value(0).toString();
    return names;
}

} // namespace lv
