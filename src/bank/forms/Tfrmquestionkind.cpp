/*
 * Edits the question kinds in a grid beside a detail form with 新增, 保存 and 删除 buttons. reload
 * copies the store into m_rows and fills the grid from that cache. The cell signals are ignored
 * while m_filling is set. Edits made in the grid save one row at once through cellEdited. The
 * detail form saves through save, where m_mode decides whether the grid's current row is updated
 * or a new row is added. Each save or delete ends with reload, so the grid and m_rows always match
 * the store afterwards.
 */
#include "bank/forms/Tfrmquestionkind.h"

#include "core/Common.h"
#include "core/Prompter.h"
#include "core/forms/GuiSupport.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lv {
namespace {

// The values match the order of the header labels. ColKind is read-only in the grid and is set
// only through the detail combo box.
enum Column { ColName, ColKind, ColSort };

} // namespace

Tfrmquestionkind::Tfrmquestionkind(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Tfrmquestionkind"));
    setWindowTitle(tr("题型设置"));

    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("DBG"));
    m_grid->setColumnCount(3);
    m_grid->setHorizontalHeaderLabels({tr("名称"), tr("答案类型"), tr("排序")});
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_grid->setAccessibleName(tr("题型"));
    // The lambda takes only the first argument, the new current row. While reload fills the grid,
    // the m_filling check stops it from showing half-built rows; reload calls showRow itself at
    // the end.
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!m_filling)
            showRow(row);
    });
    // Without the m_filling check, every setItem during reload would fire cellChanged and save the
    // cell's own value back to the store.
    connect(m_grid, &QTableWidget::cellChanged, this, [this](int row, int column) {
        if (!m_filling)
            guarded([&] { cellEdited(row, column); });
    });

    auto *detail = new QGroupBox(tr("详细信息"), this);
    auto *form = new QFormLayout(detail);
    m_name = new QLineEdit(detail);
    m_name->setObjectName(QStringLiteral("edtcaption"));
    m_name->setMaxLength(50);
    form->addRow(captionFor(m_name, tr("名称"), detail), m_name);
    m_kind = new QComboBox(detail);
    m_kind->setObjectName(QStringLiteral("CBkind"));
    m_kind->addItems(QuestionKindStore::baseKindNames());
    form->addRow(captionFor(m_kind, tr("答案类型"), detail), m_kind);
    m_sort = new QLineEdit(detail);
    m_sort->setObjectName(QStringLiteral("edtsort"));
    m_sort->setMaxLength(50);
    form->addRow(captionFor(m_sort, tr("排序"), detail), m_sort);

    auto *buttons = new QHBoxLayout;
    const auto addButton = [&](const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        buttons->addWidget(b);
        return b;
    };
    connect(addButton(QStringLiteral("BBADD"), tr("新增")), &QPushButton::clicked, this, [this] { addNew(); });
    connect(addButton(QStringLiteral("BBSAVE"), tr("保存")), &QPushButton::clicked, this,
            [this] { guarded([this] { save(); }); });
    connect(addButton(QStringLiteral("BBDEL"), tr("删除")), &QPushButton::clicked, this,
            [this] { guarded([this] { remove(); }); });

    auto *right = new QVBoxLayout;
    right->addWidget(detail);
    right->addLayout(buttons);
    right->addStretch(1);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_grid, 2);
    layout->addLayout(right, 1);

    guarded([this] { reload(); });
}

void Tfrmquestionkind::reload(const QString &selectId)
{
    m_rows = QuestionKindStore::load();
    m_filling = true;
    m_grid->setRowCount(int(m_rows.size()));
    int select = 0;
    // The kind column shows a name only when KindTypeName reports isNumber; otherwise the cell
    // stays empty.
    for (int i = 0; i < m_rows.size(); ++i) {
        const QuestionKindRow &r = m_rows.at(i);
        m_grid->setItem(i, ColName, new QTableWidgetItem(r.name));
        bool isNumber = false;
        const QString kindName = KindTypeName(r.kind, &isNumber);
        auto *kindItem = new QTableWidgetItem(isNumber ? kindName : QString());
        kindItem->setFlags(kindItem->flags() & ~Qt::ItemIsEditable);
        m_grid->setItem(i, ColKind, kindItem);
        m_grid->setItem(i, ColSort, new QTableWidgetItem(r.sort));
        // When selectId is empty or not found, select stays 0. For example, after a delete the
        // first row is selected.
        if (r.id == selectId)
            select = i;
    }
    // The current cell is set while m_filling is still true, so showRow runs once, explicitly,
    // after the flag is cleared. With no rows, showRow(-1) clears the form.
    if (!m_rows.isEmpty())
        m_grid->setCurrentCell(select, ColName);
    m_filling = false;
    showRow(m_rows.isEmpty() ? -1 : select);
    m_mode = Mode::Existing;
}

// A row outside m_rows, such as -1 from an empty grid, clears the form and picks the first base
// kind.
void Tfrmquestionkind::showRow(int row)
{
    if (row < 0 || row >= m_rows.size()) {
        m_name->clear();
        m_sort->clear();
        m_kind->setCurrentIndex(0);
        return;
    }
    const QuestionKindRow &r = m_rows.at(row);
    m_name->setText(r.name);
    m_sort->setText(r.sort);
    m_kind->setCurrentIndex(QuestionKindStore::indexOfBaseKind(r.kind));
}

// The grid's current row stays selected. Only m_mode tells save to ignore that row's id. The combo
// box is left with no choice (index -1).
void Tfrmquestionkind::addNew()
{
    m_mode = Mode::New;
    m_name->clear();
    m_sort->clear();
    m_kind->setCurrentIndex(-1);
    m_name->setFocus();
}

// With no id set, the store creates a new row and returns its id, which reload then selects. An
// existing row keeps its id, so the same row is reselected.
void Tfrmquestionkind::save()
{
    const int row = m_grid->currentRow();
    QuestionKindRow r;
    // With no row to edit, 保存 adds one rather than failing.
    if (m_mode == Mode::Existing && row >= 0 && row < m_rows.size())
        r.id = m_rows.at(row).id;
    r.name = m_name->text();
    r.sort = m_sort->text();
    r.kind = QuestionKindStore::baseKindOfIndex(m_kind->currentIndex());
    const QString id = QuestionKindStore::save(r);
    m_mode = Mode::Existing;
    ShowInfo(tr("保存成功"));
    reload(id);
}

// After confirmation the row is removed by id, and reload() moves the selection to the first row.
void Tfrmquestionkind::remove()
{
    const int row = m_grid->currentRow();
    if (row < 0 || row >= m_rows.size()) {
        ShowInfo(tr("没有选中数据"));
        return;
    }
    if (ConfirmDelete(m_rows.at(row).name) != mrOk)
        return;
    QuestionKindStore::remove(m_rows.at(row).id);
    reload();
}

// Only the edited field changes. The rest of the row comes from the m_rows cache and is saved as a
// whole, and then the cache is updated. The detail form is refreshed only for the current row
// outside New mode, so a new kind being typed into the form is not overwritten.
void Tfrmquestionkind::cellEdited(int row, int column)
{
    if (row < 0 || row >= m_rows.size() || column == ColKind)
        return;
    QuestionKindRow r = m_rows.at(row);
    const QString text = m_grid->item(row, column)->text();
    if (column == ColName)
        r.name = text;
    else
        r.sort = text;
    QuestionKindStore::save(r);
    m_rows[row] = r;
    if (m_mode == Mode::Existing && row == m_grid->currentRow())
        showRow(row);
}

} // namespace lv
