/*
 * Lists test attempts, one attempt's answers, the spread of the listed scores and a per-question
 * analysis of one test, on four tabs. A search fixes the texts searched for, and every later read
 * uses them: more pages of attempts as the grid scrolls, the spread when its tab opens, and the
 * list of tests for the analysis. The summary rows sit in a standard item model behind a sorting
 * proxy, and each row's attempt id is kept on its first cell. On a server, a student's session
 * hides the claim release and the analysis tools.
 */
#include "practice/forms/Tfrmscorebrow.h"

#include "core/Clock.h"
#include "core/Common.h"
#include "core/MainData.h"
#include "core/Prompter.h"
#include "core/ServerRights.h"
#include "core/Settings.h"
#include "core/forms/GuiSupport.h"
#include "practice/Grading.h"
#include "practice/TestSitting.h"
#include "practice/forms/ScoreChart.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace lv {
namespace {

// Builds a read-only cell whose Qt::UserRole value is the key the summary proxy sorts by; with no
// key the text itself is the key.
QStandardItem *cell(const QString &text, const QVariant &sortKey = {})
{
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    item->setData(sortKey.isValid() ? sortKey : QVariant(text), Qt::UserRole);
    return item;
}

} // namespace

Tfrmscorebrow::Tfrmscorebrow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Tfrmscorebrow"));
    setWindowTitle(tr("成绩查询"));
    // On a server a student reaches his own attempts only; the figures of a whole class are not his.
    guarded([&] { m_studentOnServer = ServerRights::session(MainData()) == ServerRights::Session::Student; });
    buildUi();
    guarded([&] { search(); });
}

void Tfrmscorebrow::buildUi()
{
    auto *outer = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    m_testName = new QLineEdit(this);
    m_testName->setObjectName(QStringLiteral("Edit1"));
    bar->addWidget(captionFor(m_testName, tr("考试名称"), this));
    bar->addWidget(m_testName);
    m_studentName = new QLineEdit(this);
    m_studentName->setObjectName(QStringLiteral("Edit2"));
    bar->addWidget(captionFor(m_studentName, tr("姓名"), this));
    bar->addWidget(m_studentName);
    addPanelButton(bar, this, QStringLiteral("BitBtn1"), tr("查询"), [this] { search(); });
    addPanelButton(bar, this, QStringLiteral("BitBtn2"), tr("导出"), [this] { exportSummary(); });
    addPanelButton(bar, this, QStringLiteral("btnExportXlsx"), tr("导出Excel"), [this] { exportSummaryXlsx(); });
    addPanelButton(bar, this, QStringLiteral("btnReleaseClaim"), tr("释放评卷认领"), [this] { releaseClaim(); })
        ->setVisible(!m_studentOnServer);
    bar->addStretch();
    outer->addLayout(bar);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_summary = new QStandardItemModel(0, 8, this);
    m_summary->setHorizontalHeaderLabels(
        {tr("考试名称"), tr("登录名称"), tr("真实姓名"), tr("最终得分"), tr("批卷人"), tr("开考时间"), tr("交卷时间"), tr("状态")});
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(m_summary);
    m_sorted->setSortRole(Qt::UserRole);
    // The grid shows the proxy, so grid rows must be mapped through m_sorted to reach the model's
    // rows and the attempt id on column 0.
    m_summaryGrid = makeReadOnlyGrid(m_pages, QStringLiteral("DBGrid1"), m_sorted);
    m_summaryGrid->setSortingEnabled(true);
    m_summaryGrid->horizontalHeader()->setSortIndicatorShown(true);
    // The next page comes as the grid reaches its end; a sort by a column or an export covers
    // every attempt asked for, so they read the rest first.
    connect(m_summaryGrid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= m_summaryGrid->verticalScrollBar()->maximum())
            guarded([&] { loadMore(); });
    });
    // A sort over a part of the list would mislead, so choosing a column reads every remaining
    // attempt before the proxy sorts.
    connect(m_summaryGrid->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this] {
        m_columnSorted = true;
        if (!m_allLoaded)
            guarded([&] { loadMore(true); });
    });
    // The tab order here (0 summary, 1 details, 2 chart, 3 analysis) must match DetailPage and
    // ChartPage.
    m_pages->addTab(m_summaryGrid, tr("汇总"));

    auto *detailPage = new QWidget(m_pages);
    auto *dl = new QVBoxLayout(detailPage);
    m_detail = new QStandardItemModel(0, 7, this);
    m_detail->setHorizontalHeaderLabels({tr("科目"), tr("题型"), tr("难度"), tr("标题"), tr("对错"), tr("系统给分"), tr("老师给分")});
    m_detailGrid = makeReadOnlyGrid(detailPage, QStringLiteral("DBGrid2"), m_detail);
    dl->addWidget(m_detailGrid);
    m_detailFooter = new QLabel(detailPage);
    m_detailFooter->setObjectName(QStringLiteral("lblDetailSum"));
    dl->addWidget(m_detailFooter);
    m_pages->addTab(detailPage, tr("明细"));

    auto *chartPage = new QWidget(m_pages);
    auto *cl = new QVBoxLayout(chartPage);
    m_chart = new ScoreChart(chartPage);
    cl->addWidget(m_chart, 1);
    auto *chartBar = new QHBoxLayout;
    m_stats = new QLabel(chartPage);
    m_stats->setObjectName(QStringLiteral("lblStats"));
    chartBar->addWidget(m_stats, 1);
    addPanelButton(chartBar, chartPage, QStringLiteral("btnExportChart"), tr("导出分布"), [this] { exportDistribution(); });
    cl->addLayout(chartBar);
    m_pages->addTab(chartPage, tr("成绩分布"));

    auto *itemPage = new QWidget(m_pages);
    auto *il = new QVBoxLayout(itemPage);
    auto *itemBar = new QHBoxLayout;
    m_tests = new QComboBox(itemPage);
    m_tests->setObjectName(QStringLiteral("cbTest"));
    itemBar->addWidget(captionFor(m_tests, tr("考试"), itemPage));
    itemBar->addWidget(m_tests, 1);
    const QList<QWidget *> itemTools{
        m_tests,
        addPanelButton(itemBar, itemPage, QStringLiteral("btnAnalyse"), tr("分析"), [this] { analyse(); }),
        addPanelButton(itemBar, itemPage, QStringLiteral("btnExportItems"), tr("导出分析"), [this] { exportItems(); }),
        addPanelButton(itemBar, itemPage, QStringLiteral("btnExportItemsXlsx"), tr("导出分析Excel"), [this] { exportItems(true); })};
    il->addLayout(itemBar);
    // The analysis combines all test takers' answers, so a student on a server gets disabled
    // tools, a hidden grid and legend, and a note instead.
    if (m_studentOnServer) {
        for (QWidget *w : itemTools)
            w->setEnabled(false);
        auto *note = new QLabel(tr("题目分析汇总全体考生的作答，只对老师开放。您自己每道题的得分请在“明细”页查看。"), itemPage);
        note->setObjectName(QStringLiteral("lblItemsForStaff"));
        note->setWordWrap(true);
        il->addWidget(note);
        il->addStretch(1);
    }
    m_itemModel = new QStandardItemModel(0, 7, this);
    m_itemModel->setHorizontalHeaderLabels(
        {tr("序号"), tr("标题"), tr("作答人数"), tr("满分人数"), tr("难度系数"), tr("区分度"), tr("需关注")});
    m_itemGrid = makeReadOnlyGrid(itemPage, QStringLiteral("DBGrid3"), m_itemModel);
    m_itemGrid->setVisible(!m_studentOnServer);
    il->addWidget(m_itemGrid);
    auto *legend = new QLabel(tr("难度系数：得满分人数的比例；区分度：前三分之一与后三分之一学生得满分比例之差；"
                                 "难度系数或区分度低于0.2的题目标为需关注。"),
                              itemPage);
    legend->setVisible(!m_studentOnServer);
    il->addWidget(legend);
    m_pages->addTab(itemPage, tr("题目分析"));
    outer->addWidget(m_pages, 1);

    // Details and the chart are built only when their tab is opened, not at each change of
    // selection or search.
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == DetailPage)
            guarded([&] { showDetails(); });
        else if (index == ChartPage)
            guarded([&] { showDistribution(); });
    });
}

// The attempt id sits at UserRole+1 on column 0, so the proxy row of the current cell is read at
// column 0; with no selection the id is empty and nothing happens.
void Tfrmscorebrow::releaseClaim()
{
    const QString xsgid = m_sorted->index(m_summaryGrid->currentIndex().row(), 0).data(Qt::UserRole + 1).toString();
    if (xsgid.isEmpty())
        return;
    if (!Grading::releaseClaim(xsgid)) {
        ShowInfo(QStringLiteral("这份答卷没有待评阅的认领"));
        return;
    }
    ShowInfo(QStringLiteral("已释放认领，其他评卷老师可以评阅这份答卷"));
    // Searching again refreshes the list so the row shows its new state.
    search();
}

void Tfrmscorebrow::search()
{
    m_loaded = 0;
    m_allLoaded = false;
    // The sort indicator may still show a column, but loadMore only sorts by it after the user
    // picks a column again.
    m_columnSorted = false; // a new search lists in its own order
    m_summary->removeRows(0, m_summary->rowCount());
    // The texts searched for hold until the next search: the pages that follow and the spread
    // read the same attempts.
    m_searchedTest = m_testName->text();
    m_searchedStudent = m_studentName->text();
    m_spreadRead = false;
    // The list is read a page at a time as the grid scrolls (a school's bank holds many tests);
    // the spread of every attempt asked for when its page is shown.
    loadMore();
    // Selecting the first row gives the details tab and claim release an attempt to work on.
    if (m_summary->rowCount() > 0)
        m_summaryGrid->setCurrentIndex(m_sorted->index(0, 0));
    {
        const ScoreTests tests = ScoreReport::tests(m_searchedTest, m_searchedStudent);
        // The analysis choice is kept by test id when the new list still holds it, else the first
        // test is taken; signals are blocked so refilling the combo triggers nothing.
        const QString chosen = m_tests->currentData().toString();
        const QSignalBlocker block(m_tests);
        m_tests->clear();
        for (qsizetype i = 0; i < tests.ids.size(); ++i)
            m_tests->addItem(tests.names.at(i), tests.ids.at(i));
        const int i = m_tests->findData(chosen);
        m_tests->setCurrentIndex(i < 0 ? 0 : i);
    }
    // The spread was reset by m_spreadRead = false, so a visible chart is redrawn from the new
    // search.
    if (m_pages->currentIndex() == ChartPage)
        showDistribution();
    {
        // The details tab would show an attempt from the old list, so the view moves to the
        // summary; signals are blocked so the change handler does not run.
        const QSignalBlocker block(m_pages);
        if (m_pages->currentIndex() == DetailPage)
            m_pages->setCurrentIndex(0);
    }
}

// Pages are read from offset m_loaded; all passes -1 as the count to read every remaining row.
void Tfrmscorebrow::loadMore(bool all)
{
    // Detaching the view below moves its scroll bar, which would ask for the next page meanwhile.
    if (m_allLoaded || m_loading)
        return;
    const QScopedValueRollback<bool> loading(m_loading, true);
    const QList<ScoreListRow> rows =
        ScoreReport::attempts(m_searchedTest, m_searchedStudent, m_loaded, all ? -1 : AttemptsPerPage);
    m_loaded += int(rows.size());
    // A short page ends the list: with 1200 attempts the pages hold 500, 500 and 200, and the 200
    // sets m_allLoaded; with exactly 1000 a third read returns none and ends it.
    m_allLoaded = all || rows.size() < AttemptsPerPage;
    if (rows.isEmpty())
        return;
    // The sorting view is detached while the rows go in: it would sort again after every row.
    const int column = m_summaryGrid->horizontalHeader()->sortIndicatorSection();
    const Qt::SortOrder order = m_summaryGrid->horizontalHeader()->sortIndicatorOrder();
    const bool sortedByColumn = m_columnSorted && column >= 0 && column < m_summary->columnCount();
    // The selection is kept as a source index; rows are only appended, so its source row still
    // names the same attempt after the proxy is reattached.
    const QModelIndex current = m_sorted->mapToSource(m_summaryGrid->currentIndex());
    m_sorted->setSourceModel(nullptr);
    for (const ScoreListRow &r : rows) {
        QList<QStandardItem *> items{cell(r.tname),
                                     cell(r.loginname),
                                     cell(r.truename),
                                     cell(scoreText(r.score1), r.score1 ? QVariant(r.score1->hundredths()) : QVariant(qint64(-1) << 62)),
                                     cell(r.pjrName),
                                     cell(r.kssj),
                                     cell(r.jssj),
                                     cell(r.status)};
        // Any status other than graded is shown in dark red.
        if (r.status != tr("已批阅"))
            items.last()->setForeground(QColor(Qt::darkRed));
        items.first()->setData(r.xsgid, Qt::UserRole + 1);
        m_summary->appendRow(items);
    }
    m_sorted->setSourceModel(m_summary);
    // Column -1 keeps the model's own order when the user has not sorted by a column.
    m_sorted->sort(sortedByColumn ? column : -1, order);
    if (current.isValid())
        m_summaryGrid->setCurrentIndex(m_sorted->mapFromSource(m_summary->index(current.row(), current.column())));
}

// The spread is read once per search; m_paperFull is handed along and is not cleared by search.
const ScoreDistribution &Tfrmscorebrow::distribution()
{
    if (!m_spreadRead) {
        m_distribution = ScoreReport::spread(m_searchedTest, m_searchedStudent, &m_paperFull);
        m_spreadRead = true;
    }
    return m_distribution;
}

void Tfrmscorebrow::showDistribution()
{
    // Called for its side effect of filling m_distribution when it is not yet read.
    distribution();
    m_chart->setDistribution(m_distribution);
    m_stats->setText(tr("共%1人有成绩，平均分%2，中位数%3")
                         .arg(m_distribution.scored)
                         .arg(QString::number(m_distribution.mean, 'f', 2), QString::number(m_distribution.median, 'f', 2)));
}

void Tfrmscorebrow::showDetails()
{
    // The tab is emptied first, so with no current row it stays blank instead of showing the
    // previous attempt.
    m_detail->removeRows(0, m_detail->rowCount());
    m_detailFooter->clear();
    const QModelIndex cur = m_summaryGrid->currentIndex();
    if (!cur.isValid())
        return;
    const QString xsgid = m_sorted->index(cur.row(), 0).data(Qt::UserRole + 1).toString();
    QHash<QString, QString> captions;
    // Catalog ids are turned into captions through one lookup table built for this call.
    for (const CatalogListRow &c : MainData().FillCatalogList())
        captions.insert(c.id, c.storedCaption);
    Score sum1;
    Score sum2;
    for (const AnswerRow &r : TestSitting::answerRows(xsgid)) {
        m_detail->appendRow({cell(captions.value(r.catalogid)), cell(MainData().KindName(r.kind)), cell(LevelName(r.qlevel)),
                             cell(r.title), cell(r.isright), cell(scoreText(r.score1)), cell(scoreText(r.score2))});
        // A missing score counts as zero in the totals, while its cell shows scoreText of the
        // empty value.
        sum1 = sum1 + r.score1.value_or(Score());
        sum2 = sum2 + r.score2.value_or(Score());
    }
    m_detailFooter->setText(tr("系统给分合计:%1  老师给分合计:%2").arg(sum1.text(), sum2.text()));
}

void Tfrmscorebrow::analyse()
{
    // Both the figures and the grid are emptied first, so a refused or empty choice leaves no
    // stale analysis for exportItems.
    m_items.clear();
    m_itemModel->removeRows(0, m_itemModel->rowCount());
    const QString testId = m_tests->currentData().toString();
    if (testId.isEmpty() || m_studentOnServer)
        return;
    m_items = ScoreReport::itemAnalysis(testId);
    int n = 0;
    for (const ItemFigures &f : m_items) {
        QList<QStandardItem *> row{cell(QString::number(++n)),
                                   cell(f.title),
                                   cell(QString::number(f.attempts)),
                                   cell(QString::number(f.fullMarks)),
                                   cell(QString::number(f.facility, 'f', 2)),
                                   cell(f.hasDiscrimination ? QString::number(f.discrimination, 'f', 2) : QString()),
                                   cell(f.flagged ? tr("是") : QString())};
        // Flagged questions get a light red background across the whole row.
        if (f.flagged)
            for (QStandardItem *i : row)
                i->setBackground(QColor(255, 220, 220));
        m_itemModel->appendRow(row);
    }
}

QString Tfrmscorebrow::exportPath(const QString &suffix, const QString &extension) const
{
    // The file is named by the current time to the second, with a suffix naming the kind of
    // export, under exportxls/ beside the program.
    return ExeDir() + QStringLiteral("exportxls/") + Clock::now().toString(QStringLiteral("yyMMddHHmmss")) + suffix
        + extension;
}

void Tfrmscorebrow::exportSummary()
{
    // The grid is exported as shown, so every remaining attempt is read into it first.
    loadMore(true);
    QString path;
    if (ExportGridCsv(m_summaryGrid, path))
        m_lastExport = path;
}

void Tfrmscorebrow::exportSummaryXlsx()
{
    loadMore(true);
    QString path;
    if (ExportGridXlsx(m_summaryGrid, path, tr("汇总")))
        m_lastExport = path;
}

namespace {
template <class Write>
bool writeFile(const QString &path, Write write)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves no partial file; the checks short-circuit, so the writer runs only after a
    // successful open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    QString error;
    if (!file.open(QIODevice::WriteOnly) || !write(&file, &error) || !file.commit()) {
        // The writer's own message is preferred; the file's error text is used when the writer
        // gave none.
        ShowInfo(QStringLiteral("导出出错:%1").arg(error.isEmpty() ? file.errorString() : error));
        return false;
    }
    ShowInfo(ExportedMessage(path));
    ShowInExplorer(path);
    return true;
}
} // namespace

void Tfrmscorebrow::exportDistribution()
{
    const QString path = exportPath(QStringLiteral("_fb"));
    // distribution() reads the spread here if its tab was never opened since the search.
    if (writeFile(path, [&](QIODevice *d, QString *e) { return ScoreReport::writeDistributionCsv(distribution(), d, e); }))
        m_lastExport = path;
}

void Tfrmscorebrow::exportItems(bool xlsx)
{
    if (m_studentOnServer)
        return;
    // An analysis is run when none is held; if it yields nothing, an empty file is still written.
    if (m_items.isEmpty())
        analyse();
    const QString path = exportPath(QStringLiteral("_tm"), xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv"));
    if (writeFile(path, [&](QIODevice *d, QString *e) {
            return xlsx ? ScoreReport::writeItemXlsx(m_items, d, e) : ScoreReport::writeItemCsv(m_items, d, e);
        }))
        m_lastExport = path;
}

} // namespace lv
