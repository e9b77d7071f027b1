// The question list's filters on a realistic bank (RealisticBank.h; 1,000,000 questions unless
// told), on SQLite and (when LV_PG_PORT names a server) PostgreSQL. Each case prints the first page and the count as the list runs them now (title
// through the bigram index, the subtree as one IN) beside the statements of the former form (a
// plain LIKE, "catalogid=:cid or catalogid in (...)") on the same bank, median of several runs,
// and the index's size beside the bank's.
//
//   searchindex_bench [questions] [folder]
//       folder (default /tmp/lv-searchbench) keeps the generated SQLite bank, reused by later runs
//       with the same number of questions; the PostgreSQL bank is kept as database
//       lvsearchbench_<questions> on the server named by LV_PG_HOST/LV_PG_PORT/LV_PG_USER/
//       LV_PG_PASSWORD. LV_BENCH_RUNS sets the runs per case (default 5); LV_BENCH_PLANS=1
//       prints the plan of each case's page and count statements; LV_BENCH_ENGINE=sqlite or
//       postgres runs that engine alone.

#include "BenchTiming.h"
#include "RealisticBank.h"
#include "bank/CatalogTree.h"
#include "bank/QuestionEntry.h"
#include "bank/QuestionQuery.h"
#include "core/BankSetup.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/SchemaVersion.h"
#include "core/SearchIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>

using namespace lv;

namespace {

using Status = QuestionQueryFilter::Status;

// The catalogs the cases filter by, read from the bank: the largest subject, its largest
// chapter and that chapter's largest section (the generator makes the first of each level the
// largest), and the smallest subject.
struct Catalogs
{
    QString top, middle, leaf, smallTop;
};

Catalogs pickCatalogs()
{
    TMainData &data = MainData();
    Catalogs c;
    const auto first = [&](const QString &pid, const char *order) {
        return data.scalar(QStringLiteral("select id from kx_catalog where ") + (pid.isEmpty() ? QStringLiteral("(pid is null or pid='')") : QStringLiteral("pid=:p"))
                               + QStringLiteral(" order by bh %1 limit 1").arg(QLatin1String(order)),
                           {{QStringLiteral("p"), pid}})
            .toString();
    };
    c.top = first({}, "asc");
    c.smallTop = first({}, "desc");
    c.middle = first(c.top, "asc");
    c.leaf = first(c.middle, "asc");
    return c;
}

// Filled through the program's own saves by the realistic generator: the title index and the
// bigram counts are kept by the bank's triggers as they go; no statistics are gathered beyond
// what the program gathers itself.
void fill(int questions)
{
    bench::fillRealisticBankShowingProgress({questions});
}

int g_runs = 5;

double g_lastCpu = 0; // the processor time of the run median() returned, in ms

using bench::cpuMs;

// The median wall time of the runs. The machine may be shared: on SQLite, where all the work is
// the bench's own, g_lastCpu tells what the same run cost in processor time.
double median(const std::function<void()> &work)
{
    work(); // warm the caches once
    std::vector<std::pair<double, double>> ms;
    for (int i = 0; i < g_runs; ++i) {
        QElapsedTimer t;
        const double cpu = cpuMs();
        t.start();
        work();
        ms.push_back({double(t.nsecsElapsed()) / 1e6, cpuMs() - cpu});
    }
    std::sort(ms.begin(), ms.end());
    g_lastCpu = ms.at(ms.size() / 2).second;
    return ms.at(ms.size() / 2).first;
}

// The former statements: the title by LIKE alone, the subtree as "catalogid=:cid or catalogid
// in (...)".
QuestionQuerySql formerWhere(const QuestionQueryFilter &f)
{
    QStringList where;
    QVariantMap params;
    const QString like = QStringLiteral(" like :%1 escape '\\'");
    if (!f.catalogId.isEmpty()) {
        where << QStringLiteral("(q.catalogid=:cid or q.catalogid in (select id from kx_catalog where bh") + like.arg(QStringLiteral("bh"))
                + QStringLiteral("))");
        params.insert(QStringLiteral("cid"), f.catalogId);
        params.insert(QStringLiteral("bh"), TMainData::prefixPattern(CatalogTree::codeOf(f.catalogId).trimmed()));
    }
    if (f.status != Status::All) {
        where << QStringLiteral("q.sta=:sta");
        params.insert(QStringLiteral("sta"), f.status == Status::InBank ? QStringLiteral("0") : QStringLiteral("1"));
    }
    if (!f.kindId.isEmpty()) {
        where << QStringLiteral("q.kind=:kind");
        params.insert(QStringLiteral("kind"), f.kindId);
    }
    if (!f.level.isEmpty()) {
        where << QStringLiteral("q.qlevel=:qlevel");
        params.insert(QStringLiteral("qlevel"), f.level);
    }
    if (f.writer) {
        where << QStringLiteral("q.writer=:writer");
        params.insert(QStringLiteral("writer"), *f.writer);
    }
    if (!f.title.isEmpty()) {
        where << QStringLiteral("q.title") + like.arg(QStringLiteral("title"));
        params.insert(QStringLiteral("title"), TMainData::containsPattern(f.title));
    }
    return {where.isEmpty() ? QString() : QStringLiteral(" where ") + where.join(QStringLiteral(" and ")), params};
}

int readAll(const QuestionQuerySql &s)
{
    QSqlQuery q = MainData().query(s.sql, s.params);
    int n = 0;
    while (q.next()) {
        q.value(0);
        ++n;
    }
    return n;
}

// The plan of a statement, one line per step (LV_BENCH_PLANS=1 prints them beside each case).
QString plan(const QuestionQuerySql &s)
{
    TMainData &data = MainData();
    QString out;
    if (data.engine() == Engine::SQLite) {
        QSqlQuery q = data.query(QStringLiteral("explain query plan ") + s.sql, s.params);
        while (q.next())
            out += QStringLiteral("      ") + q.value(3).toString() + u'\n';
        return out;
    }
    // The server cannot prepare EXPLAIN: the bench's own values go in as quoted literals.
    QString sql = s.sql;
    QStringList names = s.params.keys();
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &name : names)
        sql.replace(u':' + name, u'\'' + s.params.value(name).toString().replace(u'\'', QStringLiteral("''")) + u'\'');
    QSqlQuery q(data.db());
    if (!q.exec(QStringLiteral("explain (analyze, costs off, timing off, summary on) ") + sql))
        return q.lastError().text() + u'\n';
    while (q.next())
        out += QStringLiteral("      ") + q.value(0).toString() + u'\n';
    return out;
}

void runCases(const char *engine, double pageGoal, double countGoal)
{
    TMainData &data = MainData();
    // The former statements can run longer than the interactive limit allows.
    data.setWorkKind(WorkKind::Long);
    data.LoadKinds();
    InitLevels();
    const bool plans = qEnvironmentVariableIntValue("LV_BENCH_PLANS") != 0;
    std::printf("\n%s (median ms of %d runs; goal: first page %.0f ms, count %.0f ms; a ratio above 1.00 misses it)\n", engine,
                g_runs, pageGoal, countGoal);
    std::printf("  %-34s %8s | %8s %6s %8s %6s | %8s %8s | %7s\n", "case", "rows", "page now", "/goal", "count now", "/goal",
                "page was", "count was", "was/now");
    struct Case
    {
        const char *name;
        QuestionQueryFilter filter;
    };
    QuestionQueryFilter open; // the list as it opens: questions in the bank
    const auto titled = [](const char *t) {
        QuestionQueryFilter f;
        f.title = QString::fromUtf8(t);
        return f;
    };
    const auto subtree = [](const QString &id) {
        QuestionQueryFilter f;
        f.catalogId = id;
        return f;
    };
    const Catalogs catalogs = pickCatalogs();
    QuestionQueryFilter combined = subtree(catalogs.middle);
    combined.title = QStringLiteral("函数");
    QuestionQueryFilter chosen;
    chosen.kindId = data.KindIds.value(1);
    chosen.level = QStringLiteral("2");
    chosen.writer = QStringLiteral("李老师"); // the second teacher of thirty
    QuestionQueryFilter waiting;
    waiting.status = Status::Waiting;
    waiting.catalogId = catalogs.smallTop;
    const Case cases[] = {
        {"open 题目查询", open},
        {"title 方程", titled("方程")},
        {"title 细胞", titled("细胞")},
        {"rare title 赤壁赋", titled("赤壁赋")},
        {"title 二次方程", titled("二次方程")},
        {"title 方程组的x (no match)", titled("方程组的x")},
        {"title one character 膜", titled("膜")},
        {"subtree: largest subject", subtree(catalogs.top)},
        {"subtree: its largest chapter", subtree(catalogs.middle)},
        {"subtree: that chapter's section", subtree(catalogs.leaf)},
        {"common stem 下列说法正确的是", titled("下列说法正确的是")},
        {"middle subtree + title 函数", combined},
        {"kind + level + teacher", chosen},
        {"waiting, smallest subject", waiting},
        {"teacher alone (second of thirty)", [] {
             QuestionQueryFilter f;
             f.writer = QStringLiteral("李老师");
             return f;
         }()},
    };
    for (const Case &c : cases) {
        int rows = 0;
        const double pageNow = median([&] { QuestionQuery(c.filter).fetch(); });
        const double pageCpu = g_lastCpu;
        const double countNow = median([&] { rows = QuestionQuery(c.filter).count(); });
        const double countCpu = g_lastCpu;
        const QuestionQuerySql was = formerWhere(c.filter);
        const QuestionQuerySql wasCount{QStringLiteral("select count(*) from kx_question q") + was.sql, was.params};
        QuestionQuerySql wasPage = wasCount;
        wasPage.sql = QStringLiteral("select q.gid,cast(q.lrsj as varchar(19)),c.caption,q.title,q.kind,q.qlevel,q.writer,q.count1,q.lrr "
                                     "from kx_question q left join kx_catalog c on c.id=q.catalogid")
            + (was.sql.isEmpty() ? QStringLiteral(" where ") : was.sql + QStringLiteral(" and "))
            + QStringLiteral("q.lrsj is not null order by q.lrsj desc, q.gid desc limit 201");
        int wasRows = 0;
        const double pageWas = median([&] { readAll(wasPage); });
        const double countWas = median([&] { wasRows = data.scalar(wasCount.sql, wasCount.params).toInt(); });
        // The list waited for the count and the page one after the other; now the page shows alone.
        std::printf("  %-34s %8d | %8.1f %6.2f %8.1f %6.2f | %8.1f %8.1f | %7.1f%s\n", c.name, rows, pageNow, pageNow / pageGoal,
                    countNow, countNow / countGoal, pageWas, countWas, (pageWas + countWas) / std::max(pageNow, 0.01),
                    rows == wasRows ? "" : "   !! counts differ");
        if (data.engine() == Engine::SQLite)
            std::printf("  %-34s %8s | %8.1f %6.2f %8.1f %6.2f   (processor time)\n", "", "", pageCpu, pageCpu / pageGoal, countCpu,
                        countCpu / countGoal);
        if (plans) {
            QuestionQuery first(c.filter);
            first.fetch(0); // plans the query as the list does before its first page
            std::printf("    page:\n%s    count:\n%s", qPrintable(plan(first.pageSql(QuestionQuery::PageSize))),
                        qPrintable(plan(first.countSql())));
        }
        std::fflush(stdout);
    }

    // The other lists: 题目审批 reads the first page of its list (the questions waiting at one
    // level, oldest first), formerly the whole list; the question picker reads its first page of
    // questions in the bank.
    std::printf("  %-34s %8s | %8s %6s\n", "list", "rows", "ms", "/goal");
    const auto other = [&](const char *name, const std::function<int()> &read) {
        int rows = 0;
        const double ms = median([&] { rows = read(); });
        std::printf("  %-34s %8d | %8.1f %6.2f", name, rows, ms, ms / pageGoal);
        if (data.engine() == Engine::SQLite)
            std::printf("   processor %8.1f %6.2f", g_lastCpu, g_lastCpu / pageGoal);
        std::printf("\n");
        std::fflush(stdout);
    };
    CurrentUser.ApproveNum = 1;
    other("题目审批 first page, level 1", [] { return int(QuestionStore::ApprovalRows(1, 0, QuestionStore::ApprovalPageSize).size()); });
    other("题目审批 page 50, level 1",
          [] { return int(QuestionStore::ApprovalRows(1, 49 * QuestionStore::ApprovalPageSize, QuestionStore::ApprovalPageSize).size()); });
    other("题目审批 first page, level 2", [] { return int(QuestionStore::ApprovalRows(2, 0, QuestionStore::ApprovalPageSize).size()); });
    other("题目审批 whole list, level 1 (former)", [] { return int(QuestionStore::ApprovalRows(1).size()); });
    for (const char *t : {"", "方程", "赤壁赋", "方程组的x"})
        other(qPrintable(QStringLiteral("picker page, title [%1]").arg(QString::fromUtf8(t))),
              [t] { return int(QuestionQuery::picker(QString::fromUtf8(t)).fetch().size()); });
}

void printSizesSqlite(const QString &path)
{
    const qint64 index = MainData().scalar(QStringLiteral("select sum(pgsize) from dbstat where name like 'kx\\_question\\_ft%' escape '\\'")).toLongLong();
    std::printf("  title index %.1f MB of a bank file of %.1f MB\n", double(index) / 1048576, double(QFileInfo(path).size()) / 1048576);
}

void printSizesPostgres()
{
    const qint64 index = MainData().scalar(QStringLiteral("select pg_relation_size('ix_question_title_bigrams')")).toLongLong();
    const qint64 table = MainData().scalar(QStringLiteral("select pg_total_relation_size('kx_question')")).toLongLong();
    const qint64 pairs = MainData().scalar(QStringLiteral("select pg_total_relation_size('kx_question_pairs')")).toLongLong();
    const qint64 bank = MainData().scalar(QStringLiteral("select pg_database_size(current_database())")).toLongLong();
    std::printf("  title index %.1f MB, bigram counts %.1f MB; kx_question with its indexes %.1f MB; the whole bank %.1f MB\n",
                double(index) / 1048576, double(pairs) / 1048576, double(table) / 1048576, double(bank) / 1048576);
}

// Opens the kept PostgreSQL bank, or creates and fills it. False when there is no server.
bool openPostgres(int questions)
{
    if (qEnvironmentVariable("LV_PG_PORT").isEmpty())
        return false;
    const ConnectionSettings s = ConnectionSettings::testServer(QStringLiteral("lvsearchbench_%1").arg(questions));
    bool exists = false;
    {
        QSqlDatabase admin = s.serverConnection(QStringLiteral("bench-admin"), QStringLiteral("postgres"));
        if (!admin.open())
            throw DbError::from(admin.lastError());
        QSqlQuery q(admin);
        q.exec(QStringLiteral("select count(*) from pg_database where datname='%1'").arg(s.database));
        exists = q.next() && q.value(0).toInt() > 0;
        if (!exists && !q.exec(QStringLiteral("create database %1 encoding 'UTF8' template template0").arg(s.database)))
            throw DbError::from(q.lastError());
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
    if (!exists) {
        {
            QSqlDatabase db = s.serverConnection(QStringLiteral("bench-create"), s.database);
            if (!db.open())
                throw DbError::from(db.lastError());
            BankSetup::createBank(db, Engine::Postgres, BankSetup::DefaultAdminPassword);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench-create"));
        MainData().open(s);
        QElapsedTimer t;
        t.start();
        fill(questions);
        std::printf("PostgreSQL bank %s filled in %.1f s\n", qPrintable(s.database), double(t.elapsed()) / 1000);
    } else {
        QElapsedTimer t;
        t.start();
        QStringList done;
        {
            QSqlDatabase db = s.serverConnection(QStringLiteral("bench-upgrade"), s.database);
            if (!db.open())
                throw DbError::from(db.lastError());
            for (const SchemaVersion::Step &step : SchemaVersion::upgrade(db, Engine::Postgres))
                done << step.what;
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench-upgrade"));
        MainData().open(s);
        std::printf("PostgreSQL bank %s reused%s%s (%.1f s)\n", qPrintable(s.database), done.isEmpty() ? "" : ", upgraded: ",
                    qPrintable(done.join(QStringLiteral("; "))), double(t.elapsed()) / 1000);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int questions = argc > 1 ? std::max(1000, QString::fromLocal8Bit(argv[1]).toInt()) : 1000000;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp/lv-searchbench");
    g_runs = std::max(1, qEnvironmentVariableIntValue("LV_BENCH_RUNS") ? qEnvironmentVariableIntValue("LV_BENCH_RUNS") : 5);
    try {
        QDir().mkpath(folder);
        const QString only = qEnvironmentVariable("LV_BENCH_ENGINE"); // sqlite or postgres: that engine alone
        if (only != QStringLiteral("postgres")) {
        const QString path = folder + QStringLiteral("/bank-%1.sqlite").arg(questions);
        QElapsedTimer t;
        t.start();
        if (!QFileInfo::exists(path)) {
            const QString work = folder + QStringLiteral("/filling.sqlite");
            for (const QString &leftover : {work, work + QStringLiteral("-wal"), work + QStringLiteral("-shm")})
                QFile::remove(leftover);
            QString error;
            if (!BankSetup::createLocalBank(work, BankSetup::DefaultAdminPassword, &error))
                throw DbError(error);
            MainData().open(ConnectionSettings::local(work));
            fill(questions);
            TMainData::reset();
            QFile::rename(work, path);
            std::printf("SQLite bank %s filled in %.1f s\n", qPrintable(path), double(t.elapsed()) / 1000);
        } else {
            // A bank kept from an older program is brought up to date first, as lvsetup does.
            QStringList done;
            QString error;
            if (!BankSetup::upgradeLocalBank(path, &done, &error))
                throw DbError(error);
            std::printf("SQLite bank %s reused%s%s (%.1f s)\n", qPrintable(path), done.isEmpty() ? "" : ", upgraded: ",
                        qPrintable(done.join(QStringLiteral("; "))), double(t.elapsed()) / 1000);
        }
        MainData().open(ConnectionSettings::local(path));
        runCases("SQLite", 100, 300);
        printSizesSqlite(path);
        TMainData::reset();
        }

        if (only == QStringLiteral("sqlite")) {
            // SQLite alone was asked for.
        } else if (openPostgres(questions)) {
            runCases("PostgreSQL", 150, 400);
            printSizesPostgres();
            TMainData::reset();
        } else {
            std::printf("\nPostgreSQL: skipped (no LV_PG_PORT)\n");
        }
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.describe(QStringLiteral("bench: "))));
        return 1;
    }
    return 0;
}
