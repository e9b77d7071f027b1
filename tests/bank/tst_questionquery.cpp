/*
 * Tests the question query behind the search window. `fillBank()` seeds catalogs, kinds and seven
 * questions with awkward titles. `filters()` runs one filter combination per row on both engines;
 * `run()` returns rows newest first. Separate tests cover the names looked up for each row, a
 * question's approval history and the quick pick. A final test checks, without a database, that
 * typed text reaches the statements only as bound parameters.
 */
#include "Fixtures.h"

#include "bank/CatalogTree.h"
#include "bank/QuestionQuery.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"

#include <QTest>

using namespace lv;

namespace {

using Status = QuestionQueryFilter::Status;

// Catalogs CT > CT1 > CT11 and CU, coded; CN under CT added after the renumbering (no code yet).
// Kinds KA, KB. Questions Q1..Q7, entered one day apart (Q7 newest).
void fillBank()
{
    // Catalog rows start with blank code, level and select columns.
    const auto node = [](const QString &id, const QString &pid) {
        MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values(:id,:pid,:c,' ',' ',' ')"),
                        {{QStringLiteral("id"), id}, {QStringLiteral("pid"), pid}, {QStringLiteral("c"), QStringLiteral("类目") + id}});
    };
    node(QStringLiteral("CT"), QString());
    node(QStringLiteral("CT1"), QStringLiteral("CT"));
    node(QStringLiteral("CT11"), QStringLiteral("CT1"));
    node(QStringLiteral("CU"), QString());
    // Renumbering gives codes to the four catalogs inserted so far; CN, inserted afterwards, keeps
    // its blank code.
    CatalogTree::RenumberCatalog();
    node(QStringLiteral("CN"), QStringLiteral("CT"));
    MainData().exec(QStringLiteral("insert into kx_questionkind(id,name,kind,sort) values('KA','甲题型','1','91')"));
    MainData().exec(QStringLiteral("insert into kx_questionkind(id,name,kind,sort) values('KB','乙题型','4','92')"));
    MainData().LoadKinds();
    InitLevels();
    // The admin's id is used as lrr so the rows can show the admin's display name as enteredBy.
    const QString admin = MainData().scalar(QStringLiteral("select id from kx_user where name='admin'")).toString();

    struct Q
    {
        const char *gid, *catalog, *sta, *kind, *level, *writer;
        QString title;
    };
    // The titles test literal matching. Q5 "axb" would match "a_b" if _ were a wildcard, and Q6
    // "50折扣" would match "50%" if % were one.
    const Q rows[] = {
        {"Q1", "CT", "0", "KA", "1", "张老师", QStringLiteral("普通题目")},
        {"Q2", "CT1", "1", "KB", "2", "李老师", QStringLiteral("含'引号'的题")},
        {"Q3", "CT11", "0", "KA", "3", "张老师", QStringLiteral("百分之50%折扣")},
        {"Q4", "CU", "0", "KB", "1", "王老师", QStringLiteral("下划线a_b题")},
        {"Q5", "CU", "1", "KA", "2", "张老师", QStringLiteral("下划线axb题")},
        {"Q6", "CN", "0", "KB", "3", "李老师", QStringLiteral("百分之50折扣")},
        {"Q7", "CT", "0", "KB", "1", "王老师", QStringLiteral("路径C:\\temp题")},
    };
    // Each question is entered one day after the previous one, so Q3 (the third) is dated
    // 2024-03-03 08:30.
    QDateTime t(QDate(2024, 3, 1), QTime(8, 30, 0));
    for (const Q &r : rows) {
        MainData().exec(QStringLiteral("insert into kx_question(gid,catalogid,sta,kind,qlevel,writer,title,count1,lrr,lrsj,approvenum,iscompare) "
                                       "values(:gid,:cat,:sta,:kind,:lv,:w,:title,3,:lrr,:lrsj,'0',1)"),
                        {{QStringLiteral("gid"), QString::fromLatin1(r.gid)},
                         {QStringLiteral("cat"), QString::fromLatin1(r.catalog)},
                         {QStringLiteral("sta"), QString::fromLatin1(r.sta)},
                         {QStringLiteral("kind"), QString::fromLatin1(r.kind)},
                         {QStringLiteral("lv"), QString::fromLatin1(r.level)},
                         {QStringLiteral("w"), QString::fromUtf8(r.writer)},
                         {QStringLiteral("title"), r.title},
                         {QStringLiteral("lrr"), admin},
                         {QStringLiteral("lrsj"), t}});
        t = t.addDays(1);
    }
}

QStringList gids(const QList<QuestionQueryRow> &rows)
{
    QStringList out;
    for (const QuestionQueryRow &r : rows)
        out << r.gid;
    return out;
}

QStringList list(const char *spaced)
{
    return QString::fromLatin1(spaced).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

class TestQuestionQuery final : public QObject
{
    Q_OBJECT

private slots:
    void filters_data();
    void filters();
    void rowShowsNamesFromLookups_data() { addEngineRows(); }
    void rowShowsNamesFromLookups();
    void approvalHistory_data() { addEngineRows(); }
    void approvalHistory();
    void quickPick_data() { addEngineRows(); }
    void quickPick();
    void typedTextNeverEntersTheStatement();
};

void TestQuestionQuery::filters_data()
{
    // The engine column is added here rather than by `addEngineRows()`, because each row carries a
    // whole filter for each engine.
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("writer"); // "*" for every teacher
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("limitedTo"); // "" unlimited, "-" limited without catalogs
    QTest::addColumn<QStringList>("expected");

    const int all = int(Status::All), in = int(Status::InBank), waiting = int(Status::Waiting);
    const QString any = QStringLiteral("*");
    for (const char *engine : {"sqlite", "postgres"}) {
        // Each row is named "engine: case" and starts with the engine value.
        const auto row = [engine](const char *name) -> QTestData & { return QTest::addRow("%s: %s", engine, name) << QString::fromLatin1(engine); };
        row("everything, newest first") << QString() << all << QString() << QString() << any << QString() << QString()
                                        << list("Q7 Q6 Q5 Q4 Q3 Q2 Q1");
        // The CT subtree holds Q1, Q2, Q3 and Q7; Q6 sits in CN under CT but is left out, since CN
        // has no code yet.
        row("catalog subtree in both states") << QStringLiteral("CT") << all << QString() << QString() << any << QString()
                                              << QString() << list("Q7 Q3 Q2 Q1");
        row("catalog below the top") << QStringLiteral("CT1") << all << QString() << QString() << any << QString()
                                     << QString() << list("Q3 Q2");
        // Asked for directly, the uncoded catalog still finds its own question.
        row("catalog without a code yet") << QStringLiteral("CN") << all << QString() << QString() << any << QString()
                                          << QString() << list("Q6");
        // An unknown catalog gives no rows rather than being ignored.
        row("catalog that is gone") << QStringLiteral("GONE") << all << QString() << QString() << any << QString()
                                    << QString() << QStringList();
        // In the bank means sta "0", and waiting means sta "1".
        row("in the bank") << QString() << in << QString() << QString() << any << QString() << QString()
                           << list("Q7 Q6 Q4 Q3 Q1");
        row("waiting") << QString() << waiting << QString() << QString() << any << QString() << QString() << list("Q5 Q2");
        row("kind") << QString() << all << QStringLiteral("KA") << QString() << any << QString() << QString()
                    << list("Q5 Q3 Q1");
        row("level") << QString() << all << QString() << QStringLiteral("3") << any << QString() << QString()
                     << list("Q6 Q3");
        row("teacher") << QString() << all << QString() << QString() << QStringLiteral("张老师") << QString() << QString()
                       << list("Q5 Q3 Q1");
        // An empty writer is set on the filter, unlike "*", and it matches no question.
        row("teacher never used") << QString() << all << QString() << QString() << QString() << QString() << QString()
                                  << QStringList();
        row("title with a quote") << QString() << all << QString() << QString() << any << QStringLiteral("'引号'")
                                  << QString() << list("Q2");
        row("title with % literal") << QString() << all << QString() << QString() << any << QStringLiteral("50%")
                                    << QString() << list("Q3");
        row("title with _ literal") << QString() << all << QString() << QString() << any << QStringLiteral("a_b")
                                    << QString() << list("Q4");
        // The pattern is colon, backslash, "t", taken literally, so it matches "C:\temp".
        row("title with backslash") << QString() << all << QString() << QString() << any << QStringLiteral(":\\t")
                                    << QString() << list("Q7");
        // The filters combine: only Q3 is in CT's subtree, in the bank, of kind KA, at level 3, by
        // 张老师, and contains "折扣".
        row("all filters together") << QStringLiteral("CT") << in << QStringLiteral("KA") << QStringLiteral("3")
                                    << QStringLiteral("张老师") << QStringLiteral("折扣") << QString() << list("Q3");
        row("limited user") << QString() << all << QString() << QString() << any << QString() << QStringLiteral("CU")
                            << list("Q5 Q4");
        // A catalog outside the user's allowed list gives nothing, not the allowed catalog's rows.
        row("limited user and another catalog") << QStringLiteral("CT") << all << QString() << QString() << any
                                                << QString() << QStringLiteral("CU") << QStringList();
        row("limited user without catalogs") << QString() << all << QString() << QString() << any << QString()
                                             << QStringLiteral("-") << QStringList();
    }
}

void TestQuestionQuery::filters()
{
    QFETCH(QString, engine);
    QFETCH(QString, catalog);
    QFETCH(int, status);
    QFETCH(QString, kind);
    QFETCH(QString, level);
    QFETCH(QString, writer);
    QFETCH(QString, title);
    QFETCH(QString, limitedTo);
    QFETCH(QStringList, expected);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    fillBank();
    if (!limitedTo.isEmpty()) {
        CurrentUser.IsAllData = 1;
        // Ids are wrapped in single quotes to match CatalogIdList's format; "-" leaves the list
        // empty.
        CurrentUser.CatalogIdList = limitedTo == QStringLiteral("-") ? QString() : u'\'' + limitedTo + u'\'';
    }

    QuestionQueryFilter f;
    f.catalogId = catalog;
    f.status = Status(status);
    f.kindId = kind;
    f.level = level;
    if (writer != QStringLiteral("*"))
        f.writer = writer;
    f.title = title;
    QCOMPARE(gids(QuestionQuery::run(f)), expected);
}

void TestQuestionQuery::rowShowsNamesFromLookups()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    fillBank();
    // Q6 now points to a kind, level and user that do not exist; it must stay in the results with
    // blank names.
    MainData().exec(QStringLiteral("update kx_question set kind='GONE', qlevel='9', lrr='NOBODY' where gid='Q6'"));

    QuestionQueryFilter f;
    f.status = Status::All;
    const QList<QuestionQueryRow> rows = QuestionQuery::run(f);
    QCOMPARE(rows.size(), 7);
    // Newest first is Q7 Q6 Q5 Q4 Q3 …, so Q3 is at index 4 and Q6 at index 1.
    const QuestionQueryRow &q3 = rows.at(4);
    QCOMPARE(q3.gid, QStringLiteral("Q3"));
    QCOMPARE(q3.catalogCaption, QStringLiteral("类目CT11"));
    QCOMPARE(q3.title, QStringLiteral("百分之50%折扣"));
    QCOMPARE(q3.kindName, QStringLiteral("甲题型"));
    QCOMPARE(q3.levelName, QStringLiteral("难"));
    QCOMPARE(q3.writer, QStringLiteral("张老师"));
    QCOMPARE(q3.count1, 3);
    QCOMPARE(q3.enteredBy, QStringLiteral("系统管理员"));
    // The entry time is formatted as "yyyy-MM-dd HH:mm:ss".
    QCOMPARE(q3.enteredAt, QStringLiteral("2024-03-03 08:30:00"));
    const QuestionQueryRow &q6 = rows.at(1);
    QCOMPARE(q6.gid, QStringLiteral("Q6"));
    QCOMPARE(q6.kindName, QString());
    QCOMPARE(q6.levelName, QString());
    QCOMPARE(q6.enteredBy, QString());
}

void TestQuestionQuery::approvalHistory()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    fillBank();
    const QString admin = MainData().scalar(QStringLiteral("select id from kx_user where name='admin'")).toString();
    // The approval row is inserted without a time.
    MainData().exec(QStringLiteral("insert into kx_approve(id,gid,approveid,kind) values('A1','Q2',:u,1)"),
                    {{QStringLiteral("u"), admin}});

    const QList<QuestionQueryApproval> steps = QuestionQuery::approvalHistory(QStringLiteral("Q2"));
    QCOMPARE(steps.size(), 1);
    QCOMPARE(steps.at(0).approver, QStringLiteral("系统管理员"));
    // 19 characters is the length of the "yyyy-MM-dd HH:mm:ss" form.
    QCOMPARE(steps.at(0).approvedAt.size(), 19); // filled in by the database
    QVERIFY(QuestionQuery::approvalHistory(QStringLiteral("Q1")).isEmpty());
}

void TestQuestionQuery::quickPick()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    fillBank();

    const auto pickGids = [](const QString &title, const QuestionPickFilter &filter) {
        QStringList out;
        for (const QuestionQueryPickRow &r : QuestionQuery::pick(title, filter))
            out << r.gid;
        return out;
    };
    // With no title and an empty filter, the pick lists every in-bank question (sta "0"), newest
    // first.
    QCOMPARE(pickGids(QString(), {}), list("Q7 Q6 Q4 Q3 Q1"));
    QCOMPARE(pickGids(QStringLiteral("题"), {QStringLiteral("1"), {}, {}, {}}), list("Q7 Q4 Q1"));
    QCOMPARE(pickGids(QStringLiteral("50%"), {}), list("Q3"));
    // The gids in the filter's fourth field are left out of the pick: the in-bank list without Q7
    // and Q1.
    QCOMPARE(pickGids(QString(), {{}, {}, {}, list("Q7 Q1")}), list("Q6 Q4 Q3"));
    CurrentUser.IsAllData = 1;
    CurrentUser.CatalogIdList = QStringLiteral("'CU'");
    // Under the CU restriction only Q4 is picked; Q5 is also in CU but is waiting.
    QCOMPARE(pickGids(QString(), {}), list("Q4"));
}

void TestQuestionQuery::typedTextNeverEntersTheStatement()
{
    // No bank is opened here; only the generated statements and their parameters are inspected.
    QuestionQueryFilter f;
    f.writer = QStringLiteral("o'neil");
    f.title = QStringLiteral("x' or '1'='1");
    f.kindId = QStringLiteral("k'");
    f.level = QStringLiteral("l'");
    QuestionQuery query(f);
    for (const QuestionQuerySql &b : {query.countSql(), query.pageSql(QuestionQuery::PageSize)}) {
        QVERIFY(!b.sql.contains(QStringLiteral("neil")));
        QVERIFY(!b.sql.contains(QStringLiteral("or '1'")));
        QVERIFY(!b.sql.contains(QStringLiteral("k'")));
        // The title is bound as a parameter, wrapped in % on both sides for a contains-match.
        QCOMPARE(b.params.value(QStringLiteral("title")).toString(), QStringLiteral("%x' or '1'='1%"));
    }
    // The quick-pick query is checked in the same way for a title containing a quote.
    const QuestionQuery picker = QuestionQuery::picker(QStringLiteral("a'b"));
    QVERIFY(!picker.countSql().sql.contains(QStringLiteral("a'b")));
    QVERIFY(!picker.pageSql(QuestionQuery::PageSize).sql.contains(QStringLiteral("a'b")));
}

QTEST_GUILESS_MAIN(TestQuestionQuery)
#include "tst_questionquery.moc"
