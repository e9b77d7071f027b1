#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace lv {

// One record of a CSV text and the line of the file it starts on (the first line being 1).
struct CsvRecord
{
    int line = 0;
    QStringList fields;
};

// Reads CSV text as RFC 4180 has it and as spreadsheets write it: fields in double quotes may hold
// commas, doubled quotes and line breaks; lines end in CR LF, LF or a lone CR. A line break after
// the last record starts no further one. More than maxRecords records, or a quote left open, gives
// false with the reason (naming the line) in *error.
bool readCsvRecords(const QString &text, int maxRecords, QList<CsvRecord> *records, QString *error);

} // namespace lv
