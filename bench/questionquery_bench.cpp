// The question query against a realistic bank (RealisticBank.h) of 100,000 questions under a few
// hundred uneven catalogs, on
// SQLite and (when LV_PG_PORT names a server) PostgreSQL. For each filter it sets what the
// browser does now (one count, then the first page of rows) against the former full read of every
// matching row, and prints the two as a ratio from the same run, so runs on different machines
// compare. A last line shows a page deep in the list, read after the last row (keyset) and by
// OFFSET.
//
//   questionquery_bench [questions]      LV_PG_HOST/LV_PG_PORT/LV_PG_USER/LV_PG_PASSWORD for PostgreSQL;
//                                        LV_BENCH_KEEP=1 keeps the SQLite file and the PostgreSQL
//                                        database for a look with sqlite3 and psql

#include "RealisticBank.h"
#include "bank/QuestionQuery.h"
#include "core/BankSetup.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace lv;

namespace {

// Catalog ids reported by the last fill. runCases reads index 0 for the subtree case, index 1 for
// the combined case and indexes 0, 7, …, 343 for the limited user, so the list must hold at least
// 344 ids.
QStringList g_catalogIds;
// Teacher names from the same fill; the combined case reads index 1, so at least two are needed.
QStringList g_teachers;

// A realistic bank (RealisticBank.h), filled through the program's own save.
void fillBank(int questions)
{
    // The filler's catalog and teacher lists are kept so the cases filter on ids and names that
    // exist in the bank just filled. For PostgreSQL they are replaced by that bank's own.
    const bench::RealisticBankFilled filled = bench::fillRealisticBankShowingProgress({questions});
    g_catalogIds = filled.catalogIds;
    g_teachers = filled.teachers;
}

// Median of several runs, in milliseconds.
double timed(const std::function<void()> &work, int runs = 7)
{
    // This run is left out of the sample, so costs paid only once land outside the median.
    work(); // warm the caches once
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // After sorting, the middle index is the median: 7 runs give index 3. An even count takes the
    // upper of the two middle values, e.g. 4 runs give index 2.
    return ms.at(ms.size() / 2);
}

// The former QuestionQuery::run: every matching row read at once, names from the same lookups.
qsizetype fullRead(const QuestionQueryFilter &filter)
{
    // The lookups are rebuilt on every call, as the former read did, so their cost is part of the
    // full-read time.
    TMainData &data = MainData();
    QHash<QString, QString> userNames;
    {
        QSqlQuery users = data.query(QStringLiteral("select id,truename from kx_user"));
        while (users.next())
            userNames.insert(users.value(0).toString(), users.value(1).toString());
    }
    QHash<QString, QString> kindNames;
    for (qsizetype i = 0; i < data.KindIds.size() && i < data.KindNames.size(); ++i)
        kindNames.insert(data.KindIds.at(i), data.KindNames.at(i));
    QHash<QString, QString> levelNames;
    for (qsizetype i = 0; i < LevelCodes.size() && i < LevelNames.size(); ++i)
        levelNames.insert(LevelCodes.at(i), LevelNames.at(i));
    const QuestionQuerySql where = QuestionQuery::conditions(filter);
    // The entry time is cast to 19 characters, the date and time to seconds, before it goes to
    // timeText.
    QSqlQuery q = data.query(QStringLiteral("select q.gid,c.caption,q.title,q.kind,q.qlevel,q.writer,q.count1,q.lrr,"
                                            "cast(q.lrsj as varchar(19)) "
                                            "from kx_question q left join kx_catalog c on c.id=q.catalogid")
                                 + where.sql + QStringLiteral(" order by q.lrsj desc"),
                             where.params);
    // Every matching row is built into a full row object, so the timing holds the whole read; only
    // the count is returned.
    QList<QuestionQueryRow> rows;
    while (q.next()) {
        QuestionQueryRow r;
        r.gid = q.value(0).toString();
        r.catalogCaption = q.value(1).toString();
        r.title = q.value(2).toString();
        // A code missing from the lookup gives an empty name, since QHash::value returns a default
        // QString.
        r.kindName = kindNames.value(q.value(3).toString());
        r.levelName = levelNames.value(q.value(4).toString());
        r.writer = q.value(5).toString();
        r.count1 = q.value(6).toInt();
        r.enteredBy = userNames.value(q.value(7).toString());
        r.enteredAt = QuestionQuery::timeText(q.value(8));
        rows.append(std::move(r));
    }
    return rows.size();
}

// For each case it times four things: the full read, the count alone, the first page alone, and
// the count followed by the page on one object. It then prints the full read over the last as the
// ratio.
void runCases(const char *engine, int questions)
{
    std::printf("\n%s, %d questions, %lld catalogs (median ms of 7 runs)\n", engine, questions,
                static_cast<long long>(g_catalogIds.size()));
    std::printf("  %-36s %10s %8s %8s %10s %8s %8s\n", "case", "full read", "count", "page", "count+page", "ratio",
                "rows");

    struct Case
    {
        const char *name;
        QuestionQueryFilter filter;
        bool limited = false;
    };
    // `all` sets the status to All. `inBank` keeps the default filter, which the case list names
    // the opening query.
    QuestionQueryFilter all;
    all.status = QuestionQueryFilter::Status::All;
    QuestionQueryFilter inBank;
    QuestionQueryFilter subtree = all;
    subtree.catalogId = g_catalogIds.at(0); // the largest subject
    QuestionQueryFilter title = all;
    title.title = QStringLiteral("方程");
    // Built on `inBank`, so the default status stays, with catalog, kind, level and teacher added.
    QuestionQueryFilter combined = inBank;
    combined.catalogId = g_catalogIds.at(1);
    combined.kindId = MainData().KindIds.at(0);
    combined.level = QStringLiteral("2");
    combined.writer = g_teachers.at(1);
    const Case cases[] = {
        {"all questions, no filter", all},
        {"in the bank (the opening query)", inBank},
        {"catalog subtree", subtree},
        {"title contains", title},
        {"catalog+kind+level+teacher+status", combined},
        {"limited user, 50 catalogs", all, true},
    };
    for (const Case &c : cases) {
        // The 50 granted ids are each quoted and joined with commas, e.g. 'a','b',…
        QStringList granted;
        for (int i = 0; i < 50; ++i)
            granted << u'\'' + g_catalogIds.at(i * 7) + u'\'';
        // The user settings are set before any timing of the case, so all four measurements of
        // that case run under the same scope.
        CurrentUser.IsAllData = c.limited ? 1 : 0;
        CurrentUser.CatalogIdList = c.limited ? granted.join(u',') : QString();
        qsizetype rows = 0;
        const double full = timed([&] { rows = fullRead(c.filter); });
        int total = 0;
        const double count = timed([&] { total = QuestionQuery(c.filter).count(); });
        // A fresh query object on each run, so every run reads the first page.
        const double page = timed([&] { QuestionQuery(c.filter).fetch(); });
        // What opening the window does: lookups, the count and the first page.
        const double both = timed([&] {
            QuestionQuery q(c.filter);
            total = q.count();
            q.fetch();
        });
        // A mismatch is only printed; the run goes on.
        if (total != rows)
            std::printf("  !! count %d differs from the full read's %lld rows\n", total, static_cast<long long>(rows));
        // Full read over count+page: e.g. 120 ms against 3 ms prints 40.0x.
        std::printf("  %-36s %10.2f %8.2f %8.2f %10.2f %7.1fx %8lld\n", c.name, full, count, page, both, full / both,
                    static_cast<long long>(rows));
    }
    // The default user is restored, so the deep page and the PostgreSQL run are not limited to the
    // 50 catalogs.
    CurrentUser = CurrentUserInfo();

    // A page deep in the list (the opening query): after the last row read, and by OFFSET.
    const int depth = questions * 9 / 20;
    // The extra parentheses keep this a variable: without them the line would declare a function.
    QuestionQuery deep((QuestionQueryFilter()));
    // Advances the keyset position in chunks of at most 5000 rows. The last chunk asks only for
    // the rest, so 45,000 rows take nine chunks of 5000. atEnd stops the loop early when the list
    // is shorter.
    for (int read = 0; read < depth && !deep.atEnd();)
        read += int(deep.fetch(std::min(5000, depth - read)).size());
    // The same object is fetched on every run, so each of the eight runs reads the page after the
    // rows already read, beyond the depth.
    const double keyset = timed([&] { deep.fetch(); });
    // Takes the first-page SQL and swaps its final limit clause for limit and offset at the same
    // depth. This relies on " limit " being the last such text in the statement.
    QuestionQuerySql offset = QuestionQuery(QuestionQueryFilter()).pageSql(QuestionQuery::PageSize);
    offset.sql = offset.sql.left(offset.sql.lastIndexOf(QStringLiteral(" limit ")))
        + QStringLiteral(" limit %1 offset %2").arg(QuestionQuery::PageSize).arg(depth);
    // The first nine values of each row are read, so the rows are really fetched, as a page fetch
    // does.
    const double byOffset = timed([&] {
        QSqlQuery q = MainData().query(offset.sql, offset.params);
        while (q.next())
            for (int i = 0; i < 9; ++i)
                q.value(i);
    });
    std::printf("  %-36s %10s %8s %8.2f %10s %7.1fx   (OFFSET %.2f ms)\n",
                qPrintable(QStringLiteral("page at row ~%1, keyset").arg(depth)), "", "", keyset, "", byOffset / keyset,
                byOffset);
}

// Returns false when LV_PG_PORT is empty or the database cannot be made. The name is made new on
// each run and set to lower case, since PostgreSQL folds unquoted names such as the one in create
// database.
bool openPostgres(QString *dbName)
{
    const QString port = qEnvironmentVariable("LV_PG_PORT");
    if (port.isEmpty())
        return false;
    ConnectionSettings s = ConnectionSettings::testServer(QStringLiteral("lvbench_") + NewId().toLower());
    *dbName = s.database;
    {
        QSqlDatabase admin = s.serverConnection(QStringLiteral("bench-admin"), QStringLiteral("postgres"));
        // The "bench-admin" connection stays registered after this block; dropPostgres reuses it
        // by that name.
        if (!admin.open() || !QSqlQuery(admin).exec(QStringLiteral("create database %1 encoding 'UTF8' template template0").arg(s.database))) {
            std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(admin.lastError().text()));
            return false;
        }
        QSqlDatabase bankDb = s.serverConnection(QStringLiteral("bench-create"), s.database);
        if (!bankDb.open())
            return false;
        BankSetup::createBank(bankDb, Engine::Postgres, BankSetup::DefaultAdminPassword);
        bankDb.close();
    }
    // Removed only after the block has ended, because Qt wants no QSqlDatabase handle to that
    // connection alive when it is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("bench-create"));
    MainData().open(s);
    return true;
}

void dropPostgres(const QString &name)
{
    // Closes the program's connection to the bank before the drop. "with (force)" ends any other
    // sessions still on it.
    TMainData::reset();
    {
        // The admin connection is on the postgres database, because a database cannot be dropped
        // from a connection to itself.
        QSqlDatabase admin = QSqlDatabase::database(QStringLiteral("bench-admin"));
        QSqlQuery(admin).exec(QStringLiteral("drop database if exists %1 with (force)").arg(name));
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A missing or non-numeric argument becomes 0, which is raised to 1.
    const int questions = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 100000;
    try {
        QTemporaryDir dir;
        // When LV_BENCH_KEEP is set, the directory and its SQLite file stay after the run.
        dir.setAutoRemove(qEnvironmentVariableIsEmpty("LV_BENCH_KEEP"));
        const QString path = dir.path() + QStringLiteral("/db.sqlite");
        QString error;
        if (!BankSetup::createLocalBank(path, BankSetup::DefaultAdminPassword, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        MainData().open(ConnectionSettings::local(path));
        QElapsedTimer fill;
        fill.start();
        fillBank(questions);
        std::printf("SQLite bank %s filled in %.1f s\n", qPrintable(path), double(fill.elapsed()) / 1000);
        runCases("SQLite", questions);
        // Closes the SQLite bank so MainData can be opened on the server next.
        TMainData::reset();

        g_catalogIds.clear();
        QString pgName;
        if (openPostgres(&pgName)) {
            fill.restart();
            fillBank(questions);
            std::printf("\nPostgreSQL bank filled in %.1f s\n", double(fill.elapsed()) / 1000);
            runCases("PostgreSQL", questions);
            if (qEnvironmentVariableIsEmpty("LV_BENCH_KEEP")) {
                // Drops the database made for this run unless LV_BENCH_KEEP asks to keep it.
                dropPostgres(pgName);
            } else {
                std::printf("PostgreSQL database %s kept\n", qPrintable(pgName));
                TMainData::reset();
            }
        } else {
            std::printf("\nPostgreSQL: skipped (no LV_PG_PORT)\n");
        }
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.describe(QStringLiteral("bench: "))));
        return 1;
    }
    return 0;
}
