/*
 * Tests reading student lists from CSV text and .xlsx workbooks, and storing the students against
 * a test. readStudentCsv and readStudentList take bytes, while readStudentFile takes a path and
 * goes by the content rather than the file extension. Each returns a StudentFile holding either
 * rows or an error. TestSetup::importStudents then writes those rows into the bank's tables. The
 * helpers build workbooks in memory with minizip, and expectStudents compares a result against
 * rows given as line, login, name and password.
 */
#include "Fixtures.h"
#include "LibreOffice.h"
#include "PracticeFixture.h"
#include "core/TextCodec.h"
#include "core/XlsxWriter.h"
#include "practice/StudentCsv.h"
#include "practice/TestSetup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <minizip/zip.h>

using namespace lv;
using fx::str;

// Lets addColumn and QFETCH carry a list of string lists as one data column.
Q_DECLARE_METATYPE(QList<QStringList>)

namespace {

// A zip of the given parts, made the way any spreadsheet program makes one.
QByteArray zipOf(const QList<std::pair<const char *, QByteArray>> &parts)
{
    // The temporary directory is deleted when the function returns, so the archive is read back
    // into memory first; if it cannot be opened, the result is empty bytes.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("book.xlsx")));
    zipFile z = zipOpen64(path.constData(), APPEND_STATUS_CREATE);
    for (const auto &[name, bytes] : parts) {
        // Every part is deflated at level 6 with zip64 headers and without file info, extra fields
        // or comments.
        zipOpenNewFileInZip64(z, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1);
        zipWriteInFileInZip(z, bytes.constData(), unsigned(bytes.size()));
        zipCloseFileInZip(z);
    }
    zipClose(z, nullptr);
    QFile f(QFile::decodeName(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The SpreadsheetML main namespace, spliced into the root element of the workbook, the sheets and
// the shared strings.
const QByteArray mainNs = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

// A doctype, when given, goes between the XML declaration and the root element, so a case can give
// a sheet a document type declaration.
QByteArray sheetXml(const QByteArray &rows, const QByteArray &doctype = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + doctype + "<worksheet " + mainNs + "><sheetData>" + rows + "</sheetData></worksheet>";
}

// A workbook whose first sheet (in the workbook's order) is sheet2.xml holding these rows; the
// second sheet, sheet1.xml, holds a decoy student.
QByteArray bookOf(const QByteArray &rows, const QByteArray &shared = {}, const QByteArray &doctype = {})
{
    // The workbook lists rId7 first, and its relationship points to sheet2.xml through an absolute
    // target, while rId1 uses a relative one. A reader must therefore resolve both target forms
    // and follow workbook order rather than part names. If it picked sheet1.xml, the decoy row
    // "decoy,1,2" would show up as an extra student.
    QList<std::pair<const char *, QByteArray>> parts{
        {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
        {"xl/workbook.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook " + mainNs
                                + " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                                  "<sheet name=\"名单\" sheetId=\"2\" r:id=\"rId7\"/><sheet name=\"旧\" sheetId=\"1\" r:id=\"rId1\"/>"
                                  "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\" Type=\"t\"/>"
         "<Relationship Id=\"rId7\" Target=\"/xl/worksheets/sheet2.xml\" Type=\"t\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", sheetXml("<row r=\"1\"><c t=\"inlineStr\"><is><t>h</t></is></c></row>"
                                              "<row r=\"2\"><c t=\"inlineStr\"><is><t>decoy</t></is></c><c><v>1</v></c><c><v>2</v></c></row>")},
        {"xl/worksheets/sheet2.xml", sheetXml(rows, doctype)}};
    // The shared strings part is written only when the caller gives some; books built from inline
    // strings leave it out.
    if (!shared.isEmpty())
        parts.append({"xl/sharedStrings.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst " + mainNs + ">" + shared + "</sst>"});
    return zipOf(parts);
}

// Builds one row of inline-string cells with a row number but no cell references, so columns
// follow cell order.
QByteArray inlineRow(int row, const QList<QByteArray> &cells)
{
    QByteArray xml = "<row r=\"" + QByteArray::number(row) + "\">";
    for (const QByteArray &c : cells)
        xml += "<c t=\"inlineStr\"><is><t>" + c + "</t></is></c>";
    return xml + "</row>";
}

// A three-cell row 1 for the error cases; its text is never checked, because the first row is the
// heading and is skipped.
const QByteArray heading = inlineRow(1, {"login", "name", "pwd"});

// The students of a table written by the program's own writer: numbers as numbers, 001 as text.
QByteArray writtenBook(const QList<QStringList> &rows)
{
    // Writes the rows under a heading through writeXlsxFile, for example a login of "001", and
    // returns the file's bytes. If writing fails, it returns empty bytes.
    SheetTable t;
    t.headers = QStringList{str("登录名"), str("姓名"), str("密码")};
    t.rows = rows;
    QTemporaryDir dir;
    const QString path = dir.filePath(str("xs.xlsx"));
    QString error;
    if (!writeXlsxFile(path, t, &error))
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file's students as rows of line, login, name, password; or its error containing the fragment.
void expectStudents(const StudentFile &file, const QString &error, const QList<QStringList> &rows)
{
    // An empty expected error means the file must carry no error at all. Otherwise only a
    // substring must match, and a failure prints the whole message.
    if (error.isEmpty())
        QCOMPARE(file.error, QString());
    else
        QVERIFY2(file.error.contains(error), qPrintable(file.error));
    // QCOMPARE returns from the function on a mismatch, so the at(i) calls below only run when
    // both lists have the same length.
    QCOMPARE(file.rows.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const StudentLine &s = file.rows.at(i);
        // Flattens each student into line number, login, name and password, so a single comparison
        // shows every field.
        QCOMPARE((QStringList{QString::number(s.line), s.loginname, s.truename, s.password}), rows.at(i));
    }
}

} // namespace

// Each _data function feeds the slot of the same name; the import slots run once for each database
// engine row.
class TestStudentImport final : public QObject
{
    Q_OBJECT
private slots:
    void readsFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error"); // empty, or a fragment of the message
        QTest::addColumn<QList<QStringList>>("rows");
        // The "ls" line has a fourth field, and its expected row ends at "p": extra fields are
        // dropped, while missing ones are an error.
        const QByteArray text = str("登录名,姓名,密码\r\nzs,张三,p1\r\nls,李四,p,extra\r\n").toUtf8();
        const QList<QStringList> two{{str("zs"), str("张三"), str("p1")}, {str("ls"), str("李四"), str("p")}};
        // The same text encoded as GBK must read the same as UTF-8, so the reader tells the two
        // apart by itself.
        QTest::newRow("gbk") << toGbk(QString::fromUtf8(text)) << QString() << two;
        QTest::newRow("utf8") << text << QString() << two;
        QTest::newRow("utf8 bom") << QByteArray("\xEF\xBB\xBF") + text << QString() << two;
        // The heading "h" has a single field, so the heading line is not validated, and a last
        // line without a break still counts.
        QTest::newRow("no final break") << QByteArray("h\nzs,Z,p") << QString() << QList<QStringList>{{str("zs"), str("Z"), str("p")}};
        QTest::newRow("heading only") << QByteArray("h,h,h\n") << QString() << QList<QStringList>{};
        // Empty input is not an error; it yields no students, just like a file with only a
        // heading.
        QTest::newRow("empty") << QByteArray() << QString() << QList<QStringList>{};
        QTest::newRow("missing column") << QByteArray("h\na,b,c\nzs,Z\nc,d,e\n") << str("第3行缺少字段") << QList<QStringList>{};
        // A blank line in the middle is an error, yet the break that ends the last line does not
        // produce an empty line.
        QTest::newRow("empty line") << QByteArray("h\na,b,c\n\nc,d,e\n") << str("第3行是空行") << QList<QStringList>{};
        QTest::newRow("no login") << QByteArray("h\n,b,c\n") << str("第2行缺少登录名") << QList<QStringList>{};
        // A 51-character login, one more than the 50 the message names.
        QTest::newRow("long name") << QByteArray("h\n") + QByteArray(51, 'x') + ",b,c\n" << str("第2行登录名超过50个字")
                                   << QList<QStringList>{};
        QTest::newRow("utf16") << QByteArray("\xFF\xFEh\0\n\0", 6) << str("编码无法识别") << QList<QStringList>{};
        QTest::newRow("broken gbk") << QByteArray("h\nzs,\xD5\x0A,p\n") << str("编码无法识别") << QList<QStringList>{};
        // Quoting as spreadsheets write it.
        QTest::newRow("quoted comma") << str("h\r\nls,\"李四,王\",p\r\n").toUtf8() << QString()
                                      << QList<QStringList>{{str("ls"), str("李四,王"), str("p")}};
        // A doubled quote inside a quoted field reads as one quote, in the name as well as in the
        // password.
        QTest::newRow("doubled quote") << QByteArray("h\nzs,\"Z \"\"Q\"\"\",\"p\"\"1\"\n") << QString()
                                       << QList<QStringList>{{str("zs"), str("Z \"Q\""), str("p\"1")}};
        // A bare CR ends a line on its own, and the next case mixes CRLF, LF and CR in one file.
        QTest::newRow("cr only") << QByteArray("h\ra,b,c\rd,e,f\r") << QString()
                                 << QList<QStringList>{{str("a"), str("b"), str("c")}, {str("d"), str("e"), str("f")}};
        QTest::newRow("mixed ends") << QByteArray("h\r\na,b,c\nd,e,f\rg,h,i") << QString()
                                    << QList<QStringList>{{str("a"), str("b"), str("c")}, {str("d"), str("e"), str("f")}, {str("g"), str("h"), str("i")}};
        // Spaces around the login and the name are trimmed, but the padded-password case below is
        // refused instead: a password is never altered.
        QTest::newRow("blanks trimmed") << toGbk(str("h\n s1 , 张三 ,pw\n")) << QString()
                                        << QList<QStringList>{{str("s1"), str("张三"), str("pw")}};
        QTest::newRow("padded password") << QByteArray("h\ns1, Z, pw\n") << str("第2行的密码前后有空格") << QList<QStringList>{};
        QTest::newRow("quote left open") << QByteArray("h\na,b,c\nd,\"e,f\n") << str("第3行的引号没有结束") << QList<QStringList>{};
        QTest::newRow("line break in name") << QByteArray("h\na,\"b\nc\",d\n") << str("第2行的姓名或密码中有换行") << QList<QStringList>{};
        // A quoted comma is accepted in a name (see "quoted comma") but refused in a login.
        QTest::newRow("comma in login") << QByteArray("h\n\"a,b\",c,d\n") << str("第2行的登录名中不能有逗号") << QList<QStringList>{};
        // One byte over StudentFileMaxBytes is refused, whatever the content.
        QTest::newRow("too big") << QByteArray(StudentFileMaxBytes + 1, 'a') << str("文件太大") << QList<QStringList>{};
    }
    void readsFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QFETCH(QList<QStringList>, rows);
        QList<QStringList> numbered;
        for (qsizetype i = 0; i < rows.size(); ++i)
            numbered << QStringList{QString::number(i + 2)} + rows.at(i);
        expectStudents(readStudentCsv(bytes), error, numbered);
    }

    // The first sheet of an .xlsx workbook: shared, inline and formula strings, numbers read as
    // their digits (a 学号 of 1001 is "1001", not "1001.0"), blank rows skipped with the sheet's
    // row numbers kept; damaged, hostile or oversized workbooks refused with the reason.
    void readsXlsx_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<QStringList>>("rows"); // line, login, name, password
        // Shared string 1 keeps a trailing space through xml:space, but it belongs to the heading.
        // String 3 is rich text in two runs plus a phonetic rPh run, and it must read as the runs
        // alone, "张三".
        const QByteArray shared = "<si><t>登录名</t></si><si><t xml:space=\"preserve\">姓名 </t></si><si><t>密码</t></si>"
                                  "<si><r><t>张</t></r><r><rPr><b/></rPr><t>三</t></r><rPh sb=\"0\" eb=\"1\"><t>ちょう</t></rPh></si>";
        const QByteArray sharedRows =
            "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c></row>"
            "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>1001</v></c><c r=\"B2\" t=\"s\"><v>3</v></c>"
            "<c r=\"C2\" t=\"inlineStr\"><is><t>pw 1</t></is></c></row>"
            "<row r=\"3\" ht=\"20\"/>"
            "<row r=\"4\"><c r=\"C4\"><v>123456</v></c><c r=\"A4\" t=\"str\"><f>A2&amp;\"x\"</f><v>1001x</v></c>"
            "<c r=\"B4\" t=\"inlineStr\"><is><t>李_x0020_四,\"王\"</t></is></c><c r=\"Z4\" t=\"inlineStr\"><is><t>far</t></is></c></row>"
            "<row r=\"6\"><c r=\"A6\" t=\"b\"><v>1</v></c><c r=\"B6\"><v>2.5</v></c><c r=\"C6\"><v>1E-3</v></c></row>";
        QTest::newRow("shared, inline, formula, numbers")
            << bookOf(sharedRows, shared) << QString()
            << QList<QStringList>{{str("2"), str("1001"), str("张三"), str("pw 1")},
                                  {str("4"), str("1001x"), str("李 四,\"王\""), str("123456")},
                                  {str("6"), str("TRUE"), str("2.5"), str("0.001")}};
        QTest::newRow("cells without references")
            << bookOf("<row><c t=\"inlineStr\"><is><t>h</t></is></c></row><row><c><v>7</v></c><c t=\"inlineStr\"><is><t>Z</t></is></c>"
                      "<c><v>8</v></c></row>")
            << QString() << QList<QStringList>{{str("2"), str("7"), str("Z"), str("8")}};
        // A round trip through the writer: "001" has to come back as text with its zeros, and
        // 20230002 as its digits.
        QTest::newRow("written by the program")
            << writtenBook({{str("001"), str("李四,王"), str("p\"1")}, {str("20230002"), str("张三"), str("123456")}}) << QString()
            << QList<QStringList>{{str("2"), str("001"), str("李四,王"), str("p\"1")}, {str("3"), str("20230002"), str("张三"), str("123456")}};

        const QList<QStringList> none;
        // These bytes are refused with the old-Excel message rather than the generic
        // invalid-workbook one.
        QTest::newRow("old .xls") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0", 10) << str("旧版Excel文件") << none;
        // Bytes that begin like a zip archive but do not continue as one get the generic
        // invalid-workbook message.
        QTest::newRow("not a zip") << QByteArray("PK\x03\x04 broken") << str("不是有效的Excel工作簿") << none;
        // A valid zip that lacks xl/workbook.xml is refused, and the message names the missing
        // part.
        QTest::newRow("no workbook") << zipOf({{"xl/worksheets/sheet1.xml", sheetXml(heading)}}) << str("缺少xl/workbook.xml") << none;
        QTest::newRow("missing field") << bookOf(heading + inlineRow(2, {"a", "b"})) << str("第2行缺少字段") << none;
        // An error-typed cell is reported with its row, its column letter and its error text.
        QTest::newRow("error value") << bookOf(heading + "<row r=\"2\"><c r=\"A2\" t=\"e\"><v>#N/A</v></c></row>")
                                     << str("第2行A列是错误值#N/A") << none;
        // The shared-string index 9 has no entry, since this book has no shared strings part at
        // all.
        QTest::newRow("string out of range") << bookOf(heading + "<row r=\"2\"><c r=\"B2\" t=\"s\"><v>9</v></c></row>")
                                             << str("第2行B列的文字编号无效") << none;
        // A second row 1 after the heading is refused: sheet row numbers must increase.
        QTest::newRow("rows out of order") << bookOf(heading + inlineRow(1, {"a", "b", "c"})) << str("行号1无效") << none;
        // A sheet with a DOCTYPE is refused as a whole, even though the entity &a; in its cells
        // would otherwise expand.
        QTest::newRow("document type") << bookOf(heading + inlineRow(2, {"&a;", "b", "c"}), {}, "<!DOCTYPE worksheet [<!ENTITY a \"aaaa\">]>")
                                       << str("含有文档类型声明") << none;
        // An unclosed <v> element is malformed XML and gets the same message as a damaged zip.
        QTest::newRow("broken xml") << bookOf(heading + "<row r=\"2\"><c><v>1</c></row>") << str("不是有效的Excel工作簿") << none;
        // A 600-character name exceeds the limit on cell text.
        QTest::newRow("long cell") << bookOf(heading + inlineRow(2, {"a", QByteArray(600, 'x'), "c"})) << str("单元格文字超过") << none;
        // Rows 2 through StudentFileMaxLines+2 make one student row more than the limit; the
        // fragment expects the message to name 20000 rows.
        QByteArray many = heading;
        for (int r = 2; r <= StudentFileMaxLines + 2; ++r)
            many += inlineRow(r, {"a", "b", "c"});
        QTest::newRow("too many rows") << bookOf(many) << str("工作表超过20000行") << none;
        // 33 MiB of spaces compress to little but unpack past the size limit, so the refusal is
        // about the unpacked size and not the file size.
        QTest::newRow("unpacks too large") << bookOf(heading + QByteArray(33 * 1024 * 1024, ' ')) << str("工作簿太大") << none;
    }
    void readsXlsx()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QFETCH(QList<QStringList>, rows);
        expectStudents(readStudentList(bytes), error, rows);
    }

    // A workbook as LibreOffice saves it reads the same as the one it was made from.
    void readsXlsxOfLibreOffice()
    {
        // Needs the soffice binary; without it the slot is skipped instead of failing.
        if (fx::sofficePath().isEmpty())
            QSKIP("LibreOffice (soffice) is not installed: scripts/deps.sh installs it");
        QTemporaryDir dir;
        // The source goes into the "in" subdirectory, so the converted xs.xlsx written to
        // dir.path() does not overwrite it.
        QVERIFY(QDir(dir.path()).mkdir(str("in")));
        QFile made(dir.filePath(str("in/xs.xlsx")));
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.write(writtenBook({{str("001"), str("李四,王"), str("p\"1")}, {str("20230002"), str("张三"), str("123456")}}));
        made.close();
        QString output;
        // Converts with LibreOffice's Excel 2007 filter; the output it collects is printed if the
        // conversion fails.
        QVERIFY2(fx::convertWithOffice(str("xlsx:Calc MS Excel 2007 XML"), {made.fileName()}, dir.path(), &output), qPrintable(output));
        const StudentFile file = readStudentFile(dir.filePath(str("xs.xlsx")));
        QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
        QCOMPARE(file.rows.size(), 2);
        QCOMPARE(file.rows.at(0).loginname, str("001"));
        QCOMPARE(file.rows.at(0).truename, str("李四,王"));
        QCOMPARE(file.rows.at(0).password, str("p\"1"));
        QCOMPARE(file.rows.at(1).loginname, str("20230002"));
        QCOMPARE(file.rows.at(1).password, str("123456"));
    }

    // An .xlsx list imports like a CSV one; a refused workbook stores no one.
    void importsXlsx_data() { addEngineRows(); }
    void importsXlsx()
    {
        QFETCH(QString, engine);
        // Builds a bank for this row's engine, and BANK_OR_SKIP checks the bank before any
        // statement runs.
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        // The test is given a rights template, which importStudents needs; importsAccounts shows
        // that students with no template are refused.
        const QString tmpl = fx::addStaff(str("tmpl"), str("模板"), 2, 1);
        TestRow a = fx::addTest(str("期中"), 1, QDateTime(QDate(2026, 3, 1), QTime(9, 0)), 60, {}, {}, tmpl);
        QTemporaryDir dir;
        // Writes bytes under a name in the temporary directory and returns the path; the file
        // closes when the lambda returns.
        const auto fileOf = [&](const char *name, const QByteArray &bytes) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            return f.fileName();
        };
        // Row 2 is valid but row 3 holds #REF!, so the whole workbook is refused and no rows are
        // returned. The count checks that kx_testxs is still empty.
        const StudentFile refused = readStudentFile(fileOf("bad.xlsx", bookOf(heading + inlineRow(2, {"zs", "Z", "p"})
                                                                             + "<row r=\"3\"><c t=\"e\"><v>#REF!</v></c></row>")));
        QVERIFY(refused.error.contains(str("第3行A列是错误值#REF!")));
        QVERIFY(refused.rows.isEmpty());
        QCOMPARE(fx::countOf(str("select count(*) from kx_testxs")), 0);

        // Named .csv, it is still read as the workbook it is.
        const StudentFile file = readStudentFile(
            fileOf("xs.csv", writtenBook({{str("001"), str("张三"), str("123456")}, {str("002"), str("李四"), str("pw")}})));
        QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
        QCOMPARE(TestSetup::importStudents(a.gid, file.rows), QString());
        // Both logins are now joined to test a.
        QCOMPARE(fx::countOf(str("select count(*) from kx_testxs where testid=:t and loginname in ('001','002')"), {{str("t"), a.gid}}), 2);
        QSqlQuery q = MainData().query(str("select pwd from kx_user where name='001' and truename=:n"), {{str("n"), str("张三")}});
        QVERIFY(q.next());
        // The stored password is a value that VerifyPassword accepts for the typed one.
        QVERIFY(VerifyPassword(str("123456"), q.value(0).toString()));
    }

    void importsAccounts_data() { addEngineRows(); }
    void importsAccounts()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        const QString tmpl = fx::addStaff(str("tmpl"), str("模板"), 2, 1);
        const QString teacher = fx::addStaff(str("wang"), str("王老师"));
        TestRow a = fx::addTest(str("期中"), 1, QDateTime(QDate(2026, 3, 1), QTime(9, 0)), 60, {}, {}, tmpl);
        TestRow b = fx::addTest(str("期末"), 1, QDateTime(QDate(2026, 6, 1), QTime(9, 0)), 60, {}, {}, tmpl);
        TestRow none = fx::addTest(str("无模板"), 1, QDateTime(QDate(2026, 6, 1), QTime(9, 0)), 60, {});

        // A file naming a teacher's or an administrator's account imports nothing and leaves the
        // account as it was: its owner keeps his password and rights.
        const QString adminPwd = MainData().scalar(str("select pwd from kx_user where name='admin'")).toString();
        for (const QString &staff : {str("wang"), str("admin")}) {
            const StudentFile taking = readStudentCsv((str("h\nzs,张三,secret1\n") + staff + str(",王同学,secret2\n")).toUtf8());
            QVERIFY(taking.error.isEmpty());
            const QString refusal = TestSetup::importStudents(a.gid, taking.rows);
            QVERIFY2(refusal.contains(str("第3行")) && refusal.contains(staff), qPrintable(refusal));
        }
        QCOMPARE(fx::countOf(str("select count(*) from kx_testxs")), 0);
        QCOMPARE(fx::countOf(str("select count(*) from kx_user where name='zs'")), 0);
        // The teacher's account keeps its name and an empty attr, so it was not turned into a
        // student.
        QCOMPARE(fx::countOf(str("select count(*) from kx_user where name='wang' and truename='王老师' and (attr is null or attr='')")), 1);
        QCOMPARE(MainData().scalar(str("select pwd from kx_user where name='admin'")).toString(), adminPwd);

        const StudentFile file = readStudentCsv(str("h\nzs,张三,secret1\nli,李同学,secret2\n").toUtf8());
        QVERIFY(file.error.isEmpty());
        // Without a rights template nothing is imported.
        QVERIFY(TestSetup::importStudents(none.gid, file.rows).contains(str("权限模板")));
        QCOMPARE(fx::countOf(str("select count(*) from kx_testxs")), 0);

        // Importing the same file into test a twice must add no duplicates; test a ends with two
        // rows.
        for (int round = 0; round < 2; ++round)
            QCOMPARE(TestSetup::importStudents(a.gid, file.rows), QString());
        // zs is then also joined to test b, giving zs two test rows but still one user.
        QCOMPARE(TestSetup::importStudents(b.gid, file.rows.mid(0, 1)), QString());
        QCOMPARE(fx::countOf(str("select count(*) from kx_testxs where testid=:t"), {{str("t"), a.gid}}), 2);
        QCOMPARE(fx::countOf(str("select count(*) from kx_testxs where loginname='zs'")), 2);
        QCOMPARE(fx::countOf(str("select count(*) from kx_user where name='zs'")), 1);
        // Every one of the three joined rows is stored with isfinish=1, ispj=1 and an empty pjr.
        QCOMPARE(fx::countOf(str("select count(*) from kx_testxs where isfinish=1 and ispj=1 and pjr=''")), 3);

        // li must get a new account and not reuse the teacher's id. The password is stored only in
        // a form that VerifyPassword checks, and roleid, approvenum and isalldata are ROLE-T, 2
        // and 1, where 2 and 1 match the arguments given when the template was added.
        QSqlQuery q = MainData().query(str("select id,truename,pwd,roleid,approvenum,isalldata,attr from kx_user where name='li'"));
        QVERIFY(q.next());
        QVERIFY(q.value(0).toString() != teacher);
        QCOMPARE(q.value(1).toString(), str("李同学"));
        QVERIFY(!q.value(2).toString().contains(str("secret2")));
        QVERIFY(VerifyPassword(str("secret2"), q.value(2).toString()));
        QCOMPARE(q.value(3).toString(), str("ROLE-T"));
        QCOMPARE(q.value(4).toInt(), 2);
        QCOMPARE(q.value(5).toInt(), 1);
        QCOMPARE(q.value(6).toString(), str("1"));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestStudentImport)
#include "tst_studentimport.moc"
