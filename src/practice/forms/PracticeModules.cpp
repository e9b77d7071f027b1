/*
 * Maps each of five form names to a factory that builds that form on the parent widget the module
 * host passes in, so the host can create practice and test forms by name.
 */
#include "core/forms/ModuleRegistry.h"
#include "practice/forms/Tfrmexamset.h"
#include "practice/forms/Tfrmpra.h"
#include "practice/forms/Tfrmtest.h"
#include "practice/forms/Tfrmtestpj.h"
#include "practice/forms/Tfrmscorebrow.h"

namespace lv {

// Registers the practice and test modules with the main window's module host.
void registerPracticeModules()
{
    ModuleRegistry::add(QStringLiteral("Tfrmpra"), [](QWidget *p) { return new Tfrmpra(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmexamset"), [](QWidget *p) { return new Tfrmexamset(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmtest"), [](QWidget *p) { return new Tfrmtest(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmtestpj"), [](QWidget *p) { return new Tfrmtestpj(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmscorebrow"), [](QWidget *p) { return new Tfrmscorebrow(p); });
}

} // namespace lv
