/*
 * Builds the three-tab practice form and runs a practice session over shared state. On 开始练习 the
 * user sets catalog, kind and level filters and starts a run; PracticeRules::questionSet fills
 * m_questions. Moving between questions with m_position saves the on-screen answer into m_answers,
 * at the row m_answerRow. endRun judges m_answers and switches to 本次练习, which lists each answer
 * with its key and analysis and lets rows be marked, filed to history or dropped. 历史练习 reloads the
 * user's filed answers each time it is shown. The navigation buttons are enabled only between
 * startRun and endRun, so move and endRun always follow a startRun.
 */
#include "practice/forms/Tfrmpra.h"

#include "core/forms/TextTableModel.h"
#include "bank/forms/Pickers.h"
#include "core/Clock.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/Prompter.h"
#include "core/documents/RichDocument.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/widgets/AnswerPages.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace lv {
namespace {

// Makes a read-only rich-text pane, used for question and analysis display; the caption becomes
// its accessible name, not a visible label.
QTextEdit *viewer(QWidget *parent, const char *name, const QString &caption)
{
    auto *v = new QTextEdit(parent);
    v->setObjectName(QString::fromLatin1(name));
    v->setReadOnly(true);
    v->setAccessibleName(caption);
    return v;
}

// Wraps content in a titled group box whose vertical layout reparents content into the box.
QGroupBox *boxed(QWidget *parent, const QString &caption, QWidget *content)
{
    auto *box = new QGroupBox(caption, parent);
    (new QVBoxLayout(box))->addWidget(content);
    return box;
}

} // namespace

Tfrmpra::Tfrmpra(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Tfrmpra"));
    setWindowTitle(tr("题库练习"));
    // Runs before buildUi, which reads LevelNames for the level combo; startRun later reads
    // LevelCodes.
    InitLevels();
    buildUi();
}

void Tfrmpra::buildUi()
{
    auto *outer = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    outer->addWidget(m_pages);

    // 开始练习
    auto *practise = new QWidget(m_pages);
    auto *pl = new QVBoxLayout(practise);
    auto *filter = new QHBoxLayout;
    m_catalog = new QLineEdit(practise);
    m_catalog->setObjectName(QStringLiteral("edCatalog"));
    // Read-only: the catalog filter changes only through the picker button, which calls
    // setCatalog.
    m_catalog->setReadOnly(true);
    filter->addWidget(captionFor(m_catalog, tr("类目"), practise));
    filter->addWidget(m_catalog);
    auto *pick = new QToolButton(practise);
    pick->setObjectName(QStringLiteral("btnCatalog"));
    pick->setText(QStringLiteral("…"));
    pick->setToolTip(tr("选择类目"));
    connect(pick, &QToolButton::clicked, this, [this] {
        guarded([&] {
            // PickedCatalogId and PickedCatalogCaption are read only when PickCatalog reports a
            // pick, so a cancelled pick keeps the old filter.
            if (PickCatalog(this))
                setCatalog(PickedCatalogId, PickedCatalogCaption);
        });
    });
    filter->addWidget(pick);
    m_kind = new QComboBox(practise);
    m_kind->setObjectName(QStringLiteral("cbKind"));
    // "所有" sits at index 0, so real kinds are offset by one; startRun maps combo index 3 to
    // KindIds entry 2 and leaves kindId unset at 0.
    m_kind->addItem(tr("所有"));
    m_kind->addItems(MainData().KindNames);
    filter->addWidget(captionFor(m_kind, tr("题型"), practise));
    filter->addWidget(m_kind);
    m_level = new QComboBox(practise);
    m_level->setObjectName(QStringLiteral("cbLevel"));
    m_level->addItem(tr("所有"));
    m_level->addItems(LevelNames);
    filter->addWidget(captionFor(m_level, tr("难度"), practise));
    filter->addWidget(m_level);
    m_start = new QPushButton(tr("开始练习"), practise);
    m_start->setObjectName(QStringLiteral("BitBtn1"));
    m_startHistory = new QPushButton(tr("做历史错题"), practise);
    m_startHistory->setObjectName(QStringLiteral("BitBtn2"));
    filter->addWidget(m_start);
    filter->addWidget(m_startHistory);
    pl->addLayout(filter);
    m_question = viewer(practise, "rveQuestion", tr("题目区域"));
    pl->addWidget(boxed(practise, tr("题目区域"), m_question), 3);
    m_answer = new AnswerPages(QStringLiteral("pcAnswer"), practise);
    m_answerGroup = boxed(practise, tr("答案区域"), m_answer);
    m_answerGroup->setObjectName(QStringLiteral("GroupBoxAnswer"));
    // Hidden until the first startRun shows it.
    m_answerGroup->hide();
    pl->addWidget(m_answerGroup, 2);
    auto *ops = new QGroupBox(tr("操作"), practise);
    auto *ol = new QHBoxLayout(ops);
    m_prev = new QPushButton(tr("上一题"), ops);
    m_prev->setObjectName(QStringLiteral("BitBtn3"));
    m_next = new QPushButton(tr("下一题"), ops);
    m_next->setObjectName(QStringLiteral("BitBtn4"));
    m_end = new QPushButton(tr("练习结束"), ops);
    m_end->setObjectName(QStringLiteral("BitBtn5"));
    // Navigation starts disabled; startRun enables these three and disables both start buttons,
    // and endRun reverses that.
    for (QPushButton *b : {m_prev, m_next, m_end}) {
        ol->addWidget(b);
        b->setEnabled(false);
    }
    pl->addWidget(ops);
    m_pages->addTab(practise, tr("开始练习"));
    connect(m_start, &QPushButton::clicked, this, [this] { guarded([&] { startRun(false); }); });
    connect(m_startHistory, &QPushButton::clicked, this, [this] { guarded([&] { startRun(true); }); });
    connect(m_prev, &QPushButton::clicked, this, [this] { guarded([&] { move(-1); }); });
    connect(m_next, &QPushButton::clicked, this, [this] { guarded([&] { move(1); }); });
    connect(m_end, &QPushButton::clicked, this, [this] { guarded([&] { endRun(); }); });

    // 本次练习
    auto *run = new QWidget(m_pages);
    auto *rl = new QHBoxLayout(run);
    auto *left = new QVBoxLayout;
    m_runModel = new TextTableModel({tr("标题"), tr("类型"), tr("对错")}, this);
    m_runGrid = makeReadOnlyGrid(run, QStringLiteral("DBGridRun"), m_runModel);
    m_runGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    left->addWidget(m_runGrid);
    m_runFooter = new QLabel(run);
    m_runFooter->setObjectName(QStringLiteral("lblRunCount"));
    left->addWidget(m_runFooter);
    auto *fileButtons = new QHBoxLayout;
    auto *fileWrong = new QPushButton(tr("错题入库"), run);
    fileWrong->setObjectName(QStringLiteral("btnFileWrong"));
    auto *fileAll = new QPushButton(tr("全部入库"), run);
    fileAll->setObjectName(QStringLiteral("btnFileAll"));
    fileButtons->addWidget(fileWrong);
    fileButtons->addWidget(fileAll);
    left->addLayout(fileButtons);
    rl->addLayout(left, 2);
    auto *right = new QVBoxLayout;
    m_runAnswer = new AnswerPages(QStringLiteral("pcRunAnswer"), run);
    m_runKey = new AnswerPages(QStringLiteral("pcRunKey"), run);
    m_runAnswer->setReadOnly(true);
    m_runKey->setReadOnly(true);
    right->addWidget(boxed(run, tr("你的答案"), m_runAnswer));
    right->addWidget(boxed(run, tr("参考答案"), m_runKey));
    m_runAnalyse = viewer(run, "rveRunAnalyse", tr("题目解析"));
    right->addWidget(boxed(run, tr("题目解析"), m_runAnalyse));
    rl->addLayout(right, 3);
    m_pages->addTab(run, tr("本次练习"));
    connect(fileWrong, &QPushButton::clicked, this, [this] { guarded([&] { fileRows(true); }); });
    connect(fileAll, &QPushButton::clicked, this, [this] { guarded([&] { fileRows(false); }); });
    auto *runMenu = new QMenu(this);
    // Adds a named action to runMenu whose slot runs work under guarded; work is captured by value
    // because the slot outlives buildUi's locals.
    auto runAction = [&](const char *name, const QString &caption, std::function<void()> work) {
        QAction *a = runMenu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [work] { guarded(work); });
    };
    // Grid rows match m_answers indices one-to-one because listRun builds the rows in m_answers
    // order; -1 means no current row.
    auto currentRun = [this] { return m_runGrid->currentIndex().isValid() ? m_runGrid->currentIndex().row() : -1; };
    runAction("N1", tr("标记为对"), [this, currentRun] {
        if (const int r = currentRun(); r >= 0) {
            // Overrides the judgement by hand; listRun redraws and keeps the same current row.
            m_answers[r].isright = JudgedRight;
            listRun();
        }
    });
    runAction("N2", tr("标记为错"), [this, currentRun] {
        if (const int r = currentRun(); r >= 0) {
            m_answers[r].isright = JudgedWrong;
            listRun();
        }
    });
    runAction("N3", tr("记入历史"), [this, currentRun] {
        if (const int r = currentRun(); r >= 0) {
            // Files the answer only when its question is still in m_questions, but the row leaves
            // the run either way.
            if (const PracticeQuestion *q = questionOf(m_answers.at(r).qgid))
                PracticeRules::file(m_answers.at(r), *q, CurrentUser.Id, Clock::nowSeconds());
            m_answers.removeAt(r);
            listRun();
        }
    });
    runAction("N4", tr("移除"), [this, currentRun] {
        if (const int r = currentRun(); r >= 0) {
            m_answers.removeAt(r);
            listRun();
        }
    });
    // The request position is in viewport coordinates, so it is mapped from the viewport, not the
    // grid, before popping up.
    connect(m_runGrid, &QWidget::customContextMenuRequested, this,
            [this, runMenu](const QPoint &p) { runMenu->popup(m_runGrid->viewport()->mapToGlobal(p)); });
    connect(m_runGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { guarded([&] { showRunRow(); }); });

    // 历史练习
    auto *hist = new QWidget(m_pages);
    auto *hl = new QHBoxLayout(hist);
    auto *hleft = new QVBoxLayout;
    m_historyModel = new TextTableModel({tr("标题"), tr("类型"), tr("对错")}, this);
    m_historyGrid = makeReadOnlyGrid(hist, QStringLiteral("DBGridHistory"), m_historyModel);
    m_historyGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    hleft->addWidget(m_historyGrid);
    m_historyFooter = new QLabel(hist);
    m_historyFooter->setObjectName(QStringLiteral("lblHistoryCount"));
    hleft->addWidget(m_historyFooter);
    hl->addLayout(hleft, 2);
    auto *hright = new QVBoxLayout;
    m_historyQuestion = viewer(hist, "rveHistoryQuestion", tr("题目"));
    hright->addWidget(boxed(hist, tr("题目"), m_historyQuestion));
    m_historyAnswer = new AnswerPages(QStringLiteral("pcHistoryAnswer"), hist);
    m_historyKey = new AnswerPages(QStringLiteral("pcHistoryKey"), hist);
    m_historyAnswer->setReadOnly(true);
    m_historyKey->setReadOnly(true);
    hright->addWidget(boxed(hist, tr("你的答案"), m_historyAnswer));
    hright->addWidget(boxed(hist, tr("参考答案"), m_historyKey));
    m_historyAnalyse = viewer(hist, "rveHistoryAnalyse", tr("题目解析"));
    hright->addWidget(boxed(hist, tr("题目解析"), m_historyAnalyse));
    hl->addLayout(hright, 3);
    m_pages->addTab(hist, tr("历史练习"));
    auto *histMenu = new QMenu(this);
    // Removal goes through PracticeRules::removeHistory by the row's gid and current user; the
    // grid is then reloaded rather than edited in place.
    QAction *remove = histMenu->addAction(tr("移除"));
    remove->setObjectName(QStringLiteral("N5"));
    connect(remove, &QAction::triggered, this, [this] {
        guarded([&] {
            const QModelIndex cur = m_historyGrid->currentIndex();
            // Guards against a current row beyond m_history.
            if (!cur.isValid() || cur.row() >= m_history.size())
                return;
            if (!PracticeRules::removeHistory(m_history.at(cur.row()).gid, CurrentUser.Id))
                ShowInfo(tr("考试的答题记录不能移除"));
            listHistory();
        });
    });
    connect(m_historyGrid, &QWidget::customContextMenuRequested, this,
            [this, histMenu](const QPoint &p) { histMenu->popup(m_historyGrid->viewport()->mapToGlobal(p)); });
    connect(m_historyGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { guarded([&] { showHistoryRow(); }); });

    connect(m_pages, &QTabWidget::currentChanged, this, [this](int index) {
        // Index 2 is the third tab added, 历史练习; history is fetched only when that tab is shown,
        // not at construction.
        if (index == 2)
            guarded([&] { listHistory(); });
    });
}

void Tfrmpra::setCatalog(const QString &id, const QString &caption)
{
    m_catalogId = id;
    m_catalog->setText(caption);
}

const PracticeQuestion *Tfrmpra::questionOf(const QString &qgid) const
{
    // Linear search returning a pointer into m_questions; it stays valid only until startRun
    // replaces the list.
    for (const PracticeQuestion &q : m_questions)
        if (q.gid == qgid)
            return &q;
    return nullptr;
}

int Tfrmpra::runIndexOf(const QString &qgid) const
{
    // -1 when the question has no answer yet; showQuestion then creates one.
    for (int i = 0; i < m_answers.size(); ++i)
        if (m_answers.at(i).qgid == qgid)
            return i;
    return -1;
}

void Tfrmpra::startRun(bool historyOnly)
{
    PracticeFilter f;
    // catalogId stays empty when nothing has been picked.
    f.catalogId = m_catalogId;
    if (m_kind->currentIndex() > 0)
        f.kindId = MainData().KindIds.value(m_kind->currentIndex() - 1);
    if (m_level->currentIndex() > 0)
        f.levelCode = LevelCodes.value(m_level->currentIndex() - 1);
    f.historyOnly = historyOnly;
    m_questions = PracticeRules::questionSet(f, CurrentUser.Id);
    // Any unfiled answers of the previous run are discarded here.
    m_answers.clear();
    listRun();
    m_answerGroup->show();
    // An empty set gives -1, so showQuestion clears the panes. Next then hits the "last question"
    // check (-1 >= 0 - 1), Previous hits the "first question" check, and endRun stores nothing.
    m_position = m_questions.isEmpty() ? -1 : 0;
    showQuestion();
    for (QPushButton *b : {m_prev, m_next, m_end})
        b->setEnabled(true);
    m_start->setEnabled(false);
    m_startHistory->setEnabled(false);
    if (m_questions.isEmpty())
        ShowInfo(tr("没有符合条件的题目"));
}

void Tfrmpra::showQuestion()
{
    // Reset first so storeAnswer does nothing while no question is shown.
    m_answerRow = -1;
    if (m_position < 0 || m_position >= m_questions.size()) {
        m_question->clear();
        m_answer->setValues({});
        return;
    }
    const PracticeQuestion &q = m_questions.at(m_position);
    RichDocument::loadStored(*m_question->document(), q.question);
    m_answerRow = runIndexOf(q.gid);
    // Answers are created lazily on first view, each with a fresh gid, so m_answers holds only
    // visited questions, in order of first visit.
    if (m_answerRow < 0) {
        PracticeAnswer a;
        a.qgid = q.gid;
        a.gid = NewId();
        m_answers << a;
        m_answerRow = int(m_answers.size() - 1);
    }
    const PracticeAnswer &a = m_answers.at(m_answerRow);
    // The five values go in the order adx, adxt, apd, awbjq, awb, the same order every AnswerPages
    // call here uses.
    m_answer->setValues({a.adx, a.adxt, a.apd, a.awbjq, a.awb});
    m_answer->showKind(q.kind);
}

void Tfrmpra::storeAnswer()
{
    if (m_answerRow < 0 || m_answerRow >= m_answers.size())
        return;
    PracticeAnswer &a = m_answers[m_answerRow];
    const AnswerPages::Values v = m_answer->values();
    // Kind types outside 1 to 5 store nothing. For a question whose kind type is 3, only v.apd is
    // copied and the answer's other four fields keep their values.
    const int b = m_position >= 0 ? MainData().KindTypeOf(m_questions.at(m_position).kind) : 0;
    // Only the page of the question's kind is the user's answer.
    if (b == 1)
        a.adx = v.adx;
    else if (b == 2)
        a.adxt = v.adxt;
    else if (b == 3)
        a.apd = v.apd;
    else if (b == 4)
        a.awbjq = v.awbjq;
    else if (b == 5)
        a.awb = v.awb;
}

void Tfrmpra::move(int step)
{
    // With 5 questions, Next at position 4 or Previous at 0 only shows a message; nothing is
    // stored or moved.
    if (step > 0 && m_position >= m_questions.size() - 1) {
        ShowInfo(tr("已经是最后一题"));
        return;
    }
    if (step < 0 && m_position <= 0) {
        ShowInfo(tr("已经是第一题"));
        return;
    }
    // Saves the on-screen page before the position changes, since showQuestion overwrites the
    // pages with the new question's answer.
    storeAnswer();
    m_position += step;
    showQuestion();
}

void Tfrmpra::endRun()
{
    // Stores the answer still on screen, then calls judgeRun before listRun so the 对错 column shows
    // the values judgeRun leaves in m_answers.
    storeAnswer();
    PracticeRules::judgeRun(m_answers, m_questions);
    m_pages->setCurrentIndex(1);
    listRun();
    for (QPushButton *b : {m_prev, m_next, m_end})
        b->setEnabled(false);
    m_start->setEnabled(true);
    m_startHistory->setEnabled(true);
}

void Tfrmpra::listRun()
{
    // Keeps the current row across the rebuild, clamped to the new last row. After removing row 4
    // of 5 answers, keep 4 becomes 3.
    const int keep = m_runGrid->currentIndex().isValid() ? m_runGrid->currentIndex().row() : 0;
    QList<QStringList> rows;
    QStringList keys;
    for (const PracticeAnswer &a : m_answers) {
        rows << QStringList{a.title, MainData().KindName(a.kind), a.isright};
        keys << a.gid;
    }
    {
        // Selection signals are blocked during the model reset and reselection so showRunRow
        // doesn't fire on a half-built grid; it is called once explicitly at the end.
        const QSignalBlocker block(m_runGrid->selectionModel());
        m_runModel->setRows(rows, keys);
    }
    m_runFooter->setText(tr("共%1题").arg(m_answers.size()));
    if (!m_answers.isEmpty()) {
        const QSignalBlocker block(m_runGrid->selectionModel());
        m_runGrid->setCurrentIndex(m_runModel->index(std::min<int>(keep, int(m_answers.size() - 1)), 0));
    }
    showRunRow();
}

void Tfrmpra::showRunRow()
{
    const QModelIndex cur = m_runGrid->currentIndex();
    // Clears all three panes when there is no row, as after the run is emptied.
    if (!cur.isValid() || cur.row() >= m_answers.size()) {
        m_runAnswer->setValues({});
        m_runKey->setValues({});
        m_runAnalyse->clear();
        return;
    }
    const PracticeAnswer &a = m_answers.at(cur.row());
    m_runAnswer->setValues({a.adx, a.adxt, a.apd, a.awbjq, a.awb});
    // When the answer's question is no longer in m_questions, only the user's answer pane is
    // refreshed.
    if (const PracticeQuestion *q = questionOf(a.qgid)) {
        m_runKey->setValues({q->adx, q->adxt, q->apd, q->awbjq, q->awb});
        RichDocument::loadStored(*m_runAnalyse->document(), q->analyse);
        m_runAnswer->showKind(q->kind);
        m_runKey->showKind(q->kind);
    }
}

void Tfrmpra::fileRows(bool wrongOnly)
{
    // wrongOnly keeps JudgedRight answers in the run and files every other one. With three
    // answers, one judged right, two are filed and one stays. With wrongOnly false, all are filed
    // and the run empties.
    QList<PracticeAnswer> kept;
    for (const PracticeAnswer &a : m_answers) {
        if (wrongOnly && a.isright == JudgedRight) {
            kept << a;
            continue;
        }
        // A row of no question (an empty run) has nothing to file.
        if (const PracticeQuestion *q = questionOf(a.qgid))
            PracticeRules::file(a, *q, CurrentUser.Id, Clock::nowSeconds());
    }
    m_answers = kept;
    listRun();
}

void Tfrmpra::listHistory()
{
    // Reloads from PracticeRules for the current user and always selects the first row, so any
    // earlier selection is lost.
    m_history = PracticeRules::history(CurrentUser.Id);
    QList<QStringList> rows;
    QStringList keys;
    for (const AnswerRow &r : m_history) {
        rows << QStringList{r.title, MainData().KindName(r.kind), r.isright};
        keys << r.gid;
    }
    {
        const QSignalBlocker block(m_historyGrid->selectionModel());
        m_historyModel->setRows(rows, keys);
    }
    m_historyFooter->setText(tr("共%1题").arg(m_history.size()));
    if (!m_history.isEmpty()) {
        const QSignalBlocker block(m_historyGrid->selectionModel());
        m_historyGrid->setCurrentIndex(m_historyModel->index(0, 0));
    }
    showHistoryRow();
}

void Tfrmpra::showHistoryRow()
{
    const QModelIndex cur = m_historyGrid->currentIndex();
    if (!cur.isValid() || cur.row() >= m_history.size()) {
        m_historyQuestion->clear();
        m_historyAnalyse->clear();
        m_historyAnswer->setValues({});
        m_historyKey->setValues({});
        return;
    }
    const AnswerRow &r = m_history.at(cur.row());
    // History rows carry their own question and analysis text; the his* fields are the user's
    // stored answer and the plain fields are the key.
    RichDocument::loadStored(*m_historyQuestion->document(), r.question);
    RichDocument::loadStored(*m_historyAnalyse->document(), r.analyse);
    m_historyAnswer->setValues({r.hisadx, r.hisadxt, r.hisapd, r.hisawbjq, r.hisawb});
    m_historyKey->setValues({r.adx, r.adxt, r.apd, r.awbjq, r.awb});
    m_historyAnswer->showKind(r.kind);
    m_historyKey->showKind(r.kind);
}

} // namespace lv
