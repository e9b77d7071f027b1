/*
 * Gives ModuleRegistry one factory per administration module, each keyed by a name and building
 * its form under the parent it receives. TfrmUser is also the kx_rolemenu control name that
 * UserAccounts counts as the administrator right.
 */
#include "admin/forms/Tfrmchangepwd.h"
#include "admin/forms/Tfrmroleright.h"
#include "admin/forms/TfrmSysset.h"
#include "admin/forms/Tfrmteacher.h"
#include "admin/forms/TfrmUser.h"
#include "core/forms/ModuleRegistry.h"

namespace lv {

// Registers the administration modules with the main window's module host.
void registerAdminModules()
{
    ModuleRegistry::add(QStringLiteral("TfrmUser"), [](QWidget *p) { return new TfrmUser(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmroleright"), [](QWidget *p) { return new Tfrmroleright(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmteacher"), [](QWidget *p) { return new Tfrmteacher(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmchangepwd"), [](QWidget *p) { return new Tfrmchangepwd(p); });
    ModuleRegistry::add(QStringLiteral("TfrmSysset"), [](QWidget *p) { return new TfrmSysset(p); });
}

} // namespace lv
