/*
 * Lists pairs of similar questions at or above a threshold percentage in a grid, with the two
 * questions of the current pair shown side by side. runQuery reads the pairs into m_rows and
 * refills the grid. Moving the current cell calls showRow, which loads each question's stored body
 * into its view. deleteQuestion removes one question of the current pair and reruns the query.
 * With a gid, the 题1 column and both delete buttons are hidden. The first query waits for the
 * first show.
 */
#include "bank/forms/Tfrmqcompare.h"

#include "core/MainData.h"
#include "core/Prompter.h"
#include "core/documents/RichDocument.h"
#include "core/forms/GuiSupport.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace lv {

Tfrmqcompare::Tfrmqcompare(QWidget *parent, const QString &gid)
    : QWidget(parent)
    , m_gid(gid)
{
    setObjectName(QStringLiteral("Tfrmqcompare"));
    setWindowTitle(tr("类似题"));

    // The threshold is kept as text; SimilarPairs::thresholdOf turns it into the value the query
    // uses.
    m_threshold = new QLineEdit(QStringLiteral("80"), this);
    m_threshold->setObjectName(QStringLiteral("edtxsd"));
    m_threshold->setMaximumWidth(80);
    auto *query = new QPushButton(tr("查询"), this);
    query->setObjectName(QStringLiteral("BitBtn1"));
    // autoDefault is off so that Enter in the threshold box reaches 查询 only through returnPressed.
    query->setAutoDefault(false);
    connect(query, &QPushButton::clicked, this, [this] { guarded([this] { runQuery(); }); });
    connect(m_threshold, &QLineEdit::returnPressed, query, &QPushButton::click);
    auto *top = new QHBoxLayout;
    top->addWidget(captionFor(m_threshold, tr("相似度大于等于"), this));
    top->addWidget(m_threshold);
    top->addWidget(new QLabel(QStringLiteral("%"), this));
    top->addWidget(query);
    top->addStretch(1);

    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setColumnCount(4);
    m_grid->setHorizontalHeaderLabels({tr("相似度"), tr("题1"), tr("题2"), tr("比较时间")});
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setAccessibleName(tr("相似题目"));
    m_grid->setColumnHidden(1, !m_gid.isEmpty());
    // The signal's first argument is the new current row. Errors while loading a question become
    // messages through guarded.
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int row) { guarded([this, row] { showRow(row); }); });

    // Both groups are built the same way, and the view and button come back through the pointer
    // arguments so the caller's members get set. The group titles are set again by runQuery and
    // showRow.
    const auto makeGroup = [this](const QString &name, const QString &viewName, const QString &buttonName,
                                  const QString &buttonText, QTextBrowser **view, QPushButton **button) {
        auto *group = new QGroupBox(tr("题目1"), this);
        group->setObjectName(name);
        *view = new QTextBrowser(group);
        (*view)->setObjectName(viewName);
        (*view)->setOpenLinks(false);
        *button = new QPushButton(buttonText, group);
        (*button)->setObjectName(buttonName);
        (*button)->setAutoDefault(false);
        (*button)->setVisible(m_gid.isEmpty());
        auto *l = new QVBoxLayout(group);
        l->addWidget(*view, 1);
        l->addWidget(*button, 0, Qt::AlignRight);
        return group;
    };
    m_group1 = makeGroup(QStringLiteral("GroupBox1"), QStringLiteral("rv1"), QStringLiteral("BitBtn2"), tr("删除题目1"),
                         &m_view1, &m_delete1);
    m_group2 = makeGroup(QStringLiteral("GroupBox2"), QStringLiteral("rv2"), QStringLiteral("BitBtn3"), tr("删除题目2"),
                         &m_view2, &m_delete2);
    m_view1->setAccessibleName(tr("题目1"));
    m_view2->setAccessibleName(tr("题目2"));
    connect(m_delete1, &QPushButton::clicked, this, [this] { deleteQuestion(true); });
    connect(m_delete2, &QPushButton::clicked, this, [this] { deleteQuestion(false); });

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_group1, 1);
    rightLayout->addWidget(m_group2, 1);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_grid);
    split->addWidget(right);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
}

void Tfrmqcompare::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show runs the query, so hiding and showing again keeps the user's list and
    // threshold.
    if (!m_shown) {
        m_shown = true;
        guarded([this] { runQuery(); });
    }
}

void Tfrmqcompare::runQuery()
{
    m_view1->clear();
    m_view2->clear();
    m_group1->setTitle(tr("题目1"));
    m_group2->setTitle(tr("题目2"));
    // The pairs are read before the grid is touched. A failing read leaves the old rows in place,
    // while the views are already empty.
    const QList<SimilarPairRow> rows = SimilarPairs::list(SimilarPairs::thresholdOf(m_threshold->text()), m_gid);
    // m_rows is emptied before the grid shrinks. Any currentCellChanged this sends then finds no
    // row, and showRow returns at once.
    m_rows.clear();
    m_grid->setRowCount(0);
    m_rows = rows;
    m_grid->setRowCount(int(m_rows.size()));
    for (int i = 0; i < m_rows.size(); ++i) {
        const SimilarPairRow &r = m_rows.at(i);
        auto *percent = new QTableWidgetItem(SimilarPairs::percentText(r.xsd));
        percent->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_grid->setItem(i, 0, percent);
        m_grid->setItem(i, 1, new QTableWidgetItem(r.titleA));
        m_grid->setItem(i, 2, new QTableWidgetItem(r.titleB));
        m_grid->setItem(i, 3, new QTableWidgetItem(r.lrsj.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    }
}

void Tfrmqcompare::showRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const SimilarPairRow &r = m_rows.at(row);
    const auto load = [](const QString &gid, QGroupBox *group, QTextBrowser *view, const QString &plain) {
        const SimilarQuestion q = SimilarPairs::question(gid);
        // A question that no longer exists leaves its side empty under the plain 题目1/题目2 title.
        if (!q.exists) {
            view->clear();
            group->setTitle(plain);
            return;
        }
        RichDocument::loadStored(*view->document(), q.body);
        group->setTitle(q.caption);
    };
    load(r.gidA, m_group1, m_view1, tr("题目1"));
    load(r.gidB, m_group2, m_view2, tr("题目2"));
}

void Tfrmqcompare::deleteQuestion(bool first)
{
    const int row = m_grid->currentRow();
    if (row < 0 || row >= m_rows.size())
        return;
    // first picks side A of the pair, otherwise side B. The title shown in the confirmation comes
    // from the same side.
    const QString gid = first ? m_rows.at(row).gidA : m_rows.at(row).gidB;
    if (ConfirmDelete(first ? m_rows.at(row).titleA : m_rows.at(row).titleB) != mrOk)
        return;
    // A failed delete says why; the list then stays as it is.
    if (ShowOutcome(MainData().DeleteQuestion(gid)))
        guarded([this] { runQuery(); });
}

} // namespace lv
