/*
 * Reads a student import file, either a CSV or an .xlsx workbook, into login name, true name and
 * password rows, or into one error message. The raw bytes are checked for size first, then sorted
 * by content: an old .xls header is refused, a workbook goes to the sheet reader, and anything
 * else is CSV. For CSV the encoding is guessed as UTF-8 or GBK before the text is split into
 * records. Both paths end in studentsOf, which checks every row and drops them all at the first
 * bad one.
 */
#include "practice/StudentCsv.h"

#include "core/CsvReader.h"
#include "core/TextCodec.h"
#include "core/XlsxReader.h"

#include <QFile>
#include <QStringDecoder>

namespace lv {
namespace {

bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// GBK with the four-byte sequences of GB18030: every byte above 0x7F starts a complete pair
// or quadruple.
bool isGbk(const QByteArray &bytes)
{
    // Walks the bytes by hand. A byte below 0x80 counts as one character. Otherwise the lead byte
    // and the one after it decide: a trail in the digit range opens a four-byte sequence, and any
    // other allowed trail closes a pair. For example, "A" followed by one pair moves i from 0 to 1
    // to 3 and returns true. A lead byte in the last position returns false.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c == 0x80 || c == 0xFF || i + 1 >= n)
            return false;
        const unsigned char d = p[i + 1];
        if (d >= 0x30 && d <= 0x39) {
            if (i + 3 >= n || p[i + 2] < 0x81 || p[i + 2] > 0xFE || p[i + 3] < 0x30 || p[i + 3] > 0x39)
                return false;
            i += 4;
            continue;
        }
        if (d < 0x40 || d == 0x7F || d == 0xFF)
            return false;
        i += 2;
    }
    return true;
}

QString tooLarge()
{
    return QStringLiteral("文件太大（超过%1MB），不能导入").arg(StudentFileMaxBytes / 1024 / 1024);
}

QString lineError(int line, const QString &what)
{
    return QStringLiteral("第%1行%2").arg(line).arg(what);
}

} // namespace

StudentFile studentsOf(const QList<CsvRecord> &records)
{
    StudentFile file;
    // Each failure clears the rows collected so far, so a file with an error yields only its
    // message.
    const auto fail = [&](int line, const QString &what) {
        file.error = lineError(line, what);
        file.rows.clear();
        return file;
    };
    // Starts at 1 because record 0 is the heading. A file with only a heading gives an empty row
    // list and no error.
    for (qsizetype i = 1; i < records.size(); ++i) {
        const CsvRecord &r = records.at(i);
        const int number = r.line;
        if (r.fields.size() == 1 && r.fields.first().trimmed().isEmpty())
            return fail(number, QStringLiteral("是空行"));
        if (r.fields.size() < 3)
            return fail(number, QStringLiteral("缺少字段（应为：登录名,真实姓名,密码）"));
        // The login and true name are trimmed, but the password is kept as typed so the
        // surrounding-blank check below can see any blanks.
        StudentLine s{number, r.fields.at(0).trimmed(), r.fields.at(1).trimmed(), r.fields.at(2)};
        QString fault;
        // The checks run in this order, and only the first fault found on a line is reported. The
        // lengths count QString characters.
        if (s.loginname.isEmpty())
            fault = QStringLiteral("缺少登录名");
        else if (s.loginname.size() > StudentNameMaxChars)
            fault = QStringLiteral("登录名超过%1个字").arg(StudentNameMaxChars);
        else if (s.loginname.contains(u'\n') || s.loginname.contains(u','))
            fault = QStringLiteral("的登录名中不能有逗号或换行");
        else if (s.truename.contains(u'\n') || s.password.contains(u'\n'))
            fault = QStringLiteral("的姓名或密码中有换行");
        else if (s.truename.size() > StudentNameMaxChars)
            fault = QStringLiteral("真实姓名超过%1个字").arg(StudentNameMaxChars);
        else if (s.password.size() > StudentPasswordMaxChars)
            fault = QStringLiteral("密码超过%1个字").arg(StudentPasswordMaxChars);
        else if (s.password != s.password.trimmed())
            // A blank typed around the password is rarely meant, and the student would not know it.
            fault = QStringLiteral("的密码前后有空格，请去掉空格后再导入");
        if (!fault.isEmpty())
            return fail(number, fault);
        file.rows.append(s);
    }
    return file;
}

QString detectCsvEncoding(const QByteArray &bytes)
{
    // A file with a UTF-8 byte-order mark is only ever UTF-8. If the rest is not valid UTF-8 the
    // result is empty, and GBK is not tried.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return isUtf8(bytes.mid(3)) ? QStringLiteral("UTF-8") : QString();
    // UTF-16 and other encodings with a byte-order mark are not spreadsheet CSV exports.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || bytes.contains('\0'))
        return {};
    // UTF-8 is tried before GBK, so a pure ASCII file is reported as UTF-8.
    if (isUtf8(bytes))
        return QStringLiteral("UTF-8");
    return isGbk(bytes) ? QStringLiteral("GBK") : QString();
}

StudentFile readStudentCsv(const QByteArray &bytes)
{
    StudentFile file;
    if (bytes.size() > StudentFileMaxBytes) {
        file.error = tooLarge();
        return file;
    }
    const QString encoding = detectCsvEncoding(bytes);
    if (encoding.isEmpty()) {
        file.error = QStringLiteral("文件编码无法识别（应为GBK或UTF-8），不能导入");
        return file;
    }
    QString text;
    if (encoding == QLatin1String("GBK"))
        text = fromGbk(bytes);
    else
        text = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);

    QList<CsvRecord> records;
    // One record more than the line limit is allowed so that the heading does not count against
    // it.
    if (!readCsvRecords(text, StudentFileMaxLines + 1, &records, &file.error))
        return file;
    return studentsOf(records);
}

StudentFile readStudentXlsx(const QByteArray &bytes)
{
    StudentFile file;
    if (bytes.size() > StudentFileMaxBytes) {
        file.error = tooLarge();
        return file;
    }
    XlsxLimits limits;
    limits.rows = StudentFileMaxLines + 1;
    // The cell limit keeps the default column count and scales it by the row limit.
    limits.cells = qint64(limits.rows) * limits.columns;
    // A field longer than any limit of a student is refused by studentsOf; a cell need not be longer.
    limits.stringChars = 4 * StudentPasswordMaxChars;
    QList<CsvRecord> records;
    if (!readXlsxFirstSheet(bytes, limits, &records, &file.error))
        return file;
    // The first row holding anything is the heading, wherever it lies.
    return studentsOf(records);
}

StudentFile readStudentList(const QByteArray &bytes)
{
    // A file starting with these bytes is refused with a message telling the user to save it again
    // as .xlsx or CSV.
    if (bytes.startsWith("\xD0\xCF\x11\xE0")) {
        StudentFile file;
        file.error = QStringLiteral("这是旧版Excel文件（.xls），请在Excel中另存为.xlsx或CSV后再导入");
        return file;
    }
    return looksLikeXlsx(bytes) ? readStudentXlsx(bytes) : readStudentCsv(bytes);
}

StudentFile readStudentFile(const QString &path)
{
    StudentFile file;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        file.error = QStringLiteral("无法打开文件%1:%2").arg(path, f.errorString());
        return file;
    }
    // The size is checked on the opened file first, so an oversized file is never read.
    if (f.size() > StudentFileMaxBytes) {
        file.error = tooLarge();
        return file;
    }
    // Read one byte more than allowed so that a file that grew meanwhile is still caught.
    return readStudentList(f.read(StudentFileMaxBytes + 1));
}

} // namespace lv
