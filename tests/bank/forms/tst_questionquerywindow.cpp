/*
 * Tests the question browser window, which is created through the module registry under the name
 * "tfrmquestionbrow". fillBank seeds a small bank of catalogs, teachers and five questions with
 * distinct state, kind, level, writer and entry time, so each filter narrows to a known set.
 * Browser owns the created window and reads titles and cells from its grid model. titlesOf turns a
 * space-separated list of gids into their titles in the expected order. The tests drive the filter
 * widgets, the catalog picker dialog (answered through onModal), the history tab, the delete and
 * similar actions with scripted answers, and the paging of a large result as the grid is scrolled.
 */
#include "Fixtures.h"
#include "FormDriver.h"
#include "ScriptedPrompter.h"

#include "bank/CatalogTree.h"
#include "bank/forms/Tfrmquestionbrow.h"
#include "core/Common.h"
#include "core/MainData.h"
#include "core/forms/ModuleRegistry.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>


#include "ModalAnswer.h"

using namespace lv;

namespace {

// Catalogs M > M1, N; teachers 张老师, 李老师; questions B1..B5 one day apart (B5 newest).
void fillBank()
{
    // M1 is a child of M, and N is a second root. Each caption is 目录 followed by the id, which is
    // the text the picker and the grid show.
    for (const auto &[id, pid] : {std::pair{"M", ""}, {"M1", "M"}, {"N", ""}})
        MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values(:id,:pid,:c,' ',' ',' ')"),
                        {{QStringLiteral("id"), QString::fromLatin1(id)},
                         {QStringLiteral("pid"), QString::fromLatin1(pid)},
                         {QStringLiteral("c"), QStringLiteral("目录") + QString::fromLatin1(id)}});
    // Runs after all three catalogs are inserted, so it works on the whole tree.
    CatalogTree::RenumberCatalog();
    for (const char *t : {"张老师", "李老师"})
        MainData().exec(QStringLiteral("insert into kx_teacher(id,teachername) values(:id,:n)"),
                        {{QStringLiteral("id"), NewId()}, {QStringLiteral("n"), QString::fromUtf8(t)}});
    // Reloads the shared teacher names after the direct inserts.
    MainData().LoadTeacherNames();
    // The single kind is the kind at index 0 and the judge kind is at index 2. The tests compare
    // shown kind names against KindNames at the same indexes.
    const QString single = MainData().KindIds.at(0);
    const QString judge = MainData().KindIds.at(2);
    struct Q
    {
        const char *gid, *catalog, *sta;
        QString kind;
        const char *level, *writer;
        QString title;
    };
    // Only B2 has sta "1", so the default 入库 filter shows the other four questions.
    const Q rows[] = {
        {"B1", "M", "0", single, "1", "张老师", QStringLiteral("一元一次方程")},
        {"B2", "M1", "1", judge, "2", "李老师", QStringLiteral("方程's 判断")},
        {"B3", "N", "0", judge, "3", "李老师", QStringLiteral("古诗默写")},
        {"B4", "M1", "0", single, "2", "张老师", QStringLiteral("二元方程组")},
        {"B5", "N", "0", single, "1", "李老师", QStringLiteral("文言文")},
    };
    // Each row gets the next day, so B5 is newest and the default newest-first order is B5 B4 B3
    // B1.
    int day = 1;
    for (const Q &r : rows)
        MainData().exec(QStringLiteral("insert into kx_question(gid,catalogid,sta,kind,qlevel,writer,title,count1,lrsj) "
                                       "values(:g,:c,:s,:k,:l,:w,:t,0,:d)"),
                        {{QStringLiteral("g"), QString::fromLatin1(r.gid)},
                         {QStringLiteral("c"), QString::fromLatin1(r.catalog)},
                         {QStringLiteral("s"), QString::fromLatin1(r.sta)},
                         {QStringLiteral("k"), r.kind},
                         {QStringLiteral("l"), QString::fromLatin1(r.level)},
                         {QStringLiteral("w"), QString::fromUtf8(r.writer)},
                         {QStringLiteral("t"), r.title},
                         {QStringLiteral("d"), QDateTime(QDate(2024, 6, day++), QTime(10, 0))}});
}

class Browser
{
public:
    Browser()
        : w(ModuleRegistry::create(QStringLiteral("tfrmquestionbrow"), nullptr))
    {
        w->show();
        grid = w->findChild<QTableView *>(QStringLiteral("DBGridEh1"));
    }
    // The window is created with no parent, so the destructor must delete it.
    ~Browser() { delete w; }
    template <class T>
    T *child(const char *name) const
    {
        return ::child<T>(w, QString::fromLatin1(name));
    }
    void query() { QTest::mouseClick(child<QPushButton>("BBquery"), Qt::LeftButton); }
    QStringList titles() const
    {
        QStringList out;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            out << grid->model()->index(r, 1).data().toString();
        return out;
    }
    // Reads through the model's display data, so the values are the formatted text the user sees.
    QString column(int row, int col) const { return grid->model()->index(row, col).data().toString(); }
    void select(int row) { grid->setCurrentIndex(grid->model()->index(row, 1)); }

    QWidget *w;
    QTableView *grid = nullptr;
};

// A gid that is not in the table yields an empty title, which makes the comparison fail visibly.
QStringList titlesOf(const char *spaced)
{
    static const QHash<QString, QString> byGid{{QStringLiteral("B1"), QStringLiteral("一元一次方程")},
                                               {QStringLiteral("B2"), QStringLiteral("方程's 判断")},
                                               {QStringLiteral("B3"), QStringLiteral("古诗默写")},
                                               {QStringLiteral("B4"), QStringLiteral("二元方程组")},
                                               {QStringLiteral("B5"), QStringLiteral("文言文")}};
    QStringList out;
    for (const QString &g : QString::fromLatin1(spaced).split(u' ', Qt::SkipEmptyParts))
        out << byGid.value(g);
    return out;
}

} // namespace

class TestQuestionQueryWindow final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerAllModules(); }
    void opensOnTheBankNewestFirst();
    void filtersThroughItsWidgets();
    void catalogChosenWithThePicker();
    void approvalHistoryLoadsWhenItsPageIsShown();
    void deleteAsksTwiceAndTakesThePairs();
    void similarOpensTheViewer();
    void scrollingBringsMoreRows();
};

void TestQuestionQueryWindow::opensOnTheBankNewestFirst()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    fillBank();
    // A leftover pick is set on purpose. Opening the window must clear it, or the first load would
    // be limited to catalog M.
    PickedCatalogId = QStringLiteral("M");
    Browser b;
    QCOMPARE(b.w->windowTitle(), QStringLiteral("题库查看"));
    QCOMPARE(PickedCatalogId, QString());
    QCOMPARE(b.child<QComboBox>("cbsta")->currentText(), QStringLiteral("入库"));
    QCOMPARE(b.titles(), titlesOf("B5 B4 B3 B1"));
    QCOMPARE(b.child<QLabel>("lbcount")->text(), QStringLiteral("共 4 条"));
    QCOMPARE(b.column(0, 0), QStringLiteral("目录N"));
    QCOMPARE(b.column(0, 2), MainData().KindNames.at(0));
    // B5 has level 1, which the grid shows as 简单.
    QCOMPARE(b.column(0, 3), QStringLiteral("简单"));
    QCOMPARE(b.column(0, 4), QStringLiteral("李老师"));
    QCOMPARE(b.column(0, 7), QStringLiteral("2024-06-05 10:00:00"));
}

void TestQuestionQueryWindow::filtersThroughItsWidgets()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    fillBank();
    Browser b;
    b.child<QComboBox>("cbsta")->setCurrentText(QStringLiteral("全部"));
    b.query();
    QCOMPARE(b.titles(), titlesOf("B5 B4 B3 B2 B1"));

    b.child<QComboBox>("cbsta")->setCurrentText(QStringLiteral("未入库"));
    b.query();
    QCOMPARE(b.titles(), titlesOf("B2"));

    b.child<QComboBox>("cbsta")->setCurrentText(QStringLiteral("全部"));
    b.child<QComboBox>("cbkind")->setCurrentText(MainData().KindNames.at(2));
    b.query();
    // Only B2 and B3 have the judge kind, and the state filter is 全部 here so B2 is included.
    QCOMPARE(b.titles(), titlesOf("B3 B2"));

    b.child<QComboBox>("cbkind")->setCurrentIndex(0);
    b.child<QComboBox>("cblevel")->setCurrentText(QStringLiteral("一般"));
    b.query();
    // 一般 matches level 2, which is held by B4 and B2.
    QCOMPARE(b.titles(), titlesOf("B4 B2"));

    b.child<QComboBox>("cblevel")->setCurrentIndex(0);
    b.child<QComboBox>("cbteacher")->setCurrentText(QStringLiteral("张老师"));
    b.query();
    QCOMPARE(b.titles(), titlesOf("B4 B1"));

    b.child<QComboBox>("cbteacher")->setCurrentIndex(0);
    // The title text holds a quote character. Matching only B2 shows the value reaches the query
    // as data, not as SQL text.
    b.child<QLineEdit>("edttitle")->insert(QStringLiteral("'s"));
    b.query();
    QCOMPARE(b.titles(), titlesOf("B2"));
    QCOMPARE(b.child<QLabel>("lbcount")->text(), QStringLiteral("共 1 条"));
}

void TestQuestionQueryWindow::catalogChosenWithThePicker()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    fillBank();
    Browser b;
    b.child<QComboBox>("cbsta")->setCurrentText(QStringLiteral("全部"));
    onModal([](QWidget *dialog) {
        // Row 0 of the picker is 目录M. Filtering on M also takes its child M1, which gives B4, B2
        // and B1 with the state filter at 全部.
        dialog->findChild<QTableWidget *>(QStringLiteral("DBGrid1"))->setCurrentCell(0, 0); // 目录M
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("BBok")), Qt::LeftButton);
    });
    QTest::mouseClick(b.child<QPushButton>("BBcatalog"), Qt::LeftButton);
    QCOMPARE(b.child<QLineEdit>("edtcatalog")->text(), QStringLiteral("目录M"));
    b.query();
    QCOMPARE(b.titles(), titlesOf("B4 B2 B1"));

    // Emptying the box drops the catalog again.
    QLineEdit *box = b.child<QLineEdit>("edtcatalog");
    // Clearing the box by keyboard must also drop the stored catalog id, so all five questions
    // return.
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QCOMPARE(box->text(), QString());
    b.query();
    QCOMPARE(b.titles().size(), 5);
}

void TestQuestionQueryWindow::approvalHistoryLoadsWhenItsPageIsShown()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    fillBank();
    const QString admin = MainData().scalar(QStringLiteral("select id from kx_user where name='admin'")).toString();
    // An approval of B4 by the admin user. The history shows that user's display name, not the id.
    MainData().exec(QStringLiteral("insert into kx_approve(id,gid,approveid,kind) values('AP1','B4',:u,1)"), {{QStringLiteral("u"), admin}});
    Browser b;
    auto *history = b.child<QTableWidget>("DBGridEh2");
    // Under the default filter, row 1 is B4.
    b.select(1); // B4
    b.child<QTabWidget>("PageControl1")->setCurrentIndex(1);
    QCOMPARE(history->rowCount(), 1);
    QCOMPARE(history->item(0, 0)->text(), QStringLiteral("系统管理员"));
    // Leaving the page and showing it again is what reloads the history for the newly selected
    // row.
    b.child<QTabWidget>("PageControl1")->setCurrentIndex(0);
    // Row 0 is B5, which has no approval row, so the history must come back empty.
    b.select(0); // B5, never approved
    b.child<QTabWidget>("PageControl1")->setCurrentIndex(1);
    QCOMPARE(history->rowCount(), 0);
}

void TestQuestionQueryWindow::deleteAsksTwiceAndTakesThePairs()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    fillBank();
    MainData().exec(QStringLiteral("insert into kx_qcm(gid,gida,gidb,xsd) values('P1','B4','B1',900)"));
    ScriptedPrompter prompter;
    Browser b;
    b.select(1); // B4
    auto *del = b.child<QAction>("midelete");
    // Each delete asks two questions. Cancel on the second one must leave B4 in place.
    prompter.answer({mrOk, mrCancel});
    del->trigger();
    QCOMPARE(prompter.questions.size(), 2);
    QCOMPARE(b.titles(), titlesOf("B5 B4 B3 B1"));

    prompter.answer({mrOk, mrOk});
    del->trigger();
    QCOMPARE(b.titles(), titlesOf("B5 B3 B1"));
    // After the delete the selection keeps row number 1, which now holds B3.
    QCOMPARE(b.grid->currentIndex().row(), 1); // the same row number
    // Deleting B4 also removes the similarity pair that names it.
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_qcm")).toInt(), 0);
    QCOMPARE(prompter.infos, QStringList());
}

void TestQuestionQueryWindow::similarOpensTheViewer()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    fillBank();
    // B5 (the current row) and B3 are a pair.
    MainData().exec(QStringLiteral("insert into kx_qcm(gid,gida,gidb,xsd,lrsj) values('P','B3','B5',912,'2024-07-01 09:00:00')"));
    ScriptedPrompter prompter;
    Browser b;
    QString title;
    QStringList row;
    onModal([&](QWidget *dialog) {
        title = dialog->windowTitle();
        auto *grid = dialog->findChild<QTableWidget *>(QStringLiteral("DBGrid1"));
        // Guards against a missing grid or a row count other than one, so the handler cannot crash
        // inside the modal loop. The list then stays short and the compare below fails instead.
        for (int c = 0; grid && grid->rowCount() == 1 && c < 3; ++c)
            row << grid->item(0, c)->text();
        dialog->close();
    });
    b.child<QAction>("misimilar")->trigger();
    QCOMPARE(title, QStringLiteral("类似题"));
    QCOMPARE(row, (QStringList{QStringLiteral("91.2"), QStringLiteral("文言文"), QStringLiteral("古诗默写")}));
    QVERIFY(prompter.infos.isEmpty());
}

void TestQuestionQueryWindow::scrollingBringsMoreRows()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    // 450 questions in the bank, one minute apart (T0449 newest).
    {
        WriteTransaction tx(MainData());
        QSqlQuery insert(MainData().db());
        QVERIFY(insert.prepare(QStringLiteral("insert into kx_question(gid,catalogid,sta,title,count1,lrsj) values(?,'M','0',?,0,?)")));
        for (int i = 0; i < 450; ++i) {
            insert.bindValue(0, QStringLiteral("T%1").arg(i, 4, 10, QLatin1Char('0')));
            insert.bindValue(1, QStringLiteral("题%1").arg(i));
            insert.bindValue(2, TMainData::bindTime(QDateTime(QDate(2024, 7, 1), QTime(8, 0)).addSecs(i * 60)));
            QVERIFY(insert.exec());
        }
        tx.commit();
    }
    ScriptedPrompter prompter;
    Browser b;
    auto *count = b.child<QLabel>("lbcount");
    // The first page shows at once; the number follows from the count made apart.
    QCOMPARE(b.grid->model()->rowCount(), 200);
    QTRY_COMPARE(count->text(), QStringLiteral("共 450 条"));

    // The view asks for more when it is scrolled to its end.
    b.grid->scrollToBottom();
    QCOMPARE(b.grid->model()->rowCount(), 400);
    b.grid->scrollToBottom();
    QCOMPARE(b.grid->model()->rowCount(), 450);
    QVERIFY(!b.grid->model()->canFetchMore({}));
    QCOMPARE(count->text(), QStringLiteral("共 450 条"));
    QStringList expected;
    for (int i = 449; i >= 0; --i)
        expected << QStringLiteral("题%1").arg(i);
    QCOMPARE(b.titles(), expected);

    // Deleting far down reloads from the first page and reads on to the same row number.
    b.select(300);
    QCOMPARE(b.column(300, 1), QStringLiteral("题149"));
    prompter.answer({mrOk, mrOk});
    b.child<QAction>("midelete")->trigger();
    QTRY_COMPARE(count->text(), QStringLiteral("共 449 条"));
    // The reload reads pages until row 300 exists again. That row now holds 题148, the question
    // that followed the deleted one.
    QCOMPARE(b.grid->currentIndex().row(), 300);
    QCOMPARE(b.column(300, 1), QStringLiteral("题148"));
    expected.removeAt(300);
    // Scrolling to the end twice reads the remaining pages, so the full list can be compared
    // against expected with 题149 removed.
    b.grid->scrollToBottom();
    b.grid->scrollToBottom();
    QCOMPARE(b.titles(), expected);
    QCOMPARE(prompter.infos, QStringList());
}

QTEST_MAIN(TestQuestionQueryWindow)
#include "tst_questionquerywindow.moc"
