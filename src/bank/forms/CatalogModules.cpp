/*
 * Registers the catalog tree, question kind and question query forms with ModuleRegistry, each
 * under its class name with a factory that builds the form under the given parent widget.
 */
#include "bank/forms/Tfrmcatalog.h"
#include "bank/forms/Tfrmquestionbrow.h"
#include "bank/forms/Tfrmquestionkind.h"
#include "core/forms/ModuleRegistry.h"

namespace lv {

// Catalog tree, kinds and question query.
void registerCatalogModules()
{
    ModuleRegistry::add(QStringLiteral("Tfrmcatalog"), [](QWidget *p) { return new Tfrmcatalog(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmquestionkind"), [](QWidget *p) { return new Tfrmquestionkind(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmquestionbrow"), [](QWidget *p) { return new Tfrmquestionbrow(p); });
}

} // namespace lv
