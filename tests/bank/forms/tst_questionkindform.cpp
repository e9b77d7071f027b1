/*
 * Tests the question-kind editor window against a test bank, skipping each test when no bank can
 * be opened. KindEditor shows the form and finds its grid and detail fields by object name. Each
 * test then clicks the form's buttons and checks three things: the grid, the kind stored in
 * kx_questionkind, and the kind names that MainData() shares with the rest of the program.
 * ScriptedPrompter records the info and question prompts and supplies scripted answers to the
 * questions.
 */
#include "Fixtures.h"
#include "ScriptedPrompter.h"

#include "bank/forms/Tfrmquestionkind.h"
#include "core/MainData.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>

using namespace lv;

namespace {

// Owns the form by value, so the child pointers found in the constructor stay valid for exactly as
// long as the editor lives.
class KindEditor
{
public:
    KindEditor()
    {
        w.show();
        grid = w.findChild<QTableWidget *>(QStringLiteral("DBG"));
        name = w.findChild<QLineEdit *>(QStringLiteral("edtcaption"));
        kind = w.findChild<QComboBox *>(QStringLiteral("CBkind"));
        sort = w.findChild<QLineEdit *>(QStringLiteral("edtsort"));
    }
    // Looks the button up by object name on each call; a misspelt name gives a null widget to the
    // click.
    void press(const char *button) { QTest::mouseClick(w.findChild<QPushButton *>(QString::fromLatin1(button)), Qt::LeftButton); }
    // Matches on the kind name in column 0 and returns -1 when no row has it.
    int rowOf(const QString &kindName) const
    {
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->text() == kindName)
                return r;
        return -1;
    }
    void clickRow(int row)
    {
        // Clicks the centre of the row's column-2 cell, so the selection goes through the form's
        // own mouse handling rather than a direct setCurrentRow.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, 2)).center());
    }

    Tfrmquestionkind w;
    QTableWidget *grid = nullptr;
    QLineEdit *name = nullptr;
    QComboBox *kind = nullptr;
    QLineEdit *sort = nullptr;
};

// Returns an empty string when no kind has that name.
QString storedKind(const QString &name)
{
    return MainData().scalar(QStringLiteral("select kind from kx_questionkind where name=:n"), {{QStringLiteral("n"), name}}).toString();
}

} // namespace

class TestQuestionKindForm final : public QObject
{
    Q_OBJECT

private slots:
    void showsKindsInTextOrderWithBaseNames();
    void newKindWithoutBaseKindStoresZero();
    void exactTextStoresFourAndShowsAgain();
    void deleteAsksFirst();
};

void TestQuestionKindForm::showsKindsInTextOrderWithBaseNames()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    // Sorting is by the text of sort, so '10' falls between '1' and '3'. The grid order becomes 1,
    // 10, 3, 4, 5 rather than a numeric order.
    MainData().exec(QStringLiteral("update kx_questionkind set sort='10' where kind='2'"));
    KindEditor e;
    QCOMPARE(e.w.windowTitle(), QStringLiteral("题型设置"));
    QStringList shown;
    for (int r = 0; r < e.grid->rowCount(); ++r)
        shown << e.grid->item(r, 2)->text() + u'/' + e.grid->item(r, 1)->text();
    QCOMPARE(shown, (QStringList{QStringLiteral("1/单选"), QStringLiteral("10/多选"), QStringLiteral("3/判断"),
                                 QStringLiteral("4/精确文本"), QStringLiteral("5/模糊文本")}));
    // The first row is shown in the detail fields.
    QCOMPARE(e.name->text(), QStringLiteral("单选题"));
    QCOMPARE(e.kind->currentText(), QStringLiteral("单选"));
    QCOMPARE(e.w.mode(), Tfrmquestionkind::Mode::Existing);
}

void TestQuestionKindForm::newKindWithoutBaseKindStoresZero()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    KindEditor e;
    const int before = e.grid->rowCount();
    e.press("BBADD");
    QCOMPARE(e.w.mode(), Tfrmquestionkind::Mode::New);
    // In New mode the base-kind box has no selection (index -1), and that is what the save below
    // stores as "0".
    QCOMPARE(e.kind->currentIndex(), -1);
    QCOMPARE(e.name->text(), QString());
    e.name->insert(QStringLiteral("作文"));
    e.sort->insert(QStringLiteral("6"));
    e.press("BBSAVE");
    QCOMPARE(prompter.infos, QStringList{QStringLiteral("保存成功")});
    QCOMPARE(storedKind(QStringLiteral("作文")), QStringLiteral("0"));
    QCOMPARE(e.grid->rowCount(), before + 1);
    const int row = e.rowOf(QStringLiteral("作文"));
    // A kind stored as 0 shows no base name in column 1.
    QCOMPARE(e.grid->item(row, 1)->text(), QString());
    QCOMPARE(e.grid->currentRow(), row);
    QVERIFY(MainData().KindNames.contains(QStringLiteral("作文")));
    QCOMPARE(e.w.mode(), Tfrmquestionkind::Mode::Existing);
}

void TestQuestionKindForm::exactTextStoresFourAndShowsAgain()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    KindEditor e;
    e.press("BBADD");
    e.name->insert(QStringLiteral("默写"));
    e.sort->insert(QStringLiteral("7"));
    e.kind->setCurrentText(QStringLiteral("精确文本"));
    e.press("BBSAVE");
    QCOMPARE(storedKind(QStringLiteral("默写")), QStringLiteral("4"));

    // Moving to another row first changes the detail fields, so the checks that follow prove they
    // are reloaded from the saved row.
    e.clickRow(0);
    QCOMPARE(e.kind->currentText(), QStringLiteral("单选"));
    e.clickRow(e.rowOf(QStringLiteral("默写")));
    QCOMPARE(e.name->text(), QStringLiteral("默写"));
    QCOMPARE(e.kind->currentText(), QStringLiteral("精确文本"));

    // 保存 on a shown row changes that row; the shared names follow at once.
    e.name->clear();
    e.name->insert(QStringLiteral("默写题"));
    e.press("BBSAVE");
    QCOMPARE(storedKind(QStringLiteral("默写题")), QStringLiteral("4"));
    QVERIFY(MainData().KindNames.contains(QStringLiteral("默写题")));
    QVERIFY(!MainData().KindNames.contains(QStringLiteral("默写")));
}

void TestQuestionKindForm::deleteAsksFirst()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    KindEditor e;
    const int before = e.grid->rowCount();
    e.clickRow(1);
    // The first press is answered with Cancel, so it must leave every row in place. The second
    // press has no scripted answer and is expected to delete.
    prompter.answer({mrCancel});
    e.press("BBDEL");
    QCOMPARE(prompter.questions, QStringList{QStringLiteral("您是否确定删除“多选题”这条数据")});
    QCOMPARE(e.grid->rowCount(), before);
    e.press("BBDEL");
    QCOMPARE(e.grid->rowCount(), before - 1);
    // The shared name list shrinks together with the grid, one name per row.
    QCOMPARE(MainData().KindNames.size(), before - 1);
    QVERIFY(!MainData().KindNames.contains(QStringLiteral("多选题")));
}

QTEST_MAIN(TestQuestionKindForm)
#include "tst_questionkindform.moc"
