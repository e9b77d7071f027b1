/*
 * Checks the catalog and question pickers against rows seeded into a test bank. Catalog tests
 * either build Tfrmcatalogbrow directly and read column 0 of DBGrid1, or go through
 * PickCatalogFrom and PickCatalog, with onModal pressing a button once the modal dialog opens. The
 * picked id and caption land in the globals PickedCatalogId and PickedCatalogCaption, which carry
 * over between calls. Question tests cover filtering and cancelling in PickQuestion, and the way
 * Tfrmqquery's grid reads more rows as it scrolls. A user's catalog rights are set through
 * CurrentUser and LoginService::buildCatalogIdList before the dialog is built.
 */
#include "Fixtures.h"
#include "ScriptedPrompter.h"

#include "bank/CatalogTree.h"
#include "bank/forms/Pickers.h"
#include "bank/forms/Tfrmcatalogbrow.h"
#include "bank/forms/Tfrmqquery.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/Login.h"
#include "core/MainData.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>


#include "ModalAnswer.h"

using namespace lv;

namespace {

void press(QWidget *dialog, const char *name)
{
    QTest::mouseClick(dialog->findChild<QPushButton *>(QString::fromLatin1(name)), Qt::LeftButton);
}

// Reads column 0 of every row, where both dialogs show the caption or title.
QStringList cells(const QTableWidget *grid)
{
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
        out << grid->item(r, 0)->text();
    return out;
}

// A (0001) > A1 > A11, B (0002) > B1.
void seedCatalogs()
{
    // Each pair is an id and its parent, and each caption is 科目 followed by the id, so tests can
    // tell a caption from an id.
    for (const auto &[id, pid] : {std::pair{"A", ""}, {"A1", "A"}, {"A11", "A1"}, {"B", ""}, {"B1", "B"}})
        MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values(:id,:pid,:c,' ',' ',' ')"),
                        {{QStringLiteral("id"), QString::fromLatin1(id)},
                         {QStringLiteral("pid"), QString::fromLatin1(pid)},
                         {QStringLiteral("c"), QStringLiteral("科目") + QString::fromLatin1(id)}});
    CatalogTree::RenumberCatalog();
}

void seedQuestions()
{
    // Every question is filed under catalog A; day sets the entry date within the month, so a
    // later day makes a newer question.
    const auto add = [](const char *gid, const char *sta, const char *level, const QString &title, int day) {
        MainData().exec(QStringLiteral("insert into kx_question(gid,catalogid,sta,qlevel,title,lrsj) values(:g,'A',:s,:l,:t,:d)"),
                        {{QStringLiteral("g"), QString::fromLatin1(gid)},
                         {QStringLiteral("s"), QString::fromLatin1(sta)},
                         {QStringLiteral("l"), QString::fromLatin1(level)},
                         {QStringLiteral("t"), title},
                         {QStringLiteral("d"), QDateTime(QDate(2024, 5, day), QTime(9, 0))}});
    };
    add("G1", "0", "1", QStringLiteral("函数的定义"), 1);
    add("G2", "0", "2", QStringLiteral("函数的图像"), 2);
    // G3 is the only question whose sta is 1 rather than 0, and the picker leaves it out.
    add("G3", "1", "1", QStringLiteral("函数待审"), 3);
    add("G4", "0", "1", QStringLiteral("数列求和"), 4);
}

} // namespace

class TestPickers final : public QObject
{
    Q_OBJECT

private slots:
    void catalogPickerListsIndentedRowsByCode();
    void catalogPickerIsLimitedToTheUsersCatalogs();
    void catalogPickerStartsOnTheInitialRow();
    void catalogPickerStartsOnTheFirstRowWhenTheInitialIdIsGone();
    void catalogPickerCancelKeepsThePickedValues();
    void emptyCatalogPickerKeepsThePickedValues();
    void pickQuestionFiltersByTitleAndCondition();
    void pickQuestionCancelled();
    void questionPickerReadsMoreAsItScrolls();
};

void TestPickers::catalogPickerListsIndentedRowsByCode()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    seedCatalogs();
    Tfrmcatalogbrow dialog{QString()};
    QCOMPARE(dialog.windowTitle(), QStringLiteral("类目选择"));
    // Rows follow the codes, and child captions are indented by spaces that grow with depth: four
    // at level 1 and six at level 2.
    QCOMPARE(cells(dialog.findChild<QTableWidget *>(QStringLiteral("DBGrid1"))),
             (QStringList{QStringLiteral("科目A"), QStringLiteral("    科目A1"), QStringLiteral("      科目A11"),
                          QStringLiteral("科目B"), QStringLiteral("    科目B1")}));
}

void TestPickers::catalogPickerIsLimitedToTheUsersCatalogs()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    seedCatalogs();
    // U1 is granted only A1. With IsAllData set to 1 and the id list rebuilt, the picker shows A1
    // and its child A11, but not A or B.
    MainData().exec(QStringLiteral("insert into kx_userdataright(id,fid,did) values('R1','U1','A1')"));
    CurrentUser.Id = QStringLiteral("U1");
    CurrentUser.IsAllData = 1;
    LoginService::buildCatalogIdList();

    Tfrmcatalogbrow dialog{QString()};
    QCOMPARE(cells(dialog.findChild<QTableWidget *>(QStringLiteral("DBGrid1"))),
             (QStringList{QStringLiteral("    科目A1"), QStringLiteral("      科目A11")}));

    CurrentUser.CatalogIdList.clear(); // limited, but granted nothing
    Tfrmcatalogbrow none{QString()};
    // An empty list shows no rows at all, rather than every catalog.
    QCOMPARE(none.findChild<QTableWidget *>(QStringLiteral("DBGrid1"))->rowCount(), 0);
}

void TestPickers::catalogPickerStartsOnTheInitialRow()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    seedCatalogs();
    // The handler is set before the call, so it runs when the picker opens modally and presses OK
    // on the initial row, B.
    onModal([](QWidget *dialog) { press(dialog, "BBok"); });
    QVERIFY(PickCatalogFrom(QStringLiteral("B"), nullptr));
    QCOMPARE(PickedCatalogId, QStringLiteral("B"));
    QCOMPARE(PickedCatalogCaption, QStringLiteral("科目B"));

    // PickCatalog starts on the catalog picked last.
    int startRow = -1;
    onModal([&startRow](QWidget *dialog) {
        startRow = dialog->findChild<QTableWidget *>(QStringLiteral("DBGrid1"))->currentRow();
        press(dialog, "BBcancel");
    });
    QVERIFY(!PickCatalog(nullptr));
    // Row 3 is B in the order A, A1, A11, B, B1, and Cancel makes PickCatalog return false.
    QCOMPARE(startRow, 3);
}

void TestPickers::catalogPickerStartsOnTheFirstRowWhenTheInitialIdIsGone()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    seedCatalogs();
    Tfrmcatalogbrow dialog(QStringLiteral("DELETED"));
    // An id that no row has leaves the current row at 0, so OK picks A.
    QCOMPARE(dialog.currentRow(), 0);
    press(&dialog, "BBok");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(PickedCatalogId, QStringLiteral("A"));
    QCOMPARE(PickedCatalogCaption, QStringLiteral("科目A"));
}

void TestPickers::catalogPickerCancelKeepsThePickedValues()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    seedCatalogs();
    PickedCatalogId = QStringLiteral("A1");
    PickedCatalogCaption = QStringLiteral("科目A1");
    Tfrmcatalogbrow dialog(QStringLiteral("B1"));
    // B1 is the fifth row, at index 4.
    QCOMPARE(dialog.currentRow(), 4);
    press(&dialog, "BBcancel");
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(PickedCatalogId, QStringLiteral("A1"));
    QCOMPARE(PickedCatalogCaption, QStringLiteral("科目A1"));
}

void TestPickers::emptyCatalogPickerKeepsThePickedValues()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    // No catalogs are seeded, so the grid is empty.
    PickedCatalogId = QStringLiteral("OLD");
    PickedCatalogCaption = QStringLiteral("旧的");
    onModal([](QWidget *dialog) { press(dialog, "BBok"); });
    // The dialog closes with OK, but nothing was chosen: callers keep what they had.
    QVERIFY(!PickCatalogFrom(QString(), nullptr));
    QCOMPARE(PickedCatalogId, QStringLiteral("OLD"));
    QCOMPARE(PickedCatalogCaption, QStringLiteral("旧的"));
}

void TestPickers::pickQuestionFiltersByTitleAndCondition()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    seedCatalogs();
    seedQuestions();
    QStringList shown;
    onModal([&shown](QWidget *dialog) {
        shown << dialog->windowTitle();
        auto *grid = dialog->findChild<QTableWidget *>(QStringLiteral("DBGrid1"));
        shown << cells(grid).join(u'|');
        // Types 函数 into the title filter, and BBquery then reloads the grid with the narrowed
        // rows.
        dialog->findChild<QLineEdit *>(QStringLiteral("edttitle"))->insert(QStringLiteral("函数"));
        press(dialog, "BBquery");
        shown << cells(grid).join(u'|');
        // Rows come newest first, so after filtering, row 1 is 函数的定义 (day 1), which is G1.
        grid->setCurrentCell(1, 0);
        press(dialog, "BBok");
    });
    QString gid, title;
    // The second field of the filter names catalog A, and the other fields are left empty.
    QVERIFY(PickQuestion({{}, QStringLiteral("A"), {}, {}}, &gid, &title, nullptr));
    // Waiting questions are never offered; the caller's filter narrows the rest.
    QCOMPARE(shown, (QStringList{QStringLiteral("题目查询"), QStringLiteral("数列求和|函数的图像|函数的定义"), QStringLiteral("函数的图像|函数的定义")}));
    QCOMPARE(gid, QStringLiteral("G1"));
    QCOMPARE(title, QStringLiteral("函数的定义"));
}

void TestPickers::pickQuestionCancelled()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    seedQuestions();
    // Cancel returns false and gid keeps its earlier text.
    onModal([](QWidget *dialog) { press(dialog, "BBcancel"); });
    QString gid = QStringLiteral("unchanged");
    QVERIFY(!PickQuestion({}, &gid, nullptr, nullptr));
    QCOMPARE(gid, QStringLiteral("unchanged"));

    onModal([](QWidget *dialog) { press(dialog, "BBok"); }); // nothing to pick
    // A third filter field that no question matches empties the grid, so OK picks nothing and the
    // call still returns false.
    QVERIFY(!PickQuestion({{}, {}, QStringLiteral("无此题型"), {}}, &gid, nullptr, nullptr));
    QCOMPARE(gid, QStringLiteral("unchanged"));
}

void TestPickers::questionPickerReadsMoreAsItScrolls()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    {
        // All 250 inserts run inside one write transaction, committed at the end.
        WriteTransaction tx(MainData());
        QSqlQuery insert(MainData().db());
        QVERIFY(insert.prepare(QStringLiteral("insert into kx_question(gid,catalogid,sta,qlevel,title,lrsj) values(?,'A','0','1',?,?)")));
        for (int i = 0; i < 250; ++i) {
            // Ids run from P000 to P249, padded to three digits, and each entry time is one minute
            // later than the one before.
            insert.bindValue(0, QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')));
            insert.bindValue(1, QStringLiteral("题%1").arg(i));
            insert.bindValue(2, TMainData::bindTime(QDateTime(QDate(2024, 7, 1), QTime(8, 0)).addSecs(i * 60)));
            QVERIFY(insert.exec());
        }
        tx.commit();
    }
    Tfrmqquery dialog;
    dialog.show();
    auto *grid = dialog.findChild<QTableWidget *>(QStringLiteral("DBGrid1"));
    // The grid first reads 200 rows, and scrolling to the bottom reads the remaining 50.
    QCOMPARE(grid->rowCount(), 200);
    grid->scrollToBottom();
    QCOMPARE(grid->rowCount(), 250);
    QStringList expected;
    // Newest first, so 题249 leads and 题0 comes last.
    for (int i = 249; i >= 0; --i)
        expected << QStringLiteral("题%1").arg(i);
    QCOMPARE(cells(grid), expected);
    grid->setCurrentCell(249, 0);
    QString gid;
    QVERIFY(dialog.current(&gid, nullptr));
    // Row 249 holds the oldest question, P000.
    QCOMPARE(gid, QStringLiteral("P000"));
}

QTEST_MAIN(TestPickers)
#include "tst_pickers.moc"
