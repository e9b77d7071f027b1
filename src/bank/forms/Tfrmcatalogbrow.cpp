/*
 * Fills a one-column grid with the picker rows from CatalogTree and lets the user confirm one of
 * them. Double-click and 确定 both go through confirm(), which copies the row's id and caption into
 * the PickedCatalogId/PickedCatalogCaption globals and sets m_picked before accepting. 取消 only
 * rejects. The dialog keeps its own copy of the rows, so a grid row number indexes m_rows
 * directly.
 */
#include "bank/forms/Tfrmcatalogbrow.h"

#include "core/Common.h"
#include "core/forms/GuiSupport.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lv {

Tfrmcatalogbrow::Tfrmcatalogbrow(const QString &initialId, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Tfrmcatalogbrow"));
    setWindowTitle(tr("类目选择"));
    resize(420, 520);

    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setColumnCount(1);
    m_grid->setHorizontalHeaderLabels({tr("科目名称")});
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setAccessibleName(tr("科目名称"));
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this] { confirm(); });

    auto *ok = new QPushButton(tr("确定"), this);
    ok->setObjectName(QStringLiteral("BBok"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(tr("取消"), this);
    cancel->setObjectName(QStringLiteral("BBcancel"));
    connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);

    // If reading the rows fails, guarded handles the error and m_rows stays empty, so the grid
    // opens with no rows and nothing current.
    guarded([this] { m_rows = CatalogTree::pickerRows(); });
    m_grid->setRowCount(int(m_rows.size()));
    int initialRow = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        m_grid->setItem(i, 0, new QTableWidgetItem(m_rows.at(i).shownCaption));
        // With no match, row 0 stays current. If two rows carried the same id, the later one would
        // win, because the loop runs on after a match.
        if (!initialId.isEmpty() && m_rows.at(i).id == initialId)
            initialRow = i;
    }
    if (!m_rows.isEmpty()) {
        m_grid->setCurrentCell(initialRow, 0);
        m_grid->scrollToItem(m_grid->item(initialRow, 0), QAbstractItemView::PositionAtCenter);
    }
}

int Tfrmcatalogbrow::currentRow() const
{
    return m_grid->currentRow();
}

void Tfrmcatalogbrow::confirm()
{
    const int row = m_grid->currentRow();
    // No current row (-1) or a row with an empty id leaves m_picked false, yet the dialog is still
    // accepted. Callers must test picked() rather than the dialog result.
    if (row >= 0 && row < m_rows.size() && !m_rows.at(row).id.isEmpty()) {
        PickedCatalogId = m_rows.at(row).id;
        PickedCatalogCaption = m_rows.at(row).caption;
        m_picked = true;
    }
    accept();
}

} // namespace lv
