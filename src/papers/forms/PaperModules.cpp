#include "core/forms/ModuleRegistry.h"
#include "papers/forms/Tfrmexambrow.h"
#include "papers/forms/Tfrmexamgen.h"

namespace lv {

// Paper generation and the recorded papers.
void registerPaperModules()
{
    ModuleRegistry::add(QStringLiteral("Tfrmexamgen"), [](QWidget *p) { return new Tfrmexamgen(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmexambrow"), [](QWidget *p) { return new Tfrmexambrow(p); });
}

} // namespace lv
