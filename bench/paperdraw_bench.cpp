// Drawing a 100-question paper (5 kinds x 3 levels, 15 rule rows) from one catalog subtree of a
// bank of 1,000,000 questions under 372 catalogs, on SQLite and (when LV_PG_PORT names a server)
// PostgreSQL. Each rule row is timed as 开始出卷 runs it, the availability count and the drawing,
// with the drawing index and again with that index dropped; the figures are printed beside the
// goal (5 ms a row on SQLite, 10 ms on PostgreSQL; at least 100 times faster than without the
// index) as ratios from the same run. The picks of both draws must be the same.
//
// Four kinds are spread evenly over every catalog; the fifth lives in one catalog of twelve, so
// only three catalogs of the subtree hold it. Usage counts run from 0 to 9, one question in ten
// waits for approval. A last line draws over the whole tree (every catalog ticked).
//
//   paperdraw_bench [questions]   LV_PG_HOST/LV_PG_PORT/LV_PG_USER/LV_PG_PASSWORD for PostgreSQL.
//
// The banks are made once and kept for later runs: the SQLite file under
// $LV_BENCH_DIR (default /tmp/lorvane-paperdraw-bench), the PostgreSQL database
// lvbench_paperdraw2_<questions>. Delete them to start afresh.

#include "bank/CatalogTree.h"
#include "core/BankSetup.h"
#include "core/Common.h"
#include "core/MainData.h"
#include "papers/PaperRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

using namespace lv;

namespace {

constexpr int TopCatalogs = 12;
constexpr int ChildrenPerTop = 10;
constexpr int GrandchildrenPerChild = 2; // 12 + 120 + 240 = 372 catalogs

void run(const QString &sql)
{
    QSqlQuery q(MainData().db());
    if (!q.exec(sql))
        throw DbError::from(q.lastError(), sql);
}

// Catalogs and questions, made inside the database so a million rows take seconds.
void fillBank(int questions, Engine engine)
{
    TMainData &data = MainData();
    const LongWork longWork(data);
    {
        WriteTransaction tx(data);
        for (int a = 0; a < TopCatalogs; ++a) {
            const QString top = CatalogTree::addNode(QString(), QStringLiteral("科目%1").arg(a));
            for (int b = 0; b < ChildrenPerTop; ++b) {
                const QString child = CatalogTree::addNode(top, QStringLiteral("章节%1-%2").arg(a).arg(b));
                for (int c = 0; c < GrandchildrenPerChild; ++c)
                    CatalogTree::addNode(child, QStringLiteral("小节%1-%2-%3").arg(a).arg(b).arg(c));
            }
        }
        tx.commit();
    }
    CatalogTree::RenumberCatalog();
    data.LoadKinds();

    WriteTransaction tx(data);
    // Catalogs numbered in code order: the subtree drawn from is numbers 0 to 30.
    run(QStringLiteral("create temporary table bench_cat as select row_number() over (order by bh) - 1 as k, id from kx_catalog"));
    run(QStringLiteral("create temporary table bench_kind as select row_number() over (order by sort) - 1 as k, id from kx_questionkind"));
    const int catalogs = data.scalar(QStringLiteral("select count(*) from bench_cat")).toInt();
    const int kinds = data.scalar(QStringLiteral("select count(*) from bench_kind")).toInt();
    // Question i: kind i mod K, level (i / K) mod 3; r = i / 3K numbers it within its kind and
    // level, r * 7919 mod C spreads it over the catalogs (7919 is prime to C), q = r / C gives it
    // its usage count q mod 10 and, for one q in ten, the state of waiting. The last kind goes
    // to every twelfth catalog only.
    const QString K = QString::number(kinds), C = QString::number(catalogs), C12 = QString::number(std::max(1, catalogs / 12));
    const QString r = QStringLiteral("(n.i / (3 * %1))").arg(K);
    const QString q = QStringLiteral("(%1 / %2)").arg(r, C);
    const QString select = QStringLiteral(
        "select %1, c.id, k.id, cast(n.i / %2 % 3 + 1 as varchar(50)), 'bench', %3 % 10, %4, "
        "case when %3 / 10 % 10 = 9 then '1' else '0' end "
        "from %5 join bench_kind k on k.k = n.i % %2 "
        "join bench_cat c on c.k = case when k.k = %2 - 1 then %6 * 7919 % %7 * 12 else %6 * 7919 % %8 end");
    const auto fill = [&](const QString &gid, const QString &time, const QString &numbers) {
        return select.arg(gid, K, q, time, numbers, r, C12, C);
    };
    if (engine == Engine::SQLite) {
        run(QStringLiteral("insert into kx_question(gid,catalogid,kind,qlevel,title,count1,lrsj,sta) with recursive n(i) as "
                           "(select 0 union all select i + 1 from n where i < ")
            + QString::number(questions - 1) + QStringLiteral(") ")
            + fill(QStringLiteral("printf('%032x', n.i)"), QStringLiteral("datetime('2020-01-01', '+' || (n.i * 37 % 1500000) || ' minutes')"),
                   QStringLiteral("n")));
    } else {
        run(QStringLiteral("insert into kx_question(gid,catalogid,kind,qlevel,title,count1,lrsj,sta) ")
            + fill(QStringLiteral("lpad(to_hex(n.i), 32, '0')"), QStringLiteral("timestamp '2020-01-01' + (n.i * 37 % 1500000) * interval '1 minute'"),
                   QStringLiteral("(select cast(g as bigint) as i from generate_series(0, ") + QString::number(questions - 1)
                       + QStringLiteral(") as g) as n")));
    }
    tx.commit();
    run(QStringLiteral("drop table bench_cat"));
    run(QStringLiteral("drop table bench_kind"));
    run(engine == Engine::SQLite ? QStringLiteral("analyze") : QStringLiteral("vacuum analyze kx_question"));
}

// The first top catalog and everything under it.
QStringList subtree()
{
    const QString bh = MainData().scalar(QStringLiteral("select bh from kx_catalog where pid is null or pid='' order by bh limit 1")).toString();
    QStringList ids;
    QSqlQuery q = MainData().query(QStringLiteral("select id from kx_catalog where bh like :p escape '\\' order by bh"),
                                   {{QStringLiteral("p"), TMainData::prefixPattern(bh)}});
    while (q.next())
        ids << q.value(0).toString();
    return ids;
}

QList<RuleRow> paperRules()
{
    QList<RuleRow> rules;
    const int counts[3] = {8, 8, 4}; // 20 per kind, 100 in all
    for (qsizetype k = 0; k < MainData().KindIds.size() && k < 5; ++k)
        for (int level = 1; level <= 3; ++level) {
            RuleRow r;
            r.kind = MainData().KindIds.at(k);
            r.kindname = MainData().KindNames.at(k);
            r.level = level;
            r.levelname = DrawLevelName(level);
            r.sl = counts[level - 1];
            rules << r;
        }
    return rules;
}

QStringList wholeTree()
{
    QStringList ids;
    QSqlQuery q = MainData().query(QStringLiteral("select id from kx_catalog order by bh"));
    while (q.next())
        ids << q.value(0).toString();
    return ids;
}

// Milliseconds of each rule row, count and drawing (best of a few runs), and the picks of all rows.
QList<double> timeRows(const QList<RuleRow> &rules, const DrawRange &range, int repeats, QStringList *picks)
{
    QList<double> times;
    picks->clear();
    for (const RuleRow &r : rules) {
        double best = 1e12;
        QList<PickedQuestion> some;
        for (int i = 0; i < repeats; ++i) {
            QElapsedTimer t;
            t.start();
            const Outcome checked = PaperDraw::CheckAvailability({r}, range);
            const Outcome o = checked.ok ? PaperDraw::LoadCandidates(r, range, &some) : checked;
            best = std::min(best, double(t.nsecsElapsed()) / 1e6);
            if (!o.ok)
                throw DbError(o.message);
        }
        times << best;
        for (const PickedQuestion &p : some)
            *picks << p.gid;
    }
    return times;
}

const QString IndexName = QStringLiteral("ix_question_pick");

// The same statement as the bank's upgrade step for this engine.
void createIndex(Engine engine)
{
    run(engine == Engine::SQLite
            ? QStringLiteral("create index if not exists ix_question_pick on kx_question(kind, qlevel, sta, catalogid, count1, lrsj desc, gid)")
            : QStringLiteral("create index if not exists ix_question_pick on kx_question(kind, qlevel, sta, catalogid, count1 nulls first, "
                             "lrsj desc nulls last, gid)"));
    run(engine == Engine::SQLite ? QStringLiteral("analyze kx_question") : QStringLiteral("vacuum analyze kx_question"));
}

void benchEngine(const char *name, Engine engine)
{
    const double goalMs = engine == Engine::SQLite ? 5 : 10;
    constexpr double GoalSpeedUp = 100;
    const QList<RuleRow> rules = paperRules();
    const DrawRange range{subtree(), std::nullopt};
    std::printf("%s: %lld questions, subtree of %lld catalogs, %lld rule rows, 100 questions; goal %.0f ms a row, %.0fx the draw "
                "without the index\n",
                name, MainData().scalar(QStringLiteral("select count(*) from kx_question")).toLongLong(), qlonglong(range.catalogIds.size()),
                qlonglong(rules.size()), goalMs, GoalSpeedUp);
    createIndex(engine); // a bank left without it by an interrupted run
    QStringList withPicks, withoutPicks;
    timeRows(rules, range, 1, &withPicks); // warm the cache
    const QList<double> with = timeRows(rules, range, 5, &withPicks);

    // Every catalog of the bank ticked: the work grows with the catalogs of the range.
    const DrawRange everything{wholeTree(), std::nullopt};
    QStringList treePicks;
    timeRows(rules, everything, 1, &treePicks);
    const QList<double> tree = timeRows(rules, everything, 3, &treePicks);

    run(QStringLiteral("drop index ") + IndexName);
    QList<double> without;
    try {
        without = timeRows(rules, range, 2, &withoutPicks);
    } catch (...) {
        createIndex(engine);
        throw;
    }
    QElapsedTimer rebuild;
    rebuild.start();
    createIndex(engine);

    std::printf("  %-16s %10s %8s %14s %9s\n", "rule row", "index ms", "/goal", "no index ms", "speed-up");
    double worst = 0, total = 0, totalWithout = 0, minRatio = 1e12, worstTree = 0;
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const double ratio = without.at(i) / std::max(with.at(i), 1e-6);
        std::printf("  %-16s %10.2f %8.2f %14.2f %8.0fx\n",
                    qPrintable(rules.at(i).kindname + rules.at(i).levelname + QString::number(rules.at(i).sl)), with.at(i),
                    with.at(i) / goalMs, without.at(i), ratio);
        worst = std::max(worst, with.at(i));
        worstTree = std::max(worstTree, tree.at(i));
        minRatio = std::min(minRatio, ratio);
        total += with.at(i);
        totalWithout += without.at(i);
    }
    std::printf("  whole paper      %10.2f %8s %14.2f %8.0fx   same picks: %s\n", total, "", totalWithout,
                totalWithout / std::max(total, 1e-6), withPicks == withoutPicks ? "yes" : "NO");
    std::printf("  slowest row %.2f ms = %.2f of the goal (%s); smallest speed-up %.0fx = %.1f of the goal (%s)\n", worst,
                worst / goalMs, worst <= goalMs ? "met" : "MISSED", minRatio, minRatio / GoalSpeedUp,
                minRatio >= GoalSpeedUp ? "met" : "MISSED");
    std::printf("  whole tree (%lld catalogs): slowest row %.2f ms = %.2f of the goal\n", qlonglong(everything.catalogIds.size()),
                worstTree, worstTree / goalMs);
    std::printf("  (index rebuilt in %.1f s)\n\n", double(rebuild.elapsed()) / 1000);
}

// Opens the kept PostgreSQL bank, making it first when it is missing.
void openPostgres(int questions)
{
    const ConnectionSettings s = ConnectionSettings::testServer(QStringLiteral("lvbench_paperdraw2_%1").arg(questions));
    bool fresh = false;
    {
        QSqlDatabase admin = s.serverConnection(QStringLiteral("bench-admin"), QStringLiteral("postgres"));
        if (!admin.open())
            throw DbError::from(admin.lastError());
        QSqlQuery q(admin);
        q.exec(QStringLiteral("select count(*) from pg_database where datname='%1'").arg(s.database));
        if (!q.next() || q.value(0).toInt() == 0) {
            if (!q.exec(QStringLiteral("create database %1 encoding 'UTF8' template template0").arg(s.database)))
                throw DbError::from(q.lastError());
            fresh = true;
        }
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
    if (fresh) {
        {
            QSqlDatabase db = s.serverConnection(QStringLiteral("bench-create"), s.database);
            if (!db.open())
                throw DbError::from(db.lastError());
            BankSetup::createBank(db, Engine::Postgres, BankSetup::DefaultAdminPassword);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench-create"));
    }
    MainData().open(s);
    if (fresh || MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt() != questions) {
        QElapsedTimer fill;
        fill.start();
        fillBank(questions, Engine::Postgres);
        std::printf("PostgreSQL bank %s made in %.1f s (kept for later runs)\n", qPrintable(s.database), double(fill.elapsed()) / 1000);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int questions = argc > 1 ? std::max(1000, QString::fromLocal8Bit(argv[1]).toInt()) : 1000000;
    try {
        const QString dir = qEnvironmentVariable("LV_BENCH_DIR", QStringLiteral("/tmp/lorvane-paperdraw-bench"));
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/bank2-%1.sqlite").arg(questions);
        const bool fresh = !QFileInfo::exists(path);
        QString error;
        if (!BankSetup::createLocalBank(path, BankSetup::DefaultAdminPassword, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        MainData().open(ConnectionSettings::local(path));
        if (fresh) {
            QElapsedTimer fill;
            fill.start();
            fillBank(questions, Engine::SQLite);
            std::printf("SQLite bank %s made in %.1f s (kept for later runs)\n", qPrintable(path), double(fill.elapsed()) / 1000);
        }
        benchEngine("SQLite", Engine::SQLite);
        TMainData::reset();

        if (!qEnvironmentVariableIsEmpty("LV_PG_PORT")) {
            openPostgres(questions);
            benchEngine("PostgreSQL", Engine::Postgres);
            TMainData::reset();
        } else {
            std::printf("PostgreSQL: skipped (no LV_PG_PORT)\n");
        }
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.describe(QStringLiteral("bench: "))));
        return 1;
    }
    return 0;
}
