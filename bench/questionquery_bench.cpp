// The question query against a bank of 100,000 questions under a few hundred catalogs, on
// SQLite and (when LV_PG_PORT names a server) PostgreSQL. Every figure is printed as a ratio
// against a plain "select count(*)" timed in the same run, so runs on different machines compare.
//
//   questionquery_bench [questions]      LV_PG_HOST/LV_PG_PORT/LV_PG_USER/LV_PG_PASSWORD for PostgreSQL;
//                                        LV_BENCH_KEEP=1 keeps the SQLite file for a look with sqlite3

#include "bank/CatalogTree.h"
#include "bank/QuestionQuery.h"
#include "core/BankSetup.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

using namespace lv;

namespace {

constexpr int TopCatalogs = 12;
constexpr int ChildrenPerTop = 10;
constexpr int GrandchildrenPerChild = 2; // 12 + 120 + 240 = 372 catalogs
constexpr int Batch = 250;

QStringList g_catalogIds;

void fillBank(int questions)
{
    TMainData &data = MainData();
    {
        WriteTransaction tx(data);
        for (int a = 0; a < TopCatalogs; ++a) {
            const QString top = CatalogTree::addNode(QString(), QStringLiteral("科目%1").arg(a));
            g_catalogIds << top;
            for (int b = 0; b < ChildrenPerTop; ++b) {
                const QString child = CatalogTree::addNode(top, QStringLiteral("章节%1-%2").arg(a).arg(b));
                g_catalogIds << child;
                for (int c = 0; c < GrandchildrenPerChild; ++c)
                    g_catalogIds << CatalogTree::addNode(child, QStringLiteral("小节%1-%2-%3").arg(a).arg(b).arg(c));
            }
        }
        tx.commit();
    }
    CatalogTree::RenumberCatalog();

    data.LoadKinds();
    InitLevels();
    const QStringList teachers{QStringLiteral("张老师"), QStringLiteral("李老师"), QStringLiteral("王老师"),
                               QStringLiteral("赵老师")};
    const QString user = data.scalar(QStringLiteral("select id from kx_user")).toString();
    std::mt19937 random(20240601);
    const QByteArray body = QByteArray("<p>") + QByteArray(120, 'x') + QByteArray("</p>");
    const QDateTime start(QDate(2020, 1, 1), QTime(8, 0));

    constexpr int Columns = 15;
    QString rowMarks = QStringLiteral("(");
    for (int c = 0; c < Columns; ++c)
        rowMarks += c ? QStringLiteral(",?") : QStringLiteral("?");
    rowMarks += u')';
    QStringList marks;
    for (int i = 0; i < Batch; ++i)
        marks << rowMarks;
    const QString sql = QStringLiteral("insert into kx_question(gid,catalogid,kind,qlevel,writer,question,title,questionsm,"
                                       "count1,lrsj,lrr,uptime,sta,approvenum,iscompare) values ")
        + marks.join(u',');

    WriteTransaction tx(data);
    QSqlQuery insert(data.db());
    if (!insert.prepare(sql))
        throw DbError::from(insert.lastError(), sql);
    int pos = 0;
    for (int i = 0; i < questions; ++i) {
        const QString title = QStringLiteral("第%1题 关于%2的练习").arg(i).arg(random() % 997);
        const QVariant when = TMainData::bindTime(start.addSecs(qint64(i) * 60));
        const QVariant values[Columns] = {NewId(),
                                          g_catalogIds.at(int(random() % g_catalogIds.size())),
                                          data.KindIds.at(int(random() % data.KindIds.size())),
                                          LevelCodes.at(int(random() % 3)),
                                          teachers.at(int(random() % teachers.size())),
                                          body,
                                          title,
                                          title,
                                          int(random() % 20),
                                          when,
                                          user,
                                          when,
                                          random() % 10 ? QStringLiteral("0") : QStringLiteral("1"),
                                          QStringLiteral("0"),
                                          0};
        for (const QVariant &v : values)
            insert.bindValue(pos++, v);
        if (pos == Batch * Columns || i == questions - 1) {
            if (pos < Batch * Columns) { // the last, shorter batch
                QStringList rest;
                for (int r = 0; r < pos / Columns; ++r)
                    rest << rowMarks;
                QVariantList kept;
                for (int p = 0; p < pos; ++p)
                    kept << insert.boundValue(p);
                const QString last = sql.left(sql.indexOf(QStringLiteral("values ")) + 7) + rest.join(u',');
                if (!insert.prepare(last))
                    throw DbError::from(insert.lastError(), last);
                for (int p = 0; p < kept.size(); ++p)
                    insert.bindValue(p, kept.at(p));
            }
            if (!insert.exec())
                throw DbError::from(insert.lastError(), sql);
            pos = 0;
        }
    }
    tx.commit();
    // Not a statement PostgreSQL prepares: run it directly.
    QSqlQuery analyze(data.db());
    if (!analyze.exec(QStringLiteral("analyze")))
        throw DbError::from(analyze.lastError());
}

// Median of several runs, in milliseconds.
double timed(const std::function<void()> &work, int runs = 7)
{
    work(); // warm the caches once
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms.at(ms.size() / 2);
}

void runCases(const char *engine, int questions)
{
    std::printf("\n%s, %d questions, %lld catalogs\n", engine, questions, static_cast<long long>(g_catalogIds.size()));
    const double base = timed([] { MainData().scalar(QStringLiteral("select count(*) from kx_question")); });
    std::printf("  %-44s %9.2f ms  (baseline)\n", "select count(*)", base);

    {
        QuestionQueryFilter everything;
        everything.status = QuestionQueryFilter::Status::All;
        const QuestionQuerySql b = QuestionQuery::build(everything);
        const double step = timed([&] {
            QSqlQuery q = MainData().query(b.sql, b.params);
            while (q.next()) {
            }
        });
        std::printf("  %-44s %9.2f ms  %8.1fx\n", "statement only, rows stepped not read", step, step / base);
        const double read = timed([&] {
            QSqlQuery q = MainData().query(b.sql, b.params);
            while (q.next())
                for (int c = 0; c < 9; ++c)
                    q.value(c);
        });
        std::printf("  %-44s %9.2f ms  %8.1fx\n", "statement, every value read", read, read / base);
    }

    struct Case
    {
        const char *name;
        QuestionQueryFilter filter;
        bool limited = false;
    };
    QuestionQueryFilter all;
    all.status = QuestionQueryFilter::Status::All;
    QuestionQueryFilter inBank;
    QuestionQueryFilter subtree = all;
    subtree.catalogId = g_catalogIds.at(0); // a top catalog: about 1/12 of the bank
    QuestionQueryFilter title = all;
    title.title = QStringLiteral("关于42的");
    QuestionQueryFilter combined = inBank;
    combined.catalogId = g_catalogIds.at(1);
    combined.kindId = MainData().KindIds.at(0);
    combined.level = QStringLiteral("2");
    combined.writer = QStringLiteral("李老师");
    const Case cases[] = {
        {"all questions, no filter", all},
        {"in the bank (the opening query)", inBank},
        {"catalog subtree", subtree},
        {"title contains", title},
        {"catalog+kind+level+teacher+status", combined},
        {"limited user, 50 catalogs", all, true},
    };
    for (const Case &c : cases) {
        QStringList granted;
        for (int i = 0; i < 50; ++i)
            granted << u'\'' + g_catalogIds.at(i * 7) + u'\'';
        CurrentUser.IsAllData = c.limited ? 1 : 0;
        CurrentUser.CatalogIdList = c.limited ? granted.join(u',') : QString();
        qsizetype rows = 0;
        const double ms = timed([&] { rows = QuestionQuery::run(c.filter).size(); });
        std::printf("  %-44s %9.2f ms  %8.1fx  %7lld rows\n", c.name, ms, ms / base, static_cast<long long>(rows));
    }
    CurrentUser = CurrentUserInfo();
}

bool openPostgres(QString *dbName)
{
    const QString port = qEnvironmentVariable("LV_PG_PORT");
    if (port.isEmpty())
        return false;
    ConnectionSettings s;
    s.server = true;
    s.host = qEnvironmentVariable("LV_PG_HOST", QStringLiteral("127.0.0.1"));
    s.port = port.toInt();
    s.login = qEnvironmentVariable("LV_PG_USER", QStringLiteral("postgres"));
    s.password = qEnvironmentVariable("LV_PG_PASSWORD");
    s.database = QStringLiteral("lvbench_") + NewId().toLower();
    *dbName = s.database;
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench-admin"));
        admin.setHostName(s.host);
        admin.setPort(s.port);
        admin.setUserName(s.login);
        admin.setPassword(s.password);
        admin.setDatabaseName(QStringLiteral("postgres"));
        if (!admin.open() || !QSqlQuery(admin).exec(QStringLiteral("create database %1 encoding 'UTF8' template template0").arg(s.database))) {
            std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(admin.lastError().text()));
            return false;
        }
        QSqlDatabase bankDb = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench-create"));
        bankDb.setHostName(s.host);
        bankDb.setPort(s.port);
        bankDb.setUserName(s.login);
        bankDb.setPassword(s.password);
        bankDb.setDatabaseName(s.database);
        if (!bankDb.open())
            return false;
        BankSetup::createBank(bankDb, Engine::Postgres, BankSetup::DefaultAdminPassword);
        bankDb.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-create"));
    MainData().open(s);
    return true;
}

void dropPostgres(const QString &name)
{
    TMainData::reset();
    {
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
    const int questions = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 100000;
    try {
        QTemporaryDir dir;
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
        TMainData::reset();

        g_catalogIds.clear();
        QString pgName;
        if (openPostgres(&pgName)) {
            fill.restart();
            fillBank(questions);
            std::printf("\nPostgreSQL bank filled in %.1f s\n", double(fill.elapsed()) / 1000);
            runCases("PostgreSQL", questions);
            dropPostgres(pgName);
        } else {
            std::printf("\nPostgreSQL: skipped (no LV_PG_PORT)\n");
        }
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.describe(QStringLiteral("bench: "))));
        return 1;
    }
    return 0;
}
