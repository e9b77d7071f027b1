/*
 * Drives the catalog editor window through its buttons and tree, then checks the kx_catalog rows
 * it writes. Each test opens a TestBank and skips when none is available. It seeds rows with plain
 * SQL and renumbers them, so bh and ilevel hold codes before the window opens. The Editor helper
 * shows the window and finds its tree and line edits by object name. Tests press buttons by name,
 * click tree items by id, and read results back through rowOf and idOfCaption, while a
 * ScriptedPrompter records the infos and questions raised and queues answers.
 */
#include "Fixtures.h"
#include "ScriptedPrompter.h"

#include "bank/CatalogTree.h"
#include "bank/forms/Tfrmcatalog.h"
#include "core/MainData.h"
#include "core/forms/ModuleRegistry.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QTreeWidget>

using namespace lv;

namespace {

// Holds one kx_catalog row's columns as text, so tests compare them as strings.
struct Row
{
    QString pid, caption, bh, ilevel;
};

Row rowOf(const QString &id)
{
    QSqlQuery q = MainData().query(QStringLiteral("select pid,caption,bh,ilevel from kx_catalog where id=:id"),
                                   {{QStringLiteral("id"), id}});
    // An unknown id yields a Row whose four fields are all empty.
    if (!q.next())
        return {};
    return {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
}

QString idOfCaption(const QString &caption)
{
    // Works because every caption within a test is distinct; this is how a test finds the id the
    // editor generated for a node it saved.
    return MainData().scalar(QStringLiteral("select id from kx_catalog where caption=:c"), {{QStringLiteral("c"), caption}}).toString();
}

int catalogCount()
{
    return MainData().scalar(QStringLiteral("select count(*) from kx_catalog")).toInt();
}

// Nodes "id:pid" with captions equal to their ids, coded by a renumbering.
void seed(const QStringList &nodes)
{
    for (const QString &n : nodes) {
        // For an entry such as "A:", the split gives an empty second part, and value(1) also gives
        // an empty pid when no colon is present.
        const QStringList p = n.split(u':');
        // The caption is bound to the same :id parameter, and bh and ilevel start as single spaces
        // until RenumberCatalog runs.
        MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values(:id,:pid,:id,' ',' ',' ')"),
                        {{QStringLiteral("id"), p.at(0)}, {QStringLiteral("pid"), p.value(1)}});
    }
    // Called once, after every row is in, so codes are assigned over the whole seeded set.
    CatalogTree::RenumberCatalog();
}

// Wraps one catalog window for a test. The window is shown first, and any widget whose name is not
// found leaves its pointer null, since findChild returns null.
class Editor
{
public:
    Editor()
    {
        w.show();
        tree = w.findChild<QTreeWidget *>(QStringLiteral("DBTL"));
        grade = w.findChild<QLineEdit *>(QStringLiteral("edtgrade"));
        parentName = w.findChild<QLineEdit *>(QStringLiteral("edtparentname"));
        caption = w.findChild<QLineEdit *>(QStringLiteral("edtcaption"));
    }
    void press(const char *name) { QTest::mouseClick(w.findChild<QPushButton *>(QString::fromLatin1(name)), Qt::LeftButton); }
    void click(const QString &id)
    {
        // The tree's column 2 holds the node id, so items are matched by id rather than caption,
        // and MatchRecursive reaches nodes at any depth.
        const QList<QTreeWidgetItem *> found = tree->findItems(id, Qt::MatchExactly | Qt::MatchRecursive, 2);
        // Fails the test with the id as its message when the id is absent or appears more than
        // once.
        QVERIFY2(found.size() == 1, qPrintable(id));
        // Scrolls first so that the item's visual rect lies inside the viewport and the click
        // lands on it.
        tree->scrollToItem(found.first());
        // A real mouse click on the item's centre selects the node the way a user would, instead
        // of setting the current item directly.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(found.first()).center());
    }
    void type(const QString &text)
    {
        caption->clear();
        // Inserting after clear replaces the whole caption, so passing an empty text leaves the
        // field empty.
        caption->insert(text); // keyClicks takes Latin-1 only
    }

    // Held by value, so leaving the Editor's scope destroys the window; tests that check codes
    // written on close call close() before that.
    Tfrmcatalog w;
    QTreeWidget *tree = nullptr;
    QLineEdit *grade = nullptr;
    QLineEdit *parentName = nullptr;
    QLineEdit *caption = nullptr;
};

} // namespace

class TestCatalogEditor final : public QObject
{
    Q_OBJECT

private slots:
    void firstTopLevelNodeIsCodedWhenTheEditorCloses();
    void saveWithNothingChosenRenamesNothing();
    void childNeedsAParent();
    void childOfChildThenSiblingOfTheClickedNode();
    void siblingOfANodeBelowTheTop();
    void childAtDepthThreeGetsSixteenDigits();
    void renameTheClickedNode();
    void deleteAsksAndTakesTheWholeSubtree();
    void pidCycleOpensEveryTreeWindow_data();
    void pidCycleOpensEveryTreeWindow();
};

void TestCatalogEditor::firstTopLevelNodeIsCodedWhenTheEditorCloses()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    {
        Editor e;
        // An empty table gives an empty tree.
        QCOMPARE(e.tree->topLevelItemCount(), 0);
        e.press("BBADD");
        // BBADD with no node clicked starts a level-1 node.
        QCOMPARE(e.grade->text(), QStringLiteral("1"));
        e.type(QStringLiteral("语文"));
        e.press("BBsave");
        QCOMPARE(prompter.infos, QStringList{QStringLiteral("保存成功")});
        const QString id = idOfCaption(QStringLiteral("语文"));
        QCOMPARE(e.w.currentId(), id);
        QCOMPARE(e.tree->currentItem()->text(0), QStringLiteral("语文"));
        const Row r = rowOf(id);
        QCOMPARE(r.pid, QString());
        // While the window is open, a new row keeps single-space codes.
        QCOMPARE(r.bh, QStringLiteral(" "));
        QCOMPARE(r.ilevel, QStringLiteral(" "));

        e.press("BBADD"); // another top-level node
        e.type(QStringLiteral("数学"));
        e.press("BBsave");
        QCOMPARE(rowOf(idOfCaption(QStringLiteral("数学"))).pid, QString());
        // close() returning true means the window accepted closing, and the codes checked below
        // are written by then.
        QVERIFY(e.w.close());
    }
    // Siblings are numbered in the order of their captions (数学 before 语文).
    const QString first = idOfCaption(QStringLiteral("数学"));
    // Top-level codes have four digits and ilevel counts from 0, so the first sibling reads 0001
    // at level 0.
    QCOMPARE(rowOf(first).bh, QStringLiteral("0001"));
    QCOMPARE(rowOf(first).ilevel, QStringLiteral("0"));
}

// Typing a caption without clicking a node or pressing BBADD leaves the table untouched and only
// raises a prompt.
void TestCatalogEditor::saveWithNothingChosenRenamesNothing()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    seed({QStringLiteral("A:")});
    ScriptedPrompter prompter;
    Editor e;
    e.type(QStringLiteral("改名"));
    e.press("BBsave");
    QCOMPARE(prompter.infos, QStringList{QStringLiteral("请先选择一个类目或点击新增")});
    QCOMPARE(rowOf(QStringLiteral("A")).caption, QStringLiteral("A"));
    QCOMPARE(catalogCount(), 1);
}

void TestCatalogEditor::childNeedsAParent()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    seed({QStringLiteral("A:")});
    ScriptedPrompter prompter;
    Editor e;
    e.press("BBNEWCHILD");
    QCOMPARE(prompter.infos, QStringList{QStringLiteral("请先选择一个上级")});
    // Mode stays Existing, so no new row is pending after the refusal.
    QCOMPARE(e.w.mode(), Tfrmcatalog::Mode::Existing);
}

void TestCatalogEditor::childOfChildThenSiblingOfTheClickedNode()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    seed({QStringLiteral("P:"), QStringLiteral("P1:P")});
    ScriptedPrompter prompter;
    Editor e;
    e.click(QStringLiteral("P"));
    QCOMPARE(e.grade->text(), QStringLiteral("1"));
    QCOMPARE(e.caption->text(), QStringLiteral("P"));
    e.press("BBNEWCHILD");
    QCOMPARE(e.grade->text(), QStringLiteral("2"));
    QCOMPARE(e.parentName->text(), QStringLiteral("P"));
    QCOMPARE(e.caption->text(), QString());
    e.type(QStringLiteral("C"));
    e.press("BBsave");
    const QString c = idOfCaption(QStringLiteral("C"));
    QCOMPARE(rowOf(c).pid, QStringLiteral("P"));
    // The saved node becomes current, and the next BBNEWCHILD nests under it, raising the grade
    // from 2 to 3.
    QCOMPARE(e.w.currentId(), c);

    e.press("BBNEWCHILD"); // a child of the node just saved
    QCOMPARE(e.grade->text(), QStringLiteral("3"));
    QCOMPARE(e.parentName->text(), QStringLiteral("C"));
    e.type(QStringLiteral("D"));
    e.press("BBsave");
    QCOMPARE(rowOf(idOfCaption(QStringLiteral("D"))).pid, c);

    e.press("BBADD"); // without a click: a sibling of P, the node last clicked
    QCOMPARE(e.parentName->text(), QString());
    QCOMPARE(e.grade->text(), QStringLiteral("1"));
    e.type(QStringLiteral("S"));
    e.press("BBsave");
    QCOMPARE(rowOf(idOfCaption(QStringLiteral("S"))).pid, QString());
    // Each of the three saves reports 保存成功 once.
    QCOMPARE(prompter.infos.count(QStringLiteral("保存成功")), 3);
}

// BBADD on a level-2 node keeps the clicked node's parent, so the new row becomes B's sibling
// under A.
void TestCatalogEditor::siblingOfANodeBelowTheTop()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    seed({QStringLiteral("A:"), QStringLiteral("B:A")});
    ScriptedPrompter prompter;
    Editor e;
    e.click(QStringLiteral("B"));
    QCOMPARE(e.grade->text(), QStringLiteral("2"));
    QCOMPARE(e.parentName->text(), QStringLiteral("A"));
    e.press("BBADD");
    QCOMPARE(e.caption->text(), QString());
    QCOMPARE(e.parentName->text(), QStringLiteral("A"));
    e.type(QStringLiteral("B2"));
    e.press("BBsave");
    QCOMPARE(rowOf(idOfCaption(QStringLiteral("B2"))).pid, QStringLiteral("A"));
}

// Codes grow by four digits per level: C at ilevel 2 has 12 digits, and its new child at ilevel 3
// has 16 that begin with C's code.
void TestCatalogEditor::childAtDepthThreeGetsSixteenDigits()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    seed({QStringLiteral("A:"), QStringLiteral("B:A"), QStringLiteral("C:B")});
    ScriptedPrompter prompter;
    QString child;
    {
        Editor e;
        e.click(QStringLiteral("C"));
        e.press("BBNEWCHILD");
        QCOMPARE(e.grade->text(), QStringLiteral("4"));
        e.type(QStringLiteral("第四层"));
        e.press("BBsave");
        child = idOfCaption(QStringLiteral("第四层"));
        e.w.close();
    }
    const Row r = rowOf(child);
    QCOMPARE(r.ilevel, QStringLiteral("3"));
    QCOMPARE(r.bh.size(), 16);
    QVERIFY(r.bh.startsWith(rowOf(QStringLiteral("C")).bh));
    QCOMPARE(rowOf(QStringLiteral("C")).bh.size(), 12);
}

// Saving with a node clicked updates only that row: the count stays 2 and A keeps its caption.
void TestCatalogEditor::renameTheClickedNode()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    seed({QStringLiteral("A:"), QStringLiteral("B:")});
    ScriptedPrompter prompter;
    Editor e;
    e.click(QStringLiteral("B"));
    e.type(QString()); // an empty title is kept as it is
    e.press("BBsave");
    // The empty caption is stored as an empty string.
    QCOMPARE(rowOf(QStringLiteral("B")).caption, QString());
    QCOMPARE(rowOf(QStringLiteral("A")).caption, QStringLiteral("A"));
    QCOMPARE(catalogCount(), 2);
}

void TestCatalogEditor::deleteAsksAndTakesTheWholeSubtree()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    seed({QStringLiteral("A:"), QStringLiteral("A1:A"), QStringLiteral("A11:A1"), QStringLiteral("B:")});
    ScriptedPrompter prompter;
    Editor e;
    // With nothing clicked, delete only reports that no data is chosen.
    e.press("BitBtn1");
    QCOMPARE(prompter.infos, QStringList{QStringLiteral("没有选中数据")});

    e.click(QStringLiteral("A"));
    // The answer is queued before the press, since the question is asked during the click.
    prompter.answer({mrCancel});
    e.press("BitBtn1");
    QCOMPARE(prompter.questions,
             QStringList{QStringLiteral("您确实要删除这条数据吗，删除这个节点会删除这个节点下所有数据（包含子节点）")});
    // Cancel leaves all four rows in place.
    QCOMPARE(catalogCount(), 4);

    // A question filed two levels down keeps the subtree; the teacher is told how many.
    MainData().exec(QStringLiteral("insert into kx_question(gid,catalogid,title) values('Q1','A11','题')"));
    prompter.answer({mrOk});
    e.press("BitBtn1");
    QCOMPARE(prompter.lastInfo(),
             QStringLiteral("该类目（含子类目）下还有1道题目，请先把这些题目移到其他类目或删除，再删除类目"));
    QCOMPARE(catalogCount(), 4);
    // The tree is unchanged as well, still showing A and B at top level.
    QCOMPARE(e.tree->topLevelItemCount(), 2);

    MainData().exec(QStringLiteral("delete from kx_question"));
    prompter.answer({mrOk});
    e.press("BitBtn1");
    // With no questions left, A, A1 and A11 are removed together, leaving only B.
    QCOMPARE(catalogCount(), 1);
    QCOMPARE(rowOf(QStringLiteral("B")).caption, QStringLiteral("B"));
    QCOMPARE(e.tree->topLevelItemCount(), 1);
    e.w.close();
    // After close, B is the only top-level node and is renumbered to 0001, where seeding had given
    // it 0002.
    QCOMPARE(rowOf(QStringLiteral("B")).bh, QStringLiteral("0001"));
}

// Each row names a module created through ModuleRegistry, so the same cycle check runs on each
// window that draws the DBTL tree.
void TestCatalogEditor::pidCycleOpensEveryTreeWindow_data()
{
    QTest::addColumn<QString>("module");
    QTest::newRow("catalog editor") << "Tfrmcatalog";
    QTest::newRow("users") << "TfrmUser";
}

void TestCatalogEditor::pidCycleOpensEveryTreeWindow()
{
    // Two rows that name each other as parent (an imported bank, an interrupted edit), one of
    // them with a child, beside a sound node: every window that draws the tree opens and shows
    // each node once.
    QFETCH(QString, module);
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    // A and B name each other as parent, C hangs under B, and D's pid is -1, which no row has as
    // its id.
    MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values"
                                   "('A','B','A','0001','0',' '),('B','A','B','0002','0',' '),"
                                   "('C','B','C','0003','0',' '),('D','-1','D','0004','0',' ')"));
    // Modules are registered before create so that the name lookup can find them.
    registerAllModules();
    std::unique_ptr<QWidget> w(ModuleRegistry::create(module, nullptr));
    QVERIFY(w);
    w->show();
    auto *tree = w->findChild<QTreeWidget *>(QStringLiteral("DBTL"));
    QVERIFY(tree);
    QStringList shown;
    // Visits every item at any depth, so a node drawn twice would appear twice in the list.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        shown << (*it)->text(0);
    // Sorting compares only which captions are shown; placement is checked next.
    shown.sort();
    QCOMPARE(shown, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}));
    // The node with the smallest id on the cycle stands at the top, the other under it.
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("A"));
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("B"));
    // Building the tree raised no message.
    QVERIFY(prompter.infos.isEmpty());
}

QTEST_MAIN(TestCatalogEditor)
#include "tst_catalogeditor.moc"
