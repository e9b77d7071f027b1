/*
 * Checks that QuestionQuery pages through a thousand-question bank on SQLite and on PostgreSQL and
 * returns every row once, ordered newest entry time first. fillBank writes the rows in one write
 * transaction and returns what it wrote. newestFirst sorts that copy in memory to give the
 * expected order. gids reduces query results to ids so they can be compared. Each test opens a
 * TestBank for its engine and skips when that bank can't be had, then fills the bank before it
 * builds queries.
 */
#include "Fixtures.h"

#include "bank/QuestionQuery.h"
#include "core/MainData.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>

using namespace lv;

namespace {

using Status = QuestionQueryFilter::Status;

// What fillBank wrote for one question, kept so the expected order can be worked out without the
// database.
struct Entered
{
    QString gid;
    QString time; // empty: no entry time
    bool special = false;
};

// 1,000 questions G0000..G0999 in the bank. Their times repeat (about seven share each minute,
// in an order unlike their ids) and every 200th has none; every 33rd has "特别" in its title.
QList<Entered> fillBank()
{
    QList<Entered> rows;
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
    TMainData &data = MainData();
    WriteTransaction tx(data);
    QSqlQuery insert(data.db());
    const QString sql = QStringLiteral("insert into kx_question(gid,catalogid,sta,kind,qlevel,writer,title,count1,lrsj,approvenum,iscompare) "
                                       "values(?,'C','0','K','1','张老师',?,0,?,'0',0)");
    if (!insert.prepare(sql))
        throw DbError::from(insert.lastError(), sql);
    for (int i = 0; i < 1000; ++i) {
        Entered e;
        e.gid = QStringLiteral("G%1").arg(i, 4, 10, QLatin1Char('0'));
        e.special = i % 33 == 0;
        if (i % 200 != 0)
            e.time = start.addSecs(qint64(i * 37 % 143) * 60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        insert.bindValue(0, e.gid);
        insert.bindValue(1, (e.special ? QStringLiteral("特别的题") : QStringLiteral("题目")) + e.gid);
        // The text form is kept for sorting. The database gets the value from TMainData::bindTime,
        // or null when the row has no time.
        insert.bindValue(2, e.time.isEmpty() ? QVariant() : TMainData::bindTime(QDateTime::fromString(e.time, QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        if (!insert.exec())
            throw DbError::from(insert.lastError(), sql);
        rows << e;
    }
    // All thousand inserts share the one transaction committed here.
    tx.commit();
    return rows;
}

// Newest first, equal times by id descending, those without a time last (by id descending).
QStringList newestFirst(QList<Entered> rows, bool specialOnly = false)
{
    if (specialOnly)
        rows.removeIf([](const Entered &e) { return !e.special; });
    // The times are fixed-width "yyyy-MM-dd HH:mm:ss" strings, so plain string comparison orders
    // them by time. An untimed row sorts after any timed one, because the comparator returns true
    // only when b is the untimed side.
    std::sort(rows.begin(), rows.end(), [](const Entered &a, const Entered &b) {
        if (a.time.isEmpty() != b.time.isEmpty())
            return b.time.isEmpty();
        if (a.time != b.time)
            return a.time > b.time;
        return a.gid > b.gid;
    });
    QStringList out;
    for (const Entered &e : rows)
        out << e.gid;
    return out;
}

QStringList gids(const QList<QuestionQueryRow> &rows)
{
    QStringList out;
    for (const QuestionQueryRow &r : rows)
        out << r.gid;
    return out;
}

} // namespace

class TestQuestionQueryPages final : public QObject
{
    Q_OBJECT

private slots:
    void everyRowOnceInOrder_data();
    void everyRowOnceInOrder();
    void fewRowsReadWhole_data() { addEngineRows(); }
    void fewRowsReadWhole();
    void pickerPages_data() { addEngineRows(); }
    void pickerPages();
};

void TestQuestionQueryPages::everyRowOnceInOrder_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("pageSize");
    // Each engine runs once with the query's own PageSize and once with 13. Pages of 13 leave a
    // short last page (1000 = 76×13 + 12) and cut through groups that share a minute, so the id
    // tie-break must hold across page edges.
    for (const char *engine : {"sqlite", "postgres"})
        for (int size : {QuestionQuery::PageSize, 13})
            QTest::addRow("%s: pages of %d", engine, size) << QString::fromLatin1(engine) << size;
}

void TestQuestionQueryPages::everyRowOnceInOrder()
{
    QFETCH(QString, engine);
    QFETCH(int, pageSize);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    const QStringList expected = newestFirst(fillBank());
    QCOMPARE(expected.size(), 1000);
    // The five untimed ids close the list in descending order, ending with G0200 then G0000.
    QVERIFY(expected.last() < expected.at(expected.size() - 2)); // the untimed ones close the list

    QuestionQueryFilter inBank;
    QuestionQuery query(inBank);
    QCOMPARE(query.count(), 1000);
    const QList<QuestionQueryRow> first = query.fetch(pageSize);
    QCOMPARE(gids(first), expected.mid(0, pageSize));
    QVERIFY(!query.atEnd());

    QStringList all = gids(first);
    while (!query.atEnd()) {
        const QList<QuestionQueryRow> page = query.fetch(pageSize);
        QVERIFY(page.size() <= pageSize);
        // An empty page is allowed only as the one that reports the end.
        QVERIFY(!page.isEmpty() || query.atEnd());
        all += gids(page);
    }
    QCOMPARE(all.size(), 1000);
    // A set of the same size shows that no id came twice.
    QCOMPARE(QSet<QString>(all.cbegin(), all.cend()).size(), 1000);
    QCOMPARE(all, expected);
    // Fetching past the end yields nothing rather than starting over.
    QVERIFY(query.fetch(pageSize).isEmpty());

    // A row without a time shows none.
    QCOMPARE(QuestionQuery::run(inBank).constLast().enteredAt, QString());
}

void TestQuestionQueryPages::fewRowsReadWhole()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    const QList<Entered> entered = fillBank();
    const QStringList expected = newestFirst(entered, true);
    // Every 33rd id from 0 to 990 is special, 31 in all. G0000 is the only one that is also
    // untimed, so it comes last.
    QCOMPARE(expected.size(), 31);

    QuestionQueryFilter special;
    special.title = QStringLiteral("特别");
    {
        // Counted first: all of them fit, so one statement reads them.
        QuestionQuery query(special);
        QCOMPARE(query.count(), 31);
        QCOMPARE(gids(query.fetch()), expected);
        QVERIFY(query.atEnd());
    }
    {
        // More than one fetch takes: pages after the last row.
        QuestionQuery query(special);
        QCOMPARE(query.count(), 31);
        QStringList all = gids(query.fetch(10));
        while (!query.atEnd())
            all += gids(query.fetch(10));
        QCOMPARE(all, expected);
    }
    {
        // A question added after the count (it sorts last) is read after the counted rows, not lost.
        QuestionQuery query(special);
        QCOMPARE(query.count(), 31);
        // The insert runs between the count and the first fetch. F0000 is untimed and, with ids
        // descending, sorts after G0000.
        MainData().exec(QStringLiteral("insert into kx_question(gid,catalogid,sta,title,lrsj) values('F0000','C','0','特别新题',null)"));
        QStringList all = gids(query.fetch(31));
        QCOMPARE(all, expected);
        // Exactly the counted number of rows was fetched, yet the query is not at its end, because
        // one more row now matches.
        QVERIFY(!query.atEnd());
        all += gids(query.fetch());
        QCOMPARE(all, expected + QStringList{QStringLiteral("F0000")});
        QVERIFY(query.atEnd());
    }
}

void TestQuestionQueryPages::pickerPages()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    const QList<Entered> entered = fillBank();
    // Changing G0001's sta to '1' is expected to take it out of the picker's results.
    MainData().exec(QStringLiteral("update kx_question set sta='1' where gid='G0001'"));
    QStringList expected = newestFirst(entered);
    expected.removeOne(QStringLiteral("G0001"));

    // The fourth list given to picker names G0002, and the test expects that id to be left out
    // too.
    QuestionQuery picker = QuestionQuery::picker(QString(), {{}, {}, {}, {QStringLiteral("G0002")}});
    expected.removeOne(QStringLiteral("G0002"));
    // Called without a size, fetch returns the first PageSize rows here.
    QStringList all = gids(picker.fetch());
    QCOMPARE(all, expected.mid(0, QuestionQuery::PageSize));
    while (!picker.atEnd())
        all += gids(picker.fetch());
    QCOMPARE(all, expected);
}

QTEST_GUILESS_MAIN(TestQuestionQueryPages)
#include "tst_questionquerypages.moc"
