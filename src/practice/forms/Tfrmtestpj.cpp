/*
 * A grading window for the current user. Two tabs list the attempts still to grade and those
 * already graded; claiming one from the first tab opens it for editing and hides the lists until
 * it is completed. Opening an attempt loads its answer rows and the paper's per-kind full scores
 * into m_rows and m_scores. Moving between rows, or completing, stores the typed teacher's score
 * and comment through Grading::saveScore, which also keeps m_runningTotal. Graded attempts open
 * read-only when selected, and saving them does nothing because m_grading stays false.
 */
#include "practice/forms/Tfrmtestpj.h"

#include "core/forms/TextTableModel.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/Prompter.h"
#include "core/documents/RichDocument.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/widgets/AnswerPages.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

namespace lv {

Tfrmtestpj::Tfrmtestpj(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Tfrmtestpj"));
    setWindowTitle(tr("批卷管理"));
    buildUi();
    guarded([&] { listAttempts(); });
}

void Tfrmtestpj::buildUi()
{
    auto *outer = new QVBoxLayout(this);
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("Panel1"));
    auto *bar = new QHBoxLayout(m_bar);
    bar->addWidget(new QLabel(tr("卷面分"), m_bar));
    m_full = new QLabel(m_bar);
    m_full->setObjectName(QStringLiteral("lblFull"));
    bar->addWidget(m_full);
    bar->addWidget(new QLabel(tr("合计:"), m_bar));
    m_total = new QLabel(m_bar);
    m_total->setObjectName(QStringLiteral("lblTotal"));
    bar->addWidget(m_total);
    m_systemScore = new QLineEdit(m_bar);
    m_systemScore->setObjectName(QStringLiteral("DBEdit1"));
    m_systemScore->setReadOnly(true);
    // The system's score is read-only. Only the teacher's score and the comment are typed, and
    // both are enabled only while an attempt is being graded.
    bar->addWidget(captionFor(m_systemScore, tr("系统给分"), m_bar));
    bar->addWidget(m_systemScore);
    m_teacherScore = new QLineEdit(m_bar);
    m_teacherScore->setObjectName(QStringLiteral("DBEdit2"));
    m_teacherScore->setMaxLength(20);
    bar->addWidget(captionFor(m_teacherScore, tr("老师给分"), m_bar));
    bar->addWidget(m_teacherScore);
    // The system's score is only copied into the teacher's box. It is stored when the grader moves
    // on or completes.
    addPanelButton(bar, m_bar, QStringLiteral("BitBtn1"), tr("给系统分"), [this] { systemScoreClick(); });
    addPanelButton(bar, m_bar, QStringLiteral("BitBtn2"), tr("下一题"), [this] { nextClick(); });
    addPanelButton(bar, m_bar, QStringLiteral("BitBtn3"), tr("上一题"), [this] { prevClick(); });
    addPanelButton(bar, m_bar, QStringLiteral("BitBtn4"), tr("完成批卷"), [this] { completeClick(); });
    outer->addWidget(m_bar);

    auto *split = new QSplitter(this);
    m_pages = new QTabWidget(split);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_todoModel = new TextTableModel({tr("登录名"), tr("真实姓名"), tr("考试名称"), tr("考卷名称")}, this);
    m_doneModel = new TextTableModel({tr("登录名"), tr("真实姓名"), tr("考试名称"), tr("考卷名称"), tr("得分")}, this);
    m_todoGrid = makeReadOnlyGrid(m_pages, QStringLiteral("DBGrid1"), m_todoModel);
    m_doneGrid = makeReadOnlyGrid(m_pages, QStringLiteral("DBGrid2"), m_doneModel);
    m_pages->addTab(m_todoGrid, tr("待批卷"));
    m_pages->addTab(m_doneGrid, tr("完成卷子"));
    m_menu = new QMenu(this);
    QAction *claim = m_menu->addAction(tr("开始批卷"));
    claim->setObjectName(QStringLiteral("N1"));
    // Claiming works only on the to-grade tab. claimClick turns down a call from anywhere else.
    connect(claim, &QAction::triggered, this, [this] { guarded([&] { claimClick(); }); });
    m_todoGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The grid reports the click in viewport coordinates, so the menu is placed by mapping from
    // the viewport, not from the grid.
    connect(m_todoGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_menu->popup(m_todoGrid->viewport()->mapToGlobal(pos)); });

    auto *details = new QGroupBox(tr("试卷详情"), split);
    auto *dl = new QVBoxLayout(details);
    m_question = new QTextEdit(details);
    m_question->setObjectName(QStringLiteral("rveQuestion"));
    m_question->setReadOnly(true);
    m_question->setAccessibleName(tr("题目"));
    dl->addWidget(new QLabel(tr("题目"), details));
    dl->addWidget(m_question, 2);
    auto *answers = new QHBoxLayout;
    auto *studentBox = new QGroupBox(tr("学生答案"), details);
    (new QVBoxLayout(studentBox))->addWidget(m_studentAnswer = new AnswerPages(QStringLiteral("pcStudent"), studentBox));
    auto *keyBox = new QGroupBox(tr("参考答案"), details);
    (new QVBoxLayout(keyBox))->addWidget(m_key = new AnswerPages(QStringLiteral("pcKey"), keyBox));
    m_studentAnswer->setReadOnly(true);
    m_key->setReadOnly(true);
    answers->addWidget(studentBox);
    answers->addWidget(keyBox);
    dl->addLayout(answers, 2);
    // The grader's word on this answer, shown to the student beside the score.
    m_comment = new QLineEdit(details);
    m_comment->setObjectName(QStringLiteral("edtComment"));
    m_comment->setMaxLength(Grading::MaxCommentLength);
    m_comment->setEnabled(false);
    dl->addWidget(captionFor(m_comment, tr("评语"), details));
    dl->addWidget(m_comment);
    m_analyse = new QTextEdit(details);
    m_analyse->setObjectName(QStringLiteral("rveAnalyse"));
    m_analyse->setReadOnly(true);
    m_analyse->setAccessibleName(tr("题目解析"));
    dl->addWidget(new QLabel(tr("题目解析"), details));
    dl->addWidget(m_analyse, 1);
    split->addWidget(m_pages);
    split->addWidget(details);
    outer->addWidget(split, 1);

    connect(m_pages, &QTabWidget::currentChanged, this, [this] { guarded([&] { listAttempts(); }); });
    // Only the graded grid opens attempts on selection, and always read-only. An ungraded attempt
    // must be claimed first. The row bound guards against a row that m_attempts does not hold.
    connect(m_doneGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &cur) {
        guarded([&] {
            if (cur.isValid() && cur.row() < m_attempts.size())
                openAttempt(m_attempts.at(cur.row()).xsgid, m_attempts.at(cur.row()).examid, false);
        });
    });
}

void Tfrmtestpj::listAttempts()
{
    // Tab 1 is the graded list. Any other index lists the attempts still to grade.
    const bool graded = m_pages->currentIndex() == 1;
    m_attempts = Grading::attempts(CurrentUser.Id, graded);
    QList<QStringList> rows;
    QStringList keys;
    for (const GradingRow &a : m_attempts) {
        QStringList r{a.loginname, a.truename, a.tname, a.kjmc};
        if (graded)
            r << scoreText(a.score1);
        rows << r;
        keys << a.xsgid;
    }
    QTableView *grid = graded ? m_doneGrid : m_todoGrid;
    {
        // Signals are blocked while the rows are replaced, so the grid does not open an attempt in
        // the middle of the reset. The current row is set afterwards, on the first line.
        const QSignalBlocker block(grid->selectionModel());
        (graded ? m_doneModel : m_todoModel)->setRows(rows, keys);
    }
    // After a reload nothing is claimed. The buttons and edits stay off and the details stay empty
    // until an attempt is opened or claimed again.
    EnableButtons(false, m_bar);
    m_teacherScore->setEnabled(false);
    m_comment->setEnabled(false);
    clearDetails();
    // On the graded tab this selection opens the first attempt read-only. On the to-grade tab it
    // only marks the row for the context menu.
    if (!m_attempts.isEmpty())
        grid->setCurrentIndex(grid->model()->index(0, 0));
}

void Tfrmtestpj::clearDetails()
{
    m_xsgid.clear();
    // With m_grading false and no rows, saveRow has nothing to store, so stale input cannot reach
    // an attempt that is no longer shown.
    m_grading = false;
    m_rows.clear();
    m_current = -1;
    m_full->clear();
    m_total->clear();
    m_systemScore->clear();
    m_teacherScore->clear();
    m_comment->clear();
    m_question->clear();
    m_analyse->clear();
    m_studentAnswer->setValues({});
    m_key->setValues({});
}

void Tfrmtestpj::openAttempt(const QString &xsgid, const QString &examid, bool editable)
{
    m_xsgid = xsgid;
    m_grading = editable;
    m_scores = TestSitting::paperScores(examid);
    m_rows = TestSitting::answerRows(xsgid);
    QList<OptScore> scores;
    for (const AnswerRow &r : m_rows)
        scores << r.score2;
    // The total starts as the sum, by finalScore, of the teacher's scores already stored on every
    // row. saveRow keeps it up to date from then on.
    m_runningTotal = finalScore(scores);
    m_total->setText(m_runningTotal.text());
    // An attempt without rows leaves m_current at -1, so showRow shows nothing and prev/next
    // report the first or last question.
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_teacherScore->setEnabled(editable);
    m_comment->setEnabled(editable);
    showRow();
}

void Tfrmtestpj::showRow()
{
    if (m_current < 0 || m_current >= m_rows.size())
        return;
    const AnswerRow &row = m_rows.at(m_current);
    // The full score depends on the question's kind, looked up in the paper's scores. typedScore
    // checks the typed value against this label.
    m_full->setText(QString::number(fullScoreOf(m_scores, row.kind)));
    m_systemScore->setText(scoreText(row.score1));
    m_teacherScore->setText(scoreText(row.score2));
    m_comment->setText(row.comment);
    RichDocument::loadStored(*m_question->document(), row.question);
    RichDocument::loadStored(*m_analyse->document(), row.analyse);
    m_studentAnswer->setValues({row.hisadx, row.hisadxt, row.hisapd, row.hisawbjq, row.hisawb});
    m_key->setValues({row.adx, row.adxt, row.apd, row.awbjq, row.awb});
    m_studentAnswer->showKind(row.kind);
    m_key->showKind(row.kind);
}

bool Tfrmtestpj::typedScore(OptScore &score)
{
    const QString text = m_teacherScore->text().trimmed();
    score = Score::parse(text);
    // Empty input is accepted and gives no score. Only text that is present but does not parse is
    // refused.
    if (!text.isEmpty() && !score) {
        ShowInfo(tr("老师给分必须是数字"));
        return false;
    }
    // checkScoreLimit compares against the full-score label shown for this row. For example, 12
    // typed against a full score of 10 is refused with its message.
    const QString refusal = checkScoreLimit(score, m_full->text());
    if (!refusal.isEmpty()) {
        ShowInfo(refusal);
        return false;
    }
    return true;
}

bool Tfrmtestpj::saveRow()
{
    // Nothing to store means success, so read-only browsing and an attempt without rows can still
    // move between rows.
    if (!m_grading || m_current < 0 || m_current >= m_rows.size())
        return true;
    OptScore score;
    if (!typedScore(score))
        return false;
    AnswerRow &row = m_rows[m_current];
    // The row, the running total and the comment are passed together. The total label is refreshed
    // from m_runningTotal after the call.
    Grading::saveScore(row, m_xsgid, CurrentUser.Id, score, fullScoreOf(m_scores, row.kind), m_runningTotal, m_comment->text());
    m_total->setText(m_runningTotal.text());
    return true;
}

void Tfrmtestpj::claimClick()
{
    const QModelIndex cur = m_todoGrid->currentIndex();
    // Besides an empty list or no current row, the graded tab is refused too, because the current
    // index then belongs to the graded grid.
    if (m_attempts.isEmpty() || !cur.isValid() || m_pages->currentIndex() != 0) {
        ShowInfo(tr("没有试卷可以批"));
        return;
    }
    // The row is copied, because a failed claim reloads and replaces m_attempts.
    const GradingRow attempt = m_attempts.at(cur.row());
    // A claim fails when another grader already holds the attempt. The list is then reloaded to
    // show the current state.
    if (!Grading::claim(attempt.xsgid, CurrentUser.Id)) {
        ShowInfo(tr("已经有老师在批卷，请不要重复选择"));
        listAttempts();
        return;
    }
    // The panel buttons are enabled only after the attempt is open, so they never act on an empty
    // attempt.
    openAttempt(attempt.xsgid, attempt.examid, true);
    EnableButtons(true, m_bar);
    // The grader stays on this attempt until he completes it.
    m_pages->hide();
}

void Tfrmtestpj::systemScoreClick()
{
    if (m_current < 0 || m_current >= m_rows.size())
        return;
    const OptScore s1 = m_rows.at(m_current).score1;
    // A question without a system score gets 0.
    m_teacherScore->setText(s1 ? s1->text() : QStringLiteral("0"));
}

void Tfrmtestpj::prevClick()
{
    OptScore score;
    // Input is checked before the bounds, so a bad score is reported even on the first row.
    if (!typedScore(score))
        return;
    // At row 0, or -1 with no rows, there is no earlier row.
    if (m_current <= 0) {
        ShowInfo(tr("已经是第一题"));
        return;
    }
    // The row is stored before moving. If storing fails, the grader stays on the row with the
    // input still shown.
    if (!saveRow())
        return;
    --m_current;
    showRow();
}

void Tfrmtestpj::nextClick()
{
    OptScore score;
    if (!typedScore(score))
        return;
    // With no rows, m_current is -1 and size - 1 is -1, so this branch also catches an empty
    // attempt.
    if (m_current >= m_rows.size() - 1) {
        ShowInfo(tr("已经是最后一题"));
        return;
    }
    if (!saveRow())
        return;
    ++m_current;
    showRow();
}

void Tfrmtestpj::completeClick()
{
    if (!m_grading)
        return;
    // The last shown row is stored first. A refused score stops completion.
    if (!saveRow())
        return;
    // The attempt is marked complete for this grader before the lists come back.
    Grading::complete(m_xsgid, CurrentUser.Id);
    {
        // The tab change is made silently so that currentChanged does not reload as well.
        // listAttempts then runs once, explicitly.
        const QSignalBlocker block(m_pages);
        m_pages->setCurrentIndex(0);
    }
    listAttempts();
    m_pages->show();
}

} // namespace lv
