/*
 * Shows an import plan in a read-only table over ExchangePreviewModel, with a catalog picker above
 * and tick and import buttons below, and hands the teacher's ticks and catalog back to the caller
 * once accepted. The dialog holds a reference to the plan and gives the model its address, so
 * neither keeps a copy. A change of catalog pushes that catalog's caption path into the model,
 * which redraws its catalog column. Every dataChanged from the model recounts the label. The
 * import button accepts only when at least one row is ticked.
 */
#include "transfer/forms/ExchangePreviewDialog.h"

#include "bank/CatalogTree.h"
#include "core/Prompter.h"
#include "core/forms/GuiSupport.h"
#include "transfer/forms/ExchangePreviewModel.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace lv {

ExchangePreviewDialog::ExchangePreviewDialog(const ExchangeImportPlan &plan, const QString &fileName, const QString &catalogId,
                                             QWidget *parent)
    : QDialog(parent)
    , m_plan(plan)
{
    setObjectName(QStringLiteral("ExchangePreviewDialog"));
    setWindowTitle(tr("导入预览 - %1").arg(QFileInfo(fileName).fileName()));
    resize(960, 600);

    // The model is made and given the plan before the combo box, so the catalog choice at the end
    // of the constructor has rows to update.
    m_model = new ExchangePreviewModel(this);
    m_model->setPlan(&m_plan);

    m_catalog = new QComboBox(this);
    m_catalog->setObjectName(QStringLiteral("CBcatalog"));
    // The first entry carries an empty id. catalogId() returns that empty id when no catalog is
    // chosen.
    m_catalog->addItem(tr("（不指定：按文件中的类别建顶层类目）"), QString());
    for (const CatalogPickRow &r : CatalogTree::pickerRows())
        m_catalog->addItem(r.shownCaption, r.id);
    // When catalogId is in no entry, findData gives -1 and std::max turns it into 0, the
    // unspecified entry. The change signal is not yet connected here, so this does not reach
    // chooseCatalog.
    m_catalog->setCurrentIndex(std::max(0, m_catalog->findData(catalogId)));
    auto *catalogRow = new QHBoxLayout;
    catalogRow->addWidget(captionFor(m_catalog, tr("导入到类目:"), this));
    catalogRow->addWidget(m_catalog, 1);

    // One view over the model: thousands of questions cost no widget each, and fixed row
    // heights keep scrolling from measuring every row.
    m_grid = makeReadOnlyGrid(this, QStringLiteral("previewGrid"), m_model);
    m_grid->setAccessibleName(tr("文件中的题目"));
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows are as tall as a line of the grid's font plus 8 pixels, for example 17 + 8 = 25.
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 8);
    m_grid->setColumnWidth(ExchangePreviewModel::LineColumn, 80);
    m_grid->setColumnWidth(ExchangePreviewModel::KindColumn, 110);
    m_grid->setColumnWidth(ExchangePreviewModel::AnswerColumn, 90);
    m_grid->setColumnWidth(ExchangePreviewModel::CatalogColumn, 160);
    m_grid->setColumnWidth(ExchangePreviewModel::NoteColumn, 240);

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("lblcount"));

    auto *all = new QPushButton(tr("全选"), this);
    all->setObjectName(QStringLiteral("BBall"));
    auto *none = new QPushButton(tr("全不选"), this);
    none->setObjectName(QStringLiteral("BBnone"));
    auto *import = new QPushButton(tr("导入"), this);
    import->setObjectName(QStringLiteral("BBimport"));
    import->setDefault(true);
    auto *cancel = new QPushButton(tr("取消"), this);
    cancel->setObjectName(QStringLiteral("BBcancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addWidget(m_count, 1);
    buttons->addWidget(import);
    buttons->addWidget(cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(catalogRow);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);

    // Connected only after the combo box is filled and set, so loading the entries calls nothing.
    // The call at the end of the constructor makes up for the initial choice.
    connect(m_catalog, &QComboBox::currentIndexChanged, this, [this] { chooseCatalog(); });
    // setData, setAllTicked and setChosenPath all emit dataChanged, so the label follows every
    // tick. setPlan resets the model instead, which is why showCount is also called once by hand
    // below.
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] { showCount(); });
    connect(all, &QPushButton::clicked, this, [this] { m_model->setAllTicked(true); });
    connect(none, &QPushButton::clicked, this, [this] { m_model->setAllTicked(false); });
    connect(import, &QPushButton::clicked, this, [this] { guarded([this] { confirm(); }); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    guarded([this] { chooseCatalog(); });
    // The model was filled by a reset, not by dataChanged, so the first count is set here.
    showCount();
}

// One entry per plan row, in plan order, owned by the model. It is valid while the dialog lives.
const QList<bool> &ExchangePreviewDialog::ticks() const
{
    return m_model->ticks();
}

QString ExchangePreviewDialog::catalogId() const
{
    // Empty for the unspecified entry.
    return m_catalog->currentData().toString();
}

void ExchangePreviewDialog::chooseCatalog()
{
    // The model's catalog column joins this path into each row's landing place.
    m_model->setChosenPath(ExchangeTransfer::catalogPathOf(catalogId()));
}

void ExchangePreviewDialog::showCount()
{
    // With 120 rows, 5 of them left out and the rest ticked, this reads "共 120 道题，选中 115 道；5
    // 道题无法导入（灰色）".
    QString text = tr("共 %1 道题，选中 %2 道").arg(m_model->rowCount()).arg(m_model->tickedCount());
    if (m_model->leftOutCount() > 0)
        text += tr("；%1 道题无法导入（灰色）").arg(m_model->leftOutCount());
    m_count->setText(text);
}

void ExchangePreviewDialog::confirm()
{
    // Refusing here means the caller never gets an accepted dialog with nothing ticked.
    if (m_model->tickedCount() == 0) {
        ShowInfo(tr("没有选中要导入的题目"));
        return;
    }
    accept();
}

} // namespace lv
