#include "bank/forms/Tfrmquestionbrow.h"
#include "core/forms/ModuleRegistry.h"
#include "transfer/forms/MoodleButtons.h"
#include "transfer/forms/Tfrmbackup.h"
#include "transfer/forms/Tfrmexpgen.h"
#include "transfer/forms/Tfrmexpimport.h"
#include "transfer/forms/Tfrmimport.h"

namespace lv {

// Registers the data-transfer modules with the main window's module host and the Moodle buttons
// with the question list.
void registerTransferModules()
{
    ModuleRegistry::add(QStringLiteral("Tfrmbackup"), [](QWidget *p) { return new Tfrmbackup(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmimport"), [](QWidget *p) { return new Tfrmimport(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmexpgen"), [](QWidget *p) { return new Tfrmexpgen(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmexpimport"), [](QWidget *p) { return new Tfrmexpimport(p); });
    QuestionListActions::add([](QWidget *list, const QuestionListContext &context) {
        return makeMoodleButtons(list, context.filter, context.reload);
    });
}

} // namespace lv
