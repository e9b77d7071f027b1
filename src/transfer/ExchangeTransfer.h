#pragma once
#include "bank/QuestionEntry.h"
#include "transfer/BankBackup.h"
#include "transfer/ExchangeQuestion.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

namespace lv {

// The question exchange formats the bank reads and writes.
enum class ExchangeFormat { MoodleXml, Gift, Aiken };

// What an import of a file did; its outcome's message is the closing message, or what is wrong
// with the file.
struct ExchangeImportCounts
{
    int imported = 0;
    int skippedUnknown = 0;  // questions the bank cannot hold (listed in report)
    int skippedNoKind = 0;   // a base kind without any kind of this bank
    int skippedExisting = 0; // the question (its id) is already in the bank
    int skippedUnticked = 0; // the teacher took the question out in the preview
    // Every question left out, and every question kept with something left out, by name and type.
    QList<ExchangeReportLine> report;
};

// What an import would do with one question of a file.
enum class ExchangeFate { Import, Incomplete, LeftOut };

// One question of a file as the import preview lists it.
struct ExchangePlanRow
{
    int line = 0;
    QString name;          // the question's title, or the start of its stem
    QString type;          // the file's own name of its type
    QString kindName;      // the bank's kind it would get; empty when the bank has none
    QString answer;        // its key, shortened
    QStringList category;  // the file's category path
    ExchangeFate fate = ExchangeFate::Import;
    QString reason;        // why it would be left out, or what it would lose
    bool existing = false; // left out because the bank, or an earlier question of the file, has its id
    bool noKind = false;   // left out because no kind of the bank has its base kind
    int question = -1;     // its index among the file's questions; -1 when the reader left it out
};

// A file read and every question judged, before anything is stored.
struct ExchangeImportPlan
{
    bool ok = false;
    QString message; // what is wrong with the file
    ExchangeFormat format = ExchangeFormat::MoodleXml;
    ExchangeFile file;
    QList<ExchangePlanRow> rows; // in file order
};

// Questions of the bank to and from the exchange formats. One mapping serves every format: a
// bank question becomes an ExchangeQuestion (its options taken out of the body) and back.
namespace ExchangeTransfer {

// The plain text of a stored rich text (RichDocument::plainTextOfStored where windows exist).
using PlainText = std::function<QString(const QByteArray &)>;
// Turns TeX written in the texts of a file's questions into the bank's formulas
// (ExchangeFormulas::typeset where pictures can be drawn); without it TeX stays text.
using Typeset = std::function<void(ExchangeFile *)>;

// A bank question as it travels; baseKind 1..5, path its catalog path.
ExchangeQuestion fromRecord(const QuestionRecord &r, int baseKind, const QStringList &path);
// The bank's fields of a question read from a file; what the bank cannot hold is added to the
// analysis or the memo, each such loss named in *losses. An empty *refusal means it can be kept.
QuestionRecord toRecord(const ExchangeQuestion &q, QStringList *losses, QString *refusal);

// Writes the questions with these ids, in this order, each under its catalog path.
OutcomeWith<MadeFile> exportQuestions(QIODevice &device, const QStringList &gids, ExchangeFormat format = ExchangeFormat::MoodleXml);
// The same into a file, which appears only when complete.
OutcomeWith<MadeFile> exportToFile(const QString &path, const QStringList &gids, ExchangeFormat format = ExchangeFormat::MoodleXml);

// Reads a file and judges each of its questions as an import would now, storing nothing.
ExchangeImportPlan readPlan(QIODevice &device, ExchangeFormat format, const PlainText &plainText = {},
                            const Typeset &typeset = {});
ExchangeImportPlan readPlanFile(const QString &path, ExchangeFormat format, const PlainText &plainText = {},
                                const Typeset &typeset = {});
// The captions from the top down to a catalog; empty for none.
QStringList catalogPathOf(const QString &catalogId);
// The catalog path a row of the plan lands in when imported under the catalog at chosenPath
// (empty: no catalog chosen), as importPlan files it; empty for a row that is left out.
QStringList landingPath(const ExchangePlanRow &row, const QStringList &chosenPath, ExchangeFormat format);
// Adds the questions of a plan whose ticks are set (ticks in the order of plan.rows; an empty list
// ticks every question that is not left out) in one transaction, as importDevice describes. A
// question the plan leaves out stays out; a ticked one is judged again, as the bank may have
// changed since the plan was read.
OutcomeWith<ExchangeImportCounts> importPlan(const ExchangeImportPlan &plan, const QList<bool> &ticks, const QString &defaultCatalogId,
                                             const PlainText &plainText = {});

// Adds the questions of a file in one transaction: each under the catalog its category path names
// below defaultCatalogId (missing catalogs are made), or under defaultCatalogId itself when it has
// none (a top catalog named after the format, e.g. "Moodle导入", when that is empty too). A
// malformed file imports nothing.
OutcomeWith<ExchangeImportCounts> importDevice(QIODevice &device, const QString &defaultCatalogId, const PlainText &plainText = {},
                                               ExchangeFormat format = ExchangeFormat::MoodleXml, const Typeset &typeset = {});
OutcomeWith<ExchangeImportCounts> importFile(const QString &path, const QString &defaultCatalogId, const PlainText &plainText = {},
                                             ExchangeFormat format = ExchangeFormat::MoodleXml, const Typeset &typeset = {});

// The import report as CSV (line, name, type, what happened) for the teacher to keep.
bool writeReport(const QList<ExchangeReportLine> &report, QIODevice *device, QString *error);

} // namespace ExchangeTransfer
} // namespace lv
