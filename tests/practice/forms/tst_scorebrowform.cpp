/*
 * Drives the score-browsing window Tfrmscorebrow end to end. Most cases build a bank with
 * fixtures, open the window and read its grids, labels, chart and exported files through child
 * widgets found by object name. A ScriptedPrompter takes the place of message boxes, so shown
 * texts can be read back with lastInfo() or infos. The window's list model is the shared state: a
 * search with BitBtn1 rebuilds it, and the spread, the tests offered for analysis and the exports
 * follow the last search. countAxisWhole checks ScoreChart on its own with made-up distributions.
 */
#include "../PracticeFixture.h"
#include "Fixtures.h"
#include "FormDriver.h"
#include "ScriptedPrompter.h"
#include "core/Common.h"
#include "core/MainData.h"
#include "core/ServerRights.h"
#include "core/TextCodec.h"
#include "practice/forms/ScoreChart.h"
#include "practice/forms/Tfrmscorebrow.h"

#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

using namespace lv;
using fx::str;

namespace {
// Reads an exported file as text. A file that cannot be opened gives an empty string. A file
// without the leading byte-order mark gives a fixed marker text. Either way, the caller's contains
// or startsWith checks fail and print that text instead of matching by chance.
QString fileText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Exports are UTF-8 with a byte-order mark.
    const QByteArray bytes = f.readAll();
    // mid(3) drops the three mark bytes, so startsWith sees the header's first character.
    return bytes.startsWith("\xEF\xBB\xBF") ? QString::fromUtf8(bytes.mid(3)) : QStringLiteral("no byte-order mark");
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
        // Attempt A gets this staff member as grader, so the grader column must show the staff
        // name rather than the id.
        const QString grader = fx::addStaff(str("t1"), str("李老师"));
        MainData().exec(str("update kx_testxs set pjr=:p where loginname='A'"), {{str("p"), grader}});

        Tfrmscorebrow form;
        form.show();
        auto *grid = child<QTableView>(&form, "DBGrid1");
        QCOMPARE(grid->model()->rowCount(), 8);
        // A click on 最终得分 sorts by the score as a number.
        grid->horizontalHeader()->setSortIndicator(3, Qt::DescendingOrder);
        // Descending by score: row 0 is student A with the top score 8 and the grader's name, and
        // row 1 holds the next score, 6.
        QCOMPARE(grid->model()->index(0, 2).data().toString(), str("学生A"));
        QCOMPARE(grid->model()->index(0, 3).data().toString(), str("8"));
        QCOMPARE(grid->model()->index(0, 4).data().toString(), str("李老师"));
        QCOMPARE(grid->model()->index(1, 3).data().toString(), str("6"));

        // Making A's row current drives the detail page on tab 1. It lists A's four answers, whose
        // teacher-given points sum to 8 and system points to 0.
        grid->setCurrentIndex(grid->model()->index(0, 0));
        child<QTabWidget>(&form, "PageControl1")->setCurrentIndex(1);
        QCOMPARE(child<QTableView>(&form, "DBGrid2")->model()->rowCount(), 4);
        QCOMPARE(child<QLabel>(&form, "lblDetailSum")->text(), str("系统给分合计:0  老师给分合计:8"));

        // The spread is read as its page is shown.
        child<QTabWidget>(&form, "PageControl1")->setCurrentIndex(2);
        // smallClass gives eight attempts in the list, six of them scored, with mean 4.67 and
        // median 4.50.
        QCOMPARE(child<QLabel>(&form, "lblStats")->text(), str("共6人有成绩，平均分4.67，中位数4.50"));
        QVERIFY(form.findChild<ScoreChart *>()->title().contains(str("平均分4.67")));
        // Ten bins over the full score. The six scored students fall one each into bins 2, 3, 4,
        // 5, 6 and 8, so the counts sum to six.
        QCOMPARE(form.distribution().counts, (QList<int>{0, 0, 1, 1, 1, 1, 1, 0, 1, 0}));

        // The analysis gives one row per question. The fourth row has 0.17 in column 4 and the
        // flag text in column 6, which the first row leaves empty.
        child<QPushButton>(&form, "btnAnalyse")->click();
        auto *items = child<QTableView>(&form, "DBGrid3");
        QCOMPARE(items->model()->rowCount(), 4);
        QCOMPARE(items->model()->index(3, 4).data().toString(), str("0.17"));
        QCOMPARE(items->model()->index(3, 6).data().toString(), str("是"));
        QCOMPARE(items->model()->index(0, 6).data().toString(), QString());

        // lastExport() names the file just written, so each export is read before the next button
        // writes another.
        child<QPushButton>(&form, "BitBtn2")->click();
        const QString summary = fileText(form.lastExport());
        // The name that starts with = is exported as a quoted field: an apostrophe goes before it
        // and its inner quotes are doubled.
        QVERIFY2(summary.contains(str("\"'=HYPERLINK(\"\"x\"\")\"")), qPrintable(summary));
        QVERIFY(summary.startsWith(str("考试名称,登录名称,真实姓名,最终得分")));
        child<QPushButton>(&form, "btnExportItems")->click();
        QVERIFY(fileText(form.lastExport()).contains(str("4,四,6,1,0.17,-0.50,是")));
        child<QPushButton>(&form, "btnExportChart")->click();
        QVERIFY(fileText(form.lastExport()).contains(str("中位数,4.50")));
        // Both workbook exports must land in a .xlsx file that opens with the four-byte zip
        // local-header signature, which every xlsx package begins with.
        for (const char *button : {"btnExportXlsx", "btnExportItemsXlsx"}) {
            child<QPushButton>(&form, button)->click();
            QFile book(form.lastExport());
            QVERIFY2(form.lastExport().endsWith(str(".xlsx")) && book.open(QIODevice::ReadOnly), button);
            QVERIFY(book.read(4) == QByteArray("PK\x03\x04"));
        }

        child<QLineEdit>(&form, "Edit2")->setText(str("学生A"));
        child<QPushButton>(&form, "BitBtn1")->click();
        QCOMPARE(grid->model()->rowCount(), 1);
        // The spread shown follows the search, and so do the tests offered for analysis; text
        // typed after it changes neither until the next search.
        QCOMPARE(child<QLabel>(&form, "lblStats")->text(), str("共1人有成绩，平均分8.00，中位数8.00"));
        QCOMPARE(child<QComboBox>(&form, "cbTest")->count(), 1);
        // Typing B without searching leaves the spread at A's single score of 8.
        child<QLineEdit>(&form, "Edit2")->setText(str("学生B"));
        QCOMPARE(form.distribution().scored, 1);
        QCOMPARE(form.distribution().mean, 8.0);
        // A search that matches nobody empties the list, the spread and the test combo together.
        child<QLineEdit>(&form, "Edit2")->setText(str("没有这个学生"));
        child<QPushButton>(&form, "BitBtn1")->click();
        QCOMPARE(grid->model()->rowCount(), 0);
        QCOMPARE(form.distribution().scored, 0);
        QCOMPARE(child<QComboBox>(&form, "cbTest")->count(), 0);
    }

    // 释放评卷认领 gives up the claim on an attempt still to grade, and refuses a graded one, which
    // keeps its grader.
    void releasesAClaim()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        const QString test = fx::smallClass();
        const QString grader = fx::addStaff(str("t1"), str("李老师"));
        // A and G get the same grader, so the two outcomes below differ only by each attempt's
        // grading state.
        MainData().exec(str("update kx_testxs set pjr=:p where loginname in ('A','G')"), {{str("p"), grader}});
        // Reads pjr straight from the bank, so the check does not depend on what the window's
        // model shows.
        const auto graderOf = [](const char *login) {
            return MainData().scalar(str("select pjr from kx_testxs where loginname=:l"), {{str("l"), str(login)}}).toString();
        };

        Tfrmscorebrow form;
        form.show();
        auto *grid = child<QTableView>(&form, str("DBGrid1"));
        // Finds the row by login in column 1 and makes it current. It returns false when the login
        // is not listed, so QVERIFY stops the case before a button acts on the wrong row.
        const auto select = [grid](const char *login) {
            for (int r = 0; r < grid->model()->rowCount(); ++r)
                if (grid->model()->index(r, 1).data().toString() == str(login)) {
                    grid->setCurrentIndex(grid->model()->index(r, 0));
                    return true;
                }
            return false;
        };
        QVERIFY(select("G"));
        child<QPushButton>(&form, str("btnReleaseClaim"))->click();
        QCOMPARE(prompter.lastInfo(), str("已释放认领，其他评卷老师可以评阅这份答卷"));
        QCOMPARE(graderOf("G"), QString());
        // A second release of G finds no claim left and gets the refusal text.
        QVERIFY(select("G"));
        child<QPushButton>(&form, str("btnReleaseClaim"))->click();
        QCOMPARE(prompter.lastInfo(), str("这份答卷没有待评阅的认领"));

        QVERIFY(select("A"));
        child<QPushButton>(&form, str("btnReleaseClaim"))->click();
        QCOMPARE(prompter.lastInfo(), str("这份答卷没有待评阅的认领"));
        // The refused release leaves A's grader in place.
        QCOMPARE(graderOf("A"), grader);
    }

    // A student on a server bank, connected as his own server login: his attempt, its questions and
    // his score; the item analysis of the class is not his, and the window says so instead of
    // showing the server's refusal.
    void studentOnServerSeesHisOwn()
    {
        // A PostgreSQL bank, where ServerRights decides what the session may read.
        TestBank bank(str("postgres"));
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        fx::smallClass();
        // A's attempt was graded by one teacher, B's by another.
        for (const auto &[teacher, name, student] : {std::tuple{"T-1", "王老师", "A"}, std::tuple{"T-2", "李老师", "B"}}) {
            MainData().exec(str("insert into kx_user(id,name,truename,pwd,roleid,approvenum,isalldata,attr) "
                                "values(:id,:id,:t,'x','ROLE-T',0,1,'0')"),
                            {{str("id"), str(teacher)}, {str("t"), str(name)}});
            MainData().exec(str("update kx_testxs set pjr=:p where loginname=:l"), {{str("p"), str(teacher)}, {str("l"), str(student)}});
        }
        // Gives A's user a server identity, switches the connection to A's first login role and
        // logs in. The window then opens in a student session.
        const QString id = MainData().scalar(str("select id from kx_user where name='A'")).toString();
        ServerRights::setIdentity(MainData(), id, str("pa"));
        MainData().switchLogin(ServerRights::loginRoles(MainData(), str("A")).value(0), str("pa"));
        QVERIFY(loginAs(str("A"), str("pa")));
        QVERIFY(ServerRights::session(MainData()) == ServerRights::Session::Student);

        Tfrmscorebrow form;
        form.show();
        // Opening the window must put no message in front of the student.
        QVERIFY2(prompter.infos.isEmpty(), qPrintable(prompter.infos.join(u'|')));
        auto *grid = child<QTableView>(&form, str("DBGrid1"));
        QCOMPARE(grid->model()->rowCount(), 1);
        QCOMPARE(grid->model()->index(0, 1).data().toString(), str("A"));
        QCOMPARE(grid->model()->index(0, 4).data().toString(), str("王老师"));
        // The other teacher's name stays with the server.
        QVERIFY(MainData().scalar(str("select lv_grader_name('T-2')")).isNull());
        // The user table gives this session no value for T-2's name either.
        QVERIFY(!MainData().scalar(str("select truename from kx_user where id='T-2'")).isValid());
        QCOMPARE(form.distribution().scored, 1);
        QCOMPARE(form.distribution().fullScore, 10); // from the kinds of the paper he sat
        // A student cannot release grading claims, so the button is hidden.
        QVERIFY(!child<QPushButton>(&form, str("btnReleaseClaim"))->isVisible());
        auto *pages = child<QTabWidget>(&form, str("PageControl1"));
        pages->setCurrentIndex(1);
        QCOMPARE(child<QTableView>(&form, str("DBGrid2"))->model()->rowCount(), 4);
        // Tab 3 holds the item analysis. The staff-only label shows, the button is disabled and
        // the grid hidden. Calling analyse() directly still yields no items and no message.
        pages->setCurrentIndex(3);
        QVERIFY(child<QLabel>(&form, str("lblItemsForStaff"))->isVisible());
        QVERIFY(!child<QPushButton>(&form, str("btnAnalyse"))->isEnabled());
        QVERIFY(!child<QTableView>(&form, str("DBGrid3"))->isVisible());
        form.analyse();
        QVERIFY(form.items().isEmpty());
        QVERIFY2(prompter.infos.isEmpty(), qPrintable(prompter.infos.join(u'|')));
    }

    // A bank of many attempts: the list shows a page and reads on as the grid reaches its end,
    // while the spread covers every attempt; a sort by a column and an export take them all.
    void manyAttemptsArePaged()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        const QString test = NewId();
        // 1234 attempts are more than one page of the list. Logins s0000 to s1233 are zero-padded,
        // so text order matches insert order, and scores cycle through 0 to 99 by i % 100.
        const int attempts = 1234;
        {
            // All inserts go in one transaction, committed before the window opens and reads them.
            WriteTransaction tx(MainData());
            MainData().exec(str("insert into kx_testset(gid,tname,tksfs,tbegintime,tendtime,tkssc,isfinish) "
                                "values(:g,'期末考试',1,'2026-06-01 09:00:00','2026-06-01 10:00:00',60,1)"),
                            {{str("g"), test}});
            for (int i = 0; i < attempts; ++i)
                MainData().exec(str("insert into kx_testxs(gid,testid,loginname,truename,pwd,score1) values(:g,:t,:l,:n,'',:s)"),
                                {{str("g"), NewId()}, {str("t"), test}, {str("l"), str("s%1").arg(i, 4, 10, QLatin1Char('0'))},
                                 {str("n"), str("学生%1").arg(i)}, {str("s"), i % 100}});
            tx.commit();
        }
        Tfrmscorebrow form;
        form.resize(800, 400);
        form.show();
        auto *grid = child<QTableView>(&form, "DBGrid1");
        // The first page is shorter than the total, while the spread already counts all 1234
        // attempts.
        const int firstPage = grid->model()->rowCount();
        QVERIFY2(firstPage > 0 && firstPage < attempts, qPrintable(QString::number(firstPage)));
        QCOMPARE(grid->model()->index(0, 1).data().toString(), str("s0000"));
        QCOMPARE(form.distribution().scored, attempts);
        // Reaching the bottom loads more rows. QTRY waits, because the load may come later in the
        // event loop.
        grid->scrollToBottom();
        QTRY_VERIFY(grid->model()->rowCount() > firstPage);
        // Every attempt once, in the list's order.
        while (grid->model()->rowCount() < attempts) {
            const int before = grid->model()->rowCount();
            grid->scrollToBottom();
            QTRY_VERIFY(grid->model()->rowCount() > before);
        }
        QCOMPARE(grid->model()->rowCount(), attempts);
        // Strictly increasing logins show that no attempt is repeated across pages.
        for (int r = 1; r < attempts; ++r)
            QVERIFY(grid->model()->index(r - 1, 1).data().toString() < grid->model()->index(r, 1).data().toString());
        QCOMPARE(grid->model()->index(attempts - 1, 1).data().toString(), str("s1233"));

        // A new search starts again with a page; a sort takes every attempt in.
        child<QPushButton>(&form, "BitBtn1")->click();
        QCOMPARE(grid->model()->rowCount(), firstPage);
        // A sort loads all rows. The top score is 99 because i % 100 peaks there.
        grid->horizontalHeader()->setSortIndicator(3, Qt::DescendingOrder);
        QCOMPARE(grid->model()->rowCount(), attempts);
        QCOMPARE(grid->model()->index(0, 3).data().toString(), str("99"));
        child<QPushButton>(&form, "BitBtn1")->click();
        child<QPushButton>(&form, "BitBtn2")->click();
        // Each row carries one student name with this prefix, and the header has none, so the
        // count must equal the number of attempts.
        QCOMPARE(fileText(form.lastExport()).count(str("学生")), attempts);
    }

    // Every tick of the number of students is a whole number, whatever the class size.
    void countAxisWhole_data()
    {
        // Rows cover the small maxima 1 and 3 and a larger class whose biggest bin is 17.
        QTest::addColumn<QList<int>>("counts");
        QTest::newRow("two students") << QList<int>{1, 1, 0, 0, 0};
        QTest::newRow("one student") << QList<int>{0, 1, 0};
        QTest::newRow("three in a bin") << QList<int>{3, 0};
        QTest::newRow("a class") << QList<int>{2, 13, 17, 9, 1};
    }
    void countAxisWhole()
    {
        QFETCH(QList<int>, counts);
        ScoreDistribution d;
        d.fullScore = 100;
        d.counts = counts;
        for (int i = 0; i < counts.size(); ++i)
            d.labels << QString::number(i);
        ScoreChart chart;
        chart.setDistribution(d);
        QValueAxis *axis = chart.countAxis();
        QVERIFY(axis);
        QCOMPARE(axis->min(), 0.0);
        QVERIFY(axis->max() >= *std::max_element(counts.begin(), counts.end()));
        QVERIFY(axis->tickCount() >= 2);
        // Step is max over the gaps between ticks. For example, max 4 with 5 ticks gives a step of
        // 1 and passes, while max 3 with 3 ticks would give 1.5 and fail.
        const double step = axis->max() / (axis->tickCount() - 1);
        QVERIFY2(step >= 1 && step == std::floor(step), qPrintable(QString::number(step)));
    }
};

// Creates the application object and runs every private slot as a test.
QTEST_MAIN(TestScoreBrowForm)
#include "tst_scorebrowform.moc"
