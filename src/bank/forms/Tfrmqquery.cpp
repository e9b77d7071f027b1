#include "bank/forms/Tfrmqquery.h"

#include "core/forms/GuiSupport.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lv {

Tfrmqquery::Tfrmqquery(const QString &extraCondition, QWidget *parent)
    : QDialog(parent)
    , m_extra(extraCondition)
{
    setObjectName(QStringLiteral("Tfrmqquery"));
    setWindowTitle(tr("题目查询"));
    resize(560, 480);

    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("edttitle"));
    auto *query = new QPushButton(tr("查询"), this);
    query->setObjectName(QStringLiteral("BBquery"));
    query->setAutoDefault(false);
    connect(query, &QPushButton::clicked, this, [this] { guarded([this] { runQuery(); }); });
    connect(m_title, &QLineEdit::returnPressed, query, &QPushButton::click);

    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setColumnCount(1);
    m_grid->setHorizontalHeaderLabels({tr("标题")});
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setAccessibleName(tr("题目"));
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);

    auto *ok = new QPushButton(tr("确定"), this);
    ok->setObjectName(QStringLiteral("BBok"));
    ok->setAutoDefault(false);
    auto *cancel = new QPushButton(tr("取消"), this);
    cancel->setObjectName(QStringLiteral("BBcancel"));
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *top = new QHBoxLayout;
    top->addWidget(captionFor(m_title, tr("标题"), this));
    top->addWidget(m_title, 1);
    top->addWidget(query);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);

    guarded([this] { runQuery(); });
}

void Tfrmqquery::runQuery()
{
    m_rows = QuestionQuery::pick(m_title->text(), m_extra);
    m_grid->setRowCount(int(m_rows.size()));
    for (int i = 0; i < m_rows.size(); ++i)
        m_grid->setItem(i, 0, new QTableWidgetItem(m_rows.at(i).title));
    if (!m_rows.isEmpty())
        m_grid->setCurrentCell(0, 0);
}

bool Tfrmqquery::current(QString *gid, QString *title) const
{
    const int row = m_grid->currentRow();
    if (row < 0 || row >= m_rows.size())
        return false;
    if (gid)
        *gid = m_rows.at(row).gid;
    if (title)
        *title = m_rows.at(row).title;
    return true;
}

} // namespace lv
