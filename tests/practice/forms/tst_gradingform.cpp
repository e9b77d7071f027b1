/*
 * Tests the grading form and the student's score review for each engine row. Two students hand in
 * a paper with a 5-point single-choice question and a 5-point question-and-answer question.
 * Graders t1 and t2 contend for the attempts through Grading::claim, which stores the winner's id
 * in kx_testxs.pjr. The form's to-do grid leaves out attempts another grader holds and refuses a
 * claim that lost the race. After a full grading it writes the total and per-question verdict and
 * comment, which ScoreReview then shows only to the attempt's owner.
 */
#include "../PracticeFixture.h"
#include "Fixtures.h"
#include "FormDriver.h"
#include "ScriptedPrompter.h"
#include "practice/TestSitting.h"
#include "core/forms/widgets/AnswerPages.h"
#include "practice/forms/ScoreReview.h"
#include "practice/forms/Tfrmtestpj.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

using namespace lv;
using fx::str;

namespace {
// Empty once the attempt is released, as the reset further down relies on.
QString pjrOf(const QString &xs)
{
    return MainData().scalar(str("select pjr from kx_testxs where gid=:g"), {{str("g"), xs}}).toString();
}
} // namespace

class TestGradingForm final : public QObject
{
    Q_OBJECT
private slots:
    void gradesAnAttempt_data() { addEngineRows(); }
    void gradesAnAttempt()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        const QString paper = fx::recordPaper(str("期末卷"), {fx::addQuestion(1, str("A")), fx::addQuestion(5, str("要点"))},
                                              {{1, 5}, {5, 5}});
        const QString t1 = fx::addStaff(str("t1"), str("李老师"));
        const QString t2 = fx::addStaff(str("t2"), str("赵老师"));
        fx::addStaff(str("t3"), str("不批卷"));
        const QDateTime begin(QDate(2026, 5, 4), QTime(10, 0));
        const TestRow test = fx::addTest(str("期末"), 1, begin, 60, {paper}, {t1, t2});
        QStringList attempts;
        // Both students pick A, the key of the single-choice question, and hand in ten minutes
        // after the begin.
        for (const char *login : {"zs", "ls"}) {
            fx::enroll(test.gid, str(login));
            const OpenTest open = TestSitting::openTests(str(login), begin).first();
            TestSitting::buildPaper(open, str("U"), begin);
            AnswerRow row = TestSitting::answerRows(open.xsgid).first();
            row.hisadx = str("A");
            TestSitting::saveAnswer(row, open.xsgid, 1, 5, {});
            TestSitting::handIn(open.xsgid, begin.addSecs(600));
            attempts << open.xsgid;
        }
        // ls's attempt is claimed by t2, who has not completed it: t1 does not see it.
        QVERIFY(Grading::claim(attempts.at(1), t2));

        // t3 is staff but not among the test's graders: the grid is empty and the action only
        // reports there is nothing to grade.
        fx::actAs(str("t3"));
        {
            Tfrmtestpj form;
            QCOMPARE(child<QTableView>(&form, "DBGrid1")->model()->rowCount(), 0);
            child<QAction>(&form, "N1")->trigger();
            QCOMPARE(prompter.lastInfo(), str("没有试卷可以批"));
        }

        fx::actAs(str("t1"));
        Tfrmtestpj form;
        form.show();
        auto *todo = child<QTableView>(&form, "DBGrid1");
        QCOMPARE(todo->model()->rowCount(), 1);
        // BitBtn2 stays disabled until an attempt is open.
        QVERIFY(!child<QPushButton>(&form, "BitBtn2")->isEnabled());
        // t2 claims it meanwhile from his computer: t1's claim is refused and shows nothing of it.
        QVERIFY(Grading::claim(attempts.at(0), t2));
        child<QAction>(&form, "N1")->trigger();
        QCOMPARE(prompter.lastInfo(), str("已经有老师在批卷，请不要重复选择"));
        QCOMPARE(todo->model()->rowCount(), 0);
        QVERIFY(child<QTextEdit>(&form, "rveQuestion")->toPlainText().isEmpty());
        QCOMPARE(pjrOf(attempts.at(0)), t2);

        // Clearing pjr releases the attempt; switching the tab away and back reloads the to-do
        // list, which is why it shows one row again.
        MainData().exec(str("update kx_testxs set pjr='' where gid=:g"), {{str("g"), attempts.at(0)}});
        child<QTabWidget>(&form, "PageControl1")->setCurrentIndex(1);
        child<QTabWidget>(&form, "PageControl1")->setCurrentIndex(0);
        QCOMPARE(todo->model()->rowCount(), 1);
        // The successful claim stores t1 as pjr and hides the tab control while grading.
        child<QAction>(&form, "N1")->trigger();
        QCOMPARE(pjrOf(attempts.at(0)), t1);
        QVERIFY(!child<QTabWidget>(&form, "PageControl1")->isVisible());
        QVERIFY(child<QPushButton>(&form, "BitBtn2")->isEnabled());
        QCOMPARE(child<QLabel>(&form, "lblFull")->text(), str("5"));
        QCOMPARE(child<QLineEdit>(&form, "DBEdit1")->text(), str("5"));
        // The objective answer carries its system score as the grader's from the start.
        QCOMPARE(child<QLineEdit>(&form, "DBEdit2")->text(), str("5"));
        click(&form, "BitBtn1");
        QCOMPARE(child<QLineEdit>(&form, "DBEdit2")->text(), str("5"));
        click(&form, "BitBtn2");
        QCOMPARE(child<QLabel>(&form, "lblTotal")->text(), str("5"));
        auto *teacher = child<QLineEdit>(&form, "DBEdit2");
        // 6 exceeds the question's 5 points. Both buttons refuse with 超过最大分数, and the attempt's
        // ispj stays 1.
        teacher->setText(str("6"));
        prompter.clear();
        click(&form, "BitBtn2");
        QCOMPARE(prompter.lastInfo(), str("超过最大分数"));
        click(&form, "BitBtn4");
        QCOMPARE(prompter.lastInfo(), str("超过最大分数"));
        QCOMPARE(fx::countOf(str("select ispj from kx_testxs where gid=:g"), {{str("g"), attempts.at(0)}}), 1);
        // 2.5 on the second question gives 5 + 2.5 = 7.5 as score1. A mark below full is stored as
        // 部分分 in isright, and the comment goes into pjyj.
        teacher->setText(str("2.5"));
        child<QLineEdit>(&form, "edtComment")->setText(str("要点不全"));
        click(&form, "BitBtn2");
        QCOMPARE(prompter.lastInfo(), str("已经是最后一题"));
        click(&form, "BitBtn4");

        QSqlQuery q = MainData().query(str("select ispj,score1 from kx_testxs where gid=:g"), {{str("g"), attempts.at(0)}});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QCOMPARE(scoreText(Score::parse(q.value(1))), str("7.5"));
        QCOMPARE(MainData().scalar(str("select isright from kx_question_his where testxsid=:g and sort1=10"), {{str("g"), attempts.at(0)}})
                     .toString(),
                 str("部分分"));
        // After finishing, the lists return, the to-do grid is empty and the total label is
        // cleared.
        QVERIFY(child<QTabWidget>(&form, "PageControl1")->isVisible());
        QCOMPARE(todo->model()->rowCount(), 0);
        QCOMPARE(child<QLabel>(&form, "lblTotal")->text(), QString());
        child<QTabWidget>(&form, "PageControl1")->setCurrentIndex(1);
        auto *done = child<QTableView>(&form, "DBGrid2");
        QCOMPARE(done->model()->rowCount(), 1);
        QCOMPARE(done->model()->index(0, 4).data().toString(), str("7.5"));
        QVERIFY(!child<QLineEdit>(&form, "DBEdit2")->isEnabled());
        QCOMPARE(MainData().scalar(str("select pjyj from kx_question_his where testxsid=:g and sort1=10"), {{str("g"), attempts.at(0)}})
                     .toString(),
                 str("要点不全"));

        // The student reviews his graded test: score and comment at once, the key once it has ended.
        ScoreReview during(str("zs"), begin.addSecs(1800));
        QCOMPARE(child<QTableWidget>(&during, "gridAttempts")->rowCount(), 1);
        auto *list = child<QListWidget>(&during, "lstQuestions");
        QCOMPARE(list->count(), 2);
        list->setCurrentRow(1);
        QCOMPARE(child<QLabel>(&during, "lblComment")->text(), str("老师评语：要点不全"));
        QVERIFY(child<QLabel>(&during, "lblScore")->text().contains(str("2.5")));
        QVERIFY(child<QLabel>(&during, "lblKeyNote")->isVisibleTo(&during));
        QVERIFY(!child<AnswerPages>(&during, "pcKey")->isVisibleTo(&during));
        ScoreReview after(str("zs"), begin.addSecs(7200));
        child<QListWidget>(&after, "lstQuestions")->setCurrentRow(1);
        QVERIFY(!child<QLabel>(&after, "lblKeyNote")->isVisibleTo(&after));
        QVERIFY(child<AnswerPages>(&after, "pcKey")->isVisibleTo(&after));
        // Another student's attempt, or one not graded, is not his to see.
        QVERIFY(TestSitting::reviewRows(attempts.at(0), str("ls"), begin.addSecs(7200)).isEmpty());
        ScoreReview other(str("ls"), begin.addSecs(7200));
        QCOMPARE(child<QTableWidget>(&other, "gridAttempts")->rowCount(), 0);
    }
};

QTEST_MAIN(TestGradingForm)
#include "tst_gradingform.moc"
