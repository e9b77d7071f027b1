#pragma once
#include "bank/QuestionEntry.h"

#include <QSqlQuery>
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

} // namespace lv
