// Bank import of a file of 100,000 questions, on SQLite and (when LV_PG_PORT names a server)
// PostgreSQL: the merge import (runs of questions a transaction, with the progress callback a
// window uses) printed as questions per second against the goal of 20,000 with the number of
// progress updates, and the full import of the same file (one transaction) in seconds against
// the goal of 5.
//
//   bankimport_bench [questions]      LV_PG_HOST/LV_PG_PORT/LV_PG_USER/LV_PG_PASSWORD for PostgreSQL

#include "core/BankSetup.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "transfer/BankImport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <cstdio>

using namespace lv;

namespace {

QString makeFile(const QString &dir, int questions)
{
    const QString path = dir + QStringLiteral("/source.sqlite");
    QString error;
    if (!BankSetup::createLocalBank(path, QStringLiteral("x"), &error))
        qFatal("%s", qPrintable(error));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("source"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("BEGIN"));
        q.exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values('C1','','外校','0001','0',' ')"));
        q.exec(QStringLiteral("select id from kx_questionkind where name='单选题'"));
        q.next();
        const QString kind = q.value(0).toString();
        QSqlQuery ins(db);
        ins.prepare(QStringLiteral("insert into kx_question(gid,catalogid,kind,qlevel,writer,title,question,questionsm,adx,sta,count1,"
                                   "lrsj,lrr,uptime,iscompare,approvenum) values(?,'C1',?,'2','王老师',?,?,?,'B','0',0,"
                                   "'2024-01-31 14:05:09','U','2024-01-31 14:05:09',1,'0')"));
        const QByteArray body = QByteArray("<!DOCTYPE HTML><html><body><p>") + QString(80, QChar(0x9898)).toUtf8()
            + QByteArray("</p><p>A. 1 B. 2 C. 3 D. 4</p></body></html>");
        for (int i = 0; i < questions; ++i) {
            ins.bindValue(0, NewId());
            ins.bindValue(1, kind);
            ins.bindValue(2, QStringLiteral("外校题%1").arg(i));
            ins.bindValue(3, body);
            ins.bindValue(4, QString(80, QChar(0x9898)));
            if (!ins.exec())
                qFatal("%s", qPrintable(ins.lastError().text()));
        }
        q.exec(QStringLiteral("COMMIT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("source"));
    return path;
}

void run(const QString &engine, const QString &file)
{
    BankImport::openFile(file);
    const QList<ImportPreviewRow> rows = BankImport::preview();
    const QString target = NewId();
    MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values(:id,'','本校','0001','0',' ')"),
                    {{QStringLiteral("id"), target}});
    int updates = 0;
    QElapsedTimer shown, clock;
    shown.start();
    clock.start();
    const std::clock_t cpu = std::clock();
    const OutcomeWith<MergeCounts> merged = BankImport::mergeImport(rows, target, [&](int, int) {
        // What the window does: repaint a few dozen times a second.
        if (shown.elapsed() >= 30) {
            shown.restart();
            ++updates;
            QCoreApplication::processEvents();
        }
        return true;
    });
    const double mergeSeconds = clock.elapsed() / 1000.0;
    const double mergeCpu = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    const double rate = merged.merged / std::max(mergeSeconds, 0.001);
    std::printf("%-8s merge import: %d questions in %.2f s = %.0f questions/s (%.2f x the goal of 20000/s), "
                "progress shown %d times; this program's processor time %.2f s\n",
                qPrintable(engine), merged.merged, mergeSeconds, rate, rate / 20000.0, updates, mergeCpu);
    clock.restart();
    const std::clock_t fullCpu = std::clock();
    int fullUpdates = 0;
    const Outcome full = BankImport::fullImport([&](int, int) {
        ++fullUpdates;
        return true;
    });
    const double fullSeconds = clock.elapsed() / 1000.0;
    std::printf("%-8s full import:  %lld questions in %.2f s (%.2f x the goal of 5 s), progress shown %d times; "
                "this program's processor time %.2f s (%s)\n",
                qPrintable(engine), static_cast<long long>(rows.size()), fullSeconds, fullSeconds / 5.0, fullUpdates,
                double(std::clock() - fullCpu) / CLOCKS_PER_SEC, qPrintable(full.message));
    BankImport::closeFile();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int questions = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    qputenv("LORVANE_HOME", dir.path().toUtf8());
    std::printf("making a bank file of %d questions...\n", questions);
    const QString file = makeFile(dir.path(), questions);
    CurrentUser.Id = QStringLiteral("BENCH");

    QString error;
    const QString bank = dir.path() + QStringLiteral("/db/db.sqlite");
    if (!BankSetup::createLocalBank(bank, QStringLiteral("x"), &error))
        qFatal("%s", qPrintable(error));
    MainData().open(ConnectionSettings::local(bank));
    run(QStringLiteral("sqlite"), file);
    TMainData::reset();

    if (qEnvironmentVariableIsEmpty("LV_PG_PORT")) {
        std::printf("postgres: skipped (LV_PG_PORT not set)\n");
        return 0;
    }
    ConnectionSettings s = ConnectionSettings::testServer(QStringLiteral("lvbench_") + NewId().toLower());
    const auto maintenance = [&](const QString &sql) {
        {
            QSqlDatabase m = s.serverConnection(QStringLiteral("maint"), QStringLiteral("postgres"));
            if (!m.open() || !QSqlQuery(m).exec(sql))
                qFatal("%s", qPrintable(m.lastError().text()));
            m.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("maint"));
    };
    maintenance(QStringLiteral("create database %1 encoding 'UTF8' template template0").arg(s.database));
    {
        QSqlDatabase db = s.serverConnection(QStringLiteral("create"), s.database);
        db.open();
        BankSetup::createBank(db, Engine::Postgres, QStringLiteral("x"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("create"));
    MainData().open(s);
    run(QStringLiteral("postgres"), file);
    TMainData::reset();
    maintenance(QStringLiteral("drop database %1 with (force)").arg(s.database));
    return 0;
}
