#include "transfer/forms/MoodleButtons.h"

#include "core/Clock.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "core/documents/RichDocument.h"
#include "core/forms/GuiSupport.h"
#include "transfer/MoodleTransfer.h"

#include <QApplication>
#include <QPushButton>

namespace lv {
namespace {

const QString XmlFilter = QStringLiteral("Moodle XML (*.xml)");

} // namespace

void exportMoodle(const QuestionQueryFilter &filter)
{
    QStringList gids;
    for (const QuestionQueryRow &r : QuestionQuery::run(filter))
        gids << r.gid;
    if (gids.isEmpty()) {
        ShowInfo(QStringLiteral("没有可导出的题目"));
        return;
    }
    const QString suggested = ExeDir() + QStringLiteral("exportxls/moodle") + Clock::now().toString(QStringLiteral("yyyyMMddHHmmss"))
        + QStringLiteral(".xml");
    QString path = Prompter::instance().saveFileName(QStringLiteral("导出Moodle XML"), suggested, XmlFilter);
    if (path.isEmpty())
        return;
    if (!path.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive))
        path += QStringLiteral(".xml");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TransferResult r = MoodleTransfer::exportToFile(path, gids);
    QApplication::restoreOverrideCursor();
    ShowInfo(r.message);
    if (r.ok)
        ShowInExplorer(r.path);
}

bool importMoodle(const QString &defaultCatalogId)
{
    const QString path = Prompter::instance().openFileName(QStringLiteral("导入Moodle XML"), ExeDir(), XmlFilter);
    if (path.isEmpty())
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const MoodleImportResult r = MoodleTransfer::importFile(path, defaultCatalogId, RichDocument::plainTextOfStored);
    QApplication::restoreOverrideCursor();
    ShowInfo(r.message);
    return r.ok && r.imported > 0;
}

QList<QPushButton *> makeMoodleButtons(QWidget *parent, std::function<QuestionQueryFilter()> filter,
                                       std::function<void()> reload)
{
    auto *exportButton = new QPushButton(QStringLiteral("导出Moodle XML"), parent);
    exportButton->setObjectName(QStringLiteral("BBmoodleexport"));
    QObject::connect(exportButton, &QPushButton::clicked, parent, [filter] { guarded([&] { exportMoodle(filter()); }); });
    auto *importButton = new QPushButton(QStringLiteral("导入Moodle XML"), parent);
    importButton->setObjectName(QStringLiteral("BBmoodleimport"));
    QObject::connect(importButton, &QPushButton::clicked, parent, [filter, reload] {
        guarded([&] {
            if (importMoodle(filter().catalogId))
                reload();
        });
    });
    return {exportButton, importButton};
}

} // namespace lv
