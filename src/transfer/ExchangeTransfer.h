#pragma once
#include "transfer/BankBackup.h"
#include "transfer/MoodleXml.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

namespace lv {

struct MoodleImportResult
{
    bool ok = false;
    QString message; // the closing message, or what is wrong with the file
    int imported = 0;
    int skippedUnknown = 0;  // Moodle types the bank has no kind for
    int skippedNoKind = 0;   // a base kind without any kind of this bank
    int skippedExisting = 0; // the question (its idnumber) is already in the bank
};

// Questions of the bank to and from Moodle XML.
namespace MoodleTransfer {

// The plain text of a stored rich text (RichDocument::plainTextOfStored where windows exist).
using PlainText = std::function<QString(const QByteArray &)>;

// Writes the questions with these ids, in this order, each under its catalog path.
TransferResult exportQuestions(QIODevice &device, const QStringList &gids);
// The same into a file, which appears only when complete.
TransferResult exportToFile(const QString &path, const QStringList &gids);

// Adds the questions of a file in one transaction: each under the catalog its category path names
// (missing catalogs are made), or under defaultCatalogId when it has none (a top catalog
// "Moodle导入" when that is empty too). A malformed file imports nothing.
MoodleImportResult importDevice(QIODevice &device, const QString &defaultCatalogId, const PlainText &plainText = {});
MoodleImportResult importFile(const QString &path, const QString &defaultCatalogId, const PlainText &plainText = {});

} // namespace MoodleTransfer
} // namespace lv
