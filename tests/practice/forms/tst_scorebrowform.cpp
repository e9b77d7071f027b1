#include "../PracticeFixture.h"
#include "Fixtures.h"
#include "FormDriver.h"
#include "ScriptedPrompter.h"
#include "core/TextCodec.h"
#include "practice/forms/ScoreChart.h"
#include "practice/forms/Tfrmscorebrow.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace lv;
using fx::str;

namespace {
QString fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? fromGbk(f.readAll()) : QString();
}
} // namespace

class TestScoreBrowForm final : public QObject
{
    Q_OBJECT
private slots:
    void browsesAndAnalyses()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        const QString test = fx::smallClass();
        // A student whose name a spreadsheet would take for a formula, never graded.
        fx::enroll(test, str("H"), str("=HYPERLINK(\"x\")"));
        const QString grader = fx::addStaff(str("t1"), str("李老师"));
        MainData().exec(str("update kx_testxs set pjr=:p where loginname='A'"), {{str("p"), grader}});

        Tfrmscorebrow form;
        form.show();
        auto *grid = child<QTableView>(&form, "DBGrid1");
        QCOMPARE(grid->model()->rowCount(), 8);
        // A click on 最终得分 sorts by the score as a number.
        grid->horizontalHeader()->setSortIndicator(3, Qt::DescendingOrder);
        QCOMPARE(grid->model()->index(0, 2).data().toString(), str("学生A"));
        QCOMPARE(grid->model()->index(0, 3).data().toString(), str("8"));
        QCOMPARE(grid->model()->index(0, 4).data().toString(), str("李老师"));
        QCOMPARE(grid->model()->index(1, 3).data().toString(), str("6"));

        grid->setCurrentIndex(grid->model()->index(0, 0));
        child<QTabWidget>(&form, "PageControl1")->setCurrentIndex(1);
        QCOMPARE(child<QTableView>(&form, "DBGrid2")->model()->rowCount(), 4);
        QCOMPARE(child<QLabel>(&form, "lblDetailSum")->text(), str("系统给分合计:0  老师给分合计:8"));

        QCOMPARE(child<QLabel>(&form, "lblStats")->text(), str("共6人有成绩，平均分4.67，中位数4.50"));
        QVERIFY(form.findChild<ScoreChart *>()->title().contains(str("平均分4.67")));
        QCOMPARE(form.distribution().counts, (QList<int>{0, 0, 1, 1, 1, 1, 1, 0, 1, 0}));

        child<QPushButton>(&form, "btnAnalyse")->click();
        auto *items = child<QTableView>(&form, "DBGrid3");
        QCOMPARE(items->model()->rowCount(), 4);
        QCOMPARE(items->model()->index(3, 4).data().toString(), str("0.17"));
        QCOMPARE(items->model()->index(3, 6).data().toString(), str("是"));
        QCOMPARE(items->model()->index(0, 6).data().toString(), QString());

        child<QPushButton>(&form, "BitBtn2")->click();
        const QString summary = fileText(form.lastExport());
        QVERIFY2(summary.contains(str("\"'=HYPERLINK(\"\"x\"\")\"")), qPrintable(summary));
        QVERIFY(summary.startsWith(str("考试名称,登录名称,真实姓名,最终得分")));
        child<QPushButton>(&form, "btnExportItems")->click();
        QVERIFY(fileText(form.lastExport()).contains(str("4,四,6,1,0.17,'-0.50,是")));
        child<QPushButton>(&form, "btnExportChart")->click();
        QVERIFY(fileText(form.lastExport()).contains(str("中位数,4.50")));

        child<QLineEdit>(&form, "Edit2")->setText(str("学生A"));
        child<QPushButton>(&form, "BitBtn1")->click();
        QCOMPARE(grid->model()->rowCount(), 1);
    }
};

QTEST_MAIN(TestScoreBrowForm)
#include "tst_scorebrowform.moc"
