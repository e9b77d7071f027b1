/*
 * Drives the practice form through a run of questions, filing the results into the user's history,
 * removing history rows and a second run limited to a catalog. The catalog tree has C2 under C1
 * and a separate C3. Four approved questions are spread over it, plus one with sta '1' that never
 * appears in a run. addQuestion sets each question's lrsj one second after the last, so the order
 * of the calls fixes the newest-first order.
 */
#include "../PracticeFixture.h"
#include "Fixtures.h"
#include "FormDriver.h"
#include "ScriptedPrompter.h"
#include "core/forms/widgets/RichTextEdit.h"
#include "core/forms/widgets/AnswerPages.h"
#include "practice/forms/Tfrmpra.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextEdit>

using namespace lv;
using fx::str;

namespace {
// Collects one column's display texts top to bottom, so whole columns can be compared in order.
QStringList column(QTableView *grid, int c)
{
    QStringList texts;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        texts << grid->model()->index(r, c).data().toString();
    return texts;
}
} // namespace

class TestPracticeForm final : public QObject
{
    Q_OBJECT
private slots:
    void practises_data() { addEngineRows(); }
    void practises()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        MainData().exec(str("insert into kx_catalog(id,pid,caption,bh,ilevel) values ('C1','','语文','0001','0'),"
                            "('C2','C1','古诗','00010001','1'),('C3','','数学','0002','0')"));
        // Newest first: q4, q3, q2, q1.
        fx::addQuestion(1, str("A"), str("单选一"), str("C1"));
        fx::addQuestion(4, str("abc"), str("填空二"), str("C2"));
        fx::addQuestion(5, str("<p>要点</p>"), str("问答三"), str("C1"));
        fx::addQuestion(3, str("对"), str("判断四"), str("C3"));
        // sta '1' differs from the '0' addQuestion writes, which keeps this question out of the
        // four-question run.
        const QString waiting = fx::addQuestion(1, str("B"), str("待审"), str("C1"));
        MainData().exec(str("update kx_question set sta='1' where gid=:g"), {{str("g"), waiting}});
        MainData().LoadKinds();
        fx::actAs(str("admin"));

        Tfrmpra form;
        form.show();
        QVERIFY(!child<QPushButton>(&form, "BitBtn4")->isEnabled());
        // With no catalog set, the run starts at the newest question, 判断四.
        click(&form, "BitBtn1");
        QVERIFY(child<QTextEdit>(&form, "rveQuestion")->toPlainText().contains(str("判断四")));
        auto *answer = child<AnswerPages>(&form, "pcAnswer");
        // 错 against the key 对 is judged 错误. The padded " abc " is judged 正确 against abc, the essay
        // gets no verdict, and the untouched single choice counts as 错误.
        click(answer, "rbFalse");
        click(&form, "BitBtn4");
        child<RichTextEdit>(answer, "edFuzzy")->setPlainText(str("我的回答"));
        click(&form, "BitBtn4");
        child<QLineEdit>(answer, "edExact")->setText(str(" abc "));
        click(&form, "BitBtn3");
        // Back on the fuzzy question: the answer given is shown again.
        QCOMPARE(child<RichTextEdit>(answer, "edFuzzy")->toPlainText(), str("我的回答"));
        // BitBtn3 went back to question 2; these steps reach 3 and 4, and the third only reports
        // that 4 is the last.
        click(&form, "BitBtn4");
        click(&form, "BitBtn4");
        click(&form, "BitBtn4");
        QCOMPARE(prompter.lastInfo(), str("已经是最后一题"));
        click(&form, "BitBtn5");

        auto *run = child<QTableView>(&form, "DBGridRun");
        QCOMPARE(child<QTabWidget>(&form, "PageControl1")->currentIndex(), 1);
        QCOMPARE(column(run, 0), (QStringList{str("判断四"), str("问答三"), str("填空二"), str("单选一")}));
        QCOMPARE(column(run, 2), (QStringList{str("错误"), QString(), str("正确"), str("错误")}));
        QCOMPARE(column(run, 1).first(), str("判断题"));
        QCOMPARE(child<QLabel>(&form, "lblRunCount")->text(), str("共4题"));

        // 错题入库 files the wrong and the unjudged; the right one stays listed.
        click(&form, "btnFileWrong");
        QCOMPARE(column(run, 0), QStringList{str("填空二")});
        QCOMPARE(fx::countOf(str("select count(*) from kx_question_his where lrr=:u"), {{str("u"), CurrentUser.Id}}), 3);
        QCOMPARE(MainData().scalar(str("select hisapd from kx_question_his where title=:t"), {{str("t"), str("判断四")}}).toString(),
                 str("错"));

        // A test answer of the user is part of his history but cannot be removed here.
        MainData().exec(str("insert into kx_question_his(gid,qgid,title,kind,isright,lrr,lrsj,testxsid) "
                            "values('T1','Q','考试题',:k,'正确',:u,'2020-01-01 00:00:00','X')"),
                        {{str("k"), fx::kindOf(1)}, {str("u"), CurrentUser.Id}});
        child<QTabWidget>(&form, "PageControl1")->setCurrentIndex(2);
        auto *history = child<QTableView>(&form, "DBGridHistory");
        QCOMPARE(history->model()->rowCount(), 4);
        QCOMPARE(child<QLabel>(&form, "lblHistoryCount")->text(), str("共4题"));
        history->setCurrentIndex(history->model()->index(3, 0));
        child<QAction>(&form, "N5")->trigger();
        QCOMPARE(prompter.lastInfo(), str("考试的答题记录不能移除"));
        QCOMPARE(history->model()->rowCount(), 4);
        history->setCurrentIndex(history->model()->index(0, 0));
        child<QAction>(&form, "N5")->trigger();
        QCOMPARE(history->model()->rowCount(), 3);

        // Practising the history: the questions of the history rows left.
        child<QTabWidget>(&form, "PageControl1")->setCurrentIndex(0);
        // The history now has three rows, but the run is finished after only its first question
        // was shown, so the run lists one row.
        click(&form, "BitBtn2");
        click(&form, "BitBtn5");
        QCOMPARE(run->model()->rowCount(), 1); // only the first question was shown
        // A catalog includes the catalogs below it.
        form.setCatalog(str("C1"), str("语文"));
        click(&form, "BitBtn1");
        click(&form, "BitBtn4");
        click(&form, "BitBtn4");
        click(&form, "BitBtn4");
        QCOMPARE(prompter.lastInfo(), str("已经是最后一题"));
        click(&form, "BitBtn5");
        QCOMPARE(column(run, 0), (QStringList{str("问答三"), str("填空二"), str("单选一")}));
        // Filing all empties the run list.
        click(&form, "btnFileAll");
        QCOMPARE(run->model()->rowCount(), 0);
    }
};

QTEST_MAIN(TestPracticeForm)
#include "tst_practiceform.moc"
