#pragma once
#include "transfer/BankBackup.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace lv {

// One question of the chosen file as the preview lists it.
struct ImportPreviewRow
{
    QString gid;
    QString catalogId;
    QString caption; // the file's catalog caption
    QString ilevel;
    QString kindName; // the file's kind name
    QString title;
};

// What a merge did. Its outcome fails when the merge was refused before anything was merged (the
// message says why); otherwise the message is the closing one: "导入完成", the counts and the approval.
struct MergeCounts
{
    bool stopped = false;
    int merged = 0;
    int skipped = 0; // already in the bank
    int failures = 0;
};

// Bringing questions from another bank file: the file is opened read-only through the checking
// routine as localcon; nothing is ever written to it.
namespace BankImport {

// Emptied only, then refilled from the file, in this order.
const QStringList &deleteOnlyTables();
const QStringList &replacedTables();

// Checks and opens the file (throws DbError with a clear message when it is not a sound bank).
void openFile(const QString &path);
// The same for an offline package's bank, of which only kx_question is read.
void openPackageFile(const QString &path);
void closeFile();

// The file's questions that have both a kind and a catalog in the file, by the catalog's bh.
QList<ImportPreviewRow> preview();

// done rows of total; returning false asks to stop (honoured by the merge only).
using Progress = std::function<bool(int done, int total)>;
using ErrorSink = std::function<void(const QString &)>;

// Replaces this bank's question tables by the file's in one transaction: delete-only tables and
// replaced tables emptied, replaced tables refilled. Any error rolls everything back; the result
// carries "导入出错:" + class + ":" + text.
Outcome fullImport(const Progress &progress = {});

// Adds the rows one question a transaction under the catalog: questions already here are skipped,
// a question that fails is reported through errors and the merge goes on. Refused before the
// first question when a kind name is unknown here.
OutcomeWith<MergeCounts> mergeImport(const QList<ImportPreviewRow> &rows, const QString &catalogId, const Progress &progress = {},
                                     const ErrorSink &errors = {});

// An offline package's questions (every row of the file's kx_question) in one transaction, with
// iscompare 0, sta from the approval setting and importid the current user. On an error nothing
// is imported; failedGid names the row being processed.
Outcome importPackage(const Progress &progress = {}, QString *failedGid = nullptr);

} // namespace BankImport
} // namespace lv
