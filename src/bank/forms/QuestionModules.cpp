#include "bank/forms/Pickers.h"
#include "core/forms/ModuleRegistry.h"

namespace lv {

// Question entry, approval and the detail dialog.
void registerQuestionModules()
{
}

bool ShowQuestionDetail(const QString &, QWidget *)
{
    return false;
}

} // namespace lv
