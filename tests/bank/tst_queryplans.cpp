// The plans of the statements that read many questions (the question list and its count, the
// picker, the approval list, the drawing), on a bank that has no planner statistics at all (as a
// bank grown or restored from an old backup has) and on one whose statistics the program
// gathered: each statement reads the index meant for it, and the pages that follow the list's
// order read it along an index instead of sorting the bank.

#include "Fixtures.h"

#include "admin/BankClearer.h"
#include "bank/CatalogTree.h"
#include "bank/QuestionEntry.h"
#include "bank/QuestionQuery.h"
#include "core/BankStatistics.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "papers/PaperRules.h"
#include "practice/ScoreReport.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <sqlite3.h>

using namespace lv;

namespace {

using Status = QuestionQueryFilter::Status;

const QString Many = QStringLiteral("张老师"), Some = QStringLiteral("李老师"), Few = QStringLiteral("孙老师");

// 600 questions: nine in ten in the bank; one kind, one teacher and one catalog hold most of
// them; 方程 stands in most titles, 赤壁赋 in a few.
void fillBank()
{
    const auto node = [](const QString &id, const QString &pid) {
        MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values(:id,:pid,:id,' ',' ',' ')"),
                        {{QStringLiteral("id"), id}, {QStringLiteral("pid"), pid}});
    };
    node(QStringLiteral("A"), QString());
    node(QStringLiteral("A1"), QStringLiteral("A"));
    node(QStringLiteral("B"), QString());
    node(QStringLiteral("B1"), QStringLiteral("B"));
    CatalogTree::RenumberCatalog();
    WriteTransaction tx(MainData());
    for (int i = 0; i < 600; ++i) {
        MainData().exec(QStringLiteral("insert into kx_question(gid,catalogid,sta,approvenum,kind,qlevel,writer,title,count1,lrsj) "
                                       "values(:gid,:cat,:sta,:app,:kind,:lv,:w,:title,:used,:lrsj)"),
                        {{QStringLiteral("gid"), QStringLiteral("G%1").arg(i, 4, 10, QLatin1Char('0'))},
                         {QStringLiteral("cat"), i % 50 == 0 ? QStringLiteral("B1") : i % 3 ? QStringLiteral("A1") : QStringLiteral("A")},
                         {QStringLiteral("sta"), i % 10 ? QStringLiteral("0") : QStringLiteral("1")},
                         {QStringLiteral("app"), QStringLiteral("1")},
                         {QStringLiteral("kind"), MainData().KindIds.at(i % 7 ? 0 : 1)},
                         {QStringLiteral("lv"), i % 4 ? QStringLiteral("1") : QStringLiteral("2")},
                         {QStringLiteral("w"), i % 100 == 1 ? Few : i % 8 ? Many : Some},
                         {QStringLiteral("title"), i % 60 == 0 ? QStringLiteral("赤壁赋第%1题").arg(i)
                                                   : i % 5       ? QStringLiteral("解方程第%1题").arg(i)
                                                                 : QStringLiteral("计算第%1题").arg(i)},
                         {QStringLiteral("used"), i % 4},
                         {QStringLiteral("lrsj"), QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(qint64(i) * 60)}});
    }
    tx.commit();
}

bool hasStatistics()
{
    return MainData().scalar(QStringLiteral("select count(*) from sqlite_master where name='sqlite_stat1'")).toInt() > 0
        && MainData().scalar(QStringLiteral("select count(*) from sqlite_stat1 where tbl='kx_question'")).toInt() > 0;
}

void dropStatistics()
{
    QSqlQuery q(MainData().db());
    q.exec(QStringLiteral("drop table if exists sqlite_stat1"));
    q.exec(QStringLiteral("drop table if exists sqlite_stat4"));
}

QString explain(const QString &sql, const QVariantMap &params = {})
{
    QString plan;
    QSqlQuery q = MainData().query(QStringLiteral("explain query plan ") + sql, params);
    while (q.next())
        plan += q.value(3).toString() + u'\n';
    return plan;
}

// The statements that reach the bank's connection while some work runs, in their text with the
// parameters unbound.
class StatementLog
{
public:
    explicit StatementLog(const QSqlDatabase &db)
    {
        const QVariant v = db.driver()->handle();
        m_db = *static_cast<sqlite3 *const *>(v.constData());
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementLog::traced, this);
    }
    ~StatementLog() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    // The statements that read the questions.
    QStringList questionReads() const { return reads(QStringLiteral("from kx_question ")); }
    // The statements that read a table, by the text that names it.
    QStringList reads(const QString &from) const
    {
        QStringList out;
        for (const QString &sql : m_sql)
            if (sql.contains(from) && sql.trimmed().startsWith(QLatin1String("select"), Qt::CaseInsensitive))
                out << sql;
        out.removeDuplicates();
        return out;
    }

private:
    static int traced(unsigned, void *self, void *stmt, void *)
    {
        const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(stmt));
        if (sql)
            static_cast<StatementLog *>(self)->m_sql << QString::fromUtf8(sql);
        return 0;
    }
    sqlite3 *m_db = nullptr;
    QStringList m_sql;
};

// A plan reads the whole question table when it scans it without an index.
bool scansTable(const QString &plan)
{
    static const QRegularExpression scan(QStringLiteral("^SCAN (q|kx_question)$"), QRegularExpression::MultilineOption);
    return plan.contains(scan);
}

} // namespace

class TestQueryPlans final : public QObject
{
    Q_OBJECT

private slots:
    void listStatementsReadTheirIndex_data();
    void listStatementsReadTheirIndex();
    void approvalAndDrawingReadTheirIndex_data();
    void approvalAndDrawingReadTheirIndex();
    void scoreStatementsReadTheirIndex_data();
    void scoreStatementsReadTheirIndex();
    void statisticsAreGathered();
};

namespace {

void addStatisticsRows()
{
    QTest::addColumn<bool>("gathered");
    QTest::newRow("no statistics") << false;
    QTest::newRow("statistics gathered") << true;
}

// Opens the bank as the program would find it: without statistics, or with those it gathers.
void prepareStatistics(bool gathered)
{
    if (gathered)
        BankStatistics::gather(MainData().db(), Engine::SQLite);
    else
        dropStatistics();
    QCOMPARE(hasStatistics(), gathered);
}

} // namespace

void TestQueryPlans::listStatementsReadTheirIndex_data()
{
    addStatisticsRows();
}

void TestQueryPlans::listStatementsReadTheirIndex()
{
    QFETCH(bool, gathered);
    TestBank bank;
    BANK_OR_SKIP(bank);
    MainData().LoadKinds();
    fillBank();
    prepareStatistics(gathered);
    const QString kind = MainData().KindIds.at(0);

    struct Case
    {
        const char *name;
        QuestionQueryFilter filter;
        QString page;  // the index the first page reads
        bool ordered;  // read in the list's order, not sorted
        QString count; // what the count reads
    };
    const auto filter = [](Status status, const QString &kindId, const QString &level, std::optional<QString> writer,
                           const QString &catalog, const QString &title) {
        QuestionQueryFilter f;
        f.status = status;
        f.kindId = kindId;
        f.level = level;
        f.writer = writer;
        f.catalogId = catalog;
        f.title = title;
        return f;
    };
    const QString time = QStringLiteral("COVERING INDEX ix_question_list"), teacher = QStringLiteral("ix_question_writer"),
                  pick = QStringLiteral("ix_question_pick"), catalog = QStringLiteral("ix_question_catalog_sta"),
                  rowid = QStringLiteral("INTEGER PRIMARY KEY"), title = QStringLiteral("kx_question_ft");
    const Case cases[] = {
        {"the list as it opens", filter(Status::InBank, {}, {}, {}, {}, {}), time, true, QStringLiteral("ix_question_sta")},
        {"every state", filter(Status::All, {}, {}, {}, {}, {}), time, true, QString()},
        {"kind", filter(Status::InBank, kind, {}, {}, {}, {}), time, true, pick},
        {"level (a page's worth)", filter(Status::InBank, {}, QStringLiteral("2"), {}, {}, {}), pick, false, pick},
        {"level", filter(Status::InBank, {}, QStringLiteral("1"), {}, {}, {}), time, true, pick},
        {"kind, level and teacher", filter(Status::InBank, kind, QStringLiteral("1"), Many, {}, {}), teacher, true, teacher},
        {"a teacher of many", filter(Status::InBank, {}, {}, Many, {}, {}), time, true, teacher},
        {"a teacher of few", filter(Status::InBank, {}, {}, Few, {}, {}), teacher, false, teacher},
        {"a large subtree", filter(Status::InBank, {}, {}, {}, QStringLiteral("A"), {}), time, true, catalog},
        {"a small subtree", filter(Status::InBank, {}, {}, {}, QStringLiteral("B1"), {}), catalog, false, catalog},
        {"a common word", filter(Status::InBank, {}, {}, {}, {}, QStringLiteral("方程")), time, true, title},
        {"a rare word", filter(Status::InBank, {}, {}, {}, {}, QStringLiteral("赤壁赋")), rowid, false, title},
        {"one character", filter(Status::InBank, {}, {}, {}, {}, QStringLiteral("解")), time, true, time},
    };
    for (const Case &c : cases) {
        QuestionQuery q(c.filter);
        const int rows = q.count(); // plans the query as the list does
        const QuestionQuerySql page = q.pageSql(QuestionQuery::PageSize);
        const QString pagePlan = explain(page.sql, page.params);
        const QString countPlan = explain(q.countSql().sql, q.countSql().params);
        const QString shown = QStringLiteral("%1 (%2 rows)\npage:\n%3count:\n%4").arg(QLatin1String(c.name)).arg(rows).arg(pagePlan, countPlan);
        QVERIFY2(pagePlan.contains(c.page), qPrintable(shown));
        QVERIFY2(!c.ordered || !pagePlan.contains(QStringLiteral("TEMP B-TREE")), qPrintable(shown));
        QVERIFY2(!scansTable(pagePlan) && !scansTable(countPlan), qPrintable(shown));
        if (!c.count.isEmpty())
            QVERIFY2(countPlan.contains(c.count), qPrintable(shown));
        // The next page goes on along the same index.
        if (c.ordered && rows > QuestionQuery::PageSize) {
            q.fetch();
            const QuestionQuerySql next = q.pageSql(QuestionQuery::PageSize);
            const QString nextPlan = explain(next.sql, next.params);
            QVERIFY2(nextPlan.contains(c.page) && !nextPlan.contains(QStringLiteral("TEMP B-TREE")), qPrintable(nextPlan));
        }
    }

    // The picker walks the time index; a rare word reads its questions by their rowids.
    for (const QString &word : {QString(), QStringLiteral("方程"), QStringLiteral("赤壁赋")}) {
        QuestionQuery picker = QuestionQuery::picker(word);
        picker.count();
        const QString plan = explain(picker.pageSql(QuestionQuery::PageSize).sql, picker.pageSql(QuestionQuery::PageSize).params);
        QVERIFY2(!scansTable(plan) && !plan.contains(QStringLiteral("ix_question_sta")), qPrintable(word + u'\n' + plan));
    }

    // A user limited to some catalogs: the catalogs do not lead the page away from the time index.
    const int allData = CurrentUser.IsAllData;
    const QString granted = CurrentUser.CatalogIdList;
    CurrentUser.IsAllData = 1;
    CurrentUser.CatalogIdList = QStringLiteral("'A','A1'");
    QuestionQuery limited{QuestionQueryFilter()};
    limited.count();
    const QString limitedPage = explain(limited.pageSql(QuestionQuery::PageSize).sql, limited.pageSql(QuestionQuery::PageSize).params);
    const QString limitedCount = explain(limited.countSql().sql, limited.countSql().params);
    CurrentUser.IsAllData = allData;
    CurrentUser.CatalogIdList = granted;
    QVERIFY2(limitedPage.contains(time) && !limitedPage.contains(QStringLiteral("TEMP B-TREE")), qPrintable(limitedPage));
    QVERIFY2(limitedCount.contains(catalog), qPrintable(limitedCount));
}

void TestQueryPlans::approvalAndDrawingReadTheirIndex_data()
{
    addStatisticsRows();
}

void TestQueryPlans::approvalAndDrawingReadTheirIndex()
{
    QFETCH(bool, gathered);
    TestBank bank;
    BANK_OR_SKIP(bank);
    MainData().LoadKinds();
    fillBank();
    prepareStatistics(gathered);

    const int allData = CurrentUser.IsAllData;
    const QString granted = CurrentUser.CatalogIdList;
    CurrentUser.IsAllData = 1;
    CurrentUser.CatalogIdList = QStringLiteral("'A','A1'");
    QStringList approval;
    {
        StatementLog log(MainData().db());
        QVERIFY(!QuestionStore::ApprovalRows(2, 0, 50).isEmpty());
        approval = log.questionReads();
    }
    CurrentUser.IsAllData = allData;
    CurrentUser.CatalogIdList = granted;
    QCOMPARE(approval.size(), 1);
    const QString approvalPlan = explain(approval.first(), {{QStringLiteral("lvl"), QStringLiteral("1")}});
    QVERIFY2(approvalPlan.contains(QStringLiteral("ix_question_approval")) && !approvalPlan.contains(QStringLiteral("TEMP B-TREE")),
             qPrintable(approvalPlan));

    RuleRow rule;
    rule.kind = MainData().KindIds.at(0);
    rule.level = 1;
    rule.sl = 12;
    DrawRange range;
    range.catalogIds = {QStringLiteral("A"), QStringLiteral("A1"), QStringLiteral("B1")};
    for (const bool whole : {false, true}) {
        PaperDraw::wholeRead = whole;
        QStringList reads;
        {
            StatementLog log(MainData().db());
            QVERIFY(PaperDraw::CheckAvailability({rule}, range).ok);
            QList<PickedQuestion> picks;
            QVERIFY(PaperDraw::LoadCandidates(rule, range, &picks).ok);
            QCOMPARE(picks.size(), rule.sl);
            reads = log.questionReads();
        }
        PaperDraw::wholeRead = false;
        QVERIFY(!reads.isEmpty());
        for (const QString &sql : reads) {
            // The candidates through the drawing index; the chosen ones' titles by their keys.
            const QString plan = explain(sql);
            const bool byKey = plan.contains(QStringLiteral("sqlite_autoindex_kx_question_1 (gid=?)"));
            QVERIFY2((plan.contains(QStringLiteral("ix_question_pick")) || byKey) && !scansTable(plan), qPrintable(sql + u'\n' + plan));
        }
    }
}

void TestQueryPlans::scoreStatementsReadTheirIndex_data()
{
    addStatisticsRows();
}

// 成绩查询 on many attempts: the page of the list reads the tests in name order and each test's
// attempts along their index, sorting no more than the attempts of tests sharing a name; the
// spread counts scores along the index that holds them; neither reads every attempt's row.
void TestQueryPlans::scoreStatementsReadTheirIndex()
{
    QFETCH(bool, gathered);
    TestBank bank;
    BANK_OR_SKIP(bank);
    {
        WriteTransaction tx(MainData());
        for (int t = 0; t < 20; ++t) {
            const QString test = QStringLiteral("T%1").arg(t, 2, 10, QLatin1Char('0'));
            MainData().exec(QStringLiteral("insert into kx_testset(gid,tname,tksfs,tkssc,isfinish) values(:g,:n,1,60,1)"),
                            {{QStringLiteral("g"), test}, {QStringLiteral("n"), QStringLiteral("第%1次测验").arg(t)}});
            for (int a = 0; a < 60; ++a)
                MainData().exec(QStringLiteral("insert into kx_testxs(gid,testid,loginname,truename,examid,isfinish,ispj,score1) "
                                               "values(:g,:t,:l,:l,'P',0,0,:s)"),
                                {{QStringLiteral("g"), test + QString::number(a)},
                                 {QStringLiteral("t"), test},
                                 {QStringLiteral("l"), QStringLiteral("s%1").arg(a)},
                                 {QStringLiteral("s"), a % 40}});
        }
        tx.commit();
    }
    if (gathered)
        BankStatistics::gather(MainData().db(), Engine::SQLite);
    else
        dropStatistics();
    for (const QString &test : {QString(), QStringLiteral("测验")}) {
        StatementLog log(MainData().db());
        QCOMPARE(ScoreReport::attempts(test, QString(), 0, 50).size(), 50);
        QCOMPARE(ScoreReport::spread(test, QString()).scored, 1200);
        QCOMPARE(ScoreReport::tests(test, QString()).ids.size(), 20);
        const QStringList reads = log.reads(QStringLiteral("kx_testxs"));
        QCOMPARE(reads.size(), 3);
        for (const QString &sql : reads) {
            const QString plan = explain(sql);
            const QString shown = sql + u'\n' + plan;
            QVERIFY2(!plan.contains(QRegularExpression(QStringLiteral("^SCAN x$"), QRegularExpression::MultilineOption)), qPrintable(shown));
            QVERIFY2(!plan.contains(QStringLiteral("TEMP B-TREE FOR ORDER BY")) && !plan.contains(QStringLiteral("TEMP B-TREE FOR GROUP BY")),
                     qPrintable(shown));
            QVERIFY2(plan.contains(QStringLiteral("SEARCH x USING COVERING INDEX ix_testxs_score (testid=?)"))
                         || (sql.contains(QStringLiteral("limit")) && plan.contains(QStringLiteral("SEARCH x USING INDEX ix_testxs_score (testid=?)"))),
                     qPrintable(shown));
        }
    }
}

// The program gathers statistics as SQLite recommends: as its connection closes, after 清库.
void TestQueryPlans::statisticsAreGathered()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    MainData().LoadKinds();
    fillBank();
    dropStatistics();
    QuestionQuery(QuestionQueryFilter()).fetch();
    const ConnectionSettings settings = MainData().settings();
    MainData().close();
    MainData().open(settings);
    QVERIFY(hasStatistics());

    dropStatistics();
    QVERIFY(BankClearer::clear().ok);
    QVERIFY(MainData().scalar(QStringLiteral("select count(*) from sqlite_master where name='sqlite_stat1'")).toInt() > 0);
}

QTEST_GUILESS_MAIN(TestQueryPlans)
#include "tst_queryplans.moc"
