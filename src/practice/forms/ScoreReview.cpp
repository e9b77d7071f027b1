/*
 * Shows a student's graded attempts in a grid and, for the chosen attempt, its questions in a list
 * beside the chosen question's text, his answer, the key, the score and the grader's comment.
 * Choosing a grid row calls openAttempt, which loads that attempt's rows and makes the first one
 * current; that change in turn makes showRow fill the detail pane. The time given to the
 * constructor decides whether the key is shown, and the dialog never reads the clock again.
 */
#include "practice/forms/ScoreReview.h"

#include "core/MainData.h"
#include "core/documents/RichDocument.h"
#include "core/forms/GuiSupport.h"
#include "practice/Judging.h"
#include "core/forms/widgets/AnswerPages.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QSplitter>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace lv {

ScoreReview::ScoreReview(const QString &loginName, const QDateTime &now, QWidget *parent)
    : QDialog(parent)
    , m_login(loginName)
    , m_now(now)
{
    setObjectName(QStringLiteral("ScoreReview"));
    setWindowTitle(tr("成绩查看"));
    auto *outer = new QVBoxLayout(this);
    m_attemptGrid = new QTableWidget(0, 3, this);
    m_attemptGrid->setObjectName(QStringLiteral("gridAttempts"));
    m_attemptGrid->setAccessibleName(tr("已批阅的考试"));
    m_attemptGrid->setHorizontalHeaderLabels({tr("考试名称"), tr("得分"), tr("交卷时间")});
    m_attemptGrid->horizontalHeader()->setStretchLastSection(true);
    m_attemptGrid->verticalHeader()->hide();
    m_attemptGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_attemptGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_attemptGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_attemptGrid->setMaximumHeight(160);
    outer->addWidget(m_attemptGrid);

    auto *split = new QSplitter(this);
    m_questions = new QListWidget(split);
    m_questions->setObjectName(QStringLiteral("lstQuestions"));
    m_questions->setAccessibleName(tr("题目"));
    auto *detail = new QWidget(split);
    auto *dl = new QVBoxLayout(detail);
    m_question = new QTextEdit(detail);
    m_question->setObjectName(QStringLiteral("rveQuestion"));
    m_question->setReadOnly(true);
    dl->addWidget(m_question, 2);
    auto *answers = new QHBoxLayout;
    auto *mine = new QGroupBox(tr("我的答案"), detail);
    (new QVBoxLayout(mine))->addWidget(m_answer = new AnswerPages(QStringLiteral("pcMine"), mine));
    auto *keyBox = new QGroupBox(tr("参考答案"), detail);
    auto *keyLayout = new QVBoxLayout(keyBox);
    keyLayout->addWidget(m_key = new AnswerPages(QStringLiteral("pcKey"), keyBox));
    m_keyNote = new QLabel(tr("考试结束后可以查看参考答案"), keyBox);
    m_keyNote->setObjectName(QStringLiteral("lblKeyNote"));
    keyLayout->addWidget(m_keyNote);
    m_answer->setReadOnly(true);
    m_key->setReadOnly(true);
    answers->addWidget(mine);
    answers->addWidget(keyBox);
    dl->addLayout(answers, 2);
    m_score = new QLabel(detail);
    m_score->setObjectName(QStringLiteral("lblScore"));
    m_comment = new QLabel(detail);
    m_comment->setObjectName(QStringLiteral("lblComment"));
    m_comment->setWordWrap(true);
    dl->addWidget(m_score);
    dl->addWidget(m_comment);
    split->addWidget(m_questions);
    split->addWidget(detail);
    split->setStretchFactor(1, 4);
    outer->addWidget(split, 1);

    // The signal carries the new row first, and the lambda takes only that. A row of -1, meaning
    // no current cell, makes openAttempt just empty the lists.
    connect(m_attemptGrid, &QTableWidget::currentCellChanged, this,
            [this](int row) { guarded([&] { openAttempt(row); }); });
    // Clearing the list in openAttempt can report row -1, which showRow ignores, so the detail
    // pane keeps its last content until another row becomes current.
    connect(m_questions, &QListWidget::currentRowChanged, this, [this](int row) { showRow(row); });

    // gradedAttempts either returns or throws before m_attempts is assigned, so a failed read
    // leaves m_attempts empty and the message below is shown.
    guarded([&] {
        m_attempts = TestSitting::gradedAttempts(m_login);
        m_attemptGrid->setRowCount(int(m_attempts.size()));
        for (int i = 0; i < m_attempts.size(); ++i) {
            const GradedAttempt &a = m_attempts.at(i);
            m_attemptGrid->setItem(i, 0, new QTableWidgetItem(a.tname));
            m_attemptGrid->setItem(i, 1, new QTableWidgetItem(scoreText(a.score)));
            m_attemptGrid->setItem(i, 2, new QTableWidgetItem(a.jssj.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        }
    });
    // Making cell (0,0) current emits currentCellChanged, which opens the newest attempt.
    if (m_attempts.isEmpty())
        m_score->setText(tr("还没有批阅完成的考试"));
    else
        m_attemptGrid->setCurrentCell(0, 0);
    resize(900, 640);
}

void ScoreReview::openAttempt(int index)
{
    m_questions->clear();
    m_rows.clear();
    // An index outside the list, such as -1, leaves both the list and the rows empty.
    if (index < 0 || index >= m_attempts.size())
        return;
    const GradedAttempt &a = m_attempts.at(index);
    // reviewRows already withholds the key before the test's end; m_keyShown decides, in addition,
    // whether the key pages or the note is visible.
    m_rows = TestSitting::reviewRows(a.xsgid, m_login, m_now);
    // An attempt without a valid end time never shows its key. Because the comparison uses the
    // construction time, the key of a test that ends while the dialog is open stays hidden until
    // the dialog is reopened.
    m_keyShown = a.tendtime.isValid() && m_now >= a.tendtime;
    for (int i = 0; i < m_rows.size(); ++i)
        m_questions->addItem(tr("第%1题  %2分").arg(i + 1).arg(scoreText(m_rows.at(i).score2)));
    // Making row 0 current emits currentRowChanged, which is what calls showRow for the first
    // question.
    if (!m_rows.isEmpty())
        m_questions->setCurrentRow(0);
}

void ScoreReview::showRow(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    const AnswerRow &r = m_rows.at(index);
    RichDocument::loadStored(*m_question->document(), r.question);
    m_answer->setValues({r.hisadx, r.hisadxt, r.hisapd, r.hisawbjq, r.hisawb});
    m_answer->showKind(r.kind);
    m_key->setValues({r.adx, r.adxt, r.apd, r.awbjq, r.awb});
    m_key->showKind(r.kind);
    // The key pages are filled with whatever reviewRows returned even while hidden; only their
    // visibility follows m_keyShown.
    m_key->setVisible(m_keyShown);
    m_keyNote->setVisible(!m_keyShown);
    m_score->setText(tr("得分：%1　%2").arg(scoreText(r.score2), r.isright));
    // An empty comment clears the label, so no comment from the previous row remains.
    m_comment->setText(r.comment.isEmpty() ? QString() : tr("老师评语：%1").arg(r.comment));
}

} // namespace lv
