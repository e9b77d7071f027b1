/*
 * Runs a student's formal test sitting. Opening lists the tests open to the user, and chooseTest
 * shows one and starts a one-second timer for the countdown. startClick builds or reuses the
 * paper, loads the answer rows and fixes the end time. From then on, every move between questions
 * first saves the current answer. tick saves typed answers and hands the paper in once time is
 * past the end. m_started, m_handedIn, m_current and m_dirty gate nearly every method, and
 * saveCurrent is the single path to the server for answers.
 */
#include "practice/forms/Tfrmtest.h"

#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/Prompter.h"
#include "core/documents/RichDocument.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/widgets/AnswerPages.h"
#include "practice/Judging.h"
#include "practice/forms/ScoreReview.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {
namespace {

// For example 125 seconds gives 2分5秒.
QString minutesSeconds(qint64 seconds)
{
    return QStringLiteral("%1分%2秒").arg(seconds / 60).arg(seconds % 60);
}

bool isAnswered(const AnswerRow &row)
{
    // Kind type 2 counts as answered when any of its six tick flags is set, type 5 when its stored
    // rich document is not empty, and any other type when its answer text is not blank.
    switch (MainData().KindTypeOf(row.kind)) {
    case 2: {
        const std::array<bool, 6> ticks = flagsToTicks(row.hisadxt);
        return std::find(ticks.begin(), ticks.end(), true) != ticks.end();
    }
    case 5:
        return !RichDocument::isEmptyStored(row.hisawb);
    default:
        return !row.answerOf(MainData().KindTypeOf(row.kind)).trimmed().isEmpty();
    }
}

} // namespace

Tfrmtest::Tfrmtest(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Tfrmtest"));
    setWindowTitle(tr("正式考试"));
    buildUi();
    guarded([&] { openForm(); });
}

void Tfrmtest::buildUi()
{
    auto *outer = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("Label1"));
    m_header->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    m_countdown = new QLabel(this);
    m_countdown->setObjectName(QStringLiteral("Label2"));
    m_countdown->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    top->addWidget(m_header, 1);
    top->addWidget(m_countdown);
    outer->addLayout(top);
    auto *second = new QHBoxLayout;
    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("Label3"));
    m_progress->setStyleSheet(QStringLiteral("color: red;"));
    m_saved = new QLabel(this);
    m_saved->setObjectName(QStringLiteral("lblSaved"));
    second->addWidget(m_progress, 1);
    second->addWidget(m_saved);
    outer->addLayout(second);

    m_question = new QTextEdit(this);
    m_question->setObjectName(QStringLiteral("rve1"));
    m_question->setReadOnly(true);
    m_question->setAccessibleName(tr("题目"));
    // Every question of the paper at a glance: answered or not, a click goes there.
    auto *overviewRow = new QHBoxLayout;
    m_overviewCount = new QLabel(this);
    m_overviewCount->setObjectName(QStringLiteral("lblOverview"));
    m_overview = new QListWidget(this);
    m_overview->setObjectName(QStringLiteral("lstOverview"));
    m_overview->setAccessibleName(tr("答题情况"));
    m_overview->setFlow(QListView::LeftToRight);
    m_overview->setWrapping(true);
    m_overview->setMaximumHeight(64);
    m_overview->setToolTip(tr("点击题号转到该题"));
    overviewRow->addWidget(m_overviewCount);
    overviewRow->addWidget(m_overview, 1);
    outer->addLayout(overviewRow);
    // The overview stays hidden until a test is started; showOverview shows it.
    m_overview->hide();
    m_overviewCount->hide();
    connect(m_overview, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { guarded([&] { jumpTo(m_overview->row(item)); }); });
    outer->addWidget(m_question, 3);

    m_answerGroup = new QGroupBox(tr("你的答案"), this);
    m_answerGroup->setObjectName(QStringLiteral("GroupBox1"));
    auto *answerLayout = new QVBoxLayout(m_answerGroup);
    m_answers = new AnswerPages(QStringLiteral("PageControl1"), m_answerGroup);
    answerLayout->addWidget(m_answers);
    outer->addWidget(m_answerGroup, 2);

    auto *bottom = new QHBoxLayout;
    m_chooser = new QComboBox(this);
    m_chooser->setObjectName(QStringLiteral("ComboBox1"));
    m_chooser->setAccessibleName(tr("选择考试"));
    bottom->addWidget(m_chooser);
    bottom->addStretch();
    m_start = addPanelButton(bottom, this, QStringLiteral("BitBtn1"), tr("开始考试"), [this] { startClick(); });
    m_prev = addPanelButton(bottom, this, QStringLiteral("BitBtn2"), tr("上一题"), [this] { prevClick(); });
    m_next = addPanelButton(bottom, this, QStringLiteral("BitBtn3"), tr("下一题"), [this] { nextClick(); });
    m_finish = addPanelButton(bottom, this, QStringLiteral("BitBtn4"), tr("结束考试"), [this] { finishClick(); });
    // The student's graded tests, his answers, scores and comments; open whatever the state.
    addPanelButton(bottom, this, QStringLiteral("BitBtn5"), tr("查看成绩"), [this] {
        m_clock.sync();
        ScoreReview review(CurrentUser.LoginName, m_clock.now(), this);
        review.exec();
    });
    outer->addLayout(bottom);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { tick(); });

    connect(m_chooser, &QComboBox::activated, this, [this](int index) { guarded([&] { chooseTest(index); }); });
    // m_dirty marks an edit not yet sent; tick and closeEvent save it, and showRow clears it when
    // a question is loaded.
    connect(m_answers, &AnswerPages::answerEdited, this, [this](bool choice) {
        m_dirty = true;
        m_saved->setText(tr("答案未保存"));
        // A choice is stored at once; typing is stored on the next tick at the latest.
        if (choice)
            saveCurrent();
    });
}

void Tfrmtest::openForm()
{
    m_question->hide();
    m_answerGroup->hide();
    m_chooser->hide();
    // All actions stay disabled until a test is known; on either early return the form only shows
    // its message.
    for (QPushButton *b : {m_start, m_prev, m_next, m_finish})
        b->setEnabled(false);
    m_clock.sync();
    if (!MainData().ClockMatchesServer()) {
        m_header->setText(tr("本地电脑时间与服务器时间相差太大，不能考试"));
        return;
    }
    m_tests = TestSitting::openTests(CurrentUser.LoginName, m_clock.now());
    if (m_tests.isEmpty()) {
        m_header->setText(tr("没有需要参加的考试"));
        return;
    }
    for (const OpenTest &t : m_tests)
        m_chooser->addItem(t.tname);
    // The chooser only appears when there is more than one test to switch between.
    m_chooser->setVisible(m_tests.size() > 1);
    m_chooser->setCurrentIndex(0);
    for (QPushButton *b : {m_prev, m_next, m_finish})
        b->setEnabled(true);
    m_hasTest = true;
    chooseTest(0);
}

void Tfrmtest::chooseTest(int index)
{
    // Once a test is started the choice is fixed; activating the chooser does nothing.
    if (m_started || index < 0 || index >= m_tests.size())
        return;
    m_timer->stop();
    m_test = m_tests.at(index);
    showHeader();
    // A test with tksfs 1 has fixed begin and end times taken from the test; other tests get
    // theirs in startClick.
    if (m_test.tksfs == 1) {
        m_begin = m_test.tbegintime;
        m_end = m_test.endFrom(m_begin);
    }
    showCountdown();
    showProgress();
    m_timer->start();
}

void Tfrmtest::showHeader()
{
    QString text = tr("您参加的考试为:") + m_test.tname;
    if (m_tests.size() > 1)
        text += tr("!如需切换，请选择左下角的选择框切换");
    m_header->setText(text);
}

void Tfrmtest::showCountdown()
{
    // Before a test is chosen, and after hand-in, the text is left as it is.
    if (!m_hasTest || m_handedIn)
        return;
    const QDateTime now = m_clock.now();
    if (!m_started) {
        if (m_test.tksfs != 1) {
            m_countdown->setText(tr("尚未开始"));
            m_start->setEnabled(true);
        } else if (now < m_begin) {
            m_countdown->setText(tr("开始倒计时:") + minutesSeconds(now.secsTo(m_begin)));
            // Nobody starts a fixed-time test before its begin.
            m_start->setEnabled(false);
        } else {
            m_countdown->setText(tr("赶紧点击开始考试:"));
            m_start->setEnabled(true);
        }
    } else {
        // The last second counts down to 0分0秒; the hand-in follows on the next tick.
        m_countdown->setText(tr("结束倒计时:") + minutesSeconds(std::max<qint64>(0, now.secsTo(m_end))));
    }
}

void Tfrmtest::showProgress()
{
    // m_current is -1 for a paper without questions, and nothing is shown then.
    if (!m_started || m_current < 0)
        return;
    m_progress->setText(tr("本次考试共%1题,您现在做到%2题").arg(m_rows.size()).arg(m_current + 1));
}

void Tfrmtest::tick()
{
    // The timer is stopped for the tick's work and started again only while the test is open, so
    // no tick runs after hand-in.
    m_timer->stop();
    if (m_dirty)
        saveCurrent();
    showCountdown();
    showProgress();
    // Strictly later than m_end, so the tick showing 0分0秒 does not hand in yet.
    if (m_started && !m_handedIn && m_clock.now() > m_end) {
        // The last answer may be refused (the server's time for it is over); the window then
        // does not say it was saved.
        bool saved = true;
        const bool handed = guarded([&] {
            saved = saveCurrent();
            handIn();
        });
        // guarded reports false when the block failed, in which case m_handedIn is still false.
        if (handed) {
            m_countdown->setText(tr("考试时间到，已交卷"));
            ShowInfo(saved ? tr("考试时间已到，您的答案已保存，试卷已自动交卷")
                           : tr("考试时间已到，试卷已自动交卷；当前这题的答案未能保存"));
        } else {
            // Not handed in: the next tick tries again.
            m_timer->start();
        }
        return;
    }
    if (!m_handedIn)
        m_timer->start();
}

void Tfrmtest::showRow()
{
    if (m_current < 0 || m_current >= m_rows.size()) {
        m_answerGroup->hide();
        return;
    }
    const AnswerRow &row = m_rows.at(m_current);
    RichDocument::loadStored(*m_question->document(), row.question);
    // The answer pages receive all five stored answers; showKind picks the one this question's
    // kind uses.
    m_answers->setValues({row.hisadx, row.hisadxt, row.hisapd, row.hisawbjq, row.hisawb});
    m_answers->showKind(row.kind);
    // Only the letters the question offers.
    m_answers->setOptionCount(optionCountOf(m_question->toPlainText()));
    // The values just loaded are the stored ones, so nothing is pending.
    m_dirty = false;
    showProgress();
    showOverview();
}

QList<int> Tfrmtest::unanswered() const
{
    QList<int> numbers;
    for (int i = 0; i < m_rows.size(); ++i)
        if (!isAnswered(m_rows.at(i)))
            numbers << i + 1;
    return numbers;
}

void Tfrmtest::showOverview()
{
    const bool shown = m_started && !m_handedIn && !m_rows.isEmpty();
    m_overview->setVisible(shown);
    m_overviewCount->setVisible(shown);
    if (!shown)
        return;
    // Items are rebuilt only when the question count changes; otherwise only their texts, colours
    // and bold marks are updated.
    if (m_overview->count() != m_rows.size()) {
        m_overview->clear();
        for (int i = 0; i < m_rows.size(); ++i)
            m_overview->addItem(QString::number(i + 1));
    }
    int open = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        QListWidgetItem *item = m_overview->item(i);
        const bool done = isAnswered(m_rows.at(i));
        open += done ? 0 : 1;
        item->setText(done ? QString::number(i + 1) : tr("%1 未答").arg(i + 1));
        item->setForeground(done ? palette().color(QPalette::Text) : QColor(Qt::red));
        QFont f = item->font();
        // Bold marks the question being shown.
        f.setBold(i == m_current);
        item->setFont(f);
    }
    m_overview->setCurrentRow(m_current);
    m_overviewCount->setText(tr("已答%1题，未答%2题").arg(m_rows.size() - open).arg(open));
}

void Tfrmtest::jumpTo(int index)
{
    // Jumping to the question already shown would save and reload it for nothing.
    if (!m_started || m_handedIn || index < 0 || index >= m_rows.size() || index == m_current)
        return;
    // A failed save keeps the student on the question, so the unsaved answer is not lost by moving
    // on.
    if (!saveCurrent())
        return;
    m_current = index;
    showRow();
}

bool Tfrmtest::saveCurrent()
{
    // With nothing to save the call reports success, so callers such as finishClick and closeEvent
    // go on.
    if (!m_started || m_handedIn || m_current < 0 || m_current >= m_rows.size())
        return true;
    AnswerRow &row = m_rows[m_current];
    const int b = MainData().KindTypeOf(row.kind);
    const AnswerPages::Values v = m_answers->values();
    // Only the field matching the kind's type is copied into the row, so the other stored answers
    // remain as they were.
    switch (b) {
    case 1:
        row.hisadx = v.adx;
        break;
    case 2:
        row.hisadxt = v.adxt;
        break;
    case 3:
        row.hisapd = v.apd;
        break;
    case 4:
        row.hisawbjq = v.awbjq;
        break;
    case 5:
        row.hisawb = v.awb;
        break;
    default:
        break;
    }
    const bool ok = guarded([&] {
        // The full score passed is looked up by the question's kind in the paper's scores read at
        // start.
        TestSitting::saveAnswer(row, m_test.xsgid, b, fullScoreOf(m_scores, row.kind), m_answers->fuzzyPlain());
    });
    if (ok) {
        m_dirty = false;
        m_saved->setText(tr("答案已保存 %1").arg(m_clock.now().toString(QStringLiteral("HH:mm:ss"))));
    } else {
        m_saved->setText(tr("答案未保存"));
    }
    // A save may change whether the question counts as answered.
    showOverview();
    return ok;
}

void Tfrmtest::handIn()
{
    // The server call comes first; if it throws, the flags and buttons below stay unchanged and
    // the test is still open.
    TestSitting::handIn(m_test.xsgid, m_clock.now());
    m_handedIn = true;
    m_timer->stop();
    for (QPushButton *b : {m_prev, m_next, m_finish})
        b->setEnabled(false);
    m_answerGroup->hide();
    showOverview();
    m_countdown->setText(tr("已交卷"));
}

void Tfrmtest::startClick()
{
    if (!m_hasTest || m_started)
        return;
    m_header->setText(tr("您参加的考试为:") + m_test.tname);
    m_timer->stop();
    const QDateTime now = m_clock.now();
    m_paperId = m_test.xsexamid;
    // An attempt that already has a paper reuses it; otherwise one is built now, and its start
    // time is read back from the server.
    if (m_paperId.isEmpty()) {
        try {
            m_paperId = TestSitting::buildPaper(m_test, CurrentUser.Id, now);
        } catch (const DbError &e) {
            ShowInfo(e.describe(tr("生成试卷出错:")));
            // The timer is restarted so the countdown keeps running after a refused start.
            m_timer->start();
            return;
        }
        if (m_paperId.isEmpty()) {
            ShowInfo(tr("本考试没有设置考卷，不能开始考试，请与老师联系"));
            m_timer->start();
            return;
        }
        m_test.kssj = TestSitting::startTime(m_test.xsgid);
        ShowInfo(tr("考卷生成，请尽快考试"));
    }
    if (m_test.tksfs != 1) {
        // The duration runs from the attempt's recorded start: starting again after leaving the
        // test gives no new time.
        m_begin = m_test.kssj.isValid() ? m_test.kssj : now;
        m_end = m_test.endFrom(m_begin);
    }
    m_start->setEnabled(false);
    m_rows = TestSitting::answerRows(m_test.xsgid);
    m_scores = TestSitting::paperScores(m_paperId);
    // A paper without questions leaves m_current at -1, and showRow then hides the answer box.
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_started = true;
    m_chooser->hide();
    m_answerGroup->show();
    showRow();
    m_question->show();
    showCountdown();
    m_timer->start();
}

void Tfrmtest::prevClick()
{
    // An empty paper id means the test was never started.
    if (m_paperId.isEmpty()) {
        ShowInfo(tr("请先点击开始考试"));
        return;
    }
    if (m_current <= 0) {
        ShowInfo(tr("已经是第一题"));
        return;
    }
    if (!saveCurrent())
        return;
    --m_current;
    showRow();
}

void Tfrmtest::nextClick()
{
    if (m_paperId.isEmpty()) {
        ShowInfo(tr("请先点击开始考试"));
        return;
    }
    // With no questions m_current is -1, which also meets this test, so the student is told it is
    // the last question.
    if (m_current >= m_rows.size() - 1) {
        ShowInfo(tr("已经是最后一题"));
        return;
    }
    if (!saveCurrent())
        return;
    ++m_current;
    showRow();
}

void Tfrmtest::finishClick()
{
    if (m_paperId.isEmpty()) {
        ShowInfo(tr("请先点击开始考试"));
        return;
    }
    if (!saveCurrent())
        return;
    // One question, saying what is still open.
    const QList<int> open = unanswered();
    QString question = tr("确认要结束考试吗？交卷后不能再修改答案。");
    if (!open.isEmpty()) {
        QStringList numbers;
        // At most 20 numbers are listed: with 25 open questions the first 20 are shown followed by
        // 等, after the count of 25.
        for (int n : open.mid(0, 20))
            numbers << QString::number(n);
        question = tr("还有%1题未作答（第%2题）。").arg(open.size()).arg(numbers.join(tr("、")) + (open.size() > 20 ? tr("等") : QString()))
            + question;
    }
    if (AskOkCancel(question) != mrOk)
        return;
    handIn();
}

void Tfrmtest::closeEvent(QCloseEvent *event)
{
    // Leaving the module keeps what was typed since the last save.
    if (m_dirty)
        saveCurrent();
    // The timer is stopped so no tick saves or hands in after the form closes.
    m_timer->stop();
    QWidget::closeEvent(event);
}

} // namespace lv
