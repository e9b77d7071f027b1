/*
 * Drives the student's test window Tfrmtest through whole sittings, with time fixed through Clock,
 * and checks its labels and buttons and the answer rows stored in kx_question_his. A case builds a
 * bank, a paper, a test and an enrolment, acts as the student, then opens the window. BitBtn1
 * starts, BitBtn2 and BitBtn3 move back and forward, option widgets answer and BitBtn4 hands in.
 * Timer work is run by calling tick() by hand after the clock is moved. cleanup resets the clock
 * after each case, so a fixed or skewed time never reaches the next one.
 */
#include "../PracticeFixture.h"
#include "Fixtures.h"
#include "FormDriver.h"
#include "ScriptedPrompter.h"
#include "core/Clock.h"
#include "core/forms/ModuleRegistry.h"
#include "core/forms/widgets/AnswerPages.h"
#include "practice/forms/Tfrmtest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>

using namespace lv;
using fx::str;

namespace {
QString text(QWidget *form, const char *label)
{
    return child<QLabel>(form, label)->text();
}
// Times on one fixed day, so start times, countdowns and stored times compare exactly.
QDateTime at(int h, int m, int s = 0)
{
    return QDateTime(QDate(2026, 5, 4), QTime(h, m, s));
}
// One stored answer row, with every column read as text.
struct HisRow
{
    QString isright, score1, hisadx, hisadxt, hisawbjq;
};
// Looks up a stored answer by test id and sort position. The cases pass the test's gid with
// positions 0, 10, 20 and 30 for the first to fourth question. With no row every field stays
// empty, and the score goes through Score::parse and scoreText so it compares as display text such
// as 5.
HisRow his(const QString &qgidKind, int sort1)
{
    QSqlQuery q = MainData().query(str("select isright,score1,hisadx,hisadxt,hisawbjq from kx_question_his where testid=:t and sort1=:s"),
                                   {{str("t"), qgidKind}, {str("s"), sort1}});
    HisRow r;
    if (q.next())
        r = {q.value(0).toString(), scoreText(Score::parse(q.value(1))), q.value(2).toString(), q.value(3).toString(),
             q.value(4).toString()};
    return r;
}
} // namespace

class TestTestForm final : public QObject
{
    Q_OBJECT
private:
    QStringList m_questions;
    QString m_paper;

    void addPaper()
    {
        // Four questions of kinds 1, 2, 4 and 5, each with its key, go on one paper that gives
        // those kinds 5, 4, 3 and 10 points. The cases read m_questions and m_paper afterwards.
        m_questions = {fx::addQuestion(1, str("B")), fx::addQuestion(2, str("110000")), fx::addQuestion(4, str("abc")),
                       fx::addQuestion(5, str("<p>要点</p>"))};
        m_paper = fx::recordPaper(str("卷一"), m_questions, {{1, 5}, {2, 4}, {4, 3}, {5, 10}});
    }

private slots:
    // Runs after every case.
    void cleanup() { Clock::reset(); }

    // A fixed-time test: the countdown to its begin, the paper built at the start, answers judged
    // as they are given, the program killed mid-test and the test taken up again with every saved
    // answer, and three confirmations to finish.
    void fixedTimeTest()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        addPaper();
        // A kind-1 test that begins at 10:00 and runs 60 minutes.
        const TestRow test = fx::addTest(str("期中"), 1, at(10, 0), 60, {m_paper});
        const QString xs = fx::enroll(test.gid, str("zs"), str("张三"));
        fx::actAs(str("zs"));
        registerAllModules();
        QVERIFY(ModuleRegistry::contains(str("Tfrmtest")));

        // 9:56:55 is 3 minutes 5 seconds before the begin, as the countdown shows. The start
        // button is disabled, and moving on before starting is refused.
        Clock::setFixed(at(9, 56, 55));
        auto *form = new Tfrmtest;
        form->show();
        QCOMPARE(text(form, "Label1"), str("您参加的考试为:期中"));
        QCOMPARE(text(form, "Label2"), str("开始倒计时:3分5秒"));
        QVERIFY(!child<QPushButton>(form, "BitBtn1")->isEnabled());
        QVERIFY(!child<QComboBox>(form, "ComboBox1")->isVisible());
        click(form, "BitBtn3");
        QCOMPARE(prompter.lastInfo(), str("请先点击开始考试"));

        // One second past the begin, tick() refreshes the label. Starting writes four answer rows
        // and stores 10:00:01 as the start, so 59:59 remain.
        Clock::setFixed(at(10, 0, 1));
        form->tick();
        QCOMPARE(text(form, "Label2"), str("赶紧点击开始考试:"));
        click(form, "BitBtn1");
        QCOMPARE(prompter.lastInfo(), str("考卷生成，请尽快考试"));
        QCOMPARE(fx::countOf(str("select count(*) from kx_question_his where testxsid=:x"), {{str("x"), xs}}), 4);
        QCOMPARE(TMainData::readTime(MainData().scalar(str("select kssj from kx_testxs where gid=:x"), {{str("x"), xs}})), at(10, 0, 1));
        QCOMPARE(text(form, "Label3"), str("本次考试共4题,您现在做到1题"));
        QCOMPARE(text(form, "Label2"), str("结束倒计时:59分59秒"));
        QVERIFY(child<QGroupBox>(form, "GroupBox1")->isVisible());

        // A choice is stored and judged at once.
        click(form, "rbB");
        QCOMPARE(his(test.gid, 0).isright, str("正确"));
        QCOMPARE(his(test.gid, 0).score1, str("5"));
        QVERIFY(text(form, "lblSaved").contains(str("已保存")));
        // Going back from the first question is refused with a message.
        click(form, "BitBtn2");
        QCOMPARE(prompter.lastInfo(), str("已经是第一题"));
        click(form, "BitBtn3");
        // Checking only A on the multiple-choice question stores 100000 against the key 110000 and
        // is judged wrong.
        click(form, "cbA");
        QCOMPARE(his(test.gid, 10).hisadxt, str("100000"));
        QCOMPARE(his(test.gid, 10).isright, str("错误"));
        click(form, "BitBtn3");
        // The leading spaces are kept in the stored text, yet the answer is still judged right
        // against abc.
        QTest::keyClicks(child<QLineEdit>(form, "edExact"), str("  abc"));
        QVERIFY(text(form, "lblSaved").contains(str("未保存")));
        form->tick(); // typing is stored by the next tick
        QCOMPARE(his(test.gid, 20).isright, str("正确"));
        QCOMPARE(his(test.gid, 20).score1, str("3"));
        QVERIFY(text(form, "lblSaved").contains(str("已保存")));

        // The program dies: no close, no save beyond what was shown as saved.
        delete form;

        // Reopened at 10:20, the same attempt goes on. There is no new-paper message, there are
        // still four rows, 40:00 remain from the stored start, and each saved answer comes back.
        Clock::setFixed(at(10, 20));
        prompter.clear();
        form = new Tfrmtest;
        form->show();
        click(form, "BitBtn1");
        QVERIFY(!prompter.infos.contains(str("考卷生成，请尽快考试")));
        QCOMPARE(fx::countOf(str("select count(*) from kx_question_his where testxsid=:x"), {{str("x"), xs}}), 4);
        QCOMPARE(text(form, "Label2"), str("结束倒计时:40分0秒"));
        QVERIFY(child<QRadioButton>(form, "rbB")->isChecked());
        click(form, "BitBtn3");
        QVERIFY(child<QCheckBox>(form, "cbA")->isChecked());
        QVERIFY(!child<QCheckBox>(form, "cbB")->isChecked());
        click(form, "BitBtn3");
        QCOMPARE(child<QLineEdit>(form, "edExact")->text(), str("  abc"));
        click(form, "BitBtn3");
        QCOMPARE(prompter.lastInfo(), QString()); // moved to the fourth question without a message
        QCOMPARE(text(form, "Label3"), str("本次考试共4题,您现在做到4题"));
        click(form, "BitBtn3");
        QCOMPARE(prompter.lastInfo(), str("已经是最后一题"));

        // One confirmation, naming what is unanswered; cancelling it keeps the test running.
        prompter.answer({mrCancel});
        click(form, "BitBtn4");
        // Only the fourth question is unanswered. isfinish stays 1 while the test is running and
        // becomes 0 once it is handed in.
        QCOMPARE(prompter.questions, QStringList{str("还有1题未作答（第4题）。确认要结束考试吗？交卷后不能再修改答案。")});
        QCOMPARE(fx::countOf(str("select isfinish from kx_testxs where gid=:x"), {{str("x"), xs}}), 1);
        // The fuzzy answer shown was saved on finishing and waits for a teacher.
        QCOMPARE(his(test.gid, 30).isright, str("等待"));
        Clock::setFixed(at(10, 25));
        prompter.answer({mrOk});
        click(form, "BitBtn4");
        // The prompter now holds the cancelled prompt and this accepted one.
        QCOMPARE(prompter.questions.size(), 2);
        QCOMPARE(fx::countOf(str("select isfinish from kx_testxs where gid=:x"), {{str("x"), xs}}), 0);
        QCOMPARE(text(form, "Label2"), str("已交卷"));
        QCOMPARE(TMainData::readTime(MainData().scalar(str("select jssj from kx_testxs where gid=:x"), {{str("x"), xs}})), at(10, 25));
        QVERIFY(!child<QPushButton>(form, "BitBtn3")->isEnabled());
        QVERIFY(!child<QGroupBox>(form, "GroupBox1")->isVisible());
        // Once the test is handed in, a later tick changes neither the label nor the stored end
        // time.
        const QString countdown = text(form, "Label2");
        Clock::setFixed(at(10, 26));
        form->tick();
        QCOMPARE(text(form, "Label2"), countdown);
        QCOMPARE(TMainData::readTime(MainData().scalar(str("select jssj from kx_testxs where gid=:x"), {{str("x"), xs}})), at(10, 25));
        delete form;
    }

    // A come-any-time test runs its duration from the student's first start: neither setting the
    // computer's clock nor starting the program again gives more time; time-out hands it in.
    // The student's program is killed (a real process, ended without warning) in the middle of a
    // test: every answer its window showed as saved is in the bank, the one still being typed is
    // not, and the attempt goes on from there with the test's own time.
    void killedStudentProgram()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        addPaper();
        const TestRow test = fx::addTest(str("期中"), 1, at(10, 0), 60, {m_paper});
        const QString xs = fx::enroll(test.gid, str("zs"), str("张三"));
        // The child program sits the test as zs with its clock one second past the begin. It
        // prints one line per answer its window showed as saved, then typed once it has text that
        // is typed but not yet stored.
        QProcess student;
        student.start(QCoreApplication::applicationDirPath() + str("/lv_sitting_child"),
                      {bank.dir().bankPath(), str("zs"), str("2026-05-04 10:00:01")});
        QVERIFY(student.waitForStarted());
        QStringList lines;
        // Returns true on the typed line or once the child has exited. A child that dies early
        // ends the wait, and the lines comparison then shows what it printed.
        const auto typed = [&] {
            while (student.canReadLine())
                lines << QString::fromUtf8(student.readLine()).trimmed();
            return lines.contains(str("typed")) || student.state() == QProcess::NotRunning;
        };
        QTRY_VERIFY_WITH_TIMEOUT(typed(), 30000);
        // Kills the child without warning, so nothing after the last saved answer reaches the
        // bank.
        student.kill();
        QVERIFY(student.waitForFinished());
        QCOMPARE(lines, (QStringList{str("saved B"), str("saved A"), str("saved abc"), str("typed")}));

        // Each answer reported as saved is in the bank, and the start time is the child's
        // 10:00:01.
        QCOMPARE(his(test.gid, 0).hisadx, str("B"));
        QCOMPARE(his(test.gid, 10).hisadxt, str("100000"));
        QCOMPARE(his(test.gid, 20).hisawbjq, str("  abc"));
        QCOMPARE(his(test.gid, 20).isright, str("正确"));
        QCOMPARE(TMainData::readTime(MainData().scalar(str("select kssj from kx_testxs where gid=:x"), {{str("x"), xs}})), at(10, 0, 1));

        // Reopened in this process at 10:20, the attempt keeps the child's start: 40:00 remain,
        // and the saved answers are restored.
        fx::actAs(str("zs"));
        ScriptedPrompter prompter;
        Clock::setFixed(at(10, 20));
        auto *form = new Tfrmtest;
        form->show();
        click(form, "BitBtn1");
        QVERIFY(!prompter.infos.contains(str("考卷生成，请尽快考试")));
        QCOMPARE(fx::countOf(str("select count(*) from kx_question_his where testxsid=:x"), {{str("x"), xs}}), 4);
        QCOMPARE(text(form, "Label2"), str("结束倒计时:40分0秒"));
        QVERIFY(child<QRadioButton>(form, "rbB")->isChecked());
        click(form, "BitBtn3");
        QVERIFY(child<QCheckBox>(form, "cbA")->isChecked());
        click(form, "BitBtn3");
        QCOMPARE(child<QLineEdit>(form, "edExact")->text(), str("  abc"));
        delete form;
    }

    void anyTimeTestTimesOut()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        addPaper();
        // Two kind-2 tests on the same paper, ending at 20:00 and at 18:00, with ls enrolled in
        // both.
        const TestRow other = fx::addTest(str("补考"), 2, at(8, 0), 60, {m_paper}, {}, {}, at(20, 0));
        const TestRow test = fx::addTest(str("随堂"), 2, at(9, 0), 60, {m_paper}, {}, {}, at(18, 0));
        const QString xs = fx::enroll(test.gid, str("ls"));
        fx::enroll(other.gid, str("ls"));
        fx::actAs(str("ls"));

        Clock::setFixed(at(10, 0));
        auto *form = new Tfrmtest;
        form->show();
        QVERIFY(text(form, "Label1").endsWith(str("!如需切换，请选择左下角的选择框切换")));
        QCOMPARE(child<QComboBox>(form, "ComboBox1")->currentText(), str("随堂")); // earliest end first
        QCOMPARE(text(form, "Label2"), str("尚未开始"));
        click(form, "BitBtn1");
        // Starting at 10:00 gives the full 60 minutes.
        QCOMPARE(text(form, "Label2"), str("结束倒计时:60分0秒"));
        click(form, "rbA");
        Clock::skewWallClock(2 * 3600); // the student sets his computer's clock on
        form->tick();
        // The countdown ignores the moved wall clock.
        QCOMPARE(text(form, "Label2"), str("结束倒计时:60分0秒"));
        delete form;

        // Reopened at 10:30, 30 minutes remain counted from the first start, and the saved A comes
        // back.
        Clock::reset();
        Clock::setFixed(at(10, 30));
        form = new Tfrmtest;
        form->show();
        click(form, "BitBtn1");
        QCOMPARE(text(form, "Label2"), str("结束倒计时:30分0秒"));
        QVERIFY(child<QRadioButton>(form, "rbA")->isChecked());
        click(form, "BitBtn3");
        // Checking A and B gives 110000, which matches the key.
        click(form, "cbA");
        click(form, "cbB");
        Clock::setFixed(at(11, 0));
        form->tick();
        // At exactly 11:00 the attempt is still open and shows 0:00.
        QCOMPARE(fx::countOf(str("select isfinish from kx_testxs where gid=:x"), {{str("x"), xs}}), 1);
        QCOMPARE(text(form, "Label2"), str("结束倒计时:0分0秒")); // the countdown runs out, it does not stop at 0分1秒
        // One second later, tick() hands the test in. The multiple-choice answer on screen is
        // saved and judged right for 4 points, and the end time is 11:00:01.
        Clock::setFixed(at(11, 0, 1));
        form->tick();
        QCOMPARE(fx::countOf(str("select isfinish from kx_testxs where gid=:x"), {{str("x"), xs}}), 0);
        QCOMPARE(prompter.lastInfo(), str("考试时间已到，您的答案已保存，试卷已自动交卷"));
        QCOMPARE(text(form, "Label2"), str("考试时间到，已交卷"));
        QCOMPARE(TMainData::readTime(MainData().scalar(str("select jssj from kx_testxs where gid=:x"), {{str("x"), xs}})), at(11, 0, 1));
        QCOMPARE(his(test.gid, 10).isright, str("正确"));
        QCOMPARE(his(test.gid, 10).score1, str("4"));
        QCOMPARE(his(test.gid, 20).isright, QString()); // never shown, never judged
        QVERIFY(!child<QGroupBox>(form, "GroupBox1")->isVisible());
        QVERIFY(!child<QPushButton>(form, "BitBtn4")->isEnabled());
        delete form;

        // With this test handed in, a new window offers only the other test.
        form = new Tfrmtest;
        QCOMPARE(text(form, "Label1"), str("您参加的考试为:补考"));
        delete form;
    }

    // An answer the bank refuses at the time-out (the attempt closed meanwhile) is not reported
    // as saved.
    void timeOutAfterARefusedAnswer()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        addPaper();
        const TestRow test = fx::addTest(str("末题"), 1, at(10, 0), 60, {m_paper});
        const QString xs = fx::enroll(test.gid, str("zs"));
        fx::actAs(str("zs"));
        Clock::setFixed(at(10, 1));
        Tfrmtest form;
        form.show();
        click(&form, "BitBtn1");
        // Closing the attempt behind the window's back makes the bank refuse the next answer. The
        // error is shown as an info message.
        MainData().exec(str("update kx_testxs set isfinish=0 where gid=:x"), {{str("x"), xs}});
        click(&form, "rbA");
        QCOMPARE(prompter.lastInfo(), str("EDatabaseError:考试已经交卷，答案不能再修改"));
        // The time-out message says the current answer was not saved, and the first question stays
        // empty.
        Clock::setFixed(at(11, 0, 1));
        form.tick();
        QCOMPARE(prompter.lastInfo(), str("考试时间已到，试卷已自动交卷；当前这题的答案未能保存"));
        QCOMPARE(his(test.gid, 0).hisadx, QString());
    }

    // The student sees which questions are still unanswered and goes there with a click; a choice
    // question offers only the letters of its own options.
    void overviewAndOwnOptions()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        // The first question's text lists only options A to C, so the D to F buttons stay hidden.
        const QStringList questions{fx::addQuestion(1, str("B"), str("1+1=? A.1 B.2 C.3")), fx::addQuestion(2, str("110000")),
                                    fx::addQuestion(4, str("abc"))};
        const QString paper = fx::recordPaper(str("卷二"), questions, {{1, 5}, {2, 4}, {4, 3}});
        const TestRow test = fx::addTest(str("小测"), 1, at(10, 0), 60, {paper});
        fx::enroll(test.gid, str("ww"));
        fx::actAs(str("ww"));
        Clock::setFixed(at(10, 1));
        Tfrmtest form;
        form.show();
        click(&form, "BitBtn1");
        for (const char *shown : {"rbA", "rbB", "rbC"})
            QVERIFY2(child<QRadioButton>(&form, shown)->isVisible(), shown);
        for (const char *hidden : {"rbD", "rbE", "rbF"})
            QVERIFY2(!child<QRadioButton>(&form, hidden)->isVisible(), hidden);
        auto *overview = child<QListWidget>(&form, "lstOverview");
        QCOMPARE(overview->count(), 3);
        // Question numbers start at 1. All three are unanswered before any click.
        QCOMPARE(form.unanswered(), (QList<int>{1, 2, 3}));
        click(&form, "rbB");
        QCOMPARE(form.unanswered(), (QList<int>{2, 3}));
        // An answered question shows its bare number; an unanswered one carries the marker text.
        QCOMPARE(overview->item(0)->text(), str("1"));
        QCOMPARE(overview->item(2)->text(), str("3 未答"));
        QCOMPARE(text(&form, "lblOverview"), str("已答1题，未答2题"));
        // A click on the third goes there.
        QTest::mouseClick(overview->viewport(), Qt::LeftButton, {}, overview->visualItemRect(overview->item(2)).center());
        QCOMPARE(text(&form, "Label3"), str("本次考试共3题,您现在做到3题"));
    }

    // A shuffled test: the window shows the options in the student's own order, the letter he
    // clicks is judged as the option it stands for, and a window opened again shows the same order
    // with his answer.
    void shuffledOptions()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        const QString question = fx::addQuestion(1, str("C"));
        // Rewrites the question to four options with the key C, the option 7.
        MainData().exec(str("update kx_question set question=:q where gid=:g"),
                        {{str("q"), QByteArray("<p>哪个是质数？</p><p>A. 4</p><p>B. 6</p><p>C. 7</p><p>D. 9</p>")}, {str("g"), question}});
        const QString paper = fx::recordPaper(str("卷三"), {question}, {{1, 5}});
        TestRow test = fx::addTest(str("选项随机"), 1, at(10, 0), 60, {paper});
        // Turns shuffling on and saves the test; save must return an empty result.
        test.shuffled = true;
        QVERIFY(TestSetup::save(test, {paper}, {}).isEmpty());
        fx::enroll(test.gid, str("zl"));
        fx::actAs(str("zl"));
        Clock::setFixed(at(10, 1));
        // Finds the letter the window shows in front of 7, which is the correct option after
        // shuffling.
        const auto shownLetterOfSeven = [](QWidget *form) {
            const QRegularExpression mark(str("([A-D])\\.\\s*7"));
            return mark.match(child<QTextEdit>(form, "rve1")->toPlainText()).captured(1);
        };
        QString shown, text;
        {
            Tfrmtest form;
            form.show();
            click(&form, "BitBtn1");
            shown = shownLetterOfSeven(&form);
            text = child<QTextEdit>(&form, "rve1")->toPlainText();
            QVERIFY(!shown.isEmpty());
            // Clicking that shown letter must store the original letter C and be judged right.
            click(&form, str("rb") + shown);
            QCOMPARE(his(test.gid, 0).hisadx, str("C"));
            QCOMPARE(his(test.gid, 0).isright, str("正确"));
        }
        // A second window must show the same text and have the same letter checked.
        Tfrmtest again;
        again.show();
        click(&again, "BitBtn1");
        QCOMPARE(child<QTextEdit>(&again, "rve1")->toPlainText(), text);
        QVERIFY(child<QRadioButton>(&again, str("rb") + shown)->isChecked());
    }

    // In server mode a computer whose clock is off the server's may take no test.
    void clockOffServer()
    {
        if (!PgBank::available())
            QSKIP("no PostgreSQL test server");
        TestBank bank(str("postgres"));
        BANK_OR_SKIP(bank);
        // A local clock 30 seconds ahead of the server's is refused, and the start button stays
        // disabled.
        Clock::setFixed(QDateTime::currentDateTime().addSecs(30));
        Tfrmtest form;
        QCOMPARE(text(&form, "Label1"), str("本地电脑时间与服务器时间相差太大，不能考试"));
        QVERIFY(!child<QPushButton>(&form, "BitBtn1")->isEnabled());
        // With the clock reset the check passes, and the window reports that there is no test to
        // take.
        Clock::reset();
        Tfrmtest fine;
        QCOMPARE(text(&fine, "Label1"), str("没有需要参加的考试"));
    }
};

// Creates the application object and runs every private slot as a test.
QTEST_MAIN(TestTestForm)
#include "tst_testform.moc"
