#pragma once
#include "bank/QuestionEntry.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>
#include <QStringList>

namespace lv {

// Inserts whole question rows into the bank with one statement prepared once: plain inserts into
// kx_question, so everything the bank keeps in step with its rows stays in step. Runs inside the
// caller's transaction.
class QuestionInserter
{
public:
    QuestionInserter();
    // Throws DbError.
    void insert(const QuestionRecord &q);

    static const QStringList &columns();

private:
    QSqlQuery m_insert;
};

// A row of any question table read by column name; absent or NULL columns give null values.
QuestionRecord questionFromRecord(const class QSqlRecord &record);

// Inserts rows into one table of the bank many rows a statement ("insert ... values (...),
// (...)"), which saves a round trip to the server per row. A statement holds at most a few
// hundred rows and a few megabytes of values. Runs inside the caller's transaction.
class BatchInsert
{
public:
    // tail follows the values, e.g. "on conflict (gid) do nothing".
    BatchInsert(QSqlDatabase db, const QString &table, const QStringList &columns, const QString &tail = {});

    // Queues one row (values in the order of the columns); true when the next statement is full
    // and flush() should run.
    bool add(QVariantList row);
    // Inserts the queued rows; returns how many rows the bank took. Throws DbError.
    int flush();
    qsizetype pending() const { return m_rows.size(); }

private:
    QString statement(qsizetype rows) const;

    QSqlDatabase m_db;
    QString m_head;
    QString m_marks;
    QString m_tail;
    qsizetype m_columns;
    qsizetype m_capacity;
    qsizetype m_bytes = 0;
    QList<QVariantList> m_rows;
    // Prepared statements by their number of rows. One that failed inside a transaction is
    // freed on the server only when replaced or at the end, after that transaction has ended.
    QHash<qsizetype, QSqlQuery> m_prepared;
};

// A date-time read from a bank file, as the bank stores it: text already in the stored form
// passes unchanged, anything else is read and written again.
QVariant storedTime(const QVariant &value);

} // namespace lv
