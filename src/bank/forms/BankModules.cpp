#include "core/forms/ModuleRegistry.h"

namespace lv {

void registerCatalogModules();
void registerQuestionModules();
void registerSimilarModules();

// Registers the question-bank modules with the main window's module host.
void registerBankModules()
{
    registerCatalogModules();
    registerQuestionModules();
    registerSimilarModules();
}

} // namespace lv
