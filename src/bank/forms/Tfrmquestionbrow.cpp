/*
 * Browses the question bank through a filter bar, a list read lazily page by page, a row count,
 * and the approval history of the current question. filter() turns the bar's controls into a
 * QuestionQueryFilter. runQuery opens QuestionQueryModel on that filter, restores the current row,
 * and either counts the rows already read or starts QuestionCounter on the query's count SQL. The
 * context menu edits, shows similar questions for, or deletes the list's current question, then
 * reruns the query on the same row number. The catalog is held as an id and caption apart from the
 * text box.
 */
#include "bank/forms/Tfrmquestionbrow.h"

#include "bank/QuestionCounter.h"
#include "bank/forms/Pickers.h"
#include "core/Common.h"
#include "core/MainData.h"
#include "core/Prompter.h"
#include "core/forms/GuiSupport.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace lv {

// The list's grid reads further pages only as it scrolls down: Qt's views also ask for more rows
// when the horizontal scroll bar reaches its end, which a layout pass can do before anyone scrolls.
class QuestionGrid final : public QTableView
{
public:
    using QTableView::QTableView;

protected:
    // The empty override drops the base view's reaction to the horizontal bar, including its
    // request for more rows at the bar's end.
    void horizontalScrollbarValueChanged(int) override {}
};

// The question list, read a page at a time as the view scrolls (canFetchMore/fetchMore), so a
// bank of 100,000 questions opens as fast as one of a hundred.
class QuestionQueryModel final : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Starts on a new query and reads its first page; the rows are counted apart (countSql()).
    void open(const QuestionQueryFilter &filter)
    {
        // The new query's first page is read before the reset begins. If reading fails, the model
        // keeps its old query and rows.
        auto query = std::make_unique<QuestionQuery>(filter);
        QList<QuestionQueryRow> first = query->fetch();
        beginResetModel();
        m_query = std::move(query);
        m_rows = std::move(first);
        endResetModel();
    }
    const QList<QuestionQueryRow> &rows() const { return m_rows; }
    // Every row is read: their number needs no count.
    bool complete() const { return !m_query || m_query->atEnd(); }
    QuestionQuerySql countSql() const { return m_query ? m_query->countSql() : QuestionQuerySql(); }
    // Reads pages until the row with that number is there (or the rows end).
    void fetchUntil(int row)
    {
        // Example: with 100 rows read and row 250 wanted, pages are read until at least 251 rows
        // are there or the query ends.
        while (row >= m_rows.size() && canFetchMore({}))
            fetchPage();
    }

    // An invalid parent is the root of this flat table. More rows exist only while the query has
    // not reached its end.
    bool canFetchMore(const QModelIndex &parent) const override { return !parent.isValid() && m_query && !m_query->atEnd(); }
    void fetchMore(const QModelIndex &parent) override
    {
        // Asked by the view while it paints or scrolls: a database error becomes a message.
        if (canFetchMore(parent))
            guarded([this] { fetchPage(); });
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 8; }
    // Only display text is given, for the eight columns named in headerData. Any other role
    // returns an empty value.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole || index.row() >= m_rows.size())
            return {};
        const QuestionQueryRow &r = m_rows.at(index.row());
        switch (index.column()) {
        case 0: return r.catalogCaption;
        case 1: return r.title;
        case 2: return r.kindName;
        case 3: return r.levelName;
        case 4: return r.writer;
        case 5: return r.count1;
        case 6: return r.enteredBy;
        case 7: return r.enteredAt;
        default: return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        static const QStringList headers = {tr("类目"), tr("标题"), tr("题型"), tr("难度"),
                                            tr("出题老师"), tr("引用次数"), tr("录入人"), tr("录入时间")};
        return headers.value(section);
    }

private:
    void fetchPage()
    {
        QList<QuestionQueryRow> page = m_query->fetch();
        if (page.isEmpty())
            return;
        const int first = int(m_rows.size());
        // Example: with 200 rows and a page of 100, rows 200 to 299 are announced and then
        // appended.
        beginInsertRows({}, first, first + int(page.size()) - 1);
        m_rows += std::move(page);
        endInsertRows();
    }

    std::unique_ptr<QuestionQuery> m_query;
    QList<QuestionQueryRow> m_rows;
};

namespace {

QComboBox *comboWith(const QString &name, const QStringList &items, QWidget *parent)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItems(items);
    return c;
}

} // namespace

Tfrmquestionbrow::Tfrmquestionbrow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Tfrmquestionbrow"));
    setWindowTitle(tr("题库查看"));
    // Levels are set up here, before LevelNames and LevelCodes are read below.
    InitLevels();
    // The picked-catalog global is cleared so this window starts with no catalog.
    PickedCatalogId.clear();

    const QString all = tr("所有");
    // The ids follow the order of KindNames. The combo entry at index i (after 所有 at 0) has id
    // m_kindIds[i - 1].
    m_kindIds = MainData().KindIds;
    m_catalog = new QLineEdit(this);
    m_catalog->setObjectName(QStringLiteral("edtcatalog"));
    m_catalog->setClearButtonEnabled(true);
    // The box only shows the chosen catalog; emptying it drops the catalog from the query.
    connect(m_catalog, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (text.isEmpty()) {
            m_catalogId.clear();
            m_catalogCaption.clear();
        } else {
            // Typing anything else puts the chosen caption back, so the text cannot drift from
            // m_catalogId.
            m_catalog->setText(m_catalogCaption);
        }
    });
    auto *pickCatalog = new QPushButton(tr("..."), this);
    pickCatalog->setObjectName(QStringLiteral("BBcatalog"));
    pickCatalog->setAccessibleName(tr("选择类目"));
    connect(pickCatalog, &QPushButton::clicked, this, [this] { guarded([this] { chooseCatalog(); }); });
    m_kind = comboWith(QStringLiteral("cbkind"), QStringList{all} + MainData().KindNames, this);
    m_level = comboWith(QStringLiteral("cblevel"), QStringList{all} + LevelNames, this);
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("edttitle"));
    m_teacher = comboWith(QStringLiteral("cbteacher"), QStringList{all} + MainData().TeacherNames, this);
    m_status = comboWith(QStringLiteral("cbsta"), {tr("全部"), tr("入库"), tr("未入库")}, this);
    // The status list starts on 入库.
    m_status->setCurrentIndex(1);
    auto *query = new QPushButton(tr("查询"), this);
    query->setObjectName(QStringLiteral("BBquery"));
    connect(query, &QPushButton::clicked, this, [this] { guarded([this] { runQuery(); }); });
    connect(m_title, &QLineEdit::returnPressed, query, &QPushButton::click);

    auto *bar = new QGridLayout;
    int column = 0;
    // Each call puts the caption in one column and the control in the next, and that next column
    // gets the stretch. Example: the catalog caption takes column 0 and its box column 1, the ...
    // button takes column 2, and 题型 takes columns 3 and 4.
    const auto put = [&](QWidget *control, const QString &caption, int stretch = 0) {
        bar->addWidget(captionFor(control, caption, this), 0, column++);
        bar->addWidget(control, 0, column);
        bar->setColumnStretch(column++, stretch);
    };
    put(m_catalog, tr("类目"), 2);
    bar->addWidget(pickCatalog, 0, column++);
    put(m_kind, tr("题型"));
    put(m_level, tr("难度"));
    put(m_title, tr("标题"), 2);
    put(m_teacher, tr("老师"));
    put(m_status, tr("状态"));
    bar->addWidget(query, 0, column++);
    // The extra buttons get two callbacks: one reads the bar's current filter and one reruns the
    // query.
    for (QPushButton *b : QuestionListActions::make(this, {[this] { return filter(); }, [this] { runQuery(); }}))
        bar->addWidget(b, 0, column++);

    m_model = new QuestionQueryModel(this);
    m_grid = new QuestionGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->setModel(m_model);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Fixed row heights: the view never measures its rows one by one.
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each row is six pixels taller than the font height.
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_grid->setColumnWidth(1, 320);
    m_grid->setAccessibleName(tr("题库浏览"));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("lbcount"));
    m_counter = new QuestionCounter(this);
    // A finished count replaces the placeholder and clears any earlier error tooltip.
    connect(m_counter, &QuestionCounter::counted, this, [this](int total) {
        m_count->setText(tr("共 %1 条").arg(total));
        m_count->setToolTip(QString());
    });
    connect(m_counter, &QuestionCounter::failed, this, [this](const QString &message) {
        m_count->setText(tr("共 ? 条"));
        m_count->setToolTip(tr("统计题目数出错:") + message);
    });

    auto *browse = new QWidget(this);
    auto *browseLayout = new QVBoxLayout(browse);
    browseLayout->setContentsMargins(0, 0, 0, 0);
    browseLayout->addWidget(m_grid, 1);
    browseLayout->addWidget(m_count);

    m_history = new QTableWidget(this);
    m_history->setObjectName(QStringLiteral("DBGridEh2"));
    m_history->setColumnCount(2);
    m_history->setHorizontalHeaderLabels({tr("审核人"), tr("审核时间")});
    m_history->horizontalHeader()->setStretchLastSection(true);
    m_history->verticalHeader()->setVisible(false);
    m_history->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_history->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_history->setAccessibleName(tr("审核过程"));

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_pages->addTab(browse, tr("题库浏览"));
    m_pages->addTab(m_history, tr("审核过程"));
    // The history is read only on switching to its tab, and again by runQuery while that tab is
    // open.
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1)
            guarded([this] { loadHistory(); });
    });

    const auto action = [this](const QString &name, const QString &caption, auto slot) {
        auto *a = new QAction(caption, this);
        a->setObjectName(name);
        // Each action calls its member function through guarded, so a database error becomes a
        // message.
        connect(a, &QAction::triggered, this, [this, slot] { guarded([this, slot] { (this->*slot)(); }); });
        return a;
    };
    const QList<QAction *> actions{action(QStringLiteral("miedit"), tr("修改"), &Tfrmquestionbrow::editCurrent),
                                   action(QStringLiteral("misimilar"), tr("查看相似"), &Tfrmquestionbrow::showSimilarOfCurrent),
                                   action(QStringLiteral("midelete"), tr("删除"), &Tfrmquestionbrow::deleteCurrent)};
    // The same three actions sit on both grids. On the history grid they still act on the current
    // row of the question list.
    for (QWidget *grid : {static_cast<QWidget *>(m_grid), static_cast<QWidget *>(m_history)}) {
        grid->setContextMenuPolicy(Qt::ActionsContextMenu);
        grid->addActions(actions);
    }

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_pages, 1);

    guarded([this] { runQuery(); });
}

QuestionQueryFilter Tfrmquestionbrow::filter() const
{
    QuestionQueryFilter f;
    if (!m_catalog->text().isEmpty())
        f.catalogId = m_catalogId;
    // The status combo index maps straight onto QuestionQueryFilter::Status. With no current index
    // (-1), 0 is used.
    f.status = QuestionQueryFilter::Status(m_status->currentIndex() < 0 ? 0 : m_status->currentIndex());
    if (m_kind->currentIndex() > 0)
        f.kindId = m_kindIds.value(m_kind->currentIndex() - 1);
    if (m_level->currentIndex() > 0)
        f.level = LevelCodes.value(m_level->currentIndex() - 1);
    if (m_teacher->currentIndex() > 0)
        f.writer = m_teacher->currentText();
    f.title = m_title->text();
    return f;
}

void Tfrmquestionbrow::runQuery(int keepRow)
{
    // The wait cursor is restored on both paths. The exception then goes on to the caller's
    // guarded handler.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        m_model->open(filter());
        // Back on the same row number after a reload: read on until it is there.
        m_model->fetchUntil(keepRow);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    // The rows show at once; their number follows from the counter when the list goes on.
    if (m_model->complete()) {
        m_counter->cancel();
        m_count->setText(tr("共 %1 条").arg(m_model->rowCount()));
    } else {
        m_count->setText(tr("共 … 条"));
        m_counter->start(m_model->countSql());
    }
    const int count = m_model->rowCount();
    if (count > 0) {
        // Example: keepRow 250, after a delete has left 120 rows, makes row 119 current. The title
        // column is used for the current index.
        const int row = std::clamp(keepRow, 0, count - 1);
        m_grid->setCurrentIndex(m_model->index(row, 1));
        m_grid->scrollTo(m_model->index(row, 1));
    }
    if (m_pages->currentIndex() == 1)
        loadHistory();
}

QString Tfrmquestionbrow::currentGid() const
{
    const int row = m_grid->currentIndex().row();
    return row >= 0 && row < m_model->rows().size() ? m_model->rows().at(row).gid : QString();
}

void Tfrmquestionbrow::chooseCatalog()
{
    // Starts on the catalog already chosen here, whatever another window picked since.
    if (PickCatalogFrom(m_catalogId, this) && !PickedCatalogId.isEmpty()) {
        m_catalogId = PickedCatalogId;
        m_catalogCaption = PickedCatalogCaption;
        m_catalog->setText(m_catalogCaption);
    }
}

void Tfrmquestionbrow::loadHistory()
{
    const QString gid = currentGid();
    // With no current row, the history grid is emptied.
    const QList<QuestionQueryApproval> steps = gid.isEmpty() ? QList<QuestionQueryApproval>() : QuestionQuery::approvalHistory(gid);
    m_history->setRowCount(int(steps.size()));
    for (int i = 0; i < steps.size(); ++i) {
        m_history->setItem(i, 0, new QTableWidgetItem(steps.at(i).approver));
        m_history->setItem(i, 1, new QTableWidgetItem(steps.at(i).approvedAt));
    }
}

void Tfrmquestionbrow::editCurrent()
{
    const QString gid = currentGid();
    if (gid.isEmpty()) {
        ShowInfo(tr("没有选中数据"));
        return;
    }
    // The row number is taken before the editor opens, so the reload comes back to it.
    const int row = m_grid->currentIndex().row();
    if (ShowQuestionDetail(gid, this))
        runQuery(row);
}

void Tfrmquestionbrow::showSimilarOfCurrent()
{
    const QString gid = currentGid();
    if (gid.isEmpty()) {
        ShowInfo(tr("没有选中数据"));
        return;
    }
    ShowSimilar(gid, this);
}

void Tfrmquestionbrow::deleteCurrent()
{
    const QString gid = currentGid();
    if (gid.isEmpty()) {
        ShowInfo(tr("没有选中数据"));
        return;
    }
    const QString title = m_model->rows().at(m_grid->currentIndex().row()).title;
    // The question is deleted only after two confirmations in a row.
    if (ConfirmDelete(title) != mrOk || ConfirmDelete(title) != mrOk)
        return;
    // Reloading on the same row number makes the question that followed the deleted one current.
    const int row = m_grid->currentIndex().row();
    // Its similarity pairs go with it: they would point at nothing.
    if (ShowOutcome(MainData().DeleteQuestion(gid)))
        runQuery(row);
}

} // namespace lv
