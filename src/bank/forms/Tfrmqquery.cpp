/*
 * Lets the user pick a question by title within a fixed QuestionPickFilter, reading results a page
 * at a time. runQuery builds a new QuestionQuery, shows its first page, then keeps the query in
 * m_query. fetchMoreIfAtEnd is fired by the scroll bar's value and range changes and calls
 * appendPage while the grid sits at its bottom and the query has more. current() reports the gid
 * and title of the current row.
 */
#include "bank/forms/Tfrmqquery.h"

#include "core/forms/GuiSupport.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lv {

Tfrmqquery::Tfrmqquery(const QuestionPickFilter &filter, QWidget *parent)
    : QDialog(parent)
    , m_filter(filter)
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
    // A double-click accepts the dialog with that row current, the same as 确定.
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
    // The bank can hold 100,000 questions: rows are read a page at a time as the grid scrolls.
    QScrollBar *bar = m_grid->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { fetchMoreIfAtEnd(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { fetchMoreIfAtEnd(); });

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

    // The grid is not visible yet at this point, so only the first page is read here. Later pages
    // come through the scroll-bar signals once the grid is shown.
    guarded([this] { runQuery(); });
}

void Tfrmqquery::runQuery()
{
    QuestionQuery query = QuestionQuery::picker(m_title->text(), m_filter);
    // The first page is read before anything is cleared, so a failing query leaves the previous
    // list and query in place.
    const QList<QuestionQueryRow> first = query.fetch();
    // No page may be added while the grid is refilled.
    m_query.reset();
    m_rows.clear();
    m_grid->setRowCount(0);
    for (const QuestionQueryRow &r : first)
        m_rows.append({r.gid, r.title});
    m_grid->setRowCount(int(m_rows.size()));
    for (int i = 0; i < m_rows.size(); ++i)
        m_grid->setItem(i, 0, new QTableWidgetItem(m_rows.at(i).title));
    if (!m_rows.isEmpty())
        m_grid->setCurrentCell(0, 0);
    // The query is stored only after the grid holds its first page. fetchMoreIfAtEnd then reads
    // further pages while they do not yet fill the window.
    m_query = std::move(query);
    fetchMoreIfAtEnd();
}

void Tfrmqquery::fetchMoreIfAtEnd()
{
    // A grid not shown yet has no scroll range to go by.
    const QScrollBar *bar = m_grid->verticalScrollBar();
    // When all rows fit, both maximum and value are 0, so the test holds and another page is read.
    // Each page's setRowCount changes the range and calls back here until the window is full or
    // the query ends.
    if (m_query && !m_query->atEnd() && m_grid->isVisible() && bar->value() >= bar->maximum())
        guarded([this] { appendPage(); });
}

void Tfrmqquery::appendPage()
{
    const QList<QuestionQueryRow> page = m_query->fetch();
    // An empty page adds no rows and changes no range, so the chain of fetches stops here.
    if (page.isEmpty())
        return;
    const int first = int(m_rows.size());
    for (const QuestionQueryRow &r : page)
        m_rows.append({r.gid, r.title});
    const int last = int(m_rows.size());
    // Growing the grid moves its scroll range, which asks for the next page only when the
    // rows still do not reach past the window.
    m_grid->setRowCount(last);
    for (int i = first; i < last; ++i)
        m_grid->setItem(i, 0, new QTableWidgetItem(m_rows.at(i).title));
}

bool Tfrmqquery::current(QString *gid, QString *title) const
{
    const int row = m_grid->currentRow();
    // currentRow is -1 when nothing is current. Either pointer may be null to skip that value.
    if (row < 0 || row >= m_rows.size())
        return false;
    if (gid)
        *gid = m_rows.at(row).gid;
    if (title)
        *title = m_rows.at(row).title;
    return true;
}

} // namespace lv
