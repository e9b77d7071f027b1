/*
 * Brings another bank file into this one. Choosing a file opens it through BankImport and fills
 * ImportPreviewModel with its questions; the preview's context menu narrows the list to one
 * catalog or shows all again. 清空导入 runs fullImport after three confirmations. 合并导入 merges the rows
 * currently shown into the catalog selected in the left grid, then closes the file and empties the
 * preview. Both imports run on one LongTask, which is told before each run whether it may be
 * stopped and is given the buttons and grids as its idle widgets. The file BankImport holds open
 * is closed on a failed open, after a successful or stopped merge, and in the destructor.
 */
#include "transfer/forms/Tfrmimport.h"

#include "core/Common.h"
#include "core/MainData.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/LongTask.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace lv {

// The file's questions, all or those of one catalog.
class ImportPreviewModel final : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Replaces every row and shows them all, dropping any catalog filter. An empty list empties
    // the view, which is how a new file choice and a finished merge clear it.
    void setRows(QList<ImportPreviewRow> rows)
    {
        beginResetModel();
        m_all = std::move(rows);
        m_shown = m_all;
        m_catalog.clear();
        endResetModel();
    }
    // Always filters from m_all, so picking one catalog after another never narrows an already
    // narrowed list. An empty id shows every row. For example, rows in catalogs A, B, A filtered
    // by A leave two rows.
    void showCatalog(const QString &catalogId)
    {
        beginResetModel();
        m_catalog = catalogId;
        m_shown.clear();
        for (const ImportPreviewRow &r : m_all)
            if (catalogId.isEmpty() || r.catalogId == catalogId)
                m_shown.append(r);
        endResetModel();
    }
    // BitBtn3Click merges exactly these rows, and N1Click looks them up by the view's row number.
    const QList<ImportPreviewRow> &shown() const { return m_shown; }

    // A flat table: any valid parent has no rows or columns beneath it.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_shown.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The row bound keeps an index that is stale after a reset from reading past m_shown.
        if (!index.isValid() || role != Qt::DisplayRole || index.row() >= m_shown.size())
            return {};
        const ImportPreviewRow &r = m_shown.at(index.row());
        switch (index.column()) {
        case 0: return r.caption;
        case 1: return r.kindName;
        case 2: return r.title;
        default: return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        // value() returns an empty string for a section beyond the three headers.
        static const QStringList headers = {QStringLiteral("类目"), QStringLiteral("题型"), QStringLiteral("标题")};
        return headers.value(section);
    }

private:
    QList<ImportPreviewRow> m_all;
    QList<ImportPreviewRow> m_shown;
    QString m_catalog;
};

Tfrmimport::Tfrmimport(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Tfrmimport"));
    setWindowTitle(tr("题库导入"));

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    m_choose = new QPushButton(tr("选择导入文件"), panel);
    m_choose->setObjectName(QStringLiteral("BitBtn1"));
    m_full = new QPushButton(tr("清空导入"), panel);
    m_full->setObjectName(QStringLiteral("BitBtn2"));
    m_merge = new QPushButton(tr("合并导入"), panel);
    m_merge->setObjectName(QStringLiteral("BitBtn3"));
    m_stop = new QPushButton(tr("停止"), panel);
    m_stop->setObjectName(QStringLiteral("BitBtn4"));
    // The stop button starts off. It is passed to the LongTask below as its stop control.
    m_stop->setEnabled(false);
    m_fileName = new QLabel(panel);
    m_fileName->setObjectName(QStringLiteral("lblfilename"));
    m_fileName->setStyleSheet(QStringLiteral("color: red"));
    m_status = new QLabel(panel);
    m_status->setObjectName(QStringLiteral("lbl"));
    m_status->setStyleSheet(QStringLiteral("color: red"));
    m_progress = new QProgressBar(panel);
    m_progress->setObjectName(QStringLiteral("pb"));
    m_progress->setAccessibleName(tr("导入进度"));
    auto *top = new QHBoxLayout(panel);
    top->addWidget(m_choose);
    top->addWidget(m_full);
    top->addWidget(m_merge);
    top->addWidget(m_stop);
    top->addWidget(m_fileName, 1);
    top->addWidget(m_status);
    top->addWidget(m_progress, 1);
    connect(m_choose, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(m_full, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(m_merge, &QPushButton::clicked, this, [this] { BitBtn3Click(); });

    m_catalogModel = new QStandardItemModel(this);
    // Each catalog item keeps its id in Qt::UserRole and its stored caption in Qt::UserRole + 1,
    // which BitBtn3Click reads back.
    m_catalogs = makeReadOnlyGrid(this, QStringLiteral("DBGridEh1"), m_catalogModel);
    m_catalogs->setAccessibleName(tr("类目选择"));
    m_catalogs->setStyleSheet(QStringLiteral("QTableView::item:selected { color: blue; }"));
    auto *catalogBox = new QGroupBox(tr("类目选择"), this);
    (new QVBoxLayout(catalogBox))->addWidget(m_catalogs);

    m_previewModel = new ImportPreviewModel(this);
    m_preview = makeReadOnlyGrid(this, QStringLiteral("DBGridEh2"), m_previewModel);
    m_preview->setAccessibleName(tr("导入文件中的题目"));
    m_preview->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("lblcount"));
    auto *only = new QAction(tr("只显示此类目"), this);
    only->setObjectName(QStringLiteral("N1"));
    connect(only, &QAction::triggered, this, [this] { N1Click(); });
    auto *all = new QAction(tr("取消过滤"), this);
    all->setObjectName(QStringLiteral("N2"));
    connect(all, &QAction::triggered, this, [this] { N2Click(); });
    // ActionsContextMenu makes a right click on the preview show the two filter actions.
    m_preview->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_preview->addActions({only, all});

    auto *page = new QWidget(this);
    auto *pageLayout = new QHBoxLayout(page);
    pageLayout->addWidget(catalogBox, 1);
    auto *previewSide = new QVBoxLayout;
    previewSide->addWidget(m_preview, 1);
    previewSide->addWidget(m_count);
    pageLayout->addLayout(previewSide, 3);
    auto *pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PageControl1"));
    pages->addTab(page, tr("题库预览"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(pages, 1);

    LongTask::Parts parts;
    parts.bar = m_progress;
    parts.stop = m_stop;
    // These are the widgets the task keeps idle while an import runs, so a file choice or a filter
    // cannot change the rows in use.
    parts.idle = {m_choose, m_full, m_merge, m_preview, m_catalogs};
    m_task = new LongTask(this, parts);

    // The import buttons stay off until a file has opened and its preview has loaded.
    setFileButtons(false);
    guarded([this] { loadCatalogs(); });
}

Tfrmimport::~Tfrmimport()
{
    // Closes any file BankImport still has open when the window goes away.
    BankImport::closeFile();
}

bool Tfrmimport::isBusy() const
{
    return m_task->busy();
}

void Tfrmimport::loadCatalogs()
{
    // clear() also drops the header labels, so they are set again before the rows are appended.
    m_catalogModel->clear();
    m_catalogModel->setHorizontalHeaderLabels({tr("类目")});
    for (const CatalogListRow &r : MainData().FillCatalogList()) {
        auto *item = new QStandardItem(r.caption);
        item->setData(r.id, Qt::UserRole);
        item->setData(r.storedCaption, Qt::UserRole + 1);
        m_catalogModel->appendRow(item);
    }
}

void Tfrmimport::setFileButtons(bool enabled)
{
    m_full->setEnabled(enabled);
    m_merge->setEnabled(enabled);
}

void Tfrmimport::BitBtn1Click()
{
    if (isBusy())
        return;
    const QString path = Prompter::instance().openFileName(tr("选择导入文件"), ExeDir() + QStringLiteral("db"),
                                                           tr("备份文件 (*.sqlite *.db)"));
    if (path.isEmpty())
        return;
    m_fileName->setText(path);
    // The old preview is emptied before the new file is opened, so a failed open leaves no rows
    // from the previous file.
    m_previewModel->setRows({});
    m_count->clear();
    try {
        BankImport::openFile(path);
        m_previewModel->setRows(BankImport::preview());
    } catch (const DbError &e) {
        // On a failed open or preview, the file is closed, the name cleared and the import buttons
        // turned off. BitBtn2Click then refuses with "请选择导入文件".
        BankImport::closeFile();
        m_fileName->clear();
        setFileButtons(false);
        ShowInfo(e.text());
        return;
    }
    m_count->setText(tr("共 %1 条").arg(m_previewModel->rowCount()));
    // The catalog list is reloaded so a merge target can be picked from the current catalogs.
    guarded([this] { loadCatalogs(); });
    // EnableButtons receives the button panel. The stop button is turned off again straight after
    // because no task is running.
    EnableButtons(true, m_choose->parentWidget());
    m_stop->setEnabled(false);
}

void Tfrmimport::BitBtn2Click()
{
    if (isBusy())
        return;
    if (m_fileName->text().isEmpty()) {
        ShowInfo(tr("请选择导入文件"));
        return;
    }
    // The question is asked up to three times, and the first answer other than mrOk ends the click
    // with nothing imported.
    for (int i = 0; i < 3; ++i)
        if (AskOkCancel(tr("确实要导入数据吗,导入将清除所有数据？")) != mrOk)
            return;
    m_status->setText(tr("正在导入"));
    // The import cannot be stopped half-way: the window only shows how far it is.
    m_task->setStoppable(false);
    const Outcome r = m_task->run([](WorkProgress &progress) {
        // The callback always answers true, so fullImport is never asked to stop part-way.
        return BankImport::fullImport([&progress](int done, int total) {
            progress.step(done, total);
            return true;
        });
    });
    // After a success the file name is cleared, so a second full import needs the file chosen
    // again.
    if (r.ok) {
        m_fileName->clear();
        m_status->setText(tr("导入完成"));
        setFileButtons(true);
    } else {
        m_status->clear();
        setFileButtons(true);
    }
    if (ShowOutcome(r))
        guarded([this] { loadCatalogs(); });
}

void Tfrmimport::BitBtn3Click()
{
    if (isBusy())
        return;
    // The target is the current cell of the left grid; with no cell chosen the index is invalid
    // and the merge is refused.
    const QModelIndex target = m_catalogs->currentIndex();
    if (!target.isValid()) {
        ShowInfo(tr("请选择要导入到的类目"));
        return;
    }
    // item(row) reads column 0, the only column loadCatalogs creates.
    const QString catalogId = m_catalogModel->item(target.row())->data(Qt::UserRole).toString();
    const QString caption = m_catalogModel->item(target.row())->data(Qt::UserRole + 1).toString();
    // The merge button is off during the three confirmations and turned back on if any of them is
    // cancelled.
    m_merge->setEnabled(false);
    for (int i = 0; i < 3; ++i) {
        if (AskOkCancel(tr("确实要导入数据到类目") + caption) != mrOk) {
            m_merge->setEnabled(true);
            return;
        }
    }
    // A copy of the rows shown at the moment of the click. After "只显示此类目", only that catalog's
    // rows are merged.
    const QList<ImportPreviewRow> rows = m_previewModel->shown();
    // mergeImport reports each failed row through the callback. The first three messages are shown
    // one by one and the rest are only counted.
    QStringList errors;
    m_task->setStoppable(true);
    const OutcomeWith<MergeCounts> r = m_task->run([&](WorkProgress &progress) {
        return BankImport::mergeImport(
            rows, catalogId, [&progress](int done, int total) { return progress.step(done, total); },
            [&errors](const QString &e) { errors << e; });
    });
    // The bar is filled to its end afterwards. max with 1 keeps the range non-empty: with 0 rows
    // the range is 0..1 and the value is 1.
    m_progress->setRange(0, std::max<int>(1, int(rows.size())));
    m_progress->setValue(m_progress->maximum());
    for (const QString &e : errors.mid(0, 3))
        ShowInfo(e);
    // On failure the file stays open and the preview keeps its rows, so the merge can be tried
    // again. 清空导入 comes back only while a file name is shown.
    if (!r.ok) {
        ShowOutcome(r);
        m_merge->setEnabled(true);
        m_full->setEnabled(!m_fileName->text().isEmpty());
        m_preview->setEnabled(true);
        return;
    }
    // A stopped merge reports its merged count instead of the message mergeImport returned. With 5
    // errors, 3 are shown and "（另有 2 条出错）" is added.
    QString text = r.stopped ? tr("导入已停止，已导入 %1 条").arg(r.merged) : r.message;
    if (errors.size() > 3)
        text += tr("（另有 %1 条出错）").arg(errors.size() - 3);
    ShowInfo(text);
    // The file is closed after a merge: the preview stays empty until a file is chosen again.
    m_preview->setEnabled(true);
    // Reached after both a finished and a stopped merge, so either way the file is closed and the
    // preview emptied.
    BankImport::closeFile();
    m_previewModel->setRows({});
    m_count->clear();
    m_fileName->clear();
    setFileButtons(false);
}

void Tfrmimport::N1Click()
{
    // Without a current preview cell there is no catalog to filter by.
    const QModelIndex i = m_preview->currentIndex();
    if (!i.isValid())
        return;
    // Filters by the catalog of the clicked row, taken from the rows currently shown.
    m_previewModel->showCatalog(m_previewModel->shown().at(i.row()).catalogId);
    m_count->setText(tr("共 %1 条").arg(m_previewModel->rowCount()));
}

void Tfrmimport::N2Click()
{
    m_previewModel->showCatalog(QString());
    m_count->setText(tr("共 %1 条").arg(m_previewModel->rowCount()));
}

} // namespace lv
