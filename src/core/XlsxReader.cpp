// Reading .xlsx by hand: Debian has no maintained C or C++ library that reads the format (its
// spreadsheet libraries write it, or sit inside an office suite), and Qt's zip reader is private.
// What a class list needs is small (the first sheet's values), so the zip is read with minizip
// from memory and the parts with QXmlStreamReader, with every size bounded.
#include "core/XlsxReader.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <minizip/unzip.h>

#include <cmath>
#include <cstring>

namespace lv {
namespace {

// The zip lies in memory: minizip reads it through these callbacks.
struct MemoryZip
{
    // Not owned: points at the caller's bytes, which must outlive the Workbook.
    const QByteArray *bytes;
    // Read position; zipRead and zipSeek keep it no greater than the buffer size.
    ZPOS64_T pos = 0;
};

// Returns io.opaque, the MemoryZip, which minizip then hands to every other callback as the
// stream.
voidpf ZCALLBACK zipOpen(voidpf opaque, const void *, int)
{
    return opaque;
}

uLong ZCALLBACK zipRead(voidpf, voidpf stream, void *buf, uLong size)
{
    auto *z = static_cast<MemoryZip *>(stream);
    const auto total = ZPOS64_T(z->bytes->size());
    // Reads at most what remains; at or past the end it returns 0, which minizip takes as end of
    // data.
    const ZPOS64_T n = z->pos >= total ? 0 : std::min<ZPOS64_T>(size, total - z->pos);
    if (n)
        std::memcpy(buf, z->bytes->constData() + z->pos, size_t(n));
    z->pos += n;
    return uLong(n);
}

// The archive is only read, so every write reports zero bytes written.
uLong ZCALLBACK zipWrite(voidpf, voidpf, const void *, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK zipTell(voidpf, voidpf stream)
{
    return static_cast<MemoryZip *>(stream)->pos;
}

long ZCALLBACK zipSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto *z = static_cast<MemoryZip *>(stream);
    const auto total = ZPOS64_T(z->bytes->size());
    ZPOS64_T base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = z->pos;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = total;
    // Checking offset on its own first keeps base + offset from overflowing; a seek past the end
    // fails rather than leaving pos beyond the data.
    if (offset > total || base + offset > total)
        return -1;
    z->pos = base + offset;
    return 0;
}

int ZCALLBACK zipClose(voidpf, voidpf)
{
    return 0;
}

// Reads from memory report no stream error.
int ZCALLBACK zipError(voidpf, voidpf)
{
    return 0;
}

// Wraps a reason in the message shown for a file that is not a valid workbook.
QString bad(const QString &what)
{
    return QStringLiteral("不是有效的Excel工作簿（%1）").arg(what);
}

// Owns the minizip handle over the in-memory zip and counts uncompressed bytes across all parts
// read, so the total limit covers the whole workbook; open checks the archive before any part is
// read.
class Workbook
{
public:
    Workbook(const QByteArray &bytes, const XlsxLimits &limits)
        : m_zip{&bytes}
        , m_limits(limits)
    {
        zlib_filefunc64_def io{};
        io.zopen64_file = zipOpen;
        io.zread_file = zipRead;
        io.zwrite_file = zipWrite;
        io.ztell64_file = zipTell;
        io.zseek64_file = zipSeek;
        io.zclose_file = zipClose;
        io.zerror_file = zipError;
        io.opaque = &m_zip;
        // The file name is unused, since zipOpen ignores it; a null handle here is reported by
        // open.
        m_file = unzOpen2_64("", &io);
    }
    ~Workbook()
    {
        if (m_file)
            unzClose(m_file);
    }
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    bool open(QString *error)
    {
        unz_global_info64 info{};
        if (!m_file || unzGetGlobalInfo64(m_file, &info) != UNZ_OK) {
            *error = bad(QStringLiteral("无法读取压缩内容"));
            return false;
        }
        // The entry count from the central directory is checked before anything is decompressed.
        if (info.number_entry > ZPOS64_T(m_limits.entries)) {
            *error = bad(QStringLiteral("包含的文件超过%1个").arg(m_limits.entries));
            return false;
        }
        return true;
    }

    // The part's bytes; a part that is missing gives false with *present false and no error.
    bool part(const QString &name, QByteArray *out, QString *error, bool *present = nullptr)
    {
        if (present)
            *present = false;
        // The 1 asks for a case-sensitive name match.
        if (unzLocateFile(m_file, name.toUtf8().constData(), 1) != UNZ_OK) {
            if (!present)
                *error = bad(QStringLiteral("缺少%1").arg(name));
            return false;
        }
        if (present)
            *present = true;
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(m_file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            *error = bad(name);
            return false;
        }
        // Bit 0 of the zip general-purpose flag marks an encrypted entry.
        if (info.flag & 1) {
            *error = QStringLiteral("工作簿已加密，请在Excel中取消密码后再导入");
            return false;
        }
        // Room is the smaller of the per-part limit and what remains of the total; e.g. with 60
        // MiB already read, the next part may have 4 MiB.
        const qint64 room = std::min(m_limits.entryBytes, m_limits.totalBytes - m_read);
        if (info.uncompressed_size > ZPOS64_T(room)) {
            *error = QStringLiteral("工作簿太大，不能导入");
            return false;
        }
        if (unzOpenCurrentFile(m_file) != UNZ_OK) {
            *error = bad(name);
            return false;
        }
        // The size in the header is the writer's word only: reading stops at the limit whatever it says.
        out->clear();
        char buffer[65536];
        int n = 0;
        // unzReadCurrentFile returns the bytes read, 0 at the end, or a negative error, which the
        // check after the loop reports.
        while ((n = unzReadCurrentFile(m_file, buffer, sizeof buffer)) > 0) {
            // Each chunk is checked before it is appended, so no more than room bytes are ever
            // held.
            if (out->size() + n > room) {
                unzCloseCurrentFile(m_file);
                *error = QStringLiteral("工作簿太大，不能导入");
                return false;
            }
            out->append(buffer, n);
        }
        if (unzCloseCurrentFile(m_file) != UNZ_OK || n < 0) {
            *error = bad(QStringLiteral("%1已损坏").arg(name));
            return false;
        }
        // Only parts read in full count toward the total.
        m_read += out->size();
        return true;
    }

private:
    // minizip holds this member's address through io.opaque, so the object must stay where it is;
    // copying is deleted.
    MemoryZip m_zip;
    XlsxLimits m_limits;
    unzFile m_file = nullptr;
    // Uncompressed bytes read so far over all parts, set against totalBytes.
    qint64 m_read = 0;
};

// Excel writes characters XML cannot hold as _xHHHH_ (and a literal "_x" as _x005F_x).
QString unescapeText(const QString &text)
{
    // Text without "_x" needs no regex pass.
    if (!text.contains(QLatin1String("_x")))
        return text;
    // Only the four-hex-digit form is matched; e.g. "a_x000D_b" becomes a, a carriage return, b.
    static const QRegularExpression escaped(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    for (auto it = escaped.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // Copies the text between matches unchanged.
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// Reads the XML of one part, refusing a document type declaration (nothing in a workbook has one,
// and entities are how XML grows without bound).
class PartReader : public QXmlStreamReader
{
public:
    PartReader(const QByteArray &xml, QString name)
        : QXmlStreamReader(xml)
        , m_name(std::move(name))
    {
    }
    // Gives false at the end of the document or on an error, but only an error sets *error, so
    // callers tell the two apart by whether *error is empty.
    bool next(QString *error)
    {
        const TokenType t = readNext();
        // A DTD is reported as a token of its own, so the document is refused at its declaration.
        if (t == DTD) {
            *error = bad(QStringLiteral("%1含有文档类型声明").arg(m_name));
            return false;
        }
        if (hasError()) {
            *error = bad(QStringLiteral("%1第%2行：%3").arg(m_name).arg(lineNumber()).arg(errorString()));
            return false;
        }
        return !atEnd();
    }
    bool isStart(QLatin1String local) const { return isStartElement() && name() == local; }
    bool isEnd(QLatin1String local) const { return isEndElement() && name() == local; }

    // The text of the <t> elements up to the end of `element`, leaving out phonetic runs.
    bool stringUpTo(QLatin1String element, int most, QString *out, QString *error)
    {
        // Depth of nested rPh elements; a <t> inside them is phonetic guide text and is left out.
        int phonetic = 0;
        while (next(error)) {
            if (isStart(QLatin1String("rPh")))
                ++phonetic;
            else if (isEnd(QLatin1String("rPh")))
                --phonetic;
            else if (isEnd(element))
                return true;
            else if (isStart(QLatin1String("t")) && phonetic == 0) {
                // readElementText consumes through the closing </t>, so the loop resumes after it.
                out->append(readElementText());
                if (hasError()) {
                    *error = bad(QStringLiteral("%1第%2行：%3").arg(m_name).arg(lineNumber()).arg(errorString()));
                    return false;
                }
                // Checked after each run is appended, so the limit bounds the total across runs,
                // not each run.
                if (out->size() > most) {
                    *error = QStringLiteral("单元格文字超过%1个字，不能导入").arg(most);
                    return false;
                }
            }
        }
        // next gave false without an error: the document ended before the element closed.
        if (error->isEmpty())
            *error = bad(QStringLiteral("%1不完整").arg(m_name));
        return false;
    }

private:
    QString m_name;
};

// Collects each <si> as one string in document order, so a cell's shared-string index equals its
// position in strings.
bool sharedStrings(const QByteArray &xml, const XlsxLimits &limits, QStringList *strings, QString *error)
{
    PartReader r(xml, QStringLiteral("sharedStrings.xml"));
    while (r.next(error)) {
        if (!r.isStart(QLatin1String("si")))
            continue;
        // Checked before each string is read, so the table never grows past the limit.
        if (strings->size() >= limits.sharedStrings) {
            *error = QStringLiteral("工作簿中的文字超过%1条，不能导入").arg(limits.sharedStrings);
            return false;
        }
        QString text;
        if (!r.stringUpTo(QLatin1String("si"), limits.stringChars, &text, error))
            return false;
        strings->append(unescapeText(text));
    }
    // The loop ends at the end of the document or on an error; an empty *error means a normal end.
    return error->isEmpty();
}

// The first sheet's part name, from the workbook and its relationships.
bool firstSheetPart(Workbook &book, QString *part, QString *error)
{
    QByteArray xml;
    if (!book.part(QStringLiteral("xl/workbook.xml"), &xml, error))
        return false;
    QString id;
    {
        PartReader r(xml, QStringLiteral("workbook.xml"));
        // Takes the first <sheet>'s relationship id from its namespaced id attribute, and the loop
        // stops once one is found.
        while (id.isEmpty() && r.next(error))
            if (r.isStart(QLatin1String("sheet")))
                for (const QXmlStreamAttribute &a : r.attributes())
                    if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty())
                        id = a.value().toString();
        if (!error->isEmpty())
            return false;
    }
    if (id.isEmpty()) {
        *error = bad(QStringLiteral("没有工作表"));
        return false;
    }
    if (!book.part(QStringLiteral("xl/_rels/workbook.xml.rels"), &xml, error))
        return false;
    PartReader r(xml, QStringLiteral("workbook.xml.rels"));
    while (r.next(error)) {
        // Only the Relationship whose Id equals the sheet's id is used.
        if (!r.isStart(QLatin1String("Relationship")) || r.attributes().value(QLatin1String("Id")) != id)
            continue;
        const QString target = r.attributes().value(QLatin1String("Target")).toString();
        *part = QDir::cleanPath(target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target);
        // cleanPath folds "..", so a target climbing out of the package starts with "../" and is
        // refused; e.g. "../../x" becomes "../x".
        if (part->startsWith(QLatin1String("../")) || part->isEmpty()) {
            *error = bad(QStringLiteral("工作表位置无效"));
            return false;
        }
        return true;
    }
    if (error->isEmpty())
        *error = bad(QStringLiteral("找不到第一个工作表"));
    return false;
}

// "B12" -> column 1; -1 when the reference has no letters or lies beyond Excel's XFD.
int columnOf(QStringView ref)
{
    // Reads up to three uppercase letters as a base-26 number and ignores the digits; e.g. "AB3"
    // gives 1*26+2 = 28, returned as 27, and "XFD" reaches exactly 16384.
    int col = 0;
    qsizetype i = 0;
    for (; i < ref.size() && i < 3 && ref.at(i) >= u'A' && ref.at(i) <= u'Z'; ++i)
        col = col * 26 + (ref.at(i).unicode() - 'A' + 1);
    if (i == 0 || col > 16384)
        return -1;
    return col - 1;
}

QString numberText(const QString &v)
{
    // Whole values below 1e15 are printed as integers, e.g. "1001.0" or "1.001E3" gives "1001";
    // others use 15 significant digits, so "0.30000000000000004" gives "0.3"; text that is no
    // finite number is returned as given.
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return v;
    if (d == std::floor(d) && std::fabs(d) < 1e15)
        return QString::number(qint64(d));
    return QString::number(d, 'g', 15);
}

QString columnName(int col)
{
    // The inverse of columnOf, turning a zero-based index into bijective base 26; e.g. 27 becomes
    // 28, giving 'B', then 1 gives 'A', so "AB".
    QString name;
    for (++col; col > 0; col = (col - 1) / 26)
        name.prepend(QChar(u'A' + (col - 1) % 26));
    return name;
}

bool sheetRows(const QByteArray &xml, const QStringList &strings, const XlsxLimits &limits, QList<CsvRecord> *records,
               QString *error)
{
    // Walks <row> and <c> elements in document order and appends one record per row at its </row>
    // when it holds a value; rowNo and col carry over so rows and cells without an r attribute
    // follow the previous one.
    PartReader r(xml, QStringLiteral("工作表"));
    int rows = 0;
    qint64 cells = 0;
    int rowNo = 0;
    CsvRecord record;
    // Trailing empty fields are dropped, so a row of only empty cells adds no record.
    const auto endRow = [&] {
        while (!record.fields.isEmpty() && record.fields.last().isEmpty())
            record.fields.removeLast();
        if (!record.fields.isEmpty())
            records->append(record);
    };
    int col = -1;
    while (r.next(error)) {
        if (r.isStart(QLatin1String("row"))) {
            // Counts <row> elements, not row numbers, against limits.rows.
            if (++rows > limits.rows) {
                *error = QStringLiteral("工作表超过%1行，不能导入").arg(limits.rows - 1);
                return false;
            }
            const QStringView ref = r.attributes().value(QLatin1String("r"));
            const int given = ref.isEmpty() ? rowNo + 1 : ref.toInt();
            // Row numbers must rise strictly and stay within 1048576; an r that is not a number
            // reads as 0 and is refused.
            if (given <= rowNo || given > 1048576) {
                *error = bad(QStringLiteral("行号%1无效").arg(ref.toString()));
                return false;
            }
            rowNo = given;
            record = CsvRecord{rowNo, {}};
            col = -1;
        } else if (r.isEnd(QLatin1String("row"))) {
            endRow();
        } else if (r.isStart(QLatin1String("c"))) {
            // rowNo is still 0 only when no <row> has started yet.
            if (rowNo == 0) {
                *error = bad(QStringLiteral("单元格不在行中"));
                return false;
            }
            if (++cells > limits.cells) {
                *error = QStringLiteral("工作表的单元格太多，不能导入");
                return false;
            }
            const QStringView ref = r.attributes().value(QLatin1String("r"));
            // Without r the cell takes the column after the previous one in this row; col is reset
            // to -1 at each row, so the first such cell is column 0.
            col = ref.isEmpty() ? col + 1 : columnOf(ref);
            if (col < 0) {
                *error = bad(QStringLiteral("单元格位置%1无效").arg(ref.toString()));
                return false;
            }
            const QString type = r.attributes().value(QLatin1String("t")).toString();
            QString value;
            bool inlineText = false;
            // Reads the cell's children up to </c>: <v> holds the stored value, <is> inline rich
            // text.
            while (r.next(error) && !r.isEnd(QLatin1String("c"))) {
                if (r.isStart(QLatin1String("v"))) {
                    value = r.readElementText();
                    if (value.size() > limits.stringChars) {
                        *error = QStringLiteral("单元格文字超过%1个字，不能导入").arg(limits.stringChars);
                        return false;
                    }
                } else if (r.isStart(QLatin1String("is"))) {
                    inlineText = true;
                    if (!r.stringUpTo(QLatin1String("is"), limits.stringChars, &value, error))
                        return false;
                }
            }
            // The inner loop also stops at an error or at the end of the document, which leaves
            // the cell unclosed.
            if (!error->isEmpty())
                return false;
            if (r.atEnd()) {
                *error = bad(QStringLiteral("工作表不完整"));
                return false;
            }
            const QString where = QStringLiteral("第%1行%2列").arg(rowNo).arg(columnName(col));
            // For t="s" the value is an index into the shared strings.
            if (type == QLatin1String("s")) {
                bool ok = false;
                const int index = value.toInt(&ok);
                if (!ok || index < 0 || index >= strings.size()) {
                    *error = bad(QStringLiteral("%1的文字编号无效").arg(where));
                    return false;
                }
                value = strings.at(index);
            } else if (type == QLatin1String("e")) {
                *error = QStringLiteral("%1是错误值%2，请改正后再导入").arg(where, value);
                return false;
            } else if (type == QLatin1String("b")) {
                // Booleans are stored as 0 or 1; any value but "1" reads as FALSE.
                value = value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            } else if (type == QLatin1String("str") || inlineText) {
                value = unescapeText(value);
            } else if (type.isEmpty() || type == QLatin1String("n")) {
                value = numberText(value);
            }
            // Cells at or past limits.columns are counted but not stored; gaps before a stored
            // cell are filled with empty fields.
            if (col < limits.columns) {
                while (record.fields.size() <= col)
                    record.fields.append(QString());
                record.fields[col] = value;
            }
        }
    }
    return error->isEmpty();
}

} // namespace

bool looksLikeXlsx(const QByteArray &bytes)
{
    // Checks only the zip local-file signature, so any zip passes; readXlsxFirstSheet makes the
    // real checks.
    return bytes.startsWith("PK\x03\x04");
}

bool readXlsxFirstSheet(const QByteArray &bytes, const XlsxLimits &limits, QList<CsvRecord> *records, QString *error)
{
    // Both outputs are cleared first, so the PartReader loops start with an empty *error and can
    // tell a normal end from a failure.
    records->clear();
    error->clear();
    Workbook book(bytes, limits);
    if (!book.open(error))
        return false;
    QString sheet;
    if (!firstSheetPart(book, &sheet, error))
        return false;
    QStringList strings;
    QByteArray xml;
    bool present = false;
    // A missing shared-string part is allowed; a failure while reading one that is present is
    // returned.
    if (!book.part(QStringLiteral("xl/sharedStrings.xml"), &xml, error, &present) && present)
        return false;
    if (present && !sharedStrings(xml, limits, &strings, error))
        return false;
    if (!book.part(sheet, &xml, error) || !sheetRows(xml, strings, limits, records, error)) {
        // Records appended before a failure are cleared, so a failed read returns none.
        records->clear();
        return false;
    }
    return true;
}

} // namespace lv
