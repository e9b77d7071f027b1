/*
 * Qt Test cases for drawing exam papers from the question bank and storing them. The first four
 * slots call pure functions (RotatePicks, BuildRuleRows, ParseUsageLimit) and need no database.
 * Every other slot takes its rows from addEngineRows, builds a TestBank for the fetched engine,
 * and mostly seeds kx_question through addQuestion before driving PaperDraw, PaperStore or
 * SavedPapers. Helpers build RuleRow and DrawRange values and flatten pick lists into gid lists or
 * strings of catalog letters, so that a whole draw order compares in one QCOMPARE.
 * Clock::setFixed, CurrentUser and PaperDraw::wholeRead are shared state that some tests set
 * before acting.
 */
#include "Fixtures.h"

#include "core/Clock.h"
#include "core/CurrentUser.h"
#include "core/Login.h"
#include "core/MainData.h"
#include "papers/PaperRules.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTest>

using namespace lv;

namespace {

// A question row: catalog, kind position (0-based in the kinds list), level, usage, entry day.
void addQuestion(const QString &gid, const QString &catalog, int kindPos, int level, const QVariant &count1, int day,
                 const QString &sta = QStringLiteral("0"))
{
    // The entry time is 2024-01-01 08:00 plus `day` days, so a larger day is a newer question; for
    // example, day 3 gives 2024-01-04 08:00. count1 goes in as a QVariant so that a null value can
    // be stored, and usageCounters and eachCatalogDrawsAsWholeRead rely on that.
    MainData().exec(QStringLiteral("insert into kx_question(gid,catalogid,kind,qlevel,title,sta,count1,lrsj) "
                                   "values(:gid,:c,:k,:l,:t,:s,:n,:d)"),
                    {{QStringLiteral("gid"), gid},
                     {QStringLiteral("c"), catalog},
                     {QStringLiteral("k"), MainData().KindIds.at(kindPos)},
                     {QStringLiteral("l"), QString::number(level)},
                     {QStringLiteral("t"), QStringLiteral("题") + gid},
                     {QStringLiteral("s"), sta},
                     {QStringLiteral("n"), count1},
                     {QStringLiteral("d"), QDateTime(QDate(2024, 1, 1).addDays(day), QTime(8, 0))}});
}

// Kind id and kind name are taken from the same position in MainData's lists, so the two always
// match. The level name comes from DrawLevelName. fz defaults to 2 when a test does not care about
// it.
RuleRow rule(int kindPos, int level, int sl, int fz = 2)
{
    RuleRow r;
    r.kind = MainData().KindIds.at(kindPos);
    r.kindname = MainData().KindNames.at(kindPos);
    r.level = level;
    r.levelname = DrawLevelName(level);
    r.sl = sl;
    r.fz = fz;
    return r;
}

// A limit of std::nullopt means no usage limit, which lets every question in regardless of count1.
DrawRange range(const QStringList &catalogs, std::optional<int> limit = std::nullopt)
{
    return {catalogs, limit};
}

// Single-letter catalogs give one character per pick, so a draw's catalog order reads as a string
// such as "ACBCBC".
QString catalogsOf(const QList<PickedQuestion> &picks)
{
    QString s;
    for (const PickedQuestion &p : picks)
        s += p.catalog;
    return s;
}

QStringList gidsOf(const QList<PickedQuestion> &picks)
{
    QStringList s;
    for (const PickedQuestion &p : picks)
        s << p.gid;
    return s;
}

// Maps the indexes returned by RotatePicks back to candidate letters, giving the same string form
// as the expected column.
QString picksAsCatalogs(const QString &candidates, const QList<int> &picks)
{
    QString s;
    for (int i : picks)
        s += candidates.at(i);
    return s;
}

// Splits the string into one-character strings, which is the per-candidate catalog list that
// RotatePicks takes.
QStringList letters(const QString &s)
{
    QStringList l;
    for (QChar c : s)
        l << QString(c);
    return l;
}

} // namespace

// The first four tests need no engine rows. Each test whose _data slot calls addEngineRows runs
// once per engine row and fetches its `engine` column.
class TestPaperDraw : public QObject
{
    Q_OBJECT

private slots:
    void rotation_data();
    void rotation();
    void firstOfEachCatalogPicksAsWholeList();
    void ruleRowsFromGrid();
    void usageLimitText();

    void drawOrder_data() { addEngineRows(); }
    void drawOrder();
    void rotationOverBank_data() { addEngineRows(); }
    void rotationOverBank();
    void eachCatalogDrawsAsWholeRead_data() { addEngineRows(); }
    void eachCatalogDrawsAsWholeRead();
    void shortfalls_data() { addEngineRows(); }
    void shortfalls();
    void recording_data() { addEngineRows(); }
    void recording();
    void usageCounters_data() { addEngineRows(); }
    void usageCounters();
    void savedPaperList_data() { addEngineRows(); }
    void savedPaperList();
};

void TestPaperDraw::rotation_data()
{
    QTest::addColumn<QString>("candidates"); // the catalog of each candidate, in draw order
    QTest::addColumn<int>("wanted");
    QTest::addColumn<QString>("picks");
    // These rows pin down the turn rule. Catalogs take turns in order of first appearance. When a
    // catalog runs out, the catalog right after it loses its turn, and if the exhausted catalog
    // was the last one, the turn wraps to the first. For example, "ABCABC" picks A, B, C, A; A is
    // then exhausted, B is skipped, and the draw goes on with C and then B.
    QTest::newRow("A holds the three least used: alternate") << "AAABBB" << 4 << "ABAB";
    QTest::newRow("A 1, B 5, C 5: B loses a turn after A runs out") << "ABBBBBCCCCC" << 6 << "ACBCBC";
    QTest::newRow("one catalog") << "AAAA" << 3 << "AAA";
    QTest::newRow("interleaved first appearance") << "BABACC" << 4 << "BACB";
    QTest::newRow("the last catalog runs out: the turn wraps") << "ABCAB" << 5 << "ABCAB";
    QTest::newRow("first of two runs out") << "ABB" << 3 << "ABB";
    QTest::newRow("every candidate: A runs out, B loses its turn") << "ABCABC" << 6 << "ABCACB";
}

void TestPaperDraw::rotation()
{
    QFETCH(QString, candidates);
    QFETCH(int, wanted);
    QFETCH(QString, picks);
    const QList<int> chosen = RotatePicks(letters(candidates), wanted);
    QCOMPARE(picksAsCatalogs(candidates, chosen), picks);
    // Within a catalog the candidates are taken in draw order.
    QList<int> seen;
    // Every earlier pick from the same catalog must have a smaller index, so each catalog is
    // consumed in draw order.
    for (int i : chosen) {
        for (int j : seen)
            if (candidates.at(j) == candidates.at(i))
                QVERIFY(j < i);
        seen << i;
    }
}

void TestPaperDraw::firstOfEachCatalogPicksAsWholeList()
{
    // The first `wanted` candidates of every catalog, the catalogs one after the other in order of
    // first appearance, pick the same questions as the whole list.
    QRandomGenerator rng(20240131);
    // The fixed seed makes all 400 random rounds repeat exactly on every run.
    for (int round = 0; round < 400; ++round) {
        const int catalogs = 1 + int(rng.bounded(8));
        const int size = 1 + int(rng.bounded(40));
        QStringList list;
        for (int i = 0; i < size; ++i)
            list << QString(QChar(u'A' + int(rng.bounded(catalogs))));
        // wanted is at most size, so the whole list always has enough candidates and the draw must
        // return exactly wanted indexes.
        const int wanted = 1 + int(rng.bounded(size));
        const QList<int> whole = RotatePicks(list, wanted);
        QCOMPARE(whole.size(), wanted);

        QStringList order;
        for (const QString &c : std::as_const(list))
            if (!order.contains(c))
                order << c;
        // cut keeps at most `wanted` candidates per catalog, grouping catalogs by first
        // appearance. original records where each kept entry sat in list, so the picks over cut
        // can be mapped back and compared with the picks over the full list.
        QStringList cut;
        QList<int> original; // index in list of each entry of cut
        for (const QString &c : std::as_const(order)) {
            int taken = 0;
            for (int i = 0; i < size && taken < wanted; ++i)
                if (list.at(i) == c) {
                    cut << c;
                    original << i;
                    ++taken;
                }
        }
        QList<int> mapped;
        for (int i : RotatePicks(cut, wanted))
            mapped << original.at(i);
        QCOMPARE(mapped, whole);
    }
}

void TestPaperDraw::ruleRowsFromGrid()
{
    // Each grid row reads as kind, kind name, fz, counts for levels 1 to 3, ms and hc, and becomes
    // three RuleRows with levels 1, 2 and 3 in that order.
    const QList<RuleGridRow> grid = {
        {QStringLiteral("K1"), QStringLiteral("单选题"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("x"),
         QStringLiteral(" 1 "), QStringLiteral("单选说明"), QStringLiteral("1")},
        {QStringLiteral("K3"), QStringLiteral("判断题"), QStringLiteral("a"), QStringLiteral("0"), QStringLiteral("2"),
         QString(), QString(), QString()},
    };
    // The two grid rows expand to six rows. Row 2 is the hard row of K1: " 1 " is trimmed to 1,
    // and it carries the description and hc. Row 3 is the first row of K3, where fz "a" reads as
    // 0. Row 4 is K3's medium row with count 2.
    const QList<RuleRow> rows = BuildRuleRows(grid);
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows.at(0).kind, QStringLiteral("K1"));
    QCOMPARE(rows.at(0).sl, 3);
    QCOMPARE(rows.at(1).sl, 0); // a letter counts as 0
    QCOMPARE(rows.at(2).sl, 1);
    QCOMPARE(rows.at(2).levelname, QStringLiteral("难"));
    QCOMPARE(rows.at(2).ms, QStringLiteral("单选说明"));
    QCOMPARE(rows.at(2).hc, 1);
    QCOMPARE(rows.at(3).fz, 0);
    QCOMPARE(rows.at(4).level, 2);
    QCOMPARE(rows.at(4).levelname, QStringLiteral("中等"));
    QCOMPARE(rows.at(4).sl, 2);
}

void TestPaperDraw::usageLimitText()
{
    std::optional<int> limit = 5;
    // Text of only spaces clears a previous limit (5 here) to "no limit". Surrounding spaces are
    // ignored, so " 0" yields 0.
    QVERIFY(ParseUsageLimit(QStringLiteral("  "), &limit).ok);
    QVERIFY(!limit);
    QVERIFY(ParseUsageLimit(QStringLiteral(" 0"), &limit).ok);
    QCOMPARE(*limit, 0);
    const Outcome bad = ParseUsageLimit(QStringLiteral("两次"), &limit);
    QVERIFY(!bad.ok);
    QVERIFY(!bad.message.isEmpty());
}

void TestPaperDraw::drawOrder()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    // Least used first; among equally used the newest; then by id.
    addQuestion(QStringLiteral("Q1"), QStringLiteral("A"), 0, 1, 0, 1);
    addQuestion(QStringLiteral("Q2"), QStringLiteral("A"), 0, 1, 0, 3);
    addQuestion(QStringLiteral("Q3"), QStringLiteral("A"), 0, 1, 1, 9);
    addQuestion(QStringLiteral("Q4"), QStringLiteral("A"), 0, 1, 0, 3);
    addQuestion(QStringLiteral("Q5"), QStringLiteral("A"), 0, 1, 2, 9);
    // Not candidates: waiting for approval, another level, kind or catalog.
    addQuestion(QStringLiteral("X1"), QStringLiteral("A"), 0, 1, 0, 20, QStringLiteral("1"));
    addQuestion(QStringLiteral("X2"), QStringLiteral("A"), 0, 2, 0, 20);
    addQuestion(QStringLiteral("X3"), QStringLiteral("A"), 1, 1, 0, 20);
    addQuestion(QStringLiteral("X4"), QStringLiteral("Z"), 0, 1, 0, 20);
    QList<PickedQuestion> picks;
    QVERIFY(PaperDraw::LoadCandidates(rule(0, 1, 5), range({QStringLiteral("A")}), &picks).ok);
    QCOMPARE(gidsOf(picks), QStringList({"Q2", "Q4", "Q1", "Q3", "Q5"}));
    QCOMPARE(picks.at(0).title, QStringLiteral("题Q2"));
    QCOMPARE(picks.at(0).level, 1);
    QCOMPARE(picks.at(0).kind, MainData().KindIds.at(0));

    // A usage limit of 0 lets only unused questions in; no limit lets every one in.
    QVERIFY(PaperDraw::LoadCandidates(rule(0, 1, 3), range({QStringLiteral("A")}, 0), &picks).ok);
    QCOMPARE(gidsOf(picks), QStringList({"Q2", "Q4", "Q1"}));
    // Only three questions are unused, so wanting four under limit 0 must fail. Without a limit
    // all five count.
    QVERIFY(!PaperDraw::CheckAvailability({rule(0, 1, 4)}, range({QStringLiteral("A")}, 0)).ok);
    QVERIFY(PaperDraw::CheckAvailability({rule(0, 1, 5)}, range({QStringLiteral("A")})).ok);

    // Kinds in grid order; within a kind easy, then medium, then hard.
    addQuestion(QStringLiteral("M1"), QStringLiteral("A"), 0, 2, 0, 1);
    addQuestion(QStringLiteral("H1"), QStringLiteral("A"), 0, 3, 0, 1);
    addQuestion(QStringLiteral("J1"), QStringLiteral("A"), 2, 1, 0, 1);
    // The rule list puts kind 2 first, so J1 leads. X2 (day 20) beats M1 (day 1) for the one
    // medium slot because both are unused and X2 is newer. The level-2 kind-2 and level-3 kind-2
    // rows want nothing.
    const QList<RuleRow> rules = {rule(2, 1, 1), rule(2, 2, 0), rule(2, 3, 0), rule(0, 1, 1), rule(0, 2, 1), rule(0, 3, 1)};
    QVERIFY(PaperDraw::DrawQuestions(rules, range({QStringLiteral("A")}), &picks).ok);
    QCOMPARE(gidsOf(picks), QStringList({"J1", "Q2", "X2", "H1"}));
}

void TestPaperDraw::rotationOverBank()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    // First appearance A, B, C: A's question is the least used, C's the most.
    addQuestion(QStringLiteral("A1"), QStringLiteral("A"), 0, 1, 0, 1);
    for (int i = 1; i <= 5; ++i) {
        addQuestion(QStringLiteral("B%1").arg(i), QStringLiteral("B"), 0, 1, 1, 10 - i);
        addQuestion(QStringLiteral("C%1").arg(i), QStringLiteral("C"), 0, 1, 2, 10 - i);
    }
    QList<PickedQuestion> picks;
    const DrawRange r = range({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    QVERIFY(PaperDraw::LoadCandidates(rule(0, 1, 6), r, &picks).ok);
    QCOMPARE(catalogsOf(picks), QStringLiteral("ACBCBC"));
    QCOMPARE(gidsOf(picks), QStringList({"A1", "C1", "B1", "C2", "B2", "C3"}));
    // The same draw twice gives the same paper.
    QList<PickedQuestion> again;
    QVERIFY(PaperDraw::LoadCandidates(rule(0, 1, 6), r, &again).ok);
    QCOMPARE(gidsOf(again), gidsOf(picks));
}

void TestPaperDraw::eachCatalogDrawsAsWholeRead()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    QRandomGenerator rng(7);
    QStringList catalogs;
    for (int c = 0; c < 12; ++c)
        catalogs << QStringLiteral("C%1").arg(c, 2, 10, QChar(u'0'));
    MainData().beginWrite();
    // Every 17th question gets a null usage and the rest get a random usage of 0 to 2. Catalogs
    // and days are random but seeded, so the bank is the same on each run.
    for (int i = 0; i < 400; ++i)
        addQuestion(QStringLiteral("Q%1").arg(i, 4, 10, QChar(u'0')), catalogs.at(int(rng.bounded(12))), 0, 1,
                    i % 17 == 0 ? QVariant() : QVariant(int(rng.bounded(3))), int(rng.bounded(30)));
    MainData().commit();
    // The larger counts can exceed what a narrow range or the usage limit of 1 admits. The two
    // reads must then fail together rather than differ.
    for (int wanted : {1, 5, 13, 40, 150}) {
        // A catalog of the range without candidates (ticked, but empty) gives nothing, wherever it stands.
        const QStringList withEmpty = QStringList{QStringLiteral("EMPTY")} + catalogs.mid(0, 7) + QStringList{QStringLiteral("NONE")};
        for (const DrawRange &r : {range(catalogs), range(catalogs.mid(0, 3)), range(catalogs, 1), range(withEmpty)}) {
            // Each range is drawn with both settings of PaperDraw::wholeRead, which must agree on
            // success and on the exact gid order. Each pass ends with the flag false.
            PaperDraw::wholeRead = true;
            QList<PickedQuestion> whole, part;
            const Outcome a = PaperDraw::LoadCandidates(rule(0, 1, wanted), r, &whole);
            PaperDraw::wholeRead = false;
            const Outcome b = PaperDraw::LoadCandidates(rule(0, 1, wanted), r, &part);
            QCOMPARE(b.ok, a.ok);
            QCOMPARE(gidsOf(part), gidsOf(whole));
            if (a.ok)
                QCOMPARE(int(part.size()), wanted);
        }
    }
}

void TestPaperDraw::shortfalls()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    addQuestion(QStringLiteral("S1"), QStringLiteral("A"), 0, 1, 0, 1);
    addQuestion(QStringLiteral("S2"), QStringLiteral("A"), 0, 1, 0, 2);
    addQuestion(QStringLiteral("J1"), QStringLiteral("A"), 2, 2, 0, 1);
    const DrawRange r = range({QStringLiteral("A")});

    // An empty range is rejected before any row is checked.
    QCOMPARE(PaperDraw::CheckAvailability({rule(0, 1, 1)}, range({})).message, QStringLiteral("请选择出题范围"));
    // Two short rows: only the first is reported.
    const Outcome check = PaperDraw::CheckAvailability({rule(0, 1, 2), rule(0, 2, 1), rule(2, 2, 5)}, r);
    QVERIFY(!check.ok);
    QCOMPARE(check.message, QStringLiteral("单选题中等数量不够,当前题库数量为0"));
    QVERIFY(PaperDraw::CheckAvailability({rule(0, 1, 2), rule(0, 2, 0), rule(2, 2, 1)}, r).ok);

    // Drawing finds fewer than the check did (another teacher was quicker): the picks so far stay.
    QList<PickedQuestion> picks;
    // The first rule succeeds with S2 then S1 (S2 is newer). The second rule wants two medium
    // judgement questions but only J1 exists, so the draw fails with its own message while the
    // earlier picks stay in the list.
    const Outcome draw = PaperDraw::DrawQuestions({rule(0, 1, 2), rule(2, 2, 2)}, r, &picks);
    QVERIFY(!draw.ok);
    QCOMPARE(draw.message, QStringLiteral("判断题中等数量不够,可能在你做卷子时其他老师抢先一步：)"));
    QCOMPARE(gidsOf(picks), QStringList({"S2", "S1"}));
}

void TestPaperDraw::recording()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    QVERIFY(loginAs(QStringLiteral("admin"), QStringLiteral("123456")));
    Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    QList<PickedQuestion> picks;
    for (int i = 0; i < 10; ++i)
        picks.append({QStringLiteral("Q%1").arg(i), QStringLiteral("A"), MainData().KindIds.at(0), 1, QString()});
    // Only the first rule wants questions, so exactly one kx_examscore row is expected.
    const QList<RuleRow> rules = {rule(0, 1, 10, 3), rule(0, 2, 0), rule(0, 3, 0), rule(2, 1, 0)};
    QString id0, id2;
    // Paper 0 is stored with genkind 0 and paper 2 with genkind 2. The later Load checks show the
    // answer text kept only for genkind 2.
    Outcome o = PaperStore::RecordPaper(QStringLiteral("期中"), 0, "<p>卷</p>", "<p>答</p>", picks, rules, &id0);
    QVERIFY(o.ok);
    QCOMPARE(o.message, QStringLiteral("保存成功"));
    QVERIFY(PaperStore::RecordPaper(QStringLiteral("期末"), 2, "<p>卷</p>", "<p>答</p>", picks, rules, &id2).ok);

    QSqlQuery q = MainData().query(QStringLiteral("select sort1,questionid from kx_examquestion where examid=:e order by sort1"),
                                   {{QStringLiteral("e"), id0}});
    QList<int> sorts;
    while (q.next()) {
        QCOMPARE(q.value(1).toString(), picks.at(sorts.size()).gid);
        sorts << q.value(0).toInt();
    }
    // Questions are numbered in steps of 10 in pick order, and the single score row gets sort1
    // 100.
    QCOMPARE(sorts, QList<int>({0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    q = MainData().query(QStringLiteral("select sort1,kind,qlevel,fz,sl from kx_examscore where exid=:e"), {{QStringLiteral("e"), id0}});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 100);
    QCOMPARE(q.value(3).toInt(), 3);
    QCOMPARE(q.value(4).toInt(), 10);
    QVERIFY(!q.next()); // rows with nothing wanted are not recorded

    SavedPaper p0, p2;
    QVERIFY(SavedPapers::Load(id0, &p0));
    QVERIFY(SavedPapers::Load(id2, &p2));
    QCOMPARE(p0.a1, QByteArray("<p>卷</p>"));
    QVERIFY(p0.a2.isEmpty());
    QCOMPARE(p2.a2, QByteArray("<p>答</p>"));
    QCOMPARE(p2.genkind, 2);
    QCOMPARE(MainData().scalar(QStringLiteral("select lrr from kx_exammain where gid=:g"), {{QStringLiteral("g"), id0}}).toString(),
             CurrentUser.Id);
    QCOMPARE(TMainData::readTime(MainData().scalar(QStringLiteral("select lrsj from kx_exammain where gid=:g"),
                                                   {{QStringLiteral("g"), id0}})),
             QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));

    // A failure stores nothing of the paper.
    const int papers = MainData().scalar(QStringLiteral("select count(*) from kx_exammain")).toInt();
    // Releasing the earlier query means no open statement still refers to kx_examscore when it is
    // dropped.
    q = QSqlQuery();
    QVERIFY(QSqlQuery(MainData().db()).exec(QStringLiteral("drop table kx_examscore")));
    // The store now fails partway, and the counts show nothing of this paper stays: kx_exammain
    // keeps its old count, and kx_examquestion still holds only the 20 rows of the two earlier
    // papers.
    o = PaperStore::RecordPaper(QStringLiteral("坏"), 0, "<p>卷</p>", {}, picks, rules);
    QVERIFY(!o.ok);
    QCOMPARE(o.message, QStringLiteral("保存失败，请重试"));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_exammain")).toInt(), papers);
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_examquestion")).toInt(), 20);
}

void TestPaperDraw::usageCounters()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    addQuestion(QStringLiteral("Q1"), QStringLiteral("A"), 0, 1, 0, 1);
    addQuestion(QStringLiteral("Q2"), QStringLiteral("A"), 0, 1, 4, 1);
    addQuestion(QStringLiteral("Q3"), QStringLiteral("A"), 0, 1, QVariant(), 1);
    addQuestion(QStringLiteral("Q4"), QStringLiteral("A"), 0, 1, 0, 1);
    const QList<PickedQuestion> picks = {{QStringLiteral("Q1"), {}, {}, 1, {}}, {QStringLiteral("Q2"), {}, {}, 1, {}},
                                         {QStringLiteral("Q3"), {}, {}, 1, {}}};
    // Two raises add 2 to each picked question. The expected values are Q1 0 to 2, Q2 4 to 6, and
    // Q3 from null to 2, so a missing count starts from 0. Q4 is not picked and stays at 0.
    QVERIFY(PaperStore::RaiseUsage(picks).ok);
    QVERIFY(PaperStore::RaiseUsage(picks).ok);
    QSqlQuery q = MainData().query(QStringLiteral("select gid,count1 from kx_question order by gid"));
    QStringList got;
    while (q.next())
        got << q.value(0).toString() + u'=' + q.value(1).toString();
    QCOMPARE(got, QStringList({"Q1=2", "Q2=6", "Q3=2", "Q4=0"}));
    QCOMPARE(PaperStore::RaiseUsage({}).message, QStringLiteral("没有试卷，您无法进行此项操作"));
}

void TestPaperDraw::savedPaperList()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    QVERIFY(loginAs(QStringLiteral("admin"), QStringLiteral("123456")));
    const QString admin = CurrentUser.Id;
    addQuestion(QStringLiteral("QA"), QStringLiteral("A"), 0, 1, 0, 1);
    addQuestion(QStringLiteral("QB"), QStringLiteral("B"), 0, 1, 0, 1);
    addQuestion(QStringLiteral("QD"), QStringLiteral("A"), 0, 1, 0, 1);
    // Each paper gets its own fixed day in March at 09:00, which sets both its stored time and its
    // place in the newest-first list.
    const auto record = [](const QString &title, const QStringList &gids, int day) {
        Clock::setFixed(QDateTime(QDate(2024, 3, day), QTime(9, 0)));
        QList<PickedQuestion> picks;
        for (const QString &g : gids)
            picks.append({g, {}, {}, 1, {}});
        QVERIFY(PaperStore::RecordPaper(title, 0, "<p>x</p>", {}, picks, {}).ok);
    };
    record(QStringLiteral("期末A"), {QStringLiteral("QA")}, 1);
    record(QStringLiteral("期中AB"), {QStringLiteral("QA"), QStringLiteral("QB")}, 2);
    record(QStringLiteral("期末删"), {QStringLiteral("QA"), QStringLiteral("QD")}, 3);
    record(QStringLiteral("期末新"), {QStringLiteral("QA")}, 4);
    // Deleting QD leaves 期末删 referring to a question that no longer exists. Its effect shows only
    // once the catalog restriction below applies.
    MainData().exec(QStringLiteral("delete from kx_question where gid='QD'"));
    // A paper whose author is gone is not listed.
    MainData().exec(QStringLiteral("update kx_exammain set lrr='nobody' where title='期末新'"));
    record(QStringLiteral("期末最新"), {QStringLiteral("QA")}, 5);

    const auto titles = [](const QString &filter) {
        QStringList t;
        for (const SavedPaperRow &r : SavedPapers::List(filter))
            t << r.title;
        return t;
    };
    // Without a restriction all papers except the one whose author was changed are listed, newest
    // first.
    QCOMPARE(titles(QString()), QStringList({"期末最新", "期末删", "期中AB", "期末A"}));
    // The filter is trimmed and matched as a substring of the title. A literal "%" matches
    // nothing, so it is not taken as a wildcard.
    QCOMPARE(titles(QStringLiteral(" 期末 ")), QStringList({"期末最新", "期末删", "期末A"}));
    QCOMPARE(titles(QStringLiteral("%")), QStringList());
    QCOMPARE(SavedPapers::List(QStringLiteral("期末A")).at(0).lrsj, QStringLiteral("2024-03-01 09:00:00"));

    // A user limited to catalog A sees no paper with a question of B nor one with a deleted question.
    CurrentUser.IsAllData = 1;
    CurrentUser.Id = admin;
    // P is a subject and A is its chapter (pid P, bh extending P's "0001"). B is an unrelated
    // subject.
    MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values('P','','高一数学','0001','0',' ')"));
    MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values('A','P','第一章','00010001','1',' ')"));
    MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values('B','','高一物理','0002','0',' ')"));
    MainData().exec(QStringLiteral("insert into kx_userdataright(id,fid,did) values('R1',:u,'A')"), {{QStringLiteral("u"), admin}});
    // The catalog list is rebuilt after each change to kx_userdataright; the listing then reflects
    // the new grants.
    LoginService::buildCatalogIdList();
    QCOMPARE(titles(QString()), QStringList({"期末最新", "期末A"}));
    // A grant on the subject covers the papers drawn from its chapters.
    MainData().exec(QStringLiteral("update kx_userdataright set did='P'"));
    LoginService::buildCatalogIdList();
    QCOMPARE(titles(QString()), QStringList({"期末最新", "期末A"}));
    // With no grants at all, no paper qualifies.
    MainData().exec(QStringLiteral("delete from kx_userdataright"));
    LoginService::buildCatalogIdList();
    QCOMPARE(titles(QString()), QStringList());
}

// Runs the tests without a GUI application. The .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPaperDraw)
#include "tst_paperdraw.moc"
