#pragma once
#include "bank/QuestionEntry.h"
#include "bank/WorksheetSplitter.h"

#include <QStringList>

#include <array>
#include <optional>

class QTextDocument;

namespace lv {

// What the teacher chose for the questions of a split worksheet.
struct FilingChoice
{
    QString catalogId;
    QString qlevel;
    QString writer;
    std::array<QString, 6> kindIds; // the question kind of each base kind 1..5
    int saveApproveLevel = 0;
};

// Turns the questions cut out of a source document into question rows: the body, answer and
// analysis are taken from the source with their formatting and pictures; the answer columns
// follow the same answer rules as the entry workbench. No window is involved.
class WorksheetFiler
{
public:
    explicit WorksheetFiler(const QTextDocument &source);

    // The paragraphs of the source as the splitter reads them (pictures as U+FFFC).
    const QStringList &lines() const { return m_lines; }

    // The stored rich form of the pieces, in order, one paragraph each.
    QByteArray richOf(const QList<LineRef> &pieces, QString *plain = nullptr) const;

    // The row of one question, or nothing with the reason in *refusal.
    std::optional<QuestionRecord> record(const SplitQuestion &q, const FilingChoice &choice, QString *refusal) const;

private:
    const QTextDocument &m_source;
    QStringList m_lines;
};

} // namespace lv
