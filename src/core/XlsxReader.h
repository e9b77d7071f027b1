#pragma once
#include "core/CsvReader.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace lv {

// What a workbook may hold before it is refused: every size is checked before or while it is
// read, so a crafted file (a zip bomb, a million rows, a gigantic string) costs no more than this.
struct XlsxLimits
{
    int entries = 1000;                          // files in the zip
    qint64 entryBytes = 32 * 1024 * 1024;        // uncompressed bytes of one file read
    qint64 totalBytes = 64 * 1024 * 1024;        // uncompressed bytes of all files read
    int sharedStrings = 500000;                  // strings in the shared-string table
    int stringChars = 32767;                     // characters of one string (Excel's own cell limit)
    int rows = 20001;                            // <row> elements of the sheet
    qint64 cells = 400000;                       // <c> elements of the sheet
    int columns = 16;                            // columns kept per row; cells further right are skipped
};

// True when the bytes begin as a zip file (an .xlsx workbook) does.
bool looksLikeXlsx(const QByteArray &bytes);

// Reads the cells of a workbook's first sheet (in the workbook's order) as records, one per row
// that holds a value, its line being the sheet's row number. Shared strings, inline strings,
// formula results and numbers are read; a number is given as its shortest text (1001, not
// 1001.0); TRUE/FALSE for booleans. A cell with an error value (#N/A), a file that is not a
// workbook, broken XML or a size over the limits give false with the reason in *error.
bool readXlsxFirstSheet(const QByteArray &bytes, const XlsxLimits &limits, QList<CsvRecord> *records, QString *error);

} // namespace lv
