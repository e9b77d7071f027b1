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

struct ExchangeImportResult
{
    bool ok = false;
    QString message; // the closing message, or what is wrong with the file
    int imported = 0;
    int skippedUnknown = 0;  // questions the bank cannot hold (listed in report)
    int skippedNoKind = 0;   // a base kind without any kind of this bank
    int skippedExisting = 0; // the question (its id) is already in the bank
    // Every question left out, and every question kept with something left out, by name and type.
    QList<ExchangeReportLine> report;
};

// Questions of the bank to and from the exchange formats. One mapping serves every format: a
// bank question becomes an ExchangeQuestion (its options taken out of the body) and back.
namespace ExchangeTransfer {

// The plain text of a stored rich text (RichDocument::plainTextOfStored where windows exist).
using PlainText = std::function<QString(const QByteArray &)>;

// A bank question as it travels; baseKind 1..5, path its catalog path.
ExchangeQuestion fromRecord(const QuestionRecord &r, int baseKind, const QStringList &path);
// The bank's fields of a question read from a file; what the bank cannot hold is added to the
// analysis or the memo, each such loss named in *losses. An empty *refusal means it can be kept.
QuestionRecord toRecord(const ExchangeQuestion &q, QStringList *losses, QString *refusal);

// Writes the questions with these ids, in this order, each under its catalog path.
TransferResult exportQuestions(QIODevice &device, const QStringList &gids, ExchangeFormat format = ExchangeFormat::MoodleXml);
// The same into a file, which appears only when complete.
TransferResult exportToFile(const QString &path, const QStringList &gids, ExchangeFormat format = ExchangeFormat::MoodleXml);

// Adds the questions of a file in one transaction: each under the catalog its category path names
// below defaultCatalogId (missing catalogs are made), or under defaultCatalogId itself when it has
// none (a top catalog named after the format, e.g. "Moodle导入", when that is empty too). A
// malformed file imports nothing.
ExchangeImportResult importDevice(QIODevice &device, const QString &defaultCatalogId, const PlainText &plainText = {},
                                  ExchangeFormat format = ExchangeFormat::MoodleXml);
ExchangeImportResult importFile(const QString &path, const QString &defaultCatalogId, const PlainText &plainText = {},
                                ExchangeFormat format = ExchangeFormat::MoodleXml);

// The import report as CSV (line, name, type, what happened) for the teacher to keep.
bool writeReport(const QList<ExchangeReportLine> &report, QIODevice *device, QString *error);

} // namespace ExchangeTransfer
} // namespace lv
