#include "bank/forms/Tfrmquestionapp.h"
#include "bank/forms/Tfrmquestioninput.h"
#include "core/forms/ModuleRegistry.h"

namespace lv {

// Question entry and approval.
void registerQuestionModules()
{
    ModuleRegistry::add(QStringLiteral("Tfrmquestioninput"), [](QWidget *p) { return new Tfrmquestioninput(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmquestionapp"), [](QWidget *p) { return new Tfrmquestionapp(p); });
}

} // namespace lv
