// Bank import of a realistic file (RealisticBank.h: 25-character titles cut from longer stems,
// distinct texts, one body in five with a picture) into a full realistic bank, on SQLite and
// (when LV_PG_PORT names a server) PostgreSQL: the merge import (runs of questions a transaction,
// with the progress callback a window uses) printed as questions per second against the goal of
// 20,000, and the full import of the same file (one transaction, every question of the bank
// replaced) in seconds against the goal of 5.
//
//   bankimport_bench [file questions] [bank questions] [server bank questions]
//       defaults 100,000, 200,000 and 20,000; LV_PG_HOST/LV_PG_PORT/LV_PG_USER/LV_PG_PASSWORD for
//       PostgreSQL.
//
// The file and the bank are filled once through the program's own save and kept under
// $LV_BENCH_DIR (default /tmp/lorvane-bankimport-bench); each run imports into a copy of the
// bank (LV_BENCH_BANK names another kept bank file to copy instead). The PostgreSQL bank is filled again on each run (a new database, dropped at the end).

#include "BenchTiming.h"
#include "RealisticBank.h"
#include "core/BankSetup.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "transfer/BankImport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

using namespace lv;

namespace {

void fill(int questions, unsigned seed)
{
    bench::RealisticBankSize size;
    size.questions = questions;
    size.seed = seed;
    bench::fillRealisticBankShowingProgress(size);
}

// A local bank of that many realistic questions, made once and kept.
QString keptBank(const QString &path, int questions, unsigned seed)
{
    if (QFileInfo::exists(path))
        return path;
    const QString partial = path + QStringLiteral(".filling");
    QFile::remove(partial);
    QString error;
    if (!BankSetup::createLocalBank(partial, QStringLiteral("x"), &error))
        qFatal("%s", qPrintable(error));
    MainData().open(ConnectionSettings::local(partial));
    std::fprintf(stderr, "filling %s\n", qPrintable(path));
    fill(questions, seed);
    TMainData::reset();
    QFile::remove(partial + QStringLiteral("-wal"));
    QFile::remove(partial + QStringLiteral("-shm"));
    if (!QFile::rename(partial, path))
        qFatal("cannot keep %s", qPrintable(path));
    return path;
}

void run(const QString &engine, const QString &file)
{
    const qlonglong before = MainData().scalar(QStringLiteral("select count(*) from kx_question")).toLongLong();
    BankImport::openFile(file);
    const QList<ImportPreviewRow> rows = BankImport::preview();
    const QString target = NewId();
    MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values(:id,'','外校题','9999','0',' ')"),
                    {{QStringLiteral("id"), target}});
    int updates = 0;
    QElapsedTimer shown;
    shown.start();
    OutcomeWith<MergeCounts> merged;
    const bench::Timing merge = bench::timed([&] {
        merged = BankImport::mergeImport(rows, target, [&](int, int) {
            // What the window does: repaint a few dozen times a second.
            if (shown.elapsed() >= 30) {
                shown.restart();
                ++updates;
                QCoreApplication::processEvents();
            }
            return true;
        });
    });
    const double rate = merged.merged / std::max(merge.wall / 1000, 0.001);
    std::printf("%-8s merge import of %lld questions into a bank of %lld: %d in %.2f s = %.0f questions/s, ratio %.2f to the goal of "
                "20,000/s (processor %.2f s = %.0f/s); progress shown %d times\n",
                qPrintable(engine), qlonglong(rows.size()), before, merged.merged, merge.wall / 1000, rate, 20000.0 / std::max(rate, 1.0),
                merge.cpu / 1000, merged.merged / std::max(merge.cpu / 1000, 0.001), updates);
    int fullUpdates = 0;
    Outcome full;
    const qlonglong full0 = MainData().scalar(QStringLiteral("select count(*) from kx_question")).toLongLong();
    const bench::Timing whole = bench::timed([&] {
        full = BankImport::fullImport([&](int, int) {
            ++fullUpdates;
            return true;
        });
    });
    std::printf("%-8s full import of %lld questions into a bank of %lld: %.2f s, ratio %.2f to the goal of 5 s (processor %.2f s); "
                "progress shown %d times (%s)\n",
                qPrintable(engine), qlonglong(rows.size()), full0, whole.wall / 1000, whole.wall / 5000, whole.cpu / 1000, fullUpdates,
                qPrintable(full.message));
    BankImport::closeFile();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int fileQuestions = argc > 1 ? std::max(100, QString::fromLocal8Bit(argv[1]).toInt()) : 100000;
    const int bankQuestions = argc > 2 ? std::max(100, QString::fromLocal8Bit(argv[2]).toInt()) : 200000;
    const int serverQuestions = argc > 3 ? std::max(100, QString::fromLocal8Bit(argv[3]).toInt()) : 20000;
    const QString dir = qEnvironmentVariable("LV_BENCH_DIR", QStringLiteral("/tmp/lorvane-bankimport-bench"));
    QDir().mkpath(dir);
    qputenv("LORVANE_HOME", dir.toUtf8());
    const QString file = keptBank(dir + QStringLiteral("/file-%1.sqlite").arg(fileQuestions), fileQuestions, 777);
    // LV_BENCH_BANK names a realistic bank kept by another benchmark to import into instead.
    const QString kept = qEnvironmentVariableIsSet("LV_BENCH_BANK")
        ? qEnvironmentVariable("LV_BENCH_BANK")
        : keptBank(dir + QStringLiteral("/bank-%1.sqlite").arg(bankQuestions), bankQuestions, 20240601);
    CurrentUser.Id = QStringLiteral("BENCH");

    const QString bank = dir + QStringLiteral("/work.sqlite");
    for (const QString &f : {bank, bank + QStringLiteral("-wal"), bank + QStringLiteral("-shm")})
        QFile::remove(f);
    if (!QFile::copy(kept, bank))
        qFatal("cannot copy %s", qPrintable(kept));
    MainData().open(ConnectionSettings::local(bank));
    run(QStringLiteral("sqlite"), file);
    TMainData::reset();
    for (const QString &f : {bank, bank + QStringLiteral("-wal"), bank + QStringLiteral("-shm")})
        QFile::remove(f);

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
    fill(serverQuestions, 20240601);
    run(QStringLiteral("postgres"), file);
    TMainData::reset();
    maintenance(QStringLiteral("drop database %1 with (force)").arg(s.database));
    return 0;
}
