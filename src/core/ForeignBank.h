#pragma once
#include "core/Outcome.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace lv {

// Opening a SQLite bank file that may have been damaged or made by someone else: the local bank
// at start-up, banks chosen for import, offline packages, restored backups. Before anything is
// written the file is checked: a SQLite header this program can read (and write, when writing
// is the job), PRAGMA quick_check, and every expected table present as a plain table (no view,
// no virtual table, no computed column) with its columns. The file's schema is not trusted
// (trusted_schema=OFF), except when it is opened for writing and its triggers, views and title
// index are exactly the program's own (the index's triggers need a trusted schema).
// A file that fails gets one clear message and is left exactly as it was.
class ForeignBank
{
public:
    // ReadWriteOwn: the program directory's own bank opened by a helper program that opens it
    // again and again (the compare engine); everything but the page-by-page check is done.
    enum class Access { ReadOnly, ReadWrite, ReadWriteOwn };

    struct ExpectedTable
    {
        QString name;
        QStringList columns; // may be empty: only the table itself is required
        // The columns (and the table itself) as the program makes them at the version the file
        // is marked with, instead of columns.
        bool columnsOfItsVersion = false;
    };

    // The file open: the outcome's message says what is wrong with the file, when it failed.
    struct Opened
    {
        QSqlDatabase db; // open on the file when ok; invalid otherwise
    };

    // Opens path as the named connection (an older connection of that name is closed first).
    // ReadOnly opens the file read-only and keeps the connection query-only; ReadWrite also sets
    // WAL journaling, synchronous=FULL and a busy timeout once every check has passed. Each
    // expected table is checked for the columns the program's own bank has for it at the version
    // the file is marked with (a table that came later is not required of an older file).
    static OutcomeWith<Opened> open(const QString &path, const QString &connectionName, Access access,
                                    const QStringList &expectedTables);
    // The same with the columns spelled out (for banks older than this program's schema).
    static OutcomeWith<Opened> open(const QString &path, const QString &connectionName, Access access,
                                    const QList<ExpectedTable> &expectedTables);

    // Closes and removes the named connection, if there is one.
    static void close(const QString &connectionName);

    // Every table of the bank as this program creates it (its creation script and every later
    // step of the schema), and the columns of one of them (empty for a table the bank does not
    // have), also as they were at an older version of the bank.
    static QStringList bankTables();
    static QStringList bankColumns(const QString &table);
    static QStringList bankColumns(const QString &table, int version);

    // The checks alone, on a connection already open on a SQLite file: empty when it passes.
    static QString check(QSqlDatabase db, const QString &path, const QList<ExpectedTable> &expectedTables,
                         bool checkPages = true);

    // The page-by-page check alone (PRAGMA quick_check): empty when every page reads, else the
    // message. It reads the whole file: seconds on a large bank.
    static QString checkPages(QSqlDatabase db, const QString &path);

    // Attaches the file that `checked` (a connection made by open) has open to the SQLite
    // connection db under the schema name (one of the program's own names), read-only, so that
    // one statement can read the file and write the bank. The attached file must still have the
    // tables, indexes and triggers that were checked, or it is detached again. Not inside a
    // transaction. Empty when attached, else the reason.
    static QString attach(QSqlDatabase db, const QString &schema, const QSqlDatabase &checked);
    static void detach(QSqlDatabase db, const QString &schema);
};

} // namespace lv
