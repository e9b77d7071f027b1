// Drawing a 100-question paper (5 kinds x 3 levels, 15 rule rows) from the largest subject of a
// realistic bank (RealisticBank.h: filled through the program's own save, uneven catalogs, skewed
// kinds, bodies with pictures, no statistics the program would not gather), on SQLite and (when
// LV_PG_PORT names a server) PostgreSQL. Each rule row is timed as 开始出卷 runs it, the
// availability count and the drawing, with the drawing index and again with that index dropped;
// the figures are printed beside the goal (5 ms a row on SQLite, 10 ms on PostgreSQL; at least
// 100 times faster than without the index) as ratios from the same run. The picks of both draws
// must be the same. A last line draws over the whole tree (every catalog ticked) against the same
// goal.
//
//   paperdraw_bench [questions]   LV_PG_HOST/LV_PG_PORT/LV_PG_USER/LV_PG_PASSWORD for PostgreSQL;
//                                 LV_BENCH_NOINDEX=0 leaves out the draw without the index.
//
// The banks are made once and kept for later runs: the SQLite file under $LV_BENCH_DIR (default
// /tmp/lorvane-paperdraw-bench), the PostgreSQL database lvbench_paperdraw3_<questions>. Delete
// them to start afresh.

#include "BenchTiming.h"
#include "RealisticBank.h"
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


void run(const QString &sql)
{
    QSqlQuery q(MainData().db());
    if (!q.exec(sql))
        throw DbError::from(q.lastError(), sql);
}

// The realistic bank, through the program's own save; progress on standard error.
void fillBank(int questions)
{
    bench::fillRealisticBankShowingProgress({questions});
}

// The top catalog holding the most questions and everything under it.
QStringList subtree()
{
    const QString bh = MainData()
                           .scalar(QStringLiteral("select t.bh from kx_catalog t where t.pid is null or t.pid='' order by (select count(*) from "
                                                  "kx_question q join kx_catalog c on c.id=q.catalogid where c.bh like t.bh || '%') desc, t.bh limit 1"))
                           .toString();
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
// cpu, when given, gets the processor milliseconds of each row's best run (SQLite: the work is
// this program's own).
QList<double> timeRows(const QList<RuleRow> &rules, const DrawRange &range, int repeats, QStringList *picks, QList<double> *cpu = nullptr)
{
    QList<double> times;
    picks->clear();
    for (const RuleRow &r : rules) {
        double best = 1e12, bestCpu = 1e12;
        QList<PickedQuestion> some;
        for (int i = 0; i < repeats; ++i) {
            Outcome o;
            const bench::Timing t = bench::timed([&] {
                const Outcome checked = PaperDraw::CheckAvailability({r}, range);
                o = checked.ok ? PaperDraw::LoadCandidates(r, range, &some) : checked;
            });
            best = std::min(best, t.wall);
            bestCpu = std::min(bestCpu, t.cpu);
            if (!o.ok)
                throw DbError(o.message);
        }
        times << best;
        if (cpu)
            *cpu << bestCpu;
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
    std::printf("  whole tree: %lld catalogs\n", qlonglong(wholeTree().size()));
    QStringList withPicks, withoutPicks;
    timeRows(rules, range, 1, &withPicks); // warm the cache
    const QList<double> with = timeRows(rules, range, 5, &withPicks);

    // Every catalog of the bank ticked: the work grows with the catalogs of the range.
    const DrawRange everything{wholeTree(), std::nullopt};
    QStringList treePicks;
    timeRows(rules, everything, 1, &treePicks);
    QList<double> treeCpu;
    const QList<double> tree = timeRows(rules, everything, 3, &treePicks, &treeCpu);

    // LV_BENCH_NOINDEX=0 leaves out the draw without the index (minutes on a large bank).
    const bool compare = qEnvironmentVariable("LV_BENCH_NOINDEX") != QStringLiteral("0");
    QList<double> without;
    QElapsedTimer rebuild;
    if (compare) {
        run(QStringLiteral("drop index ") + IndexName);
        try {
            without = timeRows(rules, range, 2, &withoutPicks);
        } catch (...) {
            createIndex(engine);
            throw;
        }
        rebuild.start();
        createIndex(engine);
    } else {
        without = QList<double>(rules.size(), 0);
        withoutPicks = withPicks;
    }

    std::printf("  %-16s %10s %8s %14s %9s\n", "rule row", "index ms", "/goal", "no index ms", "speed-up");
    double worst = 0, total = 0, totalWithout = 0, minRatio = 1e12, worstTree = 0, worstTreeCpu = 0;
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const double ratio = without.at(i) / std::max(with.at(i), 1e-6);
        std::printf("  %-16s %10.2f %8.2f %14.2f %8.0fx\n",
                    qPrintable(rules.at(i).kindname + rules.at(i).levelname + QString::number(rules.at(i).sl)), with.at(i),
                    with.at(i) / goalMs, without.at(i), ratio);
        worst = std::max(worst, with.at(i));
        worstTree = std::max(worstTree, tree.at(i));
        worstTreeCpu = std::max(worstTreeCpu, treeCpu.at(i));
        minRatio = std::min(minRatio, ratio);
        total += with.at(i);
        totalWithout += without.at(i);
    }
    std::printf("  whole paper      %10.2f %8s %14.2f %8.0fx   same picks: %s\n", total, "", totalWithout,
                totalWithout / std::max(total, 1e-6), !compare ? "not compared" : withPicks == withoutPicks ? "yes" : "NO");
    std::printf("  slowest row %.2f ms = %.2f of the goal (%s); smallest speed-up %.0fx = %.1f of the goal (%s)\n", worst,
                worst / goalMs, worst <= goalMs ? "met" : "MISSED", minRatio, minRatio / GoalSpeedUp,
                minRatio >= GoalSpeedUp ? "met" : "MISSED");
    std::printf("  whole tree (%lld catalogs): slowest row %.2f ms = %.2f of the goal (processor %.2f ms = %.2f)\n",
                qlonglong(everything.catalogIds.size()), worstTree, worstTree / goalMs, worstTreeCpu, worstTreeCpu / goalMs);
    if (compare)
        std::printf("  (index rebuilt in %.1f s)\n", double(rebuild.elapsed()) / 1000);
    std::printf("\n");
}

// Opens the kept PostgreSQL bank, making it first when it is missing.
void openPostgres(int questions)
{
    const ConnectionSettings s = ConnectionSettings::testServer(QStringLiteral("lvbench_paperdraw3_%1").arg(questions));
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
        fillBank(questions);
        std::printf("PostgreSQL bank %s made in %.1f s (kept for later runs)\n", qPrintable(s.database), double(fill.elapsed()) / 1000);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int questions = argc > 1 ? std::max(1000, QString::fromLocal8Bit(argv[1]).toInt()) : 200000;
    try {
        const QString dir = qEnvironmentVariable("LV_BENCH_DIR", QStringLiteral("/tmp/lorvane-paperdraw-bench"));
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/realistic-%1.sqlite").arg(questions);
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
            fillBank(questions);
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
