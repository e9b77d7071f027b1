#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace lv {

// One role as the rights module edits it and the users module offers it.
struct RoleRow
{
    QString id;
    QString rolename;
};

// Roles and the main-menu items each role may see (kx_rolemenu, by menu item name).
class RoleRights
{
public:
    // Every role, by name.
    static QList<RoleRow> loadRoles();
    // Stores a role: one without id gets a new id. Returns why it was refused, or the empty text.
    static QString saveRole(RoleRow &role);
    // The role's rights rows and its users stay as they are.
    static void deleteRole(const QString &roleId);

    // Names of the menu items stored for the role.
    static QStringList menuNames(const QString &roleId);
    // Replaces the role's rights with the given names in one transaction; on a DbError nothing
    // has changed.
    static void saveMenuNames(const QString &roleId, const QStringList &names);
};

} // namespace lv
