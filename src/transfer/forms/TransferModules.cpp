#include "core/forms/ModuleRegistry.h"
#include "transfer/forms/Tfrmbackup.h"
#include "transfer/forms/Tfrmexpgen.h"
#include "transfer/forms/Tfrmexpimport.h"
#include "transfer/forms/Tfrmimport.h"

namespace lv {

// Registers the data-transfer modules with the main window's module host.
void registerTransferModules()
{
    ModuleRegistry::add(QStringLiteral("Tfrmbackup"), [](QWidget *p) { return new Tfrmbackup(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmimport"), [](QWidget *p) { return new Tfrmimport(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmexpgen"), [](QWidget *p) { return new Tfrmexpgen(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmexpimport"), [](QWidget *p) { return new Tfrmexpimport(p); });
}

} // namespace lv
