#include "bank/forms/Tfrmqcompare.h"
#include "bank/forms/Tfrmstartcmp.h"
#include "core/forms/ModuleRegistry.h"

namespace lv {

// The similar-question list and the compare-engine manager.
void registerSimilarModules()
{
    ModuleRegistry::add(QStringLiteral("Tfrmqcompare"), [](QWidget *p) { return new Tfrmqcompare(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmstartcmp"), [](QWidget *p) { return new Tfrmstartcmp(p); });
}

} // namespace lv
