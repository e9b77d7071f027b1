/*
 * Edits tests through four panels: a two-page list of running and ended tests, a form with the
 * chosen test's settings, tick lists of the papers and graders linked to it, and its student
 * roster with per-student extra minutes. Choosing a test in either grid calls showTest, which
 * reloads every panel from TestSetup. saveClick gathers the form through editedTest and the tick
 * lists and, once TestSetup::save accepts, lists the page the test now belongs to. m_tests holds
 * the current page's tests in grid order, so a grid row indexes it directly; m_current is the test
 * on screen, and m_hasTest gates importing and deleting all students.
 */
#include "practice/forms/Tfrmexamset.h"

#include "core/forms/TextTableModel.h"
#include "core/Clock.h"
#include "core/Common.h"
#include "core/MainData.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/LongTask.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace lv {

Tfrmexamset::Tfrmexamset(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Tfrmexamset"));
    setWindowTitle(tr("考试设定"));
    buildUi();
    // The staff list is read before the graders are filled but is only put into the template box
    // afterwards, behind its empty first entry.
    guarded([&] {
        fillTicks(m_papers, TestSetup::papers());
        const QList<TickItem> staff = TestSetup::staff();
        fillTicks(m_graders, TestSetup::graders());
        // The blank first entry with empty data lets a test have no template; showTest falls back
        // to it when a test's template is not found.
        m_template->addItem(QString(), QString());
        for (const TickItem &u : staff)
            m_template->addItem(u.text, u.gid);
        // The first listing also shows the first test of the running page, or a blank new test
        // when that page is empty.
        listTests();
    });
}

void Tfrmexamset::buildUi()
{
    auto *outer = new QHBoxLayout(this);

    auto *browse = new QGroupBox(tr("考试设定浏览"), this);
    auto *browseLayout = new QVBoxLayout(browse);
    m_pages = new QTabWidget(browse);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_runningModel = new TextTableModel({tr("考试名称")}, this);
    m_endedModel = new TextTableModel({tr("考试名称")}, this);
    m_runningGrid = makeReadOnlyGrid(m_pages, QStringLiteral("DBGrid1"), m_runningModel);
    m_endedGrid = makeReadOnlyGrid(m_pages, QStringLiteral("DBGrid2"), m_endedModel);
    m_pages->addTab(m_runningGrid, tr("正在进行"));
    m_pages->addTab(m_endedGrid, tr("已结束"));
    // Both page captions stay readable however narrow the window.
    m_pages->setMinimumWidth(m_pages->tabBar()->sizeHint().width() + 8);
    browseLayout->addWidget(m_pages);
    outer->addWidget(browse, 2);

    auto *basics = new QGroupBox(tr("基本信息"), this);
    auto *form = new QFormLayout(basics);
    m_name = new QLineEdit(basics);
    m_name->setObjectName(QStringLiteral("DBEdit1"));
    m_name->setMaxLength(50);
    form->addRow(captionFor(m_name, tr("考试名称")), m_name);
    auto *mode = new QGroupBox(tr("考试方式"), basics);
    mode->setObjectName(QStringLiteral("DBRadioGroup1"));
    auto *modeLayout = new QVBoxLayout(mode);
    m_fixed = new QRadioButton(tr("固定时间（开始到结束时间之内才能考)"), mode);
    m_fixed->setObjectName(QStringLiteral("rbFixed"));
    m_anyTime = new QRadioButton(tr("随来随考（开始时间开始考试随时考试)"), mode);
    m_anyTime->setObjectName(QStringLiteral("rbAnyTime"));
    modeLayout->addWidget(m_fixed);
    modeLayout->addWidget(m_anyTime);
    form->addRow(mode);
    auto *times = new QGroupBox(tr("时间设定"), basics);
    auto *timeForm = new QFormLayout(times);
    m_begin = new QDateTimeEdit(times);
    m_begin->setObjectName(QStringLiteral("dtBegin"));
    m_begin->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    m_begin->setCalendarPopup(true);
    timeForm->addRow(captionFor(m_begin, tr("开始时间")), m_begin);
    m_end = new QDateTimeEdit(times);
    m_end->setObjectName(QStringLiteral("dtEnd"));
    m_end->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    m_end->setCalendarPopup(true);
    timeForm->addRow(captionFor(m_end, tr("结束时间")), m_end);
    form->addRow(times);
    m_duration = new QSpinBox(basics);
    m_duration->setObjectName(QStringLiteral("DBEdit2"));
    // A stored duration outside 1..100000 is clamped when shown, so saving writes the clamped
    // value back; a value of 0 becomes 1.
    m_duration->setRange(1, 100000);
    m_duration->setSuffix(tr(" 分"));
    form->addRow(captionFor(m_duration, tr("考试时长")), m_duration);
    m_shuffled = new QCheckBox(tr("每位考生的题目顺序不同（各大题内打乱）"), basics);
    m_shuffled->setObjectName(QStringLiteral("cbShuffle"));
    form->addRow(QString(), m_shuffled);
    m_template = new QComboBox(basics);
    m_template->setObjectName(QStringLiteral("DBLookupComboBox1"));
    form->addRow(captionFor(m_template, tr("权限模板")), m_template);
    auto *buttons = new QHBoxLayout;
    auto *add = new QPushButton(tr("新增"), basics);
    add->setObjectName(QStringLiteral("BitBtn1"));
    auto *save = new QPushButton(tr("保存"), basics);
    save->setObjectName(QStringLiteral("BitBtn2"));
    buttons->addWidget(add);
    buttons->addWidget(save);
    form->addRow(buttons);
    connect(add, &QPushButton::clicked, this, [this] { guarded([&] { newClick(); }); });
    connect(save, &QPushButton::clicked, this, [this] { guarded([&] { saveClick(); }); });
    outer->addWidget(basics, 3);

    // Each tick list is added to the outer row with stretch 2. Column 0 holds the check box, and
    // fillTicks stores the item's gid in it.
    auto makeTickList = [&](const QString &title, const char *name, const QString &textHeader) {
        auto *box = new QGroupBox(title, this);
        auto *layout = new QVBoxLayout(box);
        auto *list = new QTableWidget(0, 2, box);
        list->setObjectName(QString::fromLatin1(name));
        list->setHorizontalHeaderLabels({tr("选择"), textHeader});
        list->verticalHeader()->setVisible(false);
        list->horizontalHeader()->setStretchLastSection(true);
        // The tick column is as wide as its caption: the names get the rest.
        list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        // Without edit triggers the check boxes still toggle, because they are user-checkable
        // items and not editors.
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setAccessibleName(title);
        layout->addWidget(list);
        outer->addWidget(box, 2);
        return list;
    };
    m_papers = makeTickList(tr("考卷"), "DBGridPapers", tr("考卷名称"));
    m_graders = makeTickList(tr("批卷老师"), "DBGridGraders", tr("老师"));

    auto *studentsBox = new QGroupBox(tr("考生名单（右键导入）"), this);
    auto *studentsLayout = new QVBoxLayout(studentsBox);
    m_studentModel = new TextTableModel({tr("登录账号"), tr("真实姓名"), tr("加时")}, this);
    m_studentGrid = makeReadOnlyGrid(studentsBox, QStringLiteral("DBGridStudents"), m_studentModel);
    m_studentGrid->setAccessibleName(tr("考生名单"));
    m_studentGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    studentsLayout->addWidget(m_studentGrid);
    m_studentCount = new QLabel(studentsBox);
    m_studentCount->setObjectName(QStringLiteral("lblStudentCount"));
    studentsLayout->addWidget(m_studentCount);
    // Extra minutes for the chosen student beyond the test's end and his duration.
    auto *extraBar = new QHBoxLayout;
    m_extra = new QSpinBox(studentsBox);
    m_extra->setObjectName(QStringLiteral("spnExtra"));
    m_extra->setRange(0, TestSetup::MaxExtraMinutes);
    m_extra->setSuffix(tr(" 分"));
    extraBar->addWidget(captionFor(m_extra, tr("考生加时"), studentsBox));
    extraBar->addWidget(m_extra, 1);
    addPanelButton(extraBar, studentsBox, QStringLiteral("btnExtra"), tr("设定加时"), [this] { setExtraTime(); });
    studentsLayout->addLayout(extraBar);
    outer->addWidget(studentsBox, 3);

    m_studentMenu = new QMenu(this);
    // Each menu action runs its member function inside guarded, so a database error ends in a
    // message and not a crash.
    auto addAction = [&](const char *name, const QString &caption, void (Tfrmexamset::*slot)()) {
        QAction *a = m_studentMenu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, slot] { guarded([&] { (this->*slot)(); }); });
    };
    addAction("N1", tr("导入"), &Tfrmexamset::importClick);
    addAction("N2", tr("删除"), &Tfrmexamset::deleteClick);
    addAction("N3", tr("删除所有"), &Tfrmexamset::deleteAllClick);
    addAction("N4", tr("查看导入模板"), &Tfrmexamset::templateClick);
    // For a scroll area, the position in customContextMenuRequested is in viewport coordinates, so
    // it is mapped from the viewport.
    connect(m_studentGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_studentMenu->popup(m_studentGrid->viewport()->mapToGlobal(pos)); });

    // The text field inside a spin box is what a screen reader lands on: it carries the caption too.
    for (QAbstractSpinBox *box : findChildren<QAbstractSpinBox *>())
        if (auto *edit = box->findChild<QLineEdit *>())
            edit->setAccessibleName(box->accessibleName());

    // Switching pages relists both pages and shows the first test of the page now current.
    connect(m_pages, &QTabWidget::currentChanged, this, [this] { guarded([&] { listTests(); }); });
    // The signal blockers in listTests and newClick keep these handlers quiet while the grids are
    // reloaded or cleared.
    for (QTableView *grid : {m_runningGrid, m_endedGrid})
        connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex &current) { guarded([&] { testChanged(current); }); });
}

// Every row starts unticked; setTicks later ticks the rows of the shown test.
void Tfrmexamset::fillTicks(QTableWidget *list, const QList<TickItem> &items)
{
    list->setRowCount(int(items.size()));
    for (int r = 0; r < items.size(); ++r) {
        auto *tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        tick->setCheckState(Qt::Unchecked);
        tick->setData(Qt::UserRole, items.at(r).gid);
        list->setItem(r, 0, tick);
        list->setItem(r, 1, new QTableWidgetItem(items.at(r).text));
    }
}

// Ticks exactly the rows whose gid is in ids and unticks every other row; an id that matches no
// row is ignored.
void Tfrmexamset::setTicks(QTableWidget *list, const QStringList &ids)
{
    for (int r = 0; r < list->rowCount(); ++r)
        list->item(r, 0)->setCheckState(ids.contains(list->item(r, 0)->data(Qt::UserRole).toString()) ? Qt::Checked
                                                                                                        : Qt::Unchecked);
}

// The gids come out in list order, not in the order they were ticked.
QStringList Tfrmexamset::ticked(QTableWidget *list) const
{
    QStringList ids;
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->item(r, 0)->checkState() == Qt::Checked)
            ids << list->item(r, 0)->data(Qt::UserRole).toString();
    return ids;
}

void Tfrmexamset::listTests(const QString &selectGid)
{
    const bool running = m_pages->currentIndex() == 0;
    // Both pages are listed against this single time value.
    const QDateTime now = Clock::nowSeconds();
    // Both pages are read, so a test that moved between them never shows on both.
    for (bool page : {true, false}) {
        // true asks for the running tests and false for the ended ones; only the list for the
        // current page is kept in m_tests.
        const QList<TestRow> tests = TestSetup::listTests(page, now);
        QList<QStringList> rows;
        QStringList keys;
        for (const TestRow &t : tests) {
            rows << QStringList{t.tname};
            keys << t.gid;
        }
        QTableView *grid = page ? m_runningGrid : m_endedGrid;
        // Blocking the selection model keeps testChanged from indexing m_tests while the model is
        // reset and before m_tests is replaced.
        const QSignalBlocker block(grid->selectionModel());
        (page ? m_runningModel : m_endedModel)->setRows(rows, keys);
        if (page == running)
            m_tests = tests;
    }
    QTableView *grid = running ? m_runningGrid : m_endedGrid;
    TextTableModel *model = running ? m_runningModel : m_endedModel;
    // On an empty page a blank new test is shown; clearing m_hasTest afterwards stops import and
    // delete-all until New is pressed. Save still stays available.
    if (m_tests.isEmpty()) {
        showTest(TestSetup::newTest());
        m_hasTest = false;
        return;
    }
    // A selectGid missing from the page gives -1, and the first row is chosen instead.
    int row = selectGid.isEmpty() ? 0 : model->rowOfKey(selectGid);
    if (row < 0)
        row = 0;
    {
        // With the signal blocked, testChanged does not run, and showTest below is called only
        // once.
        const QSignalBlocker block(grid->selectionModel());
        grid->setCurrentIndex(model->index(row, 0));
    }
    // The model rows and m_tests were built in the same order, so the grid row picks the same
    // test.
    showTest(m_tests.at(row));
}

void Tfrmexamset::testChanged(const QModelIndex &current)
{
    if (current.isValid() && current.row() < m_tests.size())
        showTest(m_tests.at(current.row()));
}

void Tfrmexamset::showTest(const TestRow &test)
{
    m_current = test;
    // A new test gets its id here, so the lookups below and a later save all use that id.
    if (m_current.gid.isEmpty())
        m_current.gid = NewId();
    m_hasTest = true;
    m_name->setText(m_current.tname);
    (m_current.tksfs == 2 ? m_anyTime : m_fixed)->setChecked(true);
    m_begin->setDateTime(m_current.tbegintime);
    m_end->setDateTime(m_current.tendtime);
    m_duration->setValue(m_current.tkssc);
    m_shuffled->setChecked(m_current.shuffled);
    // An unknown or empty template id selects the blank entry at index 0.
    const int t = m_template->findData(m_current.tkind);
    m_template->setCurrentIndex(t < 0 ? 0 : t);
    setTicks(m_papers, TestSetup::linkedPapers(m_current.gid));
    setTicks(m_graders, TestSetup::linkedGraders(m_current.gid));
    listStudents();
}

void Tfrmexamset::listStudents()
{
    const QList<StudentRow> students = TestSetup::students(m_current.gid);
    QList<QStringList> rows;
    QStringList keys;
    for (const StudentRow &s : students) {
        // Extra minutes are shown only when positive, so 0 leaves the cell blank.
        rows << QStringList{s.loginname, s.truename, s.extraMinutes > 0 ? tr("%1 分").arg(s.extraMinutes) : QString()};
        keys << s.gid;
    }
    m_studentModel->setRows(rows, keys);
    m_studentCount->setText(tr("共%1人").arg(students.size()));
    // The first student becomes current so that delete and extra time have a target.
    if (!students.isEmpty())
        m_studentGrid->setCurrentIndex(m_studentModel->index(0, 0));
}

TestRow Tfrmexamset::editedTest() const
{
    // Starting from m_current carries over the gid and any fields the form does not edit.
    TestRow t = m_current;
    t.tname = m_name->text();
    t.tksfs = m_anyTime->isChecked() ? 2 : 1;
    t.tbegintime = m_begin->dateTime();
    t.tendtime = m_end->dateTime();
    t.tkssc = m_duration->value();
    t.tkind = m_template->currentData().toString();
    t.shuffled = m_shuffled->isChecked();
    return t;
}

void Tfrmexamset::newClick()
{
    // The grids are cleared with signals blocked, so testChanged cannot reshow a listed test; the
    // new test is not in m_tests.
    for (QTableView *grid : {m_runningGrid, m_endedGrid}) {
        const QSignalBlocker block(grid->selectionModel());
        grid->clearSelection();
        grid->setCurrentIndex(QModelIndex());
    }
    // showTest sets m_hasTest, so students can be imported under the new test's id before it is
    // saved.
    showTest(TestSetup::newTest());
    m_name->setFocus();
}

void Tfrmexamset::saveClick()
{
    TestRow t = editedTest();
    // A non-empty string is the reason save refused; the form is then left as edited, with nothing
    // relisted.
    const QString refusal = TestSetup::save(t, ticked(m_papers), ticked(m_graders));
    if (!refusal.isEmpty()) {
        ShowInfo(refusal);
        return;
    }
    m_current = t;
    m_end->setDateTime(t.tendtime);
    // The saved test may now belong on the other page: list the page it belongs to.
    const bool running = t.tendtime > Clock::nowSeconds();
    {
        // Blocked so currentChanged does not relist before listTests below, which selects the
        // saved test by its gid.
        const QSignalBlocker block(m_pages);
        m_pages->setCurrentIndex(running ? 0 : 1);
    }
    listTests(t.gid);
    ShowInfo(tr("保存成功"));
}

void Tfrmexamset::importClick()
{
    if (!m_hasTest)
        return;
    // The dialog starts in the import folder beside the executable; a cancelled dialog gives an
    // empty path and nothing is read.
    const QString path = Prompter::instance().openFileName(tr("导入考生"), ExeDir() + QStringLiteral("import"),
                                                           tr("学生名单(*.csv *.xlsx)"));
    if (path.isEmpty())
        return;
    importFile(path);
}

void Tfrmexamset::importFile(const QString &path)
{
    // A file that cannot be read imports nobody, and its error is shown.
    const StudentFile file = readStudentFile(path);
    if (!file.error.isEmpty()) {
        ShowInfo(tr("数据导入出错:") + file.error + tr("。没有导入任何考生。"));
        return;
    }
    LongTask::Parts parts;
    parts.dialogText = tr("正在导入考生…");
    // The students go in together or not at all.
    parts.stoppable = false;
    LongTask task(this, parts);
    QString refusal;
    try {
        // run returns importStudents' refusal, and the importer's progress counts are forwarded to
        // the task's progress display.
        refusal = task.run([&](WorkProgress &progress) {
            return TestSetup::importStudents(m_current.gid, file.rows,
                                             [&progress](int done, int total) { progress.step(done, total); });
        });
    } catch (const DbError &e) {
        refusal = e.describe(QString());
    }
    if (!refusal.isEmpty()) {
        ShowInfo(tr("数据导入出错:") + refusal);
        return;
    }
    // The roster is relisted only after a successful import.
    listStudents();
    ShowInfo(tr("数据导入成功"));
}

void Tfrmexamset::deleteClick()
{
    const QModelIndex current = m_studentGrid->currentIndex();
    // Does nothing when the roster is empty or no row is current.
    if (m_studentModel->rowCount() == 0 || !current.isValid())
        return;
    // The confirmation names the student by his login and real name from columns 0 and 1.
    if (ConfirmDelete(m_studentModel->index(current.row(), 0).data().toString() + u' '
                      + m_studentModel->index(current.row(), 1).data().toString())
        != mrOk)
        return;
    // A roster row's key is the student's gid.
    TestSetup::deleteStudent(m_studentModel->key(current.row()));
    listStudents();
}

void Tfrmexamset::setExtraTime()
{
    const QModelIndex current = m_studentGrid->currentIndex();
    if (m_studentModel->rowCount() == 0 || !current.isValid()) {
        ShowInfo(tr("请先选择考生"));
        return;
    }
    const QString gid = m_studentModel->key(current.row());
    const QString refusal = TestSetup::setExtraTime(gid, m_extra->value());
    if (!refusal.isEmpty()) {
        ShowInfo(refusal);
        return;
    }
    // listStudents makes row 0 current, so the row is kept to make the same student current again
    // afterwards.
    const int row = current.row();
    listStudents();
    m_studentGrid->setCurrentIndex(m_studentModel->index(row, 0));
}

void Tfrmexamset::deleteAllClick()
{
    // Without a test, no confirmation is asked and nothing is deleted.
    if (!m_hasTest || AskOkCancel(tr("您是否确定删除考试“%1”的全部考生").arg(m_current.tname)) != mrOk)
        return;
    TestSetup::deleteAllStudents(m_current.gid);
    listStudents();
}

void Tfrmexamset::templateClick()
{
    // Opens the sample import file with the system's default handler for it.
    QDesktopServices::openUrl(QUrl::fromLocalFile(ExeDir() + QStringLiteral("import/xs.csv")));
}

} // namespace lv
