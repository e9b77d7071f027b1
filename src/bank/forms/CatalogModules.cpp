#include "bank/forms/Pickers.h"
#include "core/Prompter.h"
#include "core/forms/ModuleRegistry.h"

namespace lv {

// Catalog tree, kinds, question query and the pickers.
void registerCatalogModules()
{
}

bool PickCatalog(QWidget *parent)
{
    return PickCatalogFrom(PickedCatalogId, parent);
}

bool PickCatalogFrom(const QString &, QWidget *)
{
    return false;
}

bool PickQuestion(const QString &, QString *, QString *, QWidget *)
{
    return false;
}

void ShowSimilar(const QString &, QWidget *)
{
    ShowInfo(QStringLiteral("类似题查看功能尚未提供"));
}

} // namespace lv
