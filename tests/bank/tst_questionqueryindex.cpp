#include "Fixtures.h"

#include "bank/CatalogTree.h"
#include "bank/QuestionCounter.h"
#include "bank/QuestionQuery.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/SearchIndex.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <random>

using namespace lv;

namespace {

using Status = QuestionQueryFilter::Status;

struct Stored
{
    QString gid, catalog, sta, kind, level, writer;
    QVariant title; // null for a question without a title
};

// Pieces titles are made of: Chinese words of one to four characters, Latin letters in both
// cases, LIKE wildcards, quotes, a backslash, FTS5 syntax, a character outside the BMP.
const QStringList Pieces = {
    QStringLiteral("方程"), QStringLiteral("二次方程"), QStringLiteral("方"),   QStringLiteral("程式"),
    QStringLiteral("函数"), QStringLiteral("细胞"),     QStringLiteral("赤壁赋"), QStringLiteral("的"),
    QStringLiteral("abc"),  QStringLiteral("ABC"),      QStringLiteral("a_b"),  QStringLiteral("axb"),
    QStringLiteral("50%"),  QStringLiteral("5000"),     QStringLiteral("'"),    QStringLiteral("\""),
    QStringLiteral("\\t"),  QStringLiteral(" "),        QStringLiteral("AND"),  QStringLiteral("*"),
    QStringLiteral("^"),    QStringLiteral("NEAR("),    QStringLiteral("𝄞"),    QStringLiteral("x"),
};

// What the lists are asked for: one character, two, longer, wildcards and quotes taken
// literally, case, mixed Latin and Chinese, FTS5 syntax, texts no title holds.
const QStringList Fragments = {
    QStringLiteral("方"),      QStringLiteral("方程"),   QStringLiteral("程式"),    QStringLiteral("二次方程"),
    QStringLiteral("方程方程"), QStringLiteral("赤壁赋"), QStringLiteral("的方"),    QStringLiteral("%"),
    QStringLiteral("50%"),     QStringLiteral("0%"),     QStringLiteral("_"),      QStringLiteral("a_b"),
    QStringLiteral("'"),       QStringLiteral("''"),     QStringLiteral("'方"),    QStringLiteral("\""),
    QStringLiteral("\"\""),    QStringLiteral("ab"),     QStringLiteral("AB"),     QStringLiteral("aB"),
    QStringLiteral("bc方程"),  QStringLiteral("x函数"),  QStringLiteral("\\t"),    QStringLiteral("\\"),
    QStringLiteral(" "),       QStringLiteral("程 "),    QStringLiteral("AND"),    QStringLiteral("D*"),
    QStringLiteral("*^"),      QStringLiteral("NEAR("),  QStringLiteral("𝄞"),      QStringLiteral("𝄞x"),
    QStringLiteral("不存在"),  QStringLiteral("zz"),
};

const QStringList Writers = {QStringLiteral("张老师"), QStringLiteral("李老师"), QStringLiteral("王老师")};

// Catalogs A > A1 > A11, A > A2, B > B1, coded; N under A added after the renumbering.
QHash<QString, QString> makeCatalogs()
{
    const auto node = [](const QString &id, const QString &pid) {
        MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values(:id,:pid,:c,' ',' ',' ')"),
                        {{QStringLiteral("id"), id}, {QStringLiteral("pid"), pid}, {QStringLiteral("c"), id}});
    };
    node(QStringLiteral("A"), QString());
    node(QStringLiteral("A1"), QStringLiteral("A"));
    node(QStringLiteral("A11"), QStringLiteral("A1"));
    node(QStringLiteral("A2"), QStringLiteral("A"));
    node(QStringLiteral("B"), QString());
    node(QStringLiteral("B1"), QStringLiteral("B"));
    CatalogTree::RenumberCatalog();
    node(QStringLiteral("N"), QStringLiteral("A"));
    QHash<QString, QString> codes;
    QSqlQuery q = MainData().query(QStringLiteral("select id,bh from kx_catalog"));
    while (q.next())
        codes.insert(q.value(0).toString(), q.value(1).toString().trimmed());
    return codes;
}

QString randomTitle(std::mt19937 &random)
{
    QString t;
    const int pieces = 1 + int(random() % 6);
    for (int p = 0; p < pieces && t.size() < 44; ++p)
        t += Pieces.at(int(random() % Pieces.size()));
    return t;
}

void insertQuestion(const Stored &s, int minute)
{
    MainData().exec(QStringLiteral("insert into kx_question(gid,catalogid,sta,kind,qlevel,writer,title,count1,lrsj,approvenum,iscompare) "
                                   "values(:gid,:cat,:sta,:kind,:lv,:w,:title,0,:lrsj,'0',1)"),
                    {{QStringLiteral("gid"), s.gid},
                     {QStringLiteral("cat"), s.catalog},
                     {QStringLiteral("sta"), s.sta},
                     {QStringLiteral("kind"), s.kind},
                     {QStringLiteral("lv"), s.level},
                     {QStringLiteral("w"), s.writer},
                     {QStringLiteral("title"), s.title.isNull() ? QVariant(QMetaType::fromType<QString>()) : s.title},
                     {QStringLiteral("lrsj"), QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(qint64(minute) * 60)}});
}

// The bank's questions, written one by one through the triggers; then some titles changed, some
// questions deleted and a few added, as later saves, deletes and imports do.
QList<Stored> fillBank()
{
    const QStringList catalogs = {QStringLiteral("A"),  QStringLiteral("A1"), QStringLiteral("A11"), QStringLiteral("A2"),
                                  QStringLiteral("B"),  QStringLiteral("B1"), QStringLiteral("N"),   QStringLiteral("GONE")};
    std::mt19937 random(7);
    QList<Stored> rows;
    WriteTransaction tx(MainData());
    for (int i = 0; i < 240; ++i) {
        Stored s{QStringLiteral("G%1").arg(i, 3, 10, QLatin1Char('0')),
                 catalogs.at(int(random() % catalogs.size())),
                 random() % 4 ? QStringLiteral("0") : QStringLiteral("1"),
                 MainData().KindIds.at(int(random() % 3)),
                 QString::number(1 + random() % 3),
                 Writers.at(int(random() % Writers.size())),
                 i % 60 == 7 ? QVariant() : QVariant(randomTitle(random))};
        insertQuestion(s, i * 7 % 173);
        rows << s;
    }
    for (int i = 0; i < 240; i += 9) {
        rows[i].title = randomTitle(random);
        MainData().exec(QStringLiteral("update kx_question set title=:t where gid=:g"),
                        {{QStringLiteral("t"), rows[i].title}, {QStringLiteral("g"), rows[i].gid}});
    }
    for (int i = 0; i < 240; i += 11)
        MainData().exec(QStringLiteral("update kx_question set iscompare=0, count1=count1+1 where gid=:g"),
                        {{QStringLiteral("g"), rows[i].gid}});
    // A few questions in no state the lists ask for, or in none at all.
    for (int i = 3; i < 240; i += 50) {
        rows[i].sta = i % 100 == 3 ? QString() : QStringLiteral("2");
        MainData().exec(QStringLiteral("update kx_question set sta=:s where gid=:g"),
                        {{QStringLiteral("s"), rows[i].sta.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(rows[i].sta)},
                         {QStringLiteral("g"), rows[i].gid}});
    }
    for (int i = 239; i >= 0; i -= 13) {
        MainData().exec(QStringLiteral("delete from kx_question where gid=:g"), {{QStringLiteral("g"), rows[i].gid}});
        rows.removeAt(i);
    }
    tx.commit();
    return rows;
}

bool inSubtree(const QHash<QString, QString> &codes, const QString &picked, const QString &catalog)
{
    const QString code = codes.value(picked);
    if (code.isEmpty())
        return catalog == picked;
    return codes.contains(catalog) && codes.value(catalog).startsWith(code);
}

// The rows a plain scan gives: every stored question tested in the program.
QStringList scan(const QList<Stored> &rows, const QHash<QString, QString> &codes, const QuestionQueryFilter &f,
                 const QStringList &granted)
{
    QStringList out;
    for (const Stored &s : rows) {
        if (!granted.isEmpty() && !granted.contains(s.catalog))
            continue;
        if (!f.catalogId.isEmpty() && !inSubtree(codes, f.catalogId, s.catalog))
            continue;
        if (f.status != Status::All && s.sta != (f.status == Status::InBank ? QStringLiteral("0") : QStringLiteral("1")))
            continue;
        if (!f.kindId.isEmpty() && s.kind != f.kindId)
            continue;
        if (!f.level.isEmpty() && s.level != f.level)
            continue;
        if (f.writer && s.writer != *f.writer)
            continue;
        if (!f.title.isEmpty() && (s.title.isNull() || !s.title.toString().contains(f.title)))
            continue;
        out << s.gid;
    }
    out.sort();
    return out;
}

QStringList sortedGids(const QList<QuestionQueryRow> &rows)
{
    QStringList out;
    for (const QuestionQueryRow &r : rows)
        out << r.gid;
    out.sort();
    return out;
}

QString explain(const QuestionQuerySql &s)
{
    TMainData &data = MainData();
    QString plan;
    if (data.engine() == Engine::SQLite) {
        QSqlQuery q = data.query(QStringLiteral("explain query plan ") + s.sql, s.params);
        while (q.next())
            plan += q.value(3).toString() + u'\n';
        return plan;
    }
    // PostgreSQL cannot prepare EXPLAIN: the values go in as quoted literals, longest names first.
    QString sql = s.sql;
    QStringList names = s.params.keys();
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &name : names)
        sql.replace(u':' + name, u'\'' + s.params.value(name).toString().replace(u'\'', QStringLiteral("''")) + u'\'');
    QSqlQuery q(data.db());
    if (!q.exec(QStringLiteral("explain ") + sql))
        return q.lastError().text();
    while (q.next())
        plan += q.value(0).toString() + u'\n';
    return plan;
}

} // namespace

class TestQuestionQueryIndex final : public QObject
{
    Q_OBJECT

private slots:
    void indexGivesTheRowsOfAPlainScan_data() { addEngineRows(); }
    void indexGivesTheRowsOfAPlainScan();
    void indexServesTheFilters_data() { addEngineRows(); }
    void indexServesTheFilters();
    void walkedAndSortedPagesGiveTheSameRows();
    void clearedAndRefilledBankIsFoundAgain_data() { addEngineRows(); }
    void clearedAndRefilledBankIsFoundAgain();
    void connectionWithoutTheTokenizerFailsLoudly();
    void alteredIndexIsNotTrusted_data();
    void alteredIndexIsNotTrusted();
    void counterAnswersTheLatestRequest_data() { addEngineRows(); }
    void counterAnswersTheLatestRequest();
    void commonWordIsCountedFromTheIndexes_data() { addEngineRows(); }
    void commonWordIsCountedFromTheIndexes();
    void pairCountsFollowEveryChange();
};

void TestQuestionQueryIndex::indexGivesTheRowsOfAPlainScan()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    QVERIFY(MainData().hasTitleIndex());
    MainData().LoadKinds();
    const QHash<QString, QString> codes = makeCatalogs();
    const QList<Stored> rows = fillBank();

    // Each fragment alone and with the other filters in a few combinations, for an unlimited and
    // a limited user; the picker (questions in the bank) with each fragment.
    QList<QuestionQueryFilter> shapes;
    QuestionQueryFilter all;
    all.status = Status::All;
    shapes << all;
    QuestionQueryFilter inBank; // the list as it opens: counted from the indexes alone
    shapes << inBank;
    QuestionQueryFilter waitingAlone;
    waitingAlone.status = Status::Waiting;
    shapes << waitingAlone;
    QuestionQueryFilter subtree;
    subtree.catalogId = QStringLiteral("A");
    shapes << subtree;
    QuestionQueryFilter leaf = all;
    leaf.catalogId = QStringLiteral("A11");
    leaf.kindId = MainData().KindIds.at(1);
    shapes << leaf;
    QuestionQueryFilter uncoded = all;
    uncoded.catalogId = QStringLiteral("N");
    shapes << uncoded;
    QuestionQueryFilter waiting;
    waiting.status = Status::Waiting;
    waiting.level = QStringLiteral("2");
    waiting.writer = Writers.at(0);
    shapes << waiting;

    int nonEmpty = 0;
    for (const bool limited : {false, true}) {
        const QStringList granted = limited ? QStringList{QStringLiteral("A1"), QStringLiteral("B"), QStringLiteral("N")} : QStringList();
        CurrentUser.IsAllData = limited ? 1 : 0;
        CurrentUser.CatalogIdList = limited ? QStringLiteral("'A1','B','N'") : QString();
        for (QString fragment : Fragments + QStringList{QString()}) {
            for (QuestionQueryFilter f : shapes) {
                f.title = fragment;
                const QStringList expected = scan(rows, codes, f, granted);
                nonEmpty += expected.isEmpty() ? 0 : 1;
                const QString where = QStringLiteral("fragment [%1] catalog %2 status %3 limited %4")
                                          .arg(fragment, f.catalogId)
                                          .arg(int(f.status))
                                          .arg(limited);
                QuestionQuery query(f);
                QVERIFY2(query.count() == int(expected.size()), qPrintable(where));
                QStringList got = sortedGids(QuestionQuery::run(f));
                QVERIFY2(got == expected, qPrintable(where + QStringLiteral(": got ") + got.join(u' ')
                                                     + QStringLiteral(" expected ") + expected.join(u' ')));
            }
            QuestionQueryFilter inBank;
            inBank.title = fragment;
            QStringList picked;
            for (const QuestionQueryPickRow &r : QuestionQuery::pick(fragment))
                picked << r.gid;
            picked.sort();
            QCOMPARE(picked, scan(rows, codes, inBank, granted));
        }
    }
    QVERIFY(nonEmpty > 100); // the bank answers most cases with some rows
}

void TestQuestionQueryIndex::indexServesTheFilters()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    makeCatalogs();
    if (bank.isServer()) {
        // A few rows: make the planner show what it can use rather than what is cheapest here.
        QSqlQuery set(MainData().db());
        QVERIFY(set.exec(QStringLiteral("set enable_seqscan=off")));
    }
    const QString textIndex = bank.isServer() ? QStringLiteral("ix_question_title_bigrams") : QStringLiteral("kx_question_ft");
    QStringList fragments{QStringLiteral("方程")};
    if (!bank.isServer()) // on the empty server table a walk of the title's btree ties with it
        fragments << QStringLiteral("a'b%");
    for (const QString &fragment : fragments) {
        for (const Status status : {Status::All, Status::InBank}) {
            QuestionQueryFilter f;
            f.status = status;
            f.title = fragment;
            const QString plan = explain(QuestionQuery(f).countSql());
            // The server counts a two-character word from the bigram counts, reading no question.
            if (bank.isServer() && SearchIndex::isPair(fragment))
                QVERIFY2(plan.contains(QStringLiteral("ix_question_pairs"))
                             && !plan.contains(QRegularExpression(QStringLiteral("on kx_question\\b(?!_)"))),
                         qPrintable(plan));
            else
                QVERIFY2(plan.contains(textIndex), qPrintable(plan));
        }
        // On an empty server table the planner prefers the picker's state index whatever is set.
        if (!bank.isServer())
            QVERIFY2(explain(QuestionQuery::picker(fragment).countSql()).contains(textIndex), qPrintable(fragment));
    }
    QuestionQueryFilter one;
    one.status = Status::All;
    one.title = QStringLiteral("方");
    QVERIFY(!explain(QuestionQuery(one).countSql()).contains(textIndex));

    if (bank.isServer()) {
        // On an empty table every index costs the server the same; with questions in a few
        // catalogs, and their statistics, it picks by what the subtree keeps.
        WriteTransaction tx(MainData());
        for (int i = 0; i < 3000; ++i)
            insertQuestion({QStringLiteral("G%1").arg(i), i % 40 ? QStringLiteral("B1") : QStringLiteral("A11"), QStringLiteral("0"),
                            MainData().KindIds.value(i % 3), QStringLiteral("1"), Writers.at(i % 3), QStringLiteral("题%1").arg(i)},
                           i);
        tx.commit();
        QVERIFY(QSqlQuery(MainData().db()).exec(QStringLiteral("analyze kx_question")));
    }
    QuestionQueryFilter subtree;
    subtree.status = Status::All;
    subtree.catalogId = QStringLiteral("A");
    const QString plan = explain(QuestionQuery(subtree).countSql());
    QVERIFY2(plan.contains(QStringLiteral("ix_question_catalog")), qPrintable(plan));
    QVERIFY2(!plan.contains(QStringLiteral("Seq Scan on kx_question")) && !plan.contains(QStringLiteral("SCAN q\n")),
             qPrintable(plan));
}

// SQLite reads a rare title's or a small subtree's questions through its index and sorts them,
// and walks the time index for a common one: both ways give the rows of a plain scan, page by page.
void TestQuestionQueryIndex::walkedAndSortedPagesGiveTheSameRows()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    MainData().LoadKinds();
    const QHash<QString, QString> codes = makeCatalogs();
    QList<Stored> rows = fillBank();
    {
        // Most questions now hold 方程, in A11 and B1, some at the same minute.
        WriteTransaction tx(MainData());
        for (int i = 0; i < 700; ++i) {
            Stored s{QStringLiteral("H%1").arg(i, 3, 10, QLatin1Char('0')), i % 5 ? QStringLiteral("A11") : QStringLiteral("B1"),
                     i % 7 ? QStringLiteral("0") : QStringLiteral("1"), MainData().KindIds.at(i % 3), QStringLiteral("1"),
                     Writers.at(i % 3), i % 9 ? QStringLiteral("解方程%1").arg(i) : QStringLiteral("函数%1").arg(i)};
            insertQuestion(s, i / 3);
            rows << s;
        }
        tx.commit();
    }
    struct Shape
    {
        QString catalog, title;
        bool sorted; // read through the index and sorted
    };
    const QList<Shape> shapes = {
        {QString(), QStringLiteral("方程"), false},      {QString(), QStringLiteral("赤壁赋"), true},
        {QStringLiteral("A11"), QString(), false},       {QStringLiteral("A2"), QString(), true},
        {QStringLiteral("A2"), QStringLiteral("方程"), true}, {QStringLiteral("A"), QStringLiteral("解方程"), false},
        {QStringLiteral("B"), QStringLiteral("函数"), true},
    };
    for (const Shape &shape : shapes) {
        QuestionQueryFilter f;
        f.status = Status::All;
        f.catalogId = shape.catalog;
        f.title = shape.title;
        QuestionQuery query(f);
        QList<QuestionQueryRow> got = query.fetch(50);
        const QString where = shape.catalog + u' ' + shape.title;
        // A sorted page reads no index in time order.
        QCOMPARE_EQ(query.pageSql(50).sql.contains(QStringLiteral("+q.lrsj")), shape.sorted);
        while (!query.atEnd())
            got += query.fetch(50);
        QStringList gids;
        for (const QuestionQueryRow &r : got)
            gids << r.gid;
        QCOMPARE_EQ(gids.size(), QSet<QString>(gids.cbegin(), gids.cend()).size()); // no row twice
        gids.sort();
        QVERIFY2(gids == scan(rows, codes, f, {}), qPrintable(where));
        QCOMPARE_EQ(QuestionQuery(f).count(), int(gids.size()));
    }
}

void TestQuestionQueryIndex::clearedAndRefilledBankIsFoundAgain()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    MainData().LoadKinds();
    const QHash<QString, QString> codes = makeCatalogs();
    QList<Stored> rows = fillBank();
    MainData().exec(QStringLiteral("delete from kx_question"));
    QuestionQueryFilter f;
    f.status = Status::All;
    f.title = QStringLiteral("方程");
    QCOMPARE(QuestionQuery(f).count(), 0);
    // The same rows again: a clear followed by an import.
    for (int i = 0; i < rows.size(); ++i)
        insertQuestion(rows.at(i), i);
    QCOMPARE(sortedGids(QuestionQuery::run(f)), scan(rows, codes, f, {}));
    if (!bank.isServer()) {
        QSqlQuery check(MainData().db());
        QVERIFY2(check.exec(QStringLiteral("insert into kx_question_ft(kx_question_ft) values('integrity-check')")),
                 qPrintable(check.lastError().text()));
    }
}

void TestQuestionQueryIndex::connectionWithoutTheTokenizerFailsLoudly()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    insertQuestion({QStringLiteral("G1"), QStringLiteral("A"), QStringLiteral("0"), QStringLiteral("K"), QStringLiteral("1"),
                    Writers.at(0), QStringLiteral("一元二次方程")},
                   1);
    const QString path = bank.dir().bankPath();
    TMainData::reset();

    // Another program's connection, opened without the tokenizer.
    SearchIndex::install();
    sqlite3_reset_auto_extension();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QVERIFY(!SearchIndex::registered(db));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("select title from kx_question where gid='G1'")) && q.next());
        QVERIFY(q.exec(QStringLiteral("update kx_question set iscompare=0 where gid='G1'")));
        QVERIFY(!q.exec(QStringLiteral("update kx_question set title='函数' where gid='G1'")));
        QVERIFY2(q.lastError().text().contains(QStringLiteral("lvbigram")), qPrintable(q.lastError().text()));
        QVERIFY(!q.exec(QStringLiteral("delete from kx_question where gid='G1'")));
        QVERIFY(!q.exec(QStringLiteral("insert into kx_question(gid,title) values('G2','函数')")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bare"));

    // The program's own connections get it again, and the bank is as it was.
    SearchIndex::install();
    MainData().open(ConnectionSettings::local(path));
    QuestionQueryFilter f;
    f.title = QStringLiteral("方程");
    QCOMPARE(QuestionQuery(f).count(), 1);
    MainData().exec(QStringLiteral("update kx_question set title='函数' where gid='G1'"));
    QCOMPARE(QuestionQuery(f).count(), 0);

    // A file with a trigger the program did not write keeps its schema untrusted: a title write
    // is refused with an error and changes nothing.
    MainData().exec(QStringLiteral("CREATE TRIGGER other after insert on kx_approve begin select 1; end"));
    MainData().open(ConnectionSettings::local(path));
    try {
        MainData().exec(QStringLiteral("update kx_question set title='二元方程' where gid='G1'"));
        QFAIL("a title was written through an untrusted schema");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("unsafe")), qPrintable(e.text()));
    }
    QCOMPARE(MainData().scalar(QStringLiteral("select title from kx_question where gid='G1'")).toString(), QStringLiteral("函数"));
}

// The index's own tables are trusted only as FTS5 makes them: anything made on them, or a table
// changed, leaves the schema untrusted and title writes refused.
void TestQuestionQueryIndex::alteredIndexIsNotTrusted_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("index on an index table") << QStringLiteral("create index ix_other on kx_question_ft_data(block)");
    QTest::newRow("trigger on an index table")
        << QStringLiteral("create trigger kx_question_ft_more after insert on kx_question_ft_docsize begin select 1; end");
    QTest::newRow("index table changed") << QStringLiteral("alter table kx_question_ft_config add column x integer");
}

void TestQuestionQueryIndex::alteredIndexIsNotTrusted()
{
    QFETCH(QString, change);
    TestBank bank;
    BANK_OR_SKIP(bank);
    insertQuestion({QStringLiteral("G1"), QStringLiteral("A"), QStringLiteral("0"), QStringLiteral("K"), QStringLiteral("1"),
                    Writers.at(0), QStringLiteral("一元二次方程")},
                   1);
    MainData().exec(change);
    MainData().open(ConnectionSettings::local(bank.dir().bankPath()));
    try {
        MainData().exec(QStringLiteral("update kx_question set title='函数' where gid='G1'"));
        QFAIL("a title was written through an untrusted schema");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("unsafe")), qPrintable(e.text()));
    }
    MainData().exec(QStringLiteral("update kx_question set iscompare=0 where gid='G1'"));
    QCOMPARE(MainData().scalar(QStringLiteral("select title from kx_question where gid='G1'")).toString(), QStringLiteral("一元二次方程"));
}

void TestQuestionQueryIndex::counterAnswersTheLatestRequest()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    MainData().LoadKinds();
    const QHash<QString, QString> codes = makeCatalogs();
    const QList<Stored> rows = fillBank();

    QuestionCounter counter;
    QSignalSpy counted(&counter, &QuestionCounter::counted);
    QSignalSpy failed(&counter, &QuestionCounter::failed);
    QuestionQueryFilter first;
    first.status = Status::All;
    QuestionQueryFilter second;
    second.title = QStringLiteral("方程");
    second.catalogId = QStringLiteral("A");
    // Two requests in a row: only the second is answered, on the counter's own connection.
    counter.start(QuestionQuery(first).countSql());
    counter.start(QuestionQuery(second).countSql());
    QTRY_COMPARE(counted.size() + failed.size(), 1);
    QCOMPARE(counted.at(0).at(0).toInt(), int(scan(rows, codes, second, {}).size()));
    QVERIFY(!counter.busy());

    // Cancelled: nothing arrives.
    counter.start(QuestionQuery(first).countSql());
    counter.cancel();
    QTest::qWait(300);
    QCOMPARE(counted.size(), 1);

    // A write made since is seen by the next count.
    MainData().exec(QStringLiteral("delete from kx_question"));
    counter.start(QuestionQuery(first).countSql());
    QTRY_COMPARE(counted.size(), 2);
    QCOMPARE(counted.at(1).at(0).toInt(), 0);
    QCOMPARE(failed.size(), 0);
}

// A word that a good share of the bank holds, in the list as it opens, among the questions waiting
// and among all: on SQLite the count reads no question, only the title index and the state index,
// from whichever side of the state is smaller; the list's own counter gets the same number.
void TestQuestionQueryIndex::commonWordIsCountedFromTheIndexes()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    MainData().LoadKinds();
    // Enough questions holding 方程 for the planner to take it as common; most are in the bank, a
    // few wait, and some are in another state or none. Other titles hold its bigrams apart.
    const QStringList titles = {QStringLiteral("解方程"), QStringLiteral("方程组的解"), QStringLiteral("方与程"), QStringLiteral("程方程")};
    QHash<QString, int> truth; // state -> questions whose title holds 方程
    {
        WriteTransaction tx(MainData());
        for (int i = 0; i < 2600; ++i) {
            const QString title = titles.at(i % titles.size());
            const QVariant sta = i % 97 == 5 ? QVariant(QMetaType::fromType<QString>())
                : i % 89 == 3                ? QVariant(QStringLiteral("2"))
                : i % 7 == 0                 ? QVariant(QStringLiteral("1"))
                                             : QVariant(QStringLiteral("0"));
            MainData().exec(QStringLiteral("insert into kx_question(gid,catalogid,sta,kind,title,lrsj) values(:g,'A',:s,:k,:t,:l)"),
                            {{QStringLiteral("g"), QStringLiteral("G%1").arg(i, 5, 10, QLatin1Char('0'))},
                             {QStringLiteral("s"), sta},
                             {QStringLiteral("k"), MainData().KindIds.at(i % 2)},
                             {QStringLiteral("t"), title},
                             {QStringLiteral("l"), QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(i)}});
            if (title.contains(QStringLiteral("方程"))) {
                ++truth[sta.isNull() ? QStringLiteral("null") : sta.toString()];
                ++truth[QStringLiteral("all")];
                if (i % 2 == 1)
                    ++truth[QStringLiteral("kind")];
            }
        }
        tx.commit();
    }
    QuestionCounter counter;
    QSignalSpy counted(&counter, &QuestionCounter::counted);
    const struct
    {
        Status status;
        QString truth;
    } cases[] = {{Status::InBank, QStringLiteral("0")}, {Status::Waiting, QStringLiteral("1")}, {Status::All, QStringLiteral("all")}};
    for (const auto &c : cases) {
        QuestionQueryFilter f;
        f.status = c.status;
        f.title = QStringLiteral("方程");
        QuestionQuery q(f);
        q.fetch(); // plans the query as the list does before its first page
        QCOMPARE(q.count(), truth.value(c.truth));
        counter.start(q.countSql());
        QTRY_COMPARE(counted.size(), 1);
        QCOMPARE(counted.takeFirst().at(0).toInt(), truth.value(c.truth));
        if (!bank.isServer()) {
            const QString plan = explain(q.countSql());
            QVERIFY2(plan.contains(QStringLiteral("kx_question_ft")) && !plan.contains(QStringLiteral("PRIMARY KEY"))
                         && !plan.contains(QRegularExpression(QStringLiteral("SCAN (q|kx_question)$"), QRegularExpression::MultilineOption)),
                     qPrintable(plan));
        }
    }
    // Another filter beside it: the rows themselves answer.
    QuestionQueryFilter kind;
    kind.status = Status::All;
    kind.kindId = MainData().KindIds.at(1);
    kind.title = QStringLiteral("方程");
    QCOMPARE(QuestionQuery(kind).count(), truth.value(QStringLiteral("kind")));
    QVERIFY(truth.value(QStringLiteral("null")) > 0 && truth.value(QStringLiteral("2")) > 0);
}

namespace {

// The (bigram, state) sums the server keeps that differ from what the titles hold now.
int pairCountsAstray()
{
    const QString kept = QStringLiteral("select pair, sta, sum(n) from kx_question_pairs group by pair, sta having sum(n) <> 0");
    const QString held = QStringLiteral("select b, sta, count(*) from kx_question, unnest(lv_bigrams(title)) b group by b, sta");
    return MainData()
        .scalar(QStringLiteral("select count(*) from ((%1 except all %2) union all (%2 except all %1)) d").arg(kept, held))
        .toInt();
}

int pairRows(const QString &pair)
{
    return MainData().scalar(QStringLiteral("select count(*) from kx_question_pairs where pair=:p"), {{QStringLiteral("p"), pair}}).toInt();
}

// Adds questions numbered from..to-1 in one statement, titled after their number.
void addQuestions(QSqlDatabase db, int from, int to, const QString &sta = QStringLiteral("0"))
{
    QSqlQuery q(db);
    const QString sql = QStringLiteral("insert into kx_question(gid,catalogid,sta,title,lrsj) select 'P' || i, 'A', '%3', "
                                       "(array['解方程','方程组','细胞核','方与程','细胞与方程'])[1 + i % 5] || i, now() "
                                       "from generate_series(%1, %2) i")
                            .arg(from)
                            .arg(to - 1)
                            .arg(sta);
    QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
}

} // namespace

// The server's bigram counts after every kind of change, whoever makes it: statements adding and
// removing many questions, title and state changes, other columns, concurrent saves that merge the
// same bigram, truncation, and wholesale replacement; each count stays exact.
void TestQuestionQueryIndex::pairCountsFollowEveryChange()
{
    TestBank bank(QStringLiteral("postgres"));
    BANK_OR_SKIP(bank);
    QSqlDatabase db = MainData().db();
    addQuestions(db, 0, 300);
    QCOMPARE(pairCountsAstray(), 0);
    for (int i = 300; i < 360; ++i) // one statement each, as saves come: merged as they go
        addQuestions(db, i, i + 1, i % 3 ? QStringLiteral("0") : QStringLiteral("1"));
    QCOMPARE(pairCountsAstray(), 0);
    QVERIFY2(pairRows(QStringLiteral("方程")) <= 12, qPrintable(QString::number(pairRows(QStringLiteral("方程")))));

    MainData().exec(QStringLiteral("update kx_question set title=replace(title, '细胞', '方程') where gid like 'P1%'"));
    MainData().exec(QStringLiteral("update kx_question set sta='1' where gid like 'P2%'"));
    MainData().exec(QStringLiteral("update kx_question set sta=null where gid like 'P3%'"));
    MainData().exec(QStringLiteral("update kx_question set title=null where gid like 'P4%'"));
    const int rows = MainData().scalar(QStringLiteral("select count(*) from kx_question_pairs")).toInt();
    MainData().exec(QStringLiteral("update kx_question set count1=7, iscompare=1, title=title, sta=sta"));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question_pairs")).toInt(), rows);
    MainData().exec(QStringLiteral("delete from kx_question where gid like 'P5%'"));
    QCOMPARE(pairCountsAstray(), 0);

    // Another connection is halfway through its own saves and holds the rows it merged; saves
    // here neither wait for it nor disturb what it merges, whether it keeps or drops its work.
    for (const bool keep : {true, false}) {
        const QString name = QStringLiteral("pairs-other");
        {
            QSqlDatabase other = MainData().settings().serverConnection(name, MainData().settings().database);
            QVERIFY2(other.open(), qPrintable(other.lastError().text()));
            QVERIFY(QSqlQuery(other).exec(QStringLiteral("begin")));
            const int base = keep ? 1000 : 2000;
            for (int i = base; i < base + 40; ++i)
                addQuestions(other, i, i + 1);
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("set lock_timeout = '3s'")));
            for (int i = base + 500; i < base + 540; ++i)
                addQuestions(db, i, i + 1);
            QVERIFY(QSqlQuery(other).exec(keep ? QStringLiteral("commit") : QStringLiteral("rollback")));
        }
        QSqlDatabase::removeDatabase(name);
        QCOMPARE(pairCountsAstray(), 0);
    }

    // Through the list: the sums answer the count.
    QuestionQueryFilter f;
    f.title = QStringLiteral("方程");
    const int inBank = MainData().scalar(QStringLiteral("select count(*) from kx_question where sta='0' and title like '%方程%'")).toInt();
    QVERIFY(inBank > 0);
    QCOMPARE(QuestionQuery(f).count(), inBank);

    // Replaced wholesale (full import, clearing the bank): made again at once, then kept again.
    {
        WriteTransaction tx(MainData());
        SearchIndex::replacingQuestions(MainData(), [&] {
            MainData().exec(QStringLiteral("delete from kx_question"));
            addQuestions(db, 5000, 5100);
        });
        tx.commit();
    }
    addQuestions(db, 6000, 6010);
    QCOMPARE(pairCountsAstray(), 0);
    QCOMPARE(QuestionQuery(f).count(), MainData().scalar(QStringLiteral("select count(*) from kx_question where sta='0' and title like '%方程%'")).toInt());
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("truncate kx_question")));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question_pairs")).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestQuestionQueryIndex)
#include "tst_questionqueryindex.moc"
