#include "core/SchemaVersion.h"

#include "core/BankStatistics.h"
#include "core/SearchIndex.h"
#include "core/ServerRights.h"

#include <QSqlError>
#include <QSqlQuery>

namespace lv::SchemaVersion {
namespace {

void run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw DbError::from(q.lastError(), sql);
}

bool hasVersionTable(QSqlDatabase &db)
{
    QSqlQuery q(db);
    const QString sql = QStringLiteral("select count(*) from information_schema.tables "
                                       "where table_schema=current_schema() and table_name='kx_schemaversion'");
    if (!q.exec(sql) || !q.next())
        throw DbError::from(q.lastError(), sql);
    return q.value(0).toInt() > 0;
}

void mark(QSqlDatabase &db, Engine engine, int version)
{
    if (engine == Engine::SQLite) {
        // PRAGMA takes no parameters; the value is the program's own number.
        run(db, QStringLiteral("PRAGMA user_version=%1").arg(version));
        return;
    }
    run(db, QStringLiteral("create table if not exists kx_schemaversion (version integer not null)"));
    run(db, QStringLiteral("delete from kx_schemaversion"));
    run(db, QStringLiteral("insert into kx_schemaversion(version) values(%1)").arg(version));
}

bool hasColumn(QSqlDatabase &db, Engine engine, const QString &table, const QString &column)
{
    QSqlQuery q(db);
    if (engine == Engine::SQLite) {
        // PRAGMA takes no parameters; the table is the program's own name.
        const QString sql = QStringLiteral("PRAGMA table_info(%1)").arg(table);
        if (!q.exec(sql))
            throw DbError::from(q.lastError(), sql);
        while (q.next())
            if (q.value(1).toString().compare(column, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    const QString sql = QStringLiteral("select count(*) from information_schema.columns where table_schema=current_schema() "
                                       "and table_name=:t and column_name=:c");
    q.prepare(sql);
    q.bindValue(QStringLiteral(":t"), table.toLower());
    q.bindValue(QStringLiteral(":c"), column.toLower());
    if (!q.exec() || !q.next())
        throw DbError::from(q.lastError(), sql);
    return q.value(0).toInt() > 0;
}

QStringList sqliteTitleIndex()
{
    return SearchIndex::suspendStatements(Engine::SQLite) + QStringList{QStringLiteral("drop table if exists kx_question_ft")}
        + SearchIndex::engineStatements(Engine::SQLite);
}

} // namespace

const QList<Step> &steps()
{
    static const QList<Step> list = {
        {1,
         QStringLiteral("题目列表与抽题索引"),
         {QStringLiteral("create index if not exists ix_question_lrsj on kx_question(lrsj, gid)")},
         // Drawing reads approved questions of one kind and level, least used first, newest first
         // (empty values sorted as SQLite does by itself), then by id; the catalog and the id come
         // from the index itself.
         {QStringLiteral("create index if not exists ix_question_draw on kx_question(kind, qlevel, sta, count1, lrsj desc, gid, catalogid)")},
         {QStringLiteral("create index if not exists ix_question_draw on kx_question(kind, qlevel, sta, count1 nulls first, "
                         "lrsj desc nulls last, gid, catalogid)")}},
        // Drawing reads each catalog of the range on its own, in draw order: the catalog comes
        // right after kind, level and state, so a catalog with few candidates costs no more than
        // one with many, and counting stops at the number wanted.
        {2,
         QStringLiteral("抽题索引按类目分段"),
         {QStringLiteral("drop index if exists ix_question_draw")},
         {QStringLiteral("create index if not exists ix_question_pick on kx_question(kind, qlevel, sta, catalogid, count1, lrsj desc, gid)")},
         {QStringLiteral("create index if not exists ix_question_pick on kx_question(kind, qlevel, sta, catalogid, count1 nulls first, "
                         "lrsj desc nulls last, gid)")}},
        // Title fragments through the bigram index, the catalog subtree and the teacher through
        // their own indexes; the index is filled from the questions already there. SQLite's title
        // index is made by step 6 in its present form.
        {3, QStringLiteral("题目标题索引、类目与出题老师索引"), SearchIndex::commonStatements(), {},
         SearchIndex::engineStatements(Engine::Postgres)},
        // The item analysis of a test reads its answer rows along this index, question by
        // question and score by score with the attempt of each row, without sorting and without
        // touching the rows themselves.
        {4,
         QStringLiteral("题目分析索引"),
         {QStringLiteral("create index if not exists ix_question_his_item on kx_question_his(testid, qgid, examid, kind, score2, testxsid)")}},
        // The approval list reads the questions waiting at one level, oldest first, a page at a
        // time along this index.
        {5,
         QStringLiteral("题目审批索引"),
         {QStringLiteral("create index if not exists ix_question_approval on kx_question(sta, approvenum, lrsj, gid)")}},
        // SQLite's title index keeps where each bigram stands, so that it alone answers a fragment
        // of any length: it is made again, with its triggers, from the titles. The teacher index
        // gains the list's order.
        {6, QStringLiteral("题目标题索引记录字的位置，出题老师索引按录入时间排列"),
         {QStringLiteral("drop index if exists ix_question_writer"), SearchIndex::writerIndexStatement()}, sqliteTitleIndex()},
        // PostgreSQL counts, per bigram and state, the questions holding it, so that the count of
        // a two-character word reads no question (SQLite's title index counts by itself).
        {7, QStringLiteral("题目标题双字计数"), {}, {}, SearchIndex::pairCountStatements()},
        // The list's page and its filters from one index in the list's order, which holds every
        // column the list shows: walking it reads no question, however large the bodies beside
        // them. It begins with the time index's columns, which it replaces.
        {8,
         QStringLiteral("题目列表覆盖索引"),
         {QStringLiteral("drop index if exists ix_question_lrsj"), QStringLiteral("create index if not exists ix_question_list on "
                                                                          "kx_question(lrsj, gid, sta, kind, qlevel, catalogid, writer, count1, lrr, title)")}},
        // The server keeps the rights itself: groups, privileges, row policies and the functions
        // through which a student sits a test (a local bank serves one person and has none). They
        // are set, in their present form, after the last step of every upgrade (applyPending).
        {9, QStringLiteral("服务器权限：账号分组、行级权限与考试函数"), {}},
        // The grader's comment on each answer of a test, shown to the student with the score; a
        // test may give every student the questions of each section in an order of his own. On a
        // server the two functions whose rows gain the comment are made again with the rights.
        {10,
         QStringLiteral("批阅评语、考生题序"),
         {},
         {},
         {QStringLiteral("drop function if exists lv_attempt_rows(text)"), QStringLiteral("drop function if exists lv_practice_history()")},
         {{QStringLiteral("kx_question_his"), QStringLiteral("pjyj"), QStringLiteral("varchar(500)")},
          {QStringLiteral("kx_testset"), QStringLiteral("sjsx"), QStringLiteral("integer")}}},
        // A student may be given extra minutes beyond the test's end (and, in a come-any-time
        // test, beyond his duration); on a server the attempt stays open for them too.
        {11, QStringLiteral("考生加时"), {}, {}, {}, {{QStringLiteral("kx_testxs"), QStringLiteral("ewsj"), QStringLiteral("integer")}}},
        // A test set to shuffle shows each student the options of every choice question in an order
        // of his own, kept with his answer row (a permutation of A-F) so that it survives a restart.
        // On a server the function that hands out the rows gains it and is made again.
        {12,
         QStringLiteral("考生选项顺序"),
         {},
         {},
         {QStringLiteral("drop function if exists lv_attempt_rows(text)")},
         {{QStringLiteral("kx_question_his"), QStringLiteral("xxsx"), QStringLiteral("varchar(6)")}}},
        // On a server: the kinds of a paper a student sat, for his score's spread in 成绩查询.
        // Functions only, set with the rights.
        {13, QStringLiteral("学生成绩分布"), {}},
        // On a server: a question of a test a student is still to sit or sitting stays out of his
        // practice (and its key with it) until his time for it is over. Functions only.
        {14, QStringLiteral("考试题不入练习"), {}},
        // On a server: a student sees the name of the teacher who graded his attempt. Functions only.
        {15, QStringLiteral("学生见评卷人"), {}},
        // 成绩查询 lists the attempts test by test in name order and counts the scores per test
        // and paper from an index that holds them; it begins with the test, which the former test
        // index held alone.
        {16,
         QStringLiteral("成绩查询索引"),
         {QStringLiteral("drop index if exists ix_testxs_testid"),
          QStringLiteral("create index if not exists ix_testxs_score on kx_testxs(testid, examid, score1)"),
          QStringLiteral("create index if not exists ix_testset_tname on kx_testset(tname, gid)")}},
    };
    return list;
}

QStringList columnStatements(const Step &step)
{
    QStringList list;
    for (const NewColumn &c : step.columns)
        list << QStringLiteral("alter table %1 add column %2 %3").arg(c.table, c.column, c.type);
    return list;
}

int current()
{
    return steps().isEmpty() ? 0 : steps().constLast().version;
}

int read(QSqlDatabase db, Engine engine)
{
    QSqlQuery q(db);
    if (engine == Engine::SQLite) {
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
            throw DbError::from(q.lastError());
        return q.value(0).toInt();
    }
    if (!hasVersionTable(db))
        return 0;
    if (!q.exec(QStringLiteral("select max(version) from kx_schemaversion")))
        throw DbError::from(q.lastError());
    return q.next() ? q.value(0).toInt() : 0;
}

void applyPending(QSqlDatabase db, Engine engine)
{
    const int from = read(db, engine);
    if (from > current())
        throw DbError(newerBankMessage(from));
    for (const Step &step : steps()) {
        if (step.version <= from)
            continue;
        for (qsizetype i = 0; i < step.columns.size(); ++i)
            if (!hasColumn(db, engine, step.columns.at(i).table, step.columns.at(i).column))
                run(db, columnStatements(step).at(i));
        for (const QString &sql : step.statements)
            run(db, sql);
        for (const QString &sql : engine == Engine::SQLite ? step.sqliteOnly : step.postgresOnly)
            run(db, sql);
    }
    if (from == current())
        return;
    // The server's rights follow the tables and columns of the steps: they are set again, in
    // their present form, whenever a step ran (every statement of them may run again).
    if (engine == Engine::Postgres && from < current())
        for (const QString &sql : ServerRights::statements())
            run(db, sql);
    mark(db, engine, current());
}

QList<Step> upgrade(QSqlDatabase db, Engine engine)
{
    const int before = read(db, engine);
    if (before > current())
        throw DbError(newerBankMessage(before));
    if (before == current())
        return {};
    QSqlQuery begin(db);
    if (!begin.exec(engine == Engine::SQLite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN")))
        throw DbError::from(begin.lastError());
    QList<Step> done;
    try {
        if (engine == Engine::Postgres) {
            // Two installation tools upgrading the same server bank at once: the second waits here
            // and then finds the bank current.
            run(db, QStringLiteral("create table if not exists kx_schemaversion (version integer not null)"));
            run(db, QStringLiteral("lock table kx_schemaversion in exclusive mode"));
        }
        const int from = read(db, engine);
        for (const Step &step : steps())
            if (step.version > from)
                done << step;
        applyPending(db, engine);
        run(db, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    // New indexes have no statistics yet, and a bank this old may have none at all.
    if (!done.isEmpty())
        BankStatistics::gather(db, engine);
    return done;
}

QString olderBankMessage(int found)
{
    if (found >= current())
        return {};
    return QStringLiteral("题库的版本（%1）低于本程序需要的版本（%2）。请先运行安装工具 lvsetup 升级题库"
                          "（服务器题库：在保存题库所有者登录的管理员电脑上运行），再启动本程序。")
        .arg(found)
        .arg(current());
}

QString newerBankMessage(int found)
{
    if (found <= current())
        return {};
    return QStringLiteral("题库的版本（%1）高于本程序支持的版本（%2），它已由较新的程序升级。本程序不会写入这个题库，请使用新版程序。")
        .arg(found)
        .arg(current());
}

} // namespace lv::SchemaVersion
