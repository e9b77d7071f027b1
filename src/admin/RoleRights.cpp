/*
 * Reads and writes the role list in kx_role and each role's menu rights in kx_rolemenu through
 * MainData. Roles come back ordered by name, then id. saveRole inserts a role that has no id and
 * writes the new id back into the caller's RoleRow; a role with an id is updated instead.
 * saveMenuNames rewrites one role's rights as a delete followed by inserts, all inside one write
 * transaction.
 */
#include "admin/RoleRights.h"

#include "core/Common.h"
#include "core/MainData.h"
#include "core/RoleMenu.h"

#include <QSqlQuery>

namespace lv {

QList<RoleRow> RoleRights::loadRoles()
{
    QList<RoleRow> roles;
    // Using the id as the second sort key keeps two roles of the same name in a fixed order.
    QSqlQuery q = MainData().query(QStringLiteral("select id,rolename from kx_role order by rolename,id"));
    while (q.next())
        roles << RoleRow{q.value(0).toString(), q.value(1).toString()};
    return roles;
}

QString RoleRights::saveRole(RoleRow &role)
{
    // A nameless role could not be told apart in the users module's role list.
    if (role.rolename.trimmed().isEmpty())
        return QStringLiteral("角色名称不能为空！");
    if (role.id.isEmpty()) {
        const QString id = NewId();
        MainData().exec(QStringLiteral("insert into kx_role(id,rolename) values(:id,:rolename)"),
                        {{QStringLiteral("id"), id}, {QStringLiteral("rolename"), role.rolename}});
        // Because the id is written back, a second saveRole on the same object takes the update
        // branch instead of inserting another row.
        role.id = id;
    } else {
        MainData().execOnRow(QStringLiteral("update kx_role set rolename=:rolename where id=:id"),
                        {{QStringLiteral("id"), role.id}, {QStringLiteral("rolename"), role.rolename}});
    }
    return {};
}

void RoleRights::deleteRole(const QString &roleId)
{
    MainData().exec(QStringLiteral("delete from kx_role where id=:id"), {{QStringLiteral("id"), roleId}});
}

QStringList RoleRights::menuNames(const QString &roleId)
{
    return RoleMenuNames(roleId);
}

void RoleRights::saveMenuNames(const QString &roleId, const QStringList &names)
{
    TMainData &data = MainData();
    // Every statement below runs under tx. If any of them throws, commit is never reached.
    WriteTransaction tx(data);
    // Deleting first makes the list a full replacement. An empty names list leaves the role with
    // no menu items at all.
    data.ExecSql(QStringLiteral("delete from kx_rolemenu where roleid=:roleid"), {{QStringLiteral("roleid"), roleId}});
    for (const QString &name : names)
        data.ExecSql(QStringLiteral("insert into kx_rolemenu(id,roleid,controlname) values(:id,:roleid,:controlname)"),
                     {{QStringLiteral("id"), NewId()}, {QStringLiteral("roleid"), roleId}, {QStringLiteral("controlname"), name}});
    tx.commit();
}

} // namespace lv
