#pragma once
#include "core/MainData.h"

#include <QSqlDatabase>

namespace lv {

// The planner statistics of a bank, gathered the way each engine recommends.
//
// SQLite keeps none of its own: ANALYZE writes them into sqlite_stat1. Every connection the
// program opens limits each index's analysis to a sample (analysis_limit), so gathering stays a
// matter of milliseconds on a bank of a million questions; as a connection closes, PRAGMA
// optimize analyses the tables its statements used that have no statistics yet or have grown
// many times since. After wholesale changes (an upgrade, a full import, 清库) the statistics are
// gathered at once. PostgreSQL's autovacuum keeps its own; there too they are gathered at once
// after wholesale changes, so the next statement is not planned on the table as it was.
//
// The list, picker, approval and drawing statements are written so that they take the same plan
// with or without statistics: these only help the rest.
namespace BankStatistics {

// Sets the connection's sample size (SQLite); nothing on PostgreSQL.
void prepare(QSqlDatabase db, Engine engine);
// Gathers the statistics of the whole bank now. Failures are ignored: statistics only speed
// things up, and a login that may not gather them still works.
void gather(QSqlDatabase db, Engine engine);
// What SQLite asks of a connection about to close or after a large change (PRAGMA optimize):
// the tables that need it are analysed. Nothing on PostgreSQL or on a connection that may not
// write.
void optimize(QSqlDatabase db);

} // namespace BankStatistics
} // namespace lv
