/*
 * Checks how catalog nodes get their codes. CatalogTree::computeCodes gives each node a bh of four
 * digits per level plus a depth, with a single counter for each depth across all parents. The
 * in-memory cases are written as compact id:pid text, turned into nodes by nodesOf and printed by
 * codesText. The database cases, run per engine, insert raw kx_catalog rows with blank codes, call
 * RenumberCatalog and read the rows back with storedCodes. Also covered: natural reading order of
 * sibling captions, deleting a subtree and its refusal while questions remain, and renumbering
 * thousands of rows at once.
 */
#include "Fixtures.h"

#include "bank/CatalogTree.h"
#include "core/Common.h"
#include "core/MainData.h"

#include <QSqlQuery>
#include <QTest>

#include <algorithm>

using namespace lv;

namespace {

// "id:pid" items separated by blanks; pid may be empty ("id:").
QList<CatalogTreeNode> nodesOf(const QString &layout)
{
    // Each node's caption is its id, and its code and level are a single blank, like a row never
    // renumbered; an item with nothing after the colon gets an empty pid.
    QList<CatalogTreeNode> nodes;
    for (const QString &item : layout.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(u':');
        nodes.append({parts.at(0), parts.value(1), parts.at(0), QStringLiteral(" "), QStringLiteral(" ")});
    }
    return nodes;
}

QStringList codesText(const QList<CatalogCode> &codes)
{
    QStringList out;
    for (const CatalogCode &c : codes)
        out << c.id + u'=' + c.bh + u'/' + QString::number(c.depth);
    return out;
}

void insertNode(const QString &id, const QString &pid, const QString &bh = QStringLiteral(" "))
{
    // Writes blanks for the code, level and selection, which is how a node looks before
    // renumbering.
    MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values(:id,:pid,:c,:bh,:lv,' ')"),
                    {{QStringLiteral("id"), id},
                     {QStringLiteral("pid"), pid},
                     {QStringLiteral("c"), QStringLiteral("节点") + id},
                     {QStringLiteral("bh"), bh},
                     {QStringLiteral("lv"), QStringLiteral(" ")}});
}

QStringList storedCodes()
{
    QStringList out;
    // Ordered by id, so the comparison does not depend on the codes themselves.
    QSqlQuery q = MainData().query(QStringLiteral("select id,bh,ilevel from kx_catalog order by id"));
    while (q.next())
        out << q.value(0).toString() + u'=' + q.value(1).toString() + u'/' + q.value(2).toString();
    return out;
}

} // namespace

class TestCatalogTree final : public QObject
{
    Q_OBJECT

private slots:
    void computeCodes_data();
    void computeCodes();
    void newNodeHasBlankCodesUntilRenumbered_data() { addEngineRows(); }
    void newNodeHasBlankCodesUntilRenumbered();
    void renumberStoresCrossParentCodes_data() { addEngineRows(); }
    void renumberStoresCrossParentCodes();
    void deleteThreeGenerationsThenRenumberWithoutGaps_data() { addEngineRows(); }
    void deleteThreeGenerationsThenRenumberWithoutGaps();
    void renumberManyNodesInOneGo();
    void siblingsInReadingOrder();
};

// Siblings are coded in the order of their captions as a reader sorts them, whatever their ids.
void TestCatalogTree::siblingsInReadingOrder()
{
    // The ids are deliberately out of step with the captions, and the captions mix Arabic and
    // Chinese numerals.
    const QList<CatalogTreeNode> nodes = {
        {QStringLiteral("a"), QString(), QStringLiteral("第二章"), {}, {}},  {QStringLiteral("b"), QString(), QStringLiteral("第10章"), {}, {}},
        {QStringLiteral("c"), QString(), QStringLiteral("第一章"), {}, {}},  {QStringLiteral("d"), QString(), QStringLiteral("第9章"), {}, {}},
        {QStringLiteral("e"), QString(), QStringLiteral("第十一章"), {}, {}}, {QStringLiteral("f"), QStringLiteral("a"), QStringLiteral("第2节"), {}, {}},
        {QStringLiteral("g"), QStringLiteral("a"), QStringLiteral("第1节"), {}, {}}};
    QStringList order;
    QList<CatalogCode> codes = CatalogTree::computeCodes(nodes);
    // Sorting by code puts each parent just before its children, so the list reads in tree order.
    std::sort(codes.begin(), codes.end(), [](const CatalogCode &x, const CatalogCode &y) { return x.bh < y.bh; });
    for (const CatalogCode &c : codes)
        order << c.id;
    // Chapters one and two come first, then a's sections one and two, then chapters 9, 10 and 11:
    // numerals are compared by value in either script.
    QCOMPARE(order, QStringList({"c", "a", "g", "f", "d", "b", "e"}));
    QVERIFY(NaturalLess(QStringLiteral("第9章"), QStringLiteral("第10章")));
    QVERIFY(NaturalLess(QStringLiteral("第一章"), QStringLiteral("第二章")));
    QVERIFY(NaturalLess(QStringLiteral("第十章"), QStringLiteral("第十一章")));
    QVERIFY(NaturalLess(QStringLiteral("二〇二三年"), QStringLiteral("二〇二四年")));
    // Twenty is not before three, so Chinese numerals are compared by value rather than character
    // by character.
    QVERIFY(!NaturalLess(QStringLiteral("第二十章"), QStringLiteral("第三章")));
}

void TestCatalogTree::computeCodes_data()
{
    QTest::addColumn<QString>("nodes");
    QTest::addColumn<QStringList>("expected");
    // The depth-1 counter runs across parents: 3x under 2Q gets 1, 4y under 1P gets 2 and 5z under
    // 2Q gets 3, each code appended to its parent's code.
    QTest::newRow("one counter per depth across parents")
        << QStringLiteral("1P: 2Q: 3x:2Q 4y:1P 5z:2Q")
        << QStringList{QStringLiteral("1P=0001/0"), QStringLiteral("2Q=0002/0"), QStringLiteral("3x=00020001/1"),
                       QStringLiteral("4y=00010002/1"), QStringLiteral("5z=00020003/1")};
    QTest::newRow("input order does not matter")
        << QStringLiteral("5z:2Q 4y:1P 3x:2Q 2Q: 1P:")
        << QStringList{QStringLiteral("1P=0001/0"), QStringLiteral("2Q=0002/0"), QStringLiteral("3x=00020001/1"),
                       QStringLiteral("4y=00010002/1"), QStringLiteral("5z=00020003/1")};
    QTest::newRow("16 digits at depth 3")
        << QStringLiteral("A: B:A C:B D:C")
        << QStringList{QStringLiteral("A=0001/0"), QStringLiteral("B=00010001/1"), QStringLiteral("C=000100010001/2"),
                       QStringLiteral("D=0001000100010001/3")};
    // A pid of -1 and a pid naming a missing node both make the node a root.
    QTest::newRow("unknown parent and -1 stand at the top")
        << QStringLiteral("A:-1 B:GONE C:B")
        << QStringList{QStringLiteral("A=0001/0"), QStringLiteral("B=0002/0"), QStringLiteral("C=00020001/1")};
    // The cycle A→C→B→A is cut at A, its smallest id, which becomes a root; D follows as the
    // second root.
    QTest::newRow("pid cycle is broken at its smallest id")
        << QStringLiteral("A:C B:A C:B D:")
        << QStringList{QStringLiteral("A=0001/0"), QStringLiteral("B=00010001/1"), QStringLiteral("C=000100010001/2"),
                       QStringLiteral("D=0002/0")};
    QTest::newRow("node that is its own parent") << QStringLiteral("A:A") << QStringList{QStringLiteral("A=0001/0")};
    QTest::newRow("empty tree") << QString() << QStringList{};
}

void TestCatalogTree::computeCodes()
{
    QFETCH(QString, nodes);
    QFETCH(QStringList, expected);
    QCOMPARE(codesText(CatalogTree::computeCodes(nodesOf(nodes))), expected);
}

void TestCatalogTree::newNodeHasBlankCodesUntilRenumbered()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);

    const QString id = CatalogTree::addNode(QString(), QStringLiteral("语文"));
    // A new node gets a 32-character id and keeps blank codes until renumbering.
    QCOMPARE(id.size(), 32);
    QSqlQuery q = MainData().query(QStringLiteral("select pid,caption,bh,ilevel,isselect from kx_catalog where id=:id"),
                                   {{QStringLiteral("id"), id}});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString());
    QCOMPARE(q.value(1).toString(), QStringLiteral("语文"));
    QCOMPARE(q.value(2).toString(), QStringLiteral(" "));
    QCOMPARE(q.value(3).toString(), QStringLiteral(" "));
    QCOMPARE(q.value(4).toString(), QStringLiteral(" "));

    // RenumberCatalog returns how many rows it rewrote: one the first time, none the second,
    // because the codes already match.
    QCOMPARE(CatalogTree::RenumberCatalog(), 1);
    QCOMPARE(storedCodes(), QStringList{id + QStringLiteral("=0001/0")});
    QCOMPARE(CatalogTree::RenumberCatalog(), 0); // nothing changed, nothing rewritten
}

void TestCatalogTree::renumberStoresCrossParentCodes()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);

    // 6d and 7e continue 5z's branch; each is the only node at its depth, so both counters are 1.
    for (const CatalogTreeNode &n : nodesOf(QStringLiteral("1P: 2Q: 3x:2Q 4y:1P 5z:2Q 6d:5z 7e:6d")))
        insertNode(n.id, n.pid);
    CatalogTree::RenumberCatalog();
    QCOMPARE(storedCodes(),
             (QStringList{QStringLiteral("1P=0001/0"), QStringLiteral("2Q=0002/0"), QStringLiteral("3x=00020001/1"),
                          QStringLiteral("4y=00010002/1"), QStringLiteral("5z=00020003/1"),
                          QStringLiteral("6d=000200030001/2"), QStringLiteral("7e=0002000300010001/3")}));
}

void TestCatalogTree::deleteThreeGenerationsThenRenumberWithoutGaps()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);

    for (const CatalogTreeNode &n : nodesOf(QStringLiteral("A: B: C: A1:A B1:B C1:C A11:A1 B11:B1")))
        insertNode(n.id, n.pid);
    CatalogTree::RenumberCatalog();
    // A node added since the last renumbering has no code, yet it goes with its parent.
    insertNode(QStringLiteral("B12"), QStringLiteral("B1"));
    // The question sits in B11, a grandchild of B.
    MainData().exec(QStringLiteral("insert into kx_question(gid,catalogid,title) values('Q1','B11','留下')"));

    // A question under the subtree keeps the whole subtree: nothing is deleted.
    const CatalogDeletion refused = CatalogTree::deleteWithDescendants(QStringLiteral("B"));
    // The refusal counts questions in the whole subtree and deletes nothing, so all nine rows, B12
    // included, remain.
    QCOMPARE(refused.deleted, 0);
    QCOMPARE(refused.refusal,
             QStringLiteral("该类目（含子类目）下还有1道题目，请先把这些题目移到其他类目或删除，再删除类目"));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_catalog")).toInt(), 9);
    MainData().exec(QStringLiteral("update kx_question set catalogid='A1' where gid='Q1'"));

    // With the question moved away, deleting B removes B, B1, B11 and B12, four rows.
    QCOMPARE(CatalogTree::deleteWithDescendants(QStringLiteral("B")).deleted, 4);
    CatalogTree::RenumberCatalog();
    // Renumbering closes the gaps: C becomes the second root, and C1 takes depth-1 counter 2 after
    // A1.
    QCOMPARE(storedCodes(),
             (QStringList{QStringLiteral("A=0001/0"), QStringLiteral("A1=00010001/1"), QStringLiteral("A11=000100010001/2"),
                          QStringLiteral("C=0002/0"), QStringLiteral("C1=00020002/1")}));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt(), 1);
    // Deleting an unknown id deletes nothing yet still counts as success.
    QVERIFY(CatalogTree::deleteWithDescendants(QStringLiteral("NONE")).ok());
}

void TestCatalogTree::renumberManyNodesInOneGo()
{
    // Runs on the default bank only, without engine rows.
    TestBank bank;
    BANK_OR_SKIP(bank);
    // Three levels of 20 × 10 × 10 nodes: 2220 rows, one transaction.
    {
        // All 2220 inserts go into one write transaction with a single commit.
        WriteTransaction tx(MainData());
        for (int a = 0; a < 20; ++a) {
            const QString ida = QStringLiteral("A%1").arg(a, 2, 10, QLatin1Char('0'));
            insertNode(ida, QString());
            for (int b = 0; b < 10; ++b) {
                const QString idb = ida + QStringLiteral("B%1").arg(b);
                insertNode(idb, ida);
                for (int c = 0; c < 10; ++c)
                    insertNode(idb + QStringLiteral("C%1").arg(c), idb);
            }
        }
        tx.commit();
    }
    // 20 + 200 + 2000 = 2220 rows are rewritten in one call.
    QCOMPARE(CatalogTree::RenumberCatalog(), 2220);
    // A19 is root 20 (0020), its child B9 is the 200th depth-1 node (0200) and C9 the 2000th
    // depth-2 node (2000).
    QCOMPARE(CatalogTree::codeOf(QStringLiteral("A19B9C9")), QStringLiteral("002002002000"));
}

QTEST_GUILESS_MAIN(TestCatalogTree)
#include "tst_catalogtree.moc"
