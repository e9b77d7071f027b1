#pragma once
#include "core/MainData.h"

#include <QString>
#include <QStringList>

#include <functional>

struct sqlite3;

namespace lv {

// The indexes of the question lists: the title-fragment index and the plain indexes the list
// filters use.
//
// The title-fragment index answers "the title contains this text" without reading every question.
// Both engines index the title's character bigrams (every two neighbouring characters, case and
// punctuation kept), so fragments of two characters and more, Chinese words first of all, are
// found through the index; a question whose title contains the fragment holds all of its
// bigrams.
//
// SQLite: the FTS5 table kx_question_ft over kx_question's rowid with our tokenizer "lvbigram",
// keeping each bigram's position, so the fragment's bigrams in a row are exactly its questions
// and the index alone answers; the literal LIKE tests rows reached through another index.
// Triggers keep it in step with every insert, delete and title change, whoever writes. Every
// SQLite connection of the process gets the tokenizer when it opens (install()); a program that
// writes titles without it gets the error "no such tokenizer: lvbigram", never a wrong index.
// PostgreSQL: a GIN index over lv_bigrams(title), an immutable function, kept by the server; it
// finds the questions holding every bigram, and the LIKE beside it decides. Beside it the table
// kx_question_pairs holds, per bigram and state, how many questions hold the bigram, kept by
// triggers on every insert, delete, truncate and change of title or state: a two-character
// fragment is counted from it without reading a question.
namespace SearchIndex {

// Registers the tokenizer for every SQLite connection opened from now on in this process.
// Cheap and idempotent; called wherever the program opens a bank.
void install();
// Registers the tokenizer on one open connection (install() does it for every new one). Returns
// an SQLite result code.
int registerTokenizer(sqlite3 *db);
// True when the connection (a QSQLITE one) knows the tokenizer.
bool registered(const QSqlDatabase &db);

// The tables of the SQLite title index: the FTS5 table and the tables FTS5 keeps its data in. They
// are the index's own, not tables of the bank: no file is required to have them, nothing copies
// them, and a file's are trusted only as trustOwnSchema() says.
QStringList tables();

// Lets the connection's schema use the index's FTS5 table from its triggers (trusted_schema=ON)
// when every trigger, view and virtual table in the file, and every table of the index with
// whatever is made on it, is exactly as the program creates it; otherwise the
// schema stays untrusted and a title write fails with an error. Returns whether it trusted.
bool trustOwnSchema(const QSqlDatabase &db);

// The statements that create these indexes on a bank whose tables exist (fresh or older),
// filling them from the questions already there, each set one step of the bank's schema
// upgrade, which a fresh bank runs too: the title index of the engine, and the plain indexes both
// share.
QStringList engineStatements(Engine engine);
QStringList commonStatements();
// PostgreSQL's bigram counts: the table, its functions and triggers, filled from the titles.
QStringList pairCountStatements();
// The count of the questions whose title holds the bigram :titlepair, in the state :sta or in
// every state, from the bigram counts alone (PostgreSQL).
QString pairCountSql(bool inState);
// The teacher filter's index, one of the plain indexes.
QString writerIndexStatement();
// True when the bank already has the title-fragment index.
bool exists(const QSqlDatabase &db, Engine engine);
// For work that replaces the questions wholesale inside one transaction: the statements that
// stop keeping the index (SQLite) or the bigram counts (PostgreSQL) row by row, and those that
// make them again from the table at once and keep them again, as the schema had them.
// PostgreSQL's GIN index keeps itself.
QStringList suspendStatements(Engine engine);
QStringList resumeStatements(Engine engine);
// Runs such work inside the caller's transaction, on a bank that has the index: the index is
// not kept meanwhile and is made once from the table afterwards (on a server, when the
// connection owns the table; otherwise the index is kept row by row as usual). A failure rolls
// all of it back with the transaction.
void replacingQuestions(TMainData &data, const std::function<void()> &work);

// Whether the index can answer a fragment: two characters or more.
bool serves(const QString &fragment);
// Whether the fragment is exactly one bigram: two characters.
bool isPair(const QString &fragment);
// The fragment's distinct bigrams, in order of first appearance.
QStringList bigrams(const QString &fragment);
// The FTS5 query for the fragment: its bigrams as one phrase (FTS5 syntax never comes from the
// typed text). On SQLite it keeps exactly the questions whose title contains the fragment.
QString ftsQuery(const QString &fragment);

} // namespace SearchIndex
} // namespace lv
