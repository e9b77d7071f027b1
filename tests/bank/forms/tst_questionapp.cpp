/*
 * Exercises the approval form Tfrmquestionapp and the detail dialog Tfrmquestiondetail, each test
 * on a fresh bank. open() builds a sqlite TestBank and a ScriptedPrompter, logs in as admin and
 * sets MainData().SysApproveNum to the number of approval levels. Tests then set
 * CurrentUser.ApproveNum to choose the approver's level, build the form, and click buttons found
 * by object name. Results are read back from kx_question and kx_approve rather than from the form,
 * and messages are read from the prompter; cleanup() drops both objects after every test.
 */
#include "tst_questioninput_support.h"

#include "bank/Approval.h"
#include "bank/forms/Pickers.h"
#include "bank/forms/Tfrmquestionapp.h"
#include "bank/forms/Tfrmquestiondetail.h"
#include "core/forms/ModuleRegistry.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

using namespace lv;
using namespace qt;

namespace {

// The two columns that together give a question's approval state, as stored text: approvenum
// counts the levels passed so far, and in these tests sta moves from "1" to "0" only when the last
// level passes.
struct Pair
{
    QString approvenum;
    QString sta;
};

// Each call queries both columns again through column(), so a check made after a click sees what
// was actually written.
Pair stateOf(const QString &gid)
{
    return {column(gid, QStringLiteral("approvenum")), column(gid, QStringLiteral("sta"))};
}

// Row count of the form's DBGridEh1 model, which is the list of questions waiting at the user's
// level.
int rows(QObject *form)
{
    return child<QTableView>(form, QStringLiteral("DBGridEh1"))->model()->rowCount();
}

} // namespace

class TestQuestionApp final : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestBank> m_bank;
    // Holds the scripted answers given through answer() and records every info and question shown;
    // it is replaced by each open().
    std::unique_ptr<ScriptedPrompter> m_prompter;

    // Bank first, then prompter, then login; if the bank failed or the login is refused this
    // returns false, so QVERIFY(open(...)) ends the test before SysApproveNum is touched.
    bool open(int approvalLevels)
    {
        m_bank = std::make_unique<TestBank>(QStringLiteral("sqlite"));
        m_prompter = std::make_unique<ScriptedPrompter>();
        if (!m_bank->ok() || !loginAs(QStringLiteral("admin"), QStringLiteral("123456")))
            return false;
        MainData().SysApproveNum = approvalLevels;
        return true;
    }

private slots:
    // QtTest calls this after every test function; the prompter goes first, in the reverse order
    // of creation in open().
    void cleanup()
    {
        m_prompter.reset();
        m_bank.reset();
    }

    void registered()
    {
        // Registration has to happen before either name can be found in ModuleRegistry.
        registerAllModules();
        QVERIFY(ModuleRegistry::contains(QStringLiteral("Tfrmquestioninput")));
        QVERIFY(ModuleRegistry::contains(QStringLiteral("Tfrmquestionapp")));
    }

    // Traces one question through two levels: it is added at approvenum 0 and sta 1, a level-1
    // approval raises approvenum to 1, and a level-2 approval raises it to 2 and sets sta to 0.
    void approveThroughTwoLevels()
    {
        QVERIFY(open(2));
        const QString gid = addQuestion(QStringLiteral("待审核的题"), CurrentUser.Id);
        QCOMPARE(stateOf(gid).approvenum, QStringLiteral("0"));
        QCOMPARE(stateOf(gid).sta, QStringLiteral("1"));

        // The inner block destroys the level-1 form before the level-2 form is built, so the
        // second form loads its list for the new level.
        CurrentUser.ApproveNum = 1;
        {
            Tfrmquestionapp form;
            QCOMPARE(form.windowTitle(), QStringLiteral("题目审核"));
            QCOMPARE(form.objectName(), QStringLiteral("Tfrmquestionapp"));
            QVERIFY(child<QPushButton>(&form, QStringLiteral("BitBtn1"))->isHidden());
            auto *approve = child<QPushButton>(&form, QStringLiteral("BitBtn4"));
            QCOMPARE(approve->text(), QStringLiteral("审核通过"));
            // With CurrentUser.ApproveNum at 1 the form reports level 1, and that is the level
            // this approval is recorded under.
            QCOMPARE(form.SaveApproveLevel(), 1);
            QCOMPARE(rows(&form), 1);
            QCOMPARE(form.currentGid(), gid);
            approve->click();
            QCOMPARE(m_prompter->lastInfo(), QStringLiteral("审核通过"));
            QCOMPARE(stateOf(gid).approvenum, QStringLiteral("1"));
            QCOMPARE(stateOf(gid).sta, QStringLiteral("1"));
            // Once approved at level 1 the question no longer waits at that level, so the list
            // becomes empty.
            QCOMPARE(rows(&form), 0);
            // With nothing left to approve the button says so instead of approving a blank question.
            approve->click();
            QCOMPARE(m_prompter->lastInfo(), QStringLiteral("没有可审核的题目"));
        }
        CurrentUser.ApproveNum = 2;
        Tfrmquestionapp form;
        auto *approve = child<QPushButton>(&form, QStringLiteral("BitBtn4"));
        // At the last level the approve button reads 入库 instead of 审核通过, because this approval
        // moves the question into the bank (sta becomes 0).
        QCOMPARE(approve->text(), QStringLiteral("入库"));
        QCOMPARE(rows(&form), 1);
        approve->click();
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("审核通过"));
        QCOMPARE(stateOf(gid).approvenum, QStringLiteral("2"));
        QCOMPARE(stateOf(gid).sta, QStringLiteral("0"));
        // One kx_approve row for each level passed: 2 after both approvals.
        QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_approve where gid=:g"), {{QStringLiteral("g"), gid}}).toInt(), 2);
    }

    // Edits made in the form before approving are written together with the approval.
    void approvalKeepsChanges()
    {
        QVERIFY(open(2));
        const QString gid = addQuestion(QStringLiteral("原题"), CurrentUser.Id);
        CurrentUser.ApproveNum = 1;
        Tfrmquestionapp form;
        child<QLineEdit>(&form, QStringLiteral("memo"))->setText(QStringLiteral("审核时改的"));
        child<QPushButton>(&form, QStringLiteral("BitBtn4"))->click();
        QCOMPARE(column(gid, QStringLiteral("memo")), QStringLiteral("审核时改的"));
        QCOMPARE(stateOf(gid).approvenum, QStringLiteral("1"));
        QCOMPARE(stateOf(gid).sta, QStringLiteral("1"));
    }

    void saveWithoutApproving()
    {
        QVERIFY(open(2));
        const QString gid = addQuestion(QStringLiteral("题"), CurrentUser.Id, 1);
        // Puts every question at level 1 already done, so it waits for a level-2 user.
        MainData().exec(QStringLiteral("update kx_question set approvenum='1'"));
        CurrentUser.ApproveNum = 2;
        Tfrmquestionapp form;
        QCOMPARE(rows(&form), 1);
        editor(&form, QStringLiteral("REquestion"))->insertPlainText(QStringLiteral("改"));
        // BitBtn2 saves instead of approving, yet the stored approvenum still rises to the user's
        // level 2 while sta stays 1, and the question leaves the list.
        child<QPushButton>(&form, QStringLiteral("BitBtn2"))->click();
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("保存成功"));
        QCOMPARE(stateOf(gid).approvenum, QStringLiteral("2"));
        QCOMPARE(stateOf(gid).sta, QStringLiteral("1"));
        QCOMPARE(rows(&form), 0);
    }

    void userWithoutLevelSeesNothing()
    {
        QVERIFY(open(2));
        addQuestion(QStringLiteral("题"), CurrentUser.Id);
        // Level 0 means no approval rights, so no question is listed even though one is waiting.
        CurrentUser.ApproveNum = 0;
        Tfrmquestionapp form;
        QCOMPARE(rows(&form), 0);
    }

    // Each row gives the system level count, the user's level and the start of the notice expected
    // with an empty list, e.g. user level 3 against 1 system level names both numbers.
    void emptyListSaysWhy_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<int>("userLevel");
        QTest::addColumn<QString>("reason");
        QTest::newRow("approval off") << 0 << 1 << QStringLiteral("系统未启用审核");
        QTest::newRow("no level") << 2 << 0 << QStringLiteral("您的审核级别为0");
        QTest::newRow("level beyond") << 1 << 3 << QStringLiteral("您的审核级别（3）超过系统设置的审核级数（1）");
        QTest::newRow("nothing waiting") << 2 << 2 << QStringLiteral("目前没有等待您审核（第2级）的题目");
    }
    // No question is added here, so the list is empty in every row and only the reason differs.
    void emptyListSaysWhy()
    {
        QFETCH(int, levels);
        QFETCH(int, userLevel);
        QFETCH(QString, reason);
        QVERIFY(open(levels));
        CurrentUser.ApproveNum = userLevel;
        Tfrmquestionapp form;
        QCOMPARE(rows(&form), 0);
        auto *notice = child<QLabel>(&form, QStringLiteral("lbnotice"));
        // startsWith allows the notice to carry more text after the reason.
        QVERIFY2(notice->text().startsWith(reason), qPrintable(notice->text()));
        QVERIFY(!notice->isHidden());

        // 保存 on the blank question of an empty list stores nothing and says so.
        child<QPushButton>(&form, QStringLiteral("BitBtn2"))->click();
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("没有要保存的题目，请先录入题目内容"));
        // The blank question shown for an empty list is not inserted by the save button.
        QCOMPARE(questionCount(), 0);
    }

    void noticeGoesWhenQuestionsWait()
    {
        QVERIFY(open(2));
        addQuestion(QStringLiteral("待审"), CurrentUser.Id);
        CurrentUser.ApproveNum = 1;
        Tfrmquestionapp form;
        // The notice stays hidden while a question waits at the user's level.
        QVERIFY(child<QLabel>(&form, QStringLiteral("lbnotice"))->isHidden());
        child<QPushButton>(&form, QStringLiteral("BitBtn4"))->click();
        // After the only waiting question is approved, the notice is filled in and shows the
        // level-1 reason, so it is refreshed when the list empties, not only when the form is
        // built.
        QCOMPARE(child<QLabel>(&form, QStringLiteral("lbnotice"))->text(),
                 QStringLiteral("目前没有等待您审核（第1级）的题目"));
    }

    // Each row names the button clicked, whether the dialog ends Accepted, and the approvenum and
    // sta expected afterwards.
    void detailDialog_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("approvenum");
        QTest::addColumn<QString>("sta");
        // Saving from the detail dialog sends an approved question back to the start: approvenum
        // 0, sta 1.
        QTest::newRow("保存") << "BitBtn2" << true << "0" << "1";
        QTest::newRow("关闭 cancel") << "BitBtn4" << false << "2" << "0";
        // BitBtn4 closes as rejected and bcancel closes as accepted; neither changes the stored
        // state.
        QTest::newRow("关闭 ok") << "bcancel" << true << "2" << "0";
    }
    void detailDialog()
    {
        QFETCH(QString, button);
        QFETCH(bool, accepted);
        QFETCH(QString, approvenum);
        QFETCH(QString, sta);
        QVERIFY(open(2));
        // Owned by another user and already fully approved, with questionkeyword nulled so the
        // save row can show it being rewritten.
        const QString gid = addQuestion(QStringLiteral("入库的题"), QStringLiteral("OTHER"));
        MainData().exec(QStringLiteral("update kx_question set approvenum='2',sta='0',questionkeyword=null"));
        Tfrmquestiondetail dialog(gid);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("查看明细"));
        QCOMPARE(dialog.workbench()->currentGid(), gid);
        // The dialog shows a single question, so the list grid, answer tabs and BitBtn1 are
        // hidden.
        QVERIFY(child<QWidget>(&dialog, QStringLiteral("DBGridEh1"))->isHidden());
        QVERIFY(child<QWidget>(&dialog, QStringLiteral("pcanswer"))->isHidden());
        QVERIFY(child<QWidget>(&dialog, QStringLiteral("BitBtn1"))->isHidden());
        // Shown first so that isVisible() after the click proves the button closed it.
        dialog.show();
        child<QPushButton>(&dialog, button)->click();
        QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(stateOf(gid).approvenum, approvenum);
        QCOMPARE(stateOf(gid).sta, sta);
        if (button == QLatin1String("BitBtn2"))
            QCOMPARE(column(gid, QStringLiteral("questionkeyword")), QStringLiteral(" "));
    }

    void detailDelete()
    {
        // Approval levels set to 0, so deletion runs without any approval state.
        QVERIFY(open(0));
        const QString gid = addQuestion(QStringLiteral("删"), CurrentUser.Id);
        Tfrmquestiondetail dialog(gid);
        dialog.show();
        child<QPushButton>(&dialog, QStringLiteral("BitBtn3"))->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(questionCount(), 0);
        // ShowQuestionDetail refuses a gid that no longer exists and tells the user so.
        QVERIFY(!ShowQuestionDetail(gid));
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("题目不存在或已被删除"));
    }

    // The question was deleted elsewhere while its changes waited: saving them on closing fails,
    // and the dialog stays open with them until the user gives them up.
    void detailStaysOpenWhenSavingFails()
    {
        QVERIFY(open(0));
        const QString gid = addQuestion(QStringLiteral("别处删掉的题"), CurrentUser.Id);
        Tfrmquestiondetail dialog(gid);
        dialog.show();
        child<QLineEdit>(&dialog, QStringLiteral("memo"))->setText(QStringLiteral("没保存的备注"));
        // Removes the row underneath the open dialog so that the save made on closing has nothing
        // to update.
        MainData().exec(QStringLiteral("delete from kx_question"));
        // mrOk answers the save question, so closing tries to save and fails.
        m_prompter->answer({mrOk});
        child<QPushButton>(&dialog, QStringLiteral("BitBtn4"))->click();
        // The failed save keeps the dialog open with the edited memo still in it.
        QVERIFY(dialog.isVisible());
        QVERIFY2(m_prompter->lastInfo().contains(QStringLiteral("题目不存在或已被删除")), qPrintable(m_prompter->lastInfo()));
        QCOMPARE(questionCount(), 0);
        QCOMPARE(child<QLineEdit>(&dialog, QStringLiteral("memo"))->text(), QStringLiteral("没保存的备注"));

        // Closing again asks again; Cancel drops the changes and closes.
        m_prompter->answer({mrCancel});
        child<QPushButton>(&dialog, QStringLiteral("bcancel"))->click();
        // Two save questions in all: one per close attempt.
        QCOMPARE(m_prompter->questions.size(), 2);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(questionCount(), 0);
    }

    // An empty approval list starts a new question; typing into it does not make it approvable.
    void newQuestionIsNotApproved()
    {
        QVERIFY(open(2));
        CurrentUser.ApproveNum = 1;
        Tfrmquestionapp form;
        QCOMPARE(rows(&form), 0);
        // With nothing waiting, the form is on a new, unsaved question.
        QVERIFY(form.isNewQuestion());
        editor(&form, QStringLiteral("REquestion"))->insertPlainText(QStringLiteral("没人录入过的题"));
        // Text typed into the new question does not make it approvable: nothing is written to
        // kx_question or kx_approve.
        child<QPushButton>(&form, QStringLiteral("BitBtn4"))->click();
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("没有可审核的题目"));
        QCOMPARE(questionCount(), 0);
        QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_approve")).toInt(), 0);
    }

    // A whole source text cut into questions with their answers, then approved in two levels.
    // A long approval list shows its first page at once and the rest as the grid scrolls down.
    void longListComesInPages()
    {
        QVERIFY(open(1));
        // 30 rows more than one page, so exactly one fetchMore is needed to load the rest.
        const int waiting = QuestionStore::ApprovalPageSize + 30;
        {
            // One transaction for all inserts, committed once.
            WriteTransaction tx(MainData());
            for (int i = 0; i < waiting; ++i)
                MainData().exec(QStringLiteral("insert into kx_question(gid,title,sta,approvenum,lrsj,catalogid,kind) "
                                               "values(:gid,:title,'1','0',:t,'CQ',:k)"),
                                {{QStringLiteral("gid"), QStringLiteral("G%1").arg(i, 4, 10, QLatin1Char('0'))},
                                 {QStringLiteral("k"), MainData().KindIds.value(0)},
                                 {QStringLiteral("title"), QStringLiteral("第%1题").arg(i)},
                                 {QStringLiteral("t"), QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(i)}});
            tx.commit();
        }
        CurrentUser.ApproveNum = 1;
        Tfrmquestionapp form;
        auto *grid = child<QTableView>(&form, QStringLiteral("DBGridEh1"));
        QCOMPARE(rows(&form), QuestionStore::ApprovalPageSize);
        QCOMPARE(grid->model()->index(0, 0).data().toString(), QStringLiteral("第0题"));
        // The first page does not hold every row, so the model reports more to fetch.
        QVERIFY(grid->model()->canFetchMore({}));
        grid->model()->fetchMore({});
        // A single fetchMore brings in the remaining 30 rows.
        QCOMPARE(rows(&form), waiting);
        QVERIFY(!grid->model()->canFetchMore({}));
        QCOMPARE(grid->model()->index(waiting - 1, 0).data().toString(), QStringLiteral("第%1题").arg(waiting - 1));
        // A reload keeps every row that was shown.
        form.reloadList();
        QCOMPARE(rows(&form), waiting);
    }

    // Cuts a 200-question source in the entry form, then approves every question at both levels.
    void twoHundredQuestions()
    {
        QVERIFY(open(2));
        const int count = 200;
        const QStringList letters = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
        QString source;
        for (int i = 1; i <= count; ++i)
            source += QStringLiteral("%1. 第%1题：下列说法正确的是\n%2\n").arg(i).arg(letters.at(i % 4));
        Tfrmquestioninput form;
        RichTextEdit *rves = editor(&form, QStringLiteral("rves"));
        rves->setPlainText(source);
        for (int i = 1; i <= count; ++i) {
            // The first paragraph of the source is the next question line; actNewQuestion cuts it
            // into a new question.
            QVERIFY(selectFirstParagraph(rves));
            trigger(&form, QStringLiteral("actNewQuestion"));
            if (i == 1)
                fileUnderCatalog(&form, 1);
            // After the cut, the first paragraph is the answer letter.
            QVERIFY(selectFirstParagraph(rves));
            trigger(&form, QStringLiteral("actSetAnswer"));
            // A letter answer stays in the source text: the teacher deletes it before the next cut.
            trigger(&form, QStringLiteral("actSourceClear"));
        }
        // Any refused cut or answer would have left an info message.
        QVERIFY2(m_prompter->infos.isEmpty(), qPrintable(m_prompter->infos.join(u'|')));
        QVERIFY(text(rves).trimmed().isEmpty());
        QCOMPARE(questionCount(), count);
        QCOMPARE(questionCount(QStringLiteral("title='57. 第57题：下列说法正确的是' and adx='B'")), 1);
        // Every question starts unapproved: sta 1, approvenum 0.
        QCOMPARE(questionCount(QStringLiteral("sta='1' and approvenum='0'")), count);

        QStringList gids;
        QSqlQuery q = MainData().query(QStringLiteral("select gid from kx_question"));
        while (q.next())
            gids << q.value(0).toString();
        for (int level = 1; level <= 2; ++level) {
            CurrentUser.ApproveNum = level;
            // ApprovalRows returns all 200 at each level, because level 2 runs only after every
            // question has passed level 1.
            QCOMPARE(QuestionStore::ApprovalRows(level).size(), count);
            for (const QString &gid : gids)
                QVERIFY(Approval::Approve(gid));
        }
        QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question where sta='0'")).toInt(), count);
        // Two levels times 200 questions gives 400 kx_approve rows.
        QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_approve")).toInt(), 2 * count);
        rves->clear();
    }
};

// QTEST_MAIN supplies main(), which creates the application and runs each private slot in order;
// the .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestQuestionApp)
#include "tst_questionapp.moc"
