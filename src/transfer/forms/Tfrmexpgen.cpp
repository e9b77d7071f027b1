/*
 * Builds an offline package from a list of catalogs with check boxes, a teacher grid and an
 * account grid, and writes its progress into a read-only memo. loadLists fills all three lists
 * from MainData and OfflinePackage. Ticking a catalog passes the tick to the catalogs whose codes
 * extend its code. BitBtn1Click gathers the ticked catalog ids, the current teacher's name and the
 * current account's id. It then runs OfflinePackage::make on this thread, appending each line it
 * reports to the memo.
 */
#include "transfer/forms/Tfrmexpgen.h"

#include "core/MainData.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "core/forms/GuiSupport.h"
#include "transfer/OfflinePackage.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lv {
namespace {

// IdRole holds the id of a catalog or an account. CodeRole holds a catalog's trimmed code, which
// is used for the cascade.
constexpr int IdRole = Qt::UserRole;
constexpr int CodeRole = Qt::UserRole + 1;

QTableWidget *oneColumnGrid(QWidget *parent, const QString &name, const QString &header)
{
    auto *grid = new QTableWidget(parent);
    grid->setObjectName(name);
    grid->setColumnCount(1);
    grid->setHorizontalHeaderLabels({header});
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->setVisible(false);
    // Cells are read-only, and single whole-row selection makes currentRow() the one choice.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setAccessibleName(header);
    return grid;
}

QGroupBox *boxed(QWidget *parent, const QString &caption, QWidget *content)
{
    auto *box = new QGroupBox(caption, parent);
    (new QVBoxLayout(box))->addWidget(content);
    return box;
}

} // namespace

Tfrmexpgen::Tfrmexpgen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Tfrmexpgen"));
    setWindowTitle(tr("外发程序制作"));
    m_catalogs = new QListWidget(this);
    m_catalogs->setObjectName(QStringLiteral("lv"));
    m_catalogs->setAccessibleName(tr("选择类目"));
    connect(m_catalogs, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) { ticked(item); });
    m_teachers = oneColumnGrid(this, QStringLiteral("DBGridEh1"), tr("老师名称"));
    m_users = oneColumnGrid(this, QStringLiteral("DBGridEh2"), tr("账户名称"));
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setReadOnly(true);
    m_memo->setAccessibleName(tr("制作进度"));
    m_start = new QPushButton(tr("开始制作"), this);
    m_start->setObjectName(QStringLiteral("BitBtn1"));
    connect(m_start, &QPushButton::clicked, this, [this] { BitBtn1Click(); });

    auto *right = new QVBoxLayout;
    right->addWidget(boxed(this, tr("请选择老师"), m_teachers), 1);
    right->addWidget(boxed(this, tr("请选择账户"), m_users), 1);
    right->addWidget(boxed(this, tr("制作进度"), m_memo), 1);
    right->addWidget(boxed(this, tr("操作"), m_start));
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(boxed(this, tr("选择类目"), m_catalogs), 1);
    layout->addLayout(right, 1);
    guarded([this] { loadLists(); });
}

void Tfrmexpgen::loadLists()
{
    // Creating items and setting their checks and data emits itemChanged. The flag keeps ticked()
    // from cascading while the list is built.
    m_ticking = true;
    m_catalogs->clear();
    for (const CatalogListRow &r : MainData().FillCatalogList()) {
        auto *item = new QListWidgetItem(r.caption, m_catalogs);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setData(IdRole, r.id);
        // Codes are trimmed so that padding cannot stop a prefix match.
        item->setData(CodeRole, r.bh.trimmed());
    }
    m_ticking = false;
    m_teachers->setRowCount(0);
    for (const QString &name : OfflinePackage::teacherNames()) {
        const int row = m_teachers->rowCount();
        m_teachers->insertRow(row);
        m_teachers->setItem(row, 0, new QTableWidgetItem(name));
    }
    m_users->setRowCount(0);
    for (const OfflinePackage::PackageAccount &a : OfflinePackage::accounts()) {
        const int row = m_users->rowCount();
        m_users->insertRow(row);
        auto *item = new QTableWidgetItem(a.trueName);
        item->setData(IdRole, a.id);
        m_users->setItem(row, 0, item);
    }
    // The first teacher and account are preselected, so a ready list needs no choice before
    // starting.
    if (m_teachers->rowCount() > 0)
        m_teachers->setCurrentCell(0, 0);
    if (m_users->rowCount() > 0)
        m_users->setCurrentCell(0, 0);
    m_memo->clear();
}

void Tfrmexpgen::ticked(QListWidgetItem *item)
{
    // Setting a descendant's check below emits itemChanged again. The flag stops that from
    // recursing, since the outer loop already covers every descendant.
    if (m_ticking)
        return;
    // A tick goes down to every node under the ticked one (codes that begin with its code).
    const QString code = item->data(CodeRole).toString();
    // An empty code is a prefix of every code, so it cascades nothing.
    if (code.isEmpty())
        return;
    m_ticking = true;
    for (int i = 0; i < m_catalogs->count(); ++i) {
        QListWidgetItem *other = m_catalogs->item(i);
        const QString c = other->data(CodeRole).toString();
        // Ticking code "01" sets "0101" and "010203" but not "01" itself or "02". A prefix of the
        // same length is skipped, so equal codes are not touched.
        if (other != item && c.size() > code.size() && c.startsWith(code))
            other->setCheckState(item->checkState());
    }
    m_ticking = false;
}

void Tfrmexpgen::BitBtn1Click()
{
    QStringList range;
    for (int i = 0; i < m_catalogs->count(); ++i)
        if (m_catalogs->item(i)->checkState() == Qt::Checked)
            range << m_catalogs->item(i)->data(IdRole).toString();
    if (range.isEmpty()) {
        ShowInfo(tr("请选择出题范围"));
        return;
    }
    const int teacherRow = m_teachers->currentRow();
    const int userRow = m_users->currentRow();
    // currentRow() is -1 when a grid is empty or has no current row.
    if (teacherRow < 0 || userRow < 0) {
        ShowInfo(tr("请选择老师和账户"));
        return;
    }
    m_memo->clear();
    // make runs on the GUI thread. The button is disabled and a wait cursor is shown until it
    // returns.
    m_start->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const OutcomeWith<MadeFile> r = OfflinePackage::make(m_teachers->item(teacherRow, 0)->text(),
                                                         m_users->item(userRow, 0)->data(IdRole).toString(), range,
                                                         [this](const QString &line) { m_memo->appendPlainText(line); });
    QApplication::restoreOverrideCursor();
    m_start->setEnabled(true);
    // A failure is in the log above.
    if (r.ok && ShowOutcome(r))
        ShowInExplorer(r.path);
}

} // namespace lv
