#pragma once
#include "core/MainData.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace lv {

// The version of a bank's layout and the steps that bring an older bank up to date.
//
// schema/*.sql create the bank as first released (version 0, unmarked). Every later change of
// tables or indexes is one step below, written once for both engines; a fresh bank runs the same
// steps right after the creation script, so a new bank and an upgraded one are alike. SQLite keeps
// the version in PRAGMA user_version, PostgreSQL in the one-row table kx_schemaversion.
//
// To change the layout: append a step with the next version number. Never edit a step that
// has been released.
namespace SchemaVersion {

// A column a step adds, on both engines, unless the table has it already.
struct NewColumn
{
    QString table;
    QString column;
    QString type;
};

struct Step
{
    int version;            // the bank's version once this step is done
    QString what;           // one line for lvsetup's report
    QStringList statements; // run on both engines, after the columns
    QStringList sqliteOnly = {};
    QStringList postgresOnly = {};
    QList<NewColumn> columns = {};
};

// The statements that add a step's columns, each as if the table lacked it.
QStringList columnStatements(const Step &step);

// The steps in order; the last one's version is the version this program needs.
const QList<Step> &steps();
int current();

// The version a bank is at (0 for a bank that was never marked). Throws DbError.
int read(QSqlDatabase db, Engine engine);

// Runs every step above the bank's version and marks the bank, inside a transaction the caller
// has begun (the creation of a fresh bank). Throws DbError.
void applyPending(QSqlDatabase db, Engine engine);

// Brings an existing bank up to date in one transaction of its own: all steps or none.
// Returns the steps run (empty when the bank was current). A bank newer than this program is
// left untouched and reported as an error. Throws DbError.
QList<Step> upgrade(QSqlDatabase db, Engine engine);

// What the program says about a bank that does not match: empty when it matches.
QString olderBankMessage(int found);
QString newerBankMessage(int found);

} // namespace SchemaVersion
} // namespace lv
