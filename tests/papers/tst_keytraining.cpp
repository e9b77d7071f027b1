/*
 * Tests KeyTraining's expansion of chosen questions into a paper and its search over questions,
 * running every data row on both sqlite and postgres banks. The helpers write kx_question and
 * kx_qcm rows directly through MainData. chosenOf builds the chosen list through
 * KeyTraining::choose, the same call the search test checks for duplicates. Before each expansion
 * row, four pairs are stored with xsd 900, 700, 600 and 500. The search test adds catalogs,
 * questions and history rows step by step, then narrows results by catalog, kind, title text, the
 * current user's history and the user's catalog limits.
 */
#include "Fixtures.h"

#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "papers/KeyTraining.h"

#include <QTest>

using namespace lv;

namespace {

// Inserts one question with sta '1', approvenum '0' and count1 0. day sets lrsj to 9:00 on that
// day of one fixed month, so a larger day makes a newer question. The newest-first order that
// search is expected to return depends on this.
void addQuestion(const QString &gid, const QString &title, int iscompare = 0, int day = 1, const QString &catalog = {},
                 const QString &kind = {})
{
    MainData().exec(QStringLiteral("insert into kx_question(gid,title,iscompare,sta,approvenum,count1,lrsj,catalogid,kind) "
                                   "values(:g,:t,:c,'1','0',0,:d,:cat,:k)"),
                    {{QStringLiteral("g"), gid}, {QStringLiteral("t"), title}, {QStringLiteral("c"), iscompare},
                     {QStringLiteral("d"), QDateTime(QDate(2024, 5, day), QTime(9, 0))}, {QStringLiteral("cat"), catalog},
                     {QStringLiteral("k"), kind}});
}

// Each pair gets a fresh NewId gid and keeps a and b in the order given. The expansion rows show
// that a pair is found from either side: A reaches P2 through the (P2,A) row.
void addPair(const QString &a, const QString &b, int xsd)
{
    MainData().exec(QStringLiteral("insert into kx_qcm(gid,gida,gidb,xsd,lrsj) values(:id,:a,:b,:x,'2024-06-01 08:00:00')"),
                    {{QStringLiteral("id"), NewId()}, {QStringLiteral("a"), a}, {QStringLiteral("b"), b}, {QStringLiteral("x"), xsd}});
}

// Each gid is passed as both gid and title, so a repeated gid in the input is refused by choose
// and appears only once.
QList<KeyChosen> chosenOf(const QStringList &gids)
{
    QList<KeyChosen> chosen;
    for (const QString &g : gids)
        KeyTraining::choose(chosen, g, g);
    return chosen;
}

} // namespace

class TestKeyTraining : public QObject
{
    Q_OBJECT

private slots:
    void expansion_data();
    void expansion();
    void search_data() { addEngineRows(); }
    void search();
};

void TestKeyTraining::expansion_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<int>("target");
    QTest::addColumn<QStringList>("paper");
    QTest::addColumn<QList<int>>("flags");
    // Each row is added once per engine, with the engine as a name prefix, so both databases must
    // give identical papers and flags.
    for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(engine + u' ' + QLatin1String(name))) << engine;
        };
        row("target reached by the chosen") << QStringList{"A", "B", "C"} << 2 << QStringList{"A", "B"} << QList<int>{0, 0, 0};
        // A: pairs of 900 (A,P1) and 700 (P2,A); B: 600 (B,P3).
        row("partners round by round") << QStringList{"A", "B"} << 5 << QStringList{"A", "B", "P1", "P3", "P2"}
                                        << QList<int>{0, 0};
        // C has no pair at all, so the paper stops at C alone and flag 1 marks that it ran out
        // short of the target.
        row("no partner left") << QStringList{"C"} << 10 << QStringList{"C"} << QList<int>{1};
        // With target 10 both run dry after five entries: (A,P1) is not reused and B's 500 pair is
        // skipped, so both flags end at 1.
        row("pairs never used twice") << QStringList{"A", "B"} << 10 << QStringList{"A", "B", "P1", "P3", "P2"}
                                       << QList<int>{1, 1};
        // B's pair with P4 is exactly 50 %: never used. A chosen partner can come twice.
        row("chosen partner twice") << QStringList{"P1", "A"} << 4 << QStringList{"P1", "A", "A", "P2"} << QList<int>{0, 0};
    }
}

void TestKeyTraining::expansion()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, chosen);
    QFETCH(int, target);
    QFETCH(QStringList, paper);
    QFETCH(QList<int>, flags);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    addPair(QStringLiteral("A"), QStringLiteral("P1"), 900);
    addPair(QStringLiteral("P2"), QStringLiteral("A"), 700);
    addPair(QStringLiteral("B"), QStringLiteral("P3"), 600);
    addPair(QStringLiteral("B"), QStringLiteral("P4"), 500);
    QList<KeyChosen> list = chosenOf(chosen);
    list[0].flag = 1; // flags are reset by every generation
    QCOMPARE(KeyTraining::expand(list, target), paper);
    QList<int> got;
    for (const KeyChosen &c : list)
        got << c.flag;
    QCOMPARE(got, flags);
}

void TestKeyTraining::search()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    // M1's bh extends M's, and the M filter below also returns Q1 from M1, so filtering by a
    // catalog includes its children.
    MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values('M','','数学','0001','0',''),"
                                   "('M1','M','代数','00010001','1',' '),('N','','语文','0002','0',' ')"));
    // Q2 and Q4 get an empty kind, so a kind filter can only match Q1 and Q3.
    const QString kind = MainData().KindIds.value(0);
    addQuestion(QStringLiteral("Q1"), QStringLiteral("一元一次方程"), 0, 1, QStringLiteral("M1"), kind);
    addQuestion(QStringLiteral("Q2"), QStringLiteral("方程 100%_解"), 0, 2, QStringLiteral("M"));
    addQuestion(QStringLiteral("Q3"), QStringLiteral("古诗"), 0, 3, QStringLiteral("N"), kind);
    // Q4 alone has iscompare 1 and appears in no result below.
    addQuestion(QStringLiteral("Q4"), QStringLiteral("方程待比较"), 1, 4, QStringLiteral("M"));
    // Returns the gids only when their number equals the count the search reports; otherwise a
    // single "count N" entry makes the mismatch visible in the QCOMPARE failure.
    const auto gids = [](const KeySearch &s) {
        QStringList out;
        int count = -1;
        for (const KeySearchRow &r : KeyTraining::search(s, &count))
            out << r.gid;
        return out.size() == count ? out : QStringList{QStringLiteral("count %1").arg(count)};
    };
    // Only compared questions, newest first, in any approval state.
    QCOMPARE(gids({}), (QStringList{"Q3", "Q2", "Q1"}));
    QCOMPARE(gids({QStringLiteral("M"), {}, {}, false}), (QStringList{"Q2", "Q1"}));
    QCOMPARE(gids({{}, kind, {}, false}), (QStringList{"Q3", "Q1"}));
    QCOMPARE(gids({{}, {}, QStringLiteral("100%_"), false}), QStringList{"Q2"});
    CurrentUser.Id = QStringLiteral("U1");
    // H1 is U1's history on Q3 and H2 is U2's on Q1. With the last field true, only Q3 is left,
    // the question with a history row by the current user U1.
    MainData().exec(QStringLiteral("insert into kx_question_his(gid,qgid,lrr) values('H1','Q3','U1'),('H2','Q1','U2')"));
    QCOMPARE(gids({{}, {}, {}, true}), QStringList{"Q3"});
    // With IsAllData 1, the catalog list limits even an unfiltered search to catalog N, which
    // leaves Q3.
    CurrentUser.IsAllData = 1;
    CurrentUser.CatalogIdList = QStringLiteral("'N'");
    QCOMPARE(gids({}), QStringList{"Q3"});

    QList<KeyChosen> chosen;
    // choose returns true when it adds an entry and false for a gid already present, which leaves
    // the list at one entry.
    QVERIFY(KeyTraining::choose(chosen, QStringLiteral("Q1"), QStringLiteral("一元一次方程")));
    QVERIFY(!KeyTraining::choose(chosen, QStringLiteral("Q1"), QStringLiteral("一元一次方程")));
    QCOMPARE(chosen.size(), 1);
}

QTEST_GUILESS_MAIN(TestKeyTraining)
#include "tst_keytraining.moc"
