/*
 * Drives the exam setup form end to end against a test bank. It seeds a question, a one-question
 * paper, a template account and a teacher, and fixes the clock. It then fills the form's widgets
 * by object name and checks both the prompter's messages and the rows the form wrote. The saved
 * test, its imported students and the extra-time changes build on one another, so the steps must
 * run in the order written. The test queues file names and button answers on the ScriptedPrompter
 * before each action and reads its last information message afterwards.
 */
#include "Fixtures.h"
#include "FormDriver.h"
#include "../PracticeFixture.h"
#include "ScriptedPrompter.h"
#include "core/Clock.h"
#include "core/TextCodec.h"
#include "core/XlsxWriter.h"
#include "core/forms/ModuleRegistry.h"
#include "practice/forms/Tfrmexamset.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;
using fx::str;

namespace {
// Returns the path even when the file cannot be opened, so a write failure surfaces later as a
// failed import rather than here.
QString writeFile(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}
} // namespace

class TestExamSetForm final : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs cleanup after each test function, so a clock fixed in one slot does not carry
    // into the next.
    void cleanup() { Clock::reset(); }

    // A teacher sets up a test with a paper, a grader and a rights template, then imports its
    // students: a broken file is refused whole with its line number, a GBK file goes in.
    void setsUpAndImports()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        // Now is 8:00 on March 1, before the 9:00 begin typed below; the later end of February 1
        // lies before this time, which is what makes the test count as ended at the close.
        Clock::setFixed(QDateTime(QDate(2026, 3, 1), QTime(8, 0)));
        const QString q = fx::addQuestion(1, str("A"));
        const QString paper = fx::recordPaper(str("第一套"), {q}, {{1, 5}});
        // The template account's role may not grade; the teacher's may.
        const QString templ = fx::addStaff(str("tmpl"), str("模板账号"), 0, 0);
        // addStaff gives every account ROLE-T, so only the template account is moved off it here.
        MainData().exec(str("update kx_user set roleid='ROLE-TPL' where id=:id"), {{str("id"), templ}});
        fx::addStaff(str("wang"), str("王老师"));
        // The menu row grants the grading form to ROLE-T only, so wang may grade while the
        // template account, now ROLE-TPL, must be missing from the graders grid yet still offered
        // in the template combo.
        MainData().exec(str("insert into kx_rolemenu(id,roleid,controlname) values('RM-T','ROLE-T','Tfrmtestpj')"));
        // The saved test's lrr is compared with this user's id further down.
        fx::actAs(str("admin"));

        registerAllModules();
        QVERIFY(ModuleRegistry::contains(str("tfrmexamset")));
        Tfrmexamset form;
        form.show();
        // A new test must start in fixed mode with 60 minutes.
        child<QPushButton>(&form, "BitBtn1")->click();
        QVERIFY(child<QRadioButton>(&form, "rbFixed")->isChecked());
        QCOMPARE(child<QSpinBox>(&form, "DBEdit2")->value(), 60);
        child<QLineEdit>(&form, "DBEdit1")->setText(str("期中考试"));
        child<QDateTimeEdit>(&form, "dtBegin")->setDateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
        child<QDateTimeEdit>(&form, "dtEnd")->setDateTime(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
        // In fixed mode the stored end is begin plus duration, 9:00 + 90 minutes = 10:30 on March
        // 1, and the March 5 end typed above is not kept.
        child<QSpinBox>(&form, "DBEdit2")->setValue(90);
        auto *tmpl = child<QComboBox>(&form, "DBLookupComboBox1");
        tmpl->setCurrentIndex(tmpl->findText(str("模板账号")));
        auto *papers = child<QTableWidget>(&form, "DBGridPapers");
        QCOMPARE(papers->rowCount(), 1);
        papers->item(0, 0)->setCheckState(Qt::Checked);
        auto *graders = child<QTableWidget>(&form, "DBGridGraders");
        for (int r = 0; r < graders->rowCount(); ++r)
            QVERIFY(graders->item(r, 1)->text() != str("模板账号"));
        QVERIFY(tmpl->findText(str("模板账号")) >= 0);
        for (int r = 0; r < graders->rowCount(); ++r)
            if (graders->item(r, 1)->text() == str("王老师"))
                graders->item(r, 0)->setCheckState(Qt::Checked);
        child<QPushButton>(&form, "BitBtn2")->click();
        QCOMPARE(prompter.lastInfo(), str("保存成功"));
        QSqlQuery t = MainData().query(str("select gid,tendtime,isfinish,lrr from kx_testset"));
        QVERIFY(t.next());
        const QString testGid = t.value(0).toString();
        QCOMPARE(TMainData::readTime(t.value(1)), QDateTime(QDate(2026, 3, 1), QTime(10, 30)));
        QCOMPARE(t.value(2).toInt(), 1);
        QCOMPARE(t.value(3).toString(), CurrentUser.Id);
        QCOMPARE(TestSetup::linkedPapers(testGid), QStringList{paper});
        QCOMPARE(TestSetup::linkedGraders(testGid).size(), 1);

        QTemporaryDir dir;
        // The third line, counting the header as the first, has only two fields. The whole file is
        // refused, so zs on the valid second line is not stored either.
        const QString broken = writeFile(dir, "broken.csv", toGbk(str("登录名,姓名,密码\nzs,张三,1\nls,李四\n")));
        prompter.nextFile(broken);
        child<QAction>(&form, "N1")->trigger();
        QVERIFY2(prompter.lastInfo().contains(str("第3行")), qPrintable(prompter.lastInfo()));
        QCOMPARE(fx::countOf(str("select count(*) from kx_testxs")), 0);

        // Both files are GBK bytes, so the import must decode that encoding for the names to
        // match.
        const QString good = writeFile(dir, "xs.csv", toGbk(str("登录名,姓名,密码\nzs,张三,1\nls,李四,2\n")));
        prompter.nextFile(good);
        child<QAction>(&form, "N1")->trigger();
        QCOMPARE(prompter.lastInfo(), str("数据导入成功"));
        auto *students = child<QTableView>(&form, "DBGridStudents");
        QCOMPARE(students->model()->rowCount(), 2);
        // Each imported student also gets an account with attr '1'; exactly one for 张三 shows it is
        // not created twice.
        QCOMPARE(fx::countOf(str("select count(*) from kx_user where attr='1' and truename=:n"), {{str("n"), str("张三")}}), 1);

        // Each of the next actions asks for confirmation. After mrOk the list drops to one row,
        // after mrCancel it keeps its row, and the following mrOk empties it.
        prompter.answer({mrOk});
        child<QAction>(&form, "N2")->trigger();
        QCOMPARE(students->model()->rowCount(), 1);
        prompter.answer({mrCancel});
        child<QAction>(&form, "N3")->trigger();
        QCOMPARE(students->model()->rowCount(), 1);
        prompter.answer({mrOk});
        child<QAction>(&form, "N3")->trigger();
        QCOMPARE(students->model()->rowCount(), 0);

        // A class list kept in a workbook: a damaged one stores no one, a sound one its students.
        prompter.nextFile(writeFile(dir, "bad.xlsx", QByteArray("PK\x03\x04 broken")));
        child<QAction>(&form, "N1")->trigger();
        QVERIFY2(prompter.lastInfo().contains(str("不是有效的Excel工作簿")), qPrintable(prompter.lastInfo()));
        QCOMPARE(students->model()->rowCount(), 0);
        // The sound workbook is written with the project's own writer; its first column becomes
        // the login name, as the check for name '001' shows.
        SheetTable list;
        list.headers = QStringList{str("学号"), str("姓名"), str("密码")};
        list.rows = {{str("001"), str("张三"), str("1")}, {str("002"), str("李四"), str("2")}};
        QString error;
        QVERIFY2(writeXlsxFile(dir.filePath(str("xs.xlsx")), list, &error), qPrintable(error));
        prompter.nextFile(dir.filePath(str("xs.xlsx")));
        child<QAction>(&form, "N1")->trigger();
        QCOMPARE(prompter.lastInfo(), str("数据导入成功"));
        QCOMPARE(students->model()->rowCount(), 2);
        QCOMPARE(fx::countOf(str("select count(*) from kx_user where name='001' and truename=:n"), {{str("n"), str("张三")}}), 1);

        // One student gets 20 extra minutes; the list shows them, and 0 takes them back.
        students->setCurrentIndex(students->model()->index(1, 0));
        child<QSpinBox>(&form, "spnExtra")->setValue(20);
        child<QPushButton>(&form, "btnExtra")->click();
        QCOMPARE(students->model()->index(1, 2).data().toString(), str("20 分"));
        QCOMPARE(students->model()->index(0, 2).data().toString(), QString());
        QCOMPARE(fx::countOf(str("select count(*) from kx_testxs where loginname='002' and ewsj=20")), 1);
        child<QSpinBox>(&form, "spnExtra")->setValue(0);
        child<QPushButton>(&form, "btnExtra")->click();
        QCOMPARE(students->model()->index(1, 2).data().toString(), QString());

        // Come any time keeps the typed end; after its end the test moves to 已结束.
        child<QRadioButton>(&form, "rbAnyTime")->setChecked(true);
        child<QDateTimeEdit>(&form, "dtEnd")->setDateTime(QDateTime(QDate(2026, 2, 1), QTime(9, 0)));
        child<QPushButton>(&form, "BitBtn2")->click();
        QCOMPARE(TMainData::readTime(MainData().scalar(str("select tendtime from kx_testset"))),
                 QDateTime(QDate(2026, 2, 1), QTime(9, 0)));
        QCOMPARE(child<QTableView>(&form, "DBGrid2")->model()->rowCount(), 1);
        QCOMPARE(child<QTableView>(&form, "DBGrid1")->model()->rowCount(), 0);
    }
};

QTEST_MAIN(TestExamSetForm)
#include "tst_examsetform.moc"
