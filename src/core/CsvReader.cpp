/*
 * Splits CSV text into records in one pass over its characters, switching between a quoted and an
 * unquoted state. Characters collect in field, and each comma moves the field into record. A line
 * break outside quotes closes the record through endRecord and stamps the next record with the
 * line it starts on. The record limit is checked after each closed record and again at the end.
 */
#include "core/CsvReader.h"

namespace lv {

bool readCsvRecords(const QString &text, int maxRecords, QList<CsvRecord> *records, QString *error)
{
    records->clear();
    int line = 1;
    CsvRecord record{1, {}};
    QString field;
    bool quoted = false;   // inside a quoted field
    // sawQuote makes a quote only open a field once. quoteLine keeps the opening line for the
    // error about an unclosed quote.
    bool sawQuote = false; // the field began with a quote
    int quoteLine = 0;
    const auto endRecord = [&] {
        record.fields << field;
        records->append(record);
        record = CsvRecord{line, {}};
        field.clear();
        sawQuote = false;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                // A doubled quote inside quotes is one literal quote: "a""b" reads as a"b.
                if (i + 1 < n && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
                continue;
            }
            // Breaks inside a quoted field become a single LF. They still count as lines, so later
            // records keep their true line numbers.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') {
                field += u'\n';
                ++i;
                ++line;
                continue;
            }
            if (c == u'\n' || c == u'\r') {
                field += u'\n';
                ++line;
                continue;
            }
            field += c;
            continue;
        }
        // A quote opens quoting only as the first character of a field; in a"b it is kept as text.
        if (c == u'"' && field.isEmpty() && !sawQuote) {
            quoted = true;
            sawQuote = true;
            quoteLine = line;
            continue;
        }
        if (c == u',') {
            record.fields << field;
            field.clear();
            sawQuote = false;
            continue;
        }
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            ++line;
            endRecord();
            // This check stops a huge file early. Exactly maxRecords records are still accepted.
            if (records->size() > maxRecords) {
                *error = QStringLiteral("文件行数太多（超过%1行），不能导入").arg(maxRecords);
                records->clear();
                return false;
            }
            continue;
        }
        // Text after a closing quote is kept as it stands, as spreadsheets read it.
        field += c;
    }
    if (quoted) {
        *error = QStringLiteral("第%1行的引号没有结束").arg(quoteLine);
        records->clear();
        return false;
    }
    // This skips the empty tail after a final line break. A last line of just "" or "," still
    // makes a record.
    if (!field.isEmpty() || !record.fields.isEmpty() || sawQuote)
        endRecord();
    if (records->size() > maxRecords) {
        *error = QStringLiteral("文件行数太多（超过%1行），不能导入").arg(maxRecords);
        records->clear();
        return false;
    }
    return true;
}

} // namespace lv
