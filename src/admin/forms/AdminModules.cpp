#include "core/forms/ModuleRegistry.h"

namespace lv {

// Registers the administration modules with the main window's module host.
void registerAdminModules()
{
}

} // namespace lv
