#include "bank/forms/Pickers.h"
#include "bank/forms/Tfrmqcompare.h"
#include "bank/forms/Tfrmstartcmp.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/ModuleRegistry.h"

#include <QDialog>
#include <QVBoxLayout>

namespace lv {

// The similar-question viewer and the compare-engine manager.
void registerSimilarModules()
{
    ModuleRegistry::add(QStringLiteral("Tfrmqcompare"), [](QWidget *p) { return new Tfrmqcompare(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmstartcmp"), [](QWidget *p) { return new Tfrmstartcmp(p); });
}

void ShowSimilar(const QString &gid, QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("Tfrmqcompare_dialog"));
    dialog.setWindowTitle(QObject::tr("类似题"));
    dialog.resize(960, 600);
    auto *viewer = new Tfrmqcompare(&dialog, gid);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(viewer);
    SkinForm(&dialog);
    dialog.exec();
}

} // namespace lv
