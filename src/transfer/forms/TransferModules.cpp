#include "core/forms/ModuleRegistry.h"
#include "transfer/forms/Tfrmbackup.h"

namespace lv {

// Registers the data-transfer modules with the main window's module host.
void registerTransferModules()
{
    ModuleRegistry::add(QStringLiteral("Tfrmbackup"), [](QWidget *p) { return new Tfrmbackup(p); });
}

} // namespace lv
