#include "bank/forms/Pickers.h"
#include "bank/forms/Tfrmcatalog.h"
#include "bank/forms/Tfrmcatalogbrow.h"
#include "bank/forms/Tfrmqquery.h"
#include "bank/forms/Tfrmquestionbrow.h"
#include "bank/forms/Tfrmquestionkind.h"
#include "core/Prompter.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/ModuleRegistry.h"

namespace lv {

// Catalog tree, kinds, question query and the pickers.
void registerCatalogModules()
{
    ModuleRegistry::add(QStringLiteral("Tfrmcatalog"), [](QWidget *p) { return new Tfrmcatalog(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmquestionkind"), [](QWidget *p) { return new Tfrmquestionkind(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmquestionbrow"), [](QWidget *p) { return new Tfrmquestionbrow(p); });
}

bool PickCatalog(QWidget *parent)
{
    return PickCatalogFrom(PickedCatalogId, parent);
}

bool PickCatalogFrom(const QString &initialId, QWidget *parent)
{
    Tfrmcatalogbrow dialog(initialId, parent);
    SkinForm(&dialog);
    // 确定 on an empty list keeps the earlier pick; callers must not take that for a choice.
    return dialog.exec() == QDialog::Accepted && dialog.picked();
}

bool PickQuestion(const QString &extraCondition, QString *gid, QString *title, QWidget *parent)
{
    Tfrmqquery dialog(extraCondition, parent);
    SkinForm(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // 确定 on an empty list picks nothing.
    return dialog.current(gid, title);
}

} // namespace lv
