#pragma once
#include <QString>
#include <QStringList>

namespace lv {

// Names of the main-menu items the role may see (kx_rolemenu, by menu item name). The main
// window reads them at every login; the rights module edits them.
QStringList RoleMenuNames(const QString &roleId);

} // namespace lv
