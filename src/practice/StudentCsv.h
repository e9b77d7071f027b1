#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include "core/CsvReader.h"

namespace lv {

// One student of an import file: login name, true name, password.
struct StudentLine
{
    int line = 0; // line number in the file, the heading being line 1
    QString loginname;
    QString truename;
    QString password;
};

// The student list as read from a file, or the reason it cannot be used: a file that fails
// anywhere gives no rows at all, so an import never stores half a file.
struct StudentFile
{
    QList<StudentLine> rows;
    QString error; // empty when the file can be imported
};

// Limits of an import file: larger files or fields are refused, never read in part.
inline constexpr qint64 StudentFileMaxBytes = 4 * 1024 * 1024;
inline constexpr int StudentFileMaxLines = 20000;
inline constexpr int StudentNameMaxChars = 50;
inline constexpr int StudentPasswordMaxChars = 128;

// Reads the records after the heading: "login,true name,password", further fields ignored, quoted
// as RFC 4180 has it, lines ending in CR LF, LF or CR. Blanks around the login and the name are
// dropped; a password with blanks around it is refused (it would not be the one the student types).
// The text is UTF-8 when it starts with a UTF-8 byte-order mark or is valid UTF-8,
// otherwise GBK (as a spreadsheet saves CSV on Chinese Windows); anything else is refused.
StudentFile readStudentCsv(const QByteArray &bytes);
// The same columns from the first sheet of an .xlsx workbook (blank rows skipped, errors naming
// the sheet's row); a 学号 or password kept as a number reads as its digits.
StudentFile readStudentXlsx(const QByteArray &bytes);
// A workbook (recognised by its content, whatever the file's name) or CSV.
StudentFile readStudentList(const QByteArray &bytes);
StudentFile readStudentFile(const QString &path);

// The students of records already split into fields (a CSV file or a spreadsheet's first sheet),
// the first record being the heading.
StudentFile studentsOf(const QList<CsvRecord> &records);

// Which text encoding the bytes are in: "UTF-8", "GBK", or empty when neither fits.
QString detectCsvEncoding(const QByteArray &bytes);

} // namespace lv
