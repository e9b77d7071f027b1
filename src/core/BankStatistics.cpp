#include "core/BankStatistics.h"

#include <QSqlQuery>

namespace lv::BankStatistics {

namespace {

// Rows sampled per index: enough for the planner to tell a selective index from one that is
// not, cheap on any bank.
constexpr int SampleRows = 1000;

bool readOnly(QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA query_only")) && q.next() && q.value(0).toInt() != 0;
}

} // namespace

void prepare(QSqlDatabase db, Engine engine)
{
    if (engine != Engine::SQLite || !db.isOpen())
        return;
    QSqlQuery(db).exec(QStringLiteral("PRAGMA analysis_limit=%1").arg(SampleRows));
}

void gather(QSqlDatabase db, Engine engine)
{
    if (!db.isOpen())
        return;
    QSqlQuery q(db);
    if (engine == Engine::SQLite) {
        if (readOnly(db))
            return;
        prepare(db, engine);
        q.exec(QStringLiteral("ANALYZE"));
        return;
    }
    // Only the tables' owner may analyse them; anyone else is told so in warnings that are of no
    // use to him, which the server keeps to itself here.
    q.exec(QStringLiteral("SET client_min_messages = error"));
    q.exec(QStringLiteral("ANALYZE"));
    q.exec(QStringLiteral("RESET client_min_messages"));
}

void optimize(QSqlDatabase db)
{
    if (db.driverName() != QLatin1String("QSQLITE") || !db.isOpen() || readOnly(db))
        return;
    QSqlQuery(db).exec(QStringLiteral("PRAGMA optimize"));
}

} // namespace lv::BankStatistics
