// The question list's filters on a bank of 1,000,000 questions (200 catalogs in three levels, five
// kinds, Chinese titles of 20 to 50 characters), on SQLite and (when LV_PG_PORT names a server)
// PostgreSQL. Each case prints the first page and the count as the list runs them now (title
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

constexpr int Tops = 8, Children = 4, Leaves = 5; // 8 + 32 + 160 = 200 catalogs

// Words of school subjects; the weights make 方程 appear in about a tenth of the titles and
// 赤壁赋 in a few hundredths of one.
struct Word
{
    const char *text;
    int weight;
};
const Word Words[] = {
    {"方程", 30},   {"二次方程", 8}, {"方程组", 8},   {"函数", 30},   {"一次函数", 8}, {"细胞", 25},  {"细胞膜", 6},
    {"赤壁赋", 1},  {"三角形", 20},  {"平行四边形", 10}, {"面积", 20}, {"周长", 15},   {"化学反应", 15}, {"氧化", 12},
    {"电流", 15},   {"电压", 12},    {"电阻", 12},    {"速度", 15},   {"加速度", 10}, {"牛顿定律", 8}, {"光合作用", 10},
    {"遗传", 10},   {"古诗", 15},    {"文言文", 12},  {"阅读理解", 20}, {"作文", 10},  {"英语", 15},   {"语法", 12},
    {"单词", 12},   {"历史", 12},    {"朝代", 10},    {"地理", 12},   {"气候", 10},   {"河流", 8},    {"下列", 60},
    {"关于", 50},   {"说法", 40},    {"正确的是", 45}, {"错误的是", 30}, {"求", 40},   {"已知", 45},   {"计算", 35},
    {"的", 80},     {"和", 40},      {"中", 40},      {"在", 35},     {"如图所示", 25}, {"所示", 20},  {"某", 30},
    {"学生", 20},   {"实验", 25},    {"结果", 20},    {"选项", 25},   {"分析", 20},   {"解释", 15},   {"判断", 20},
    {"（", 20},     {"）", 20},      {"，", 60},      {"。", 30},     {"？", 15},     {"2", 10},      {"x", 12},
    {"y", 10},      {"ABC", 5},      {"是", 40},      {"为", 30},     {"值", 20},     {"个", 20},     {"不", 25},
};

class TitleMaker
{
public:
    explicit TitleMaker(unsigned seed)
        : m_random(seed)
    {
        std::vector<int> weights;
        for (const Word &w : Words) {
            m_words << QString::fromUtf8(w.text);
            weights.push_back(w.weight);
        }
        m_pick = std::discrete_distribution<int>(weights.begin(), weights.end());
    }
    QString next()
    {
        const int target = 20 + int(m_random() % 31);
        QString t;
        while (t.size() < target)
            t += m_words.at(m_pick(m_random));
        return t.left(50);
    }
    std::mt19937 &random() { return m_random; }

private:
    std::mt19937 m_random;
    QStringList m_words;
    std::discrete_distribution<int> m_pick;
};

struct Catalog
{
    QString id, pid, bh, caption;
    int level;
};

QList<Catalog> catalogs()
{
    QList<Catalog> out;
    for (int a = 1; a <= Tops; ++a) {
        const QString top = QStringLiteral("%1").arg(a, 4, 10, QLatin1Char('0'));
        out.append({QStringLiteral("C") + top, QString(), top, QStringLiteral("科目%1").arg(a), 0});
        for (int b = 1; b <= Children; ++b) {
            const QString child = top + QStringLiteral("%1").arg(b, 4, 10, QLatin1Char('0'));
            out.append({QStringLiteral("C") + child, QStringLiteral("C") + top, child, QStringLiteral("章节%1").arg(child), 1});
            for (int c = 1; c <= Leaves; ++c) {
                const QString leaf = child + QStringLiteral("%1").arg(c, 4, 10, QLatin1Char('0'));
                out.append({QStringLiteral("C") + leaf, QStringLiteral("C") + child, leaf, QStringLiteral("小节%1").arg(leaf), 2});
            }
        }
    }
    return out;
}

QStringList leafIds()
{
    QStringList ids;
    for (const Catalog &c : catalogs())
        if (c.level == 2)
            ids << c.id;
    return ids;
}

// One question's values in the order of Columns; the same sequence on both engines.
const QString Columns = QStringLiteral("gid,catalogid,kind,qlevel,writer,title,questionsm,count1,lrsj,lrr,uptime,sta,approvenum,iscompare");

void generate(int questions, const std::function<void(const QStringList &)> &row)
{
    TMainData &data = MainData();
    data.LoadKinds();
    const QStringList leaves = leafIds();
    const QStringList teachers{QStringLiteral("张老师"), QStringLiteral("李老师"), QStringLiteral("王老师"),
                               QStringLiteral("赵老师"), QStringLiteral("刘老师")};
    const QString user = data.scalar(QStringLiteral("select id from kx_user")).toString();
    TitleMaker titles(20240601);
    std::mt19937 &random = titles.random();
    const QDateTime start(QDate(2018, 1, 1), QTime(8, 0));
    for (int i = 0; i < questions; ++i) {
        const QString title = titles.next();
        const QString when = start.addSecs(qint64(i) * 90 + random() % 60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        row({QStringLiteral("Q%1").arg(i, 8, 10, QLatin1Char('0')),
             leaves.at(int(random() % leaves.size())),
             data.KindIds.at(int(random() % data.KindIds.size())),
             QString::number(1 + random() % 3),
             teachers.at(int(random() % teachers.size())),
             title,
             title + QStringLiteral("。请写出解答过程，并说明理由。"),
             QString::number(random() % 20),
             when,
             user,
             when,
             random() % 10 ? QStringLiteral("0") : QStringLiteral("1"),
             QStringLiteral("0"),
             QStringLiteral("0")});
    }
}

void insertCatalogs()
{
    for (const Catalog &c : catalogs())
        MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values(:id,:pid,:c,:bh,:lv,' ')"),
                        {{QStringLiteral("id"), c.id},
                         {QStringLiteral("pid"), c.pid},
                         {QStringLiteral("c"), c.caption},
                         {QStringLiteral("bh"), c.bh},
                         {QStringLiteral("lv"), QString::number(c.level)}});
}

void run(const QString &sql)
{
    QSqlQuery q(MainData().db());
    if (!q.exec(sql))
        throw DbError::from(q.lastError(), sql);
}

// Filled as a bank from before the title index, which is then made as the upgrade makes it.
void fillSqlite(int questions)
{
    TMainData &data = MainData();
    run(QStringLiteral("PRAGMA cache_size=-200000"));
    for (const char *drop : {"drop trigger kx_question_ft_ins", "drop trigger kx_question_ft_del", "drop trigger kx_question_ft_upd",
                             "drop table kx_question_ft"})
        run(QString::fromLatin1(drop));
    WriteTransaction tx(data);
    insertCatalogs();
    QSqlQuery insert(data.db());
    const QString sql = QStringLiteral("insert into kx_question(") + Columns + QStringLiteral(") values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    if (!insert.prepare(sql))
        throw DbError::from(insert.lastError(), sql);
    generate(questions, [&](const QStringList &values) {
        for (int i = 0; i < values.size(); ++i)
            insert.bindValue(i, values.at(i));
        if (!insert.exec())
            throw DbError::from(insert.lastError(), sql);
    });
    tx.commit();
    QElapsedTimer t;
    t.start();
    WriteTransaction index(data);
    for (const QString &sql : SearchIndex::engineStatements(Engine::SQLite))
        run(sql);
    index.commit();
    std::printf("SQLite: title index made on the filled bank in %.1f s\n", double(t.elapsed()) / 1000);
    run(QStringLiteral("analyze"));
}

// The server reads the rows from a file in one COPY; the title index is made afterwards, as the
// upgrade of an existing bank makes it.
void fillPostgres(int questions, const QString &folder)
{
    const QString file = folder + QStringLiteral("/questions.tsv");
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw DbError(f.errorString());
        QTextStream out(&f);
        generate(questions, [&](const QStringList &values) { out << values.join(u'\t') << u'\n'; });
    }
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther | QFileDevice::ReadGroup);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    insertCatalogs();
    run(QStringLiteral("drop index ix_question_title_bigrams"));
    for (const QString &sql : SearchIndex::suspendStatements(Engine::Postgres))
        run(sql);
    // Loading a million rows is long work: the interactive statement limit would cut it off.
    MainData().setWorkKind(WorkKind::Long);
    run(QStringLiteral("copy kx_question(") + Columns + QStringLiteral(") from '") + file + QStringLiteral("'"));
    QFile::remove(file);
    QElapsedTimer t;
    t.start();
    run(QStringLiteral("create index ix_question_title_bigrams on kx_question using gin (lv_bigrams(title))"));
    std::printf("PostgreSQL: title index made on the filled bank in %.1f s\n", double(t.elapsed()) / 1000);
    t.restart();
    for (const QString &sql : SearchIndex::pairCountStatements())
        run(sql);
    std::printf("PostgreSQL: bigram counts made in %.1f s\n", double(t.elapsed()) / 1000);
    run(QStringLiteral("vacuum analyze"));
}

int g_runs = 5;

double g_lastCpu = 0; // the processor time of the run median() returned, in ms

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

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
    QuestionQueryFilter combined = subtree(QStringLiteral("C00010002"));
    combined.title = QStringLiteral("函数");
    QuestionQueryFilter chosen;
    chosen.kindId = data.KindIds.value(1);
    chosen.level = QStringLiteral("2");
    chosen.writer = QStringLiteral("李老师");
    QuestionQueryFilter waiting;
    waiting.status = Status::Waiting;
    waiting.catalogId = QStringLiteral("C0003");
    const Case cases[] = {
        {"open 题目查询", open},
        {"title 方程", titled("方程")},
        {"title 细胞", titled("细胞")},
        {"rare title 赤壁赋", titled("赤壁赋")},
        {"title 二次方程", titled("二次方程")},
        {"title 方程组的x (no match)", titled("方程组的x")},
        {"title one character 膜", titled("膜")},
        {"subtree top C0001", subtree(QStringLiteral("C0001"))},
        {"subtree middle C00010002", subtree(QStringLiteral("C00010002"))},
        {"subtree leaf C000100020003", subtree(QStringLiteral("C000100020003"))},
        {"middle subtree + title 函数", combined},
        {"kind + level + teacher", chosen},
        {"waiting, top subtree", waiting},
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
              [t] { return int(QuestionQuery::picker(QString::fromUtf8(t), QString()).fetch().size()); });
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
bool openPostgres(int questions, const QString &folder)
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
        fillPostgres(questions, folder);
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
            fillSqlite(questions);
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
        } else if (openPostgres(questions, folder)) {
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
