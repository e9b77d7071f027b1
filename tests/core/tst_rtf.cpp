/*
 * Tests the RTF writer and reader and the stored HTML form of rich documents by building Qt text
 * documents, converting them, and checking text, character and block formats, tables and pictures
 * on the result. The helpers in the anonymous namespace build a fixed sample document, fetch the
 * format at a piece of text, list top-level tables, encode images and read RTF into plain text.
 * Each test slot builds its own documents, so no state is shared between tests, and each `_data`
 * slot supplies the rows its matching slot fetches. Some tests need external programs: the
 * metafile test fails without its two converters, while the LibreOffice test skips.
 */
#include "DocumentImages.h"
#include "core/documents/RichDocument.h"
#include "core/documents/RtfReader.h"
#include "core/documents/RtfWriter.h"

#include "MetafileSamples.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QtTest>

using lv::RichDocument;
using lv::RtfReader;
using lv::RtfWriter;
using lvtest::sampleEmf;
using lvtest::sampleWmf;

using fx::images;

namespace {

// Builds a fully opaque image whose red grows along x, green along y, and blue alternates between
// 0 and 255 in a checkerboard, so every pixel differs from its neighbours and lossless round trips
// can be compared exactly; for w = 40 the last column gets red 39 * 255 / 40 = 248.
QImage testImage(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba(x * 255 / w, y * 255 / h, (x + y) % 2 ? 255 : 0, 255));
    }
    return image;
}

// 说明 (plain), 粗体 (bold), 红色 (red), a centred paragraph, a 2x2 table
// whose first cell is bold, and a 40x30 picture shown at its own size.
void buildSample(QTextDocument &doc)
{
    QTextCursor c(&doc);
    // Mixes plain, bold and coloured runs so the reader must switch formats on and off between
    // them.
    c.insertText(QStringLiteral("说明："));
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    c.insertText(QStringLiteral("粗体"), bold);
    // The empty format makes the comma plain again instead of inheriting the bold of the run
    // before it.
    c.insertText(QStringLiteral("，"), QTextCharFormat());
    QTextCharFormat red;
    red.setForeground(QColor(255, 0, 0));
    c.insertText(QStringLiteral("红色"), red);
    // Braces, a backslash and a character outside the BMP exercise the writer's escaping and
    // surrogate output.
    c.insertText(QStringLiteral(" {x\\y} 😀"), QTextCharFormat());

    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    c.insertBlock(centred);
    c.insertText(QStringLiteral("居中的段落"), QTextCharFormat());

    c.insertBlock(QTextBlockFormat());
    // After insertion the cursor stands in the first cell, which is why the later steps move to
    // the end before writing more text.
    QTextTable *table = c.insertTable(2, 2);
    table->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("甲"), bold);
    // Cells other than the first get no explicit format, so only 甲 should come back bold.
    table->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral("乙"));
    table->cellAt(1, 0).firstCursorPosition().insertText(QStringLiteral("丙"));
    table->cellAt(1, 1).firstCursorPosition().insertText(QStringLiteral("丁"));

    c.movePosition(QTextCursor::End);
    c.insertText(QStringLiteral("图："));
    QTextImageFormat picture;
    // The image is registered under a name returned by addImage and no size is set, so it should
    // be shown at its own 40x30 pixels.
    picture.setName(RichDocument::addImage(doc, testImage(40, 30)));
    c.insertImage(picture);
}

// Character format at the first character of `text` in doc.
QTextCharFormat formatOf(const QTextDocument &doc, const QString &text)
{
    // An empty match gives a null cursor and the function returns a default format, which has no
    // weight, colour or families set.
    const QTextCursor found = doc.find(text);
    if (found.isNull())
        return {};
    QTextCursor c(const_cast<QTextDocument *>(&doc));
    // A cursor reports the format of the character before its position, so one past the match
    // start yields the format of the match's first character.
    c.setPosition(found.selectionStart() + 1);
    return c.charFormat();
}

QList<QTextTable *> tables(const QTextDocument &doc)
{
    QList<QTextTable *> list;
    // Only direct children of the root frame are visited, so a table nested inside another table's
    // cell is not listed.
    for (QTextFrame *frame : doc.rootFrame()->childFrames()) {
        if (auto *t = qobject_cast<QTextTable *>(frame))
            list.append(t);
    }
    return list;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The image is written into memory; if saving fails the returned bytes are simply empty.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QString readText(const QByteArray &rtf, bool *ok = nullptr)
{
    QTextDocument doc;
    QTextCursor c(&doc);
    QString error;
    // The error text is dropped on purpose: callers check only the success flag and whatever text
    // was read, even from a failed read.
    const bool result = RtfReader::read(rtf, c, &error);
    if (ok)
        *ok = result;
    return RichDocument::plainText(doc);
}

} // namespace

// Each private slot is one test case run by QtTest; a slot ending in `_data` fills the table of
// rows for the slot of the same name without that suffix.
class TestRtf : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void writerHeaderAndPicture();
    void writerEscaping_data();
    void writerEscaping();
    void writeFileReportsFailure();
    void readerTolerance_data();
    void readerTolerance();
    void readerSurvivesTruncation();
    void readerFormats_data();
    void readerFormats();
    void readerForeignTable();
    void readerPictures_data();
    void readerPictures();
    void readerMetafiles_data();
    void readerMetafiles();
    void readerHugePictureRequests();
    void readerAppendsAtCursor();
    void composedPaper();
    void storedRoundTrip();
    void storedEmbedsLinkedImages();
    void storedEmptyAndPlain_data();
    void storedEmptyAndPlain();
    void libreOfficeOpensOutput();
};

void TestRtf::roundTrip()
{
    QTextDocument source;
    buildSample(source);
    // The written RTF is kept so the second write of the copy can be compared byte for byte at the
    // end.
    const QByteArray rtf = RtfWriter::toRtf(source);

    QTextDocument copy;
    QTextCursor cursor(&copy);
    QString error;
    QVERIFY2(RtfReader::read(rtf, cursor, &error), qPrintable(error));

    QCOMPARE(RichDocument::plainText(copy), RichDocument::plainText(source));
    QCOMPARE(formatOf(copy, QStringLiteral("粗体")).fontWeight(), int(QFont::Bold));
    // Any weight below DemiBold counts as not bold, so the reader may leave the weight unset or
    // set it to normal.
    QVERIFY(formatOf(copy, QStringLiteral("说明")).fontWeight() < QFont::DemiBold);
    QCOMPARE(formatOf(copy, QStringLiteral("红色")).foreground().color(), QColor(255, 0, 0));
    // Plain text must not gain an explicit foreground, otherwise it would no longer follow the
    // editor's default colour.
    QVERIFY(!formatOf(copy, QStringLiteral("说明")).hasProperty(QTextFormat::ForegroundBrush));
    QCOMPARE(copy.find(QStringLiteral("居中")).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter);

    const QList<QTextTable *> t = tables(copy);
    QCOMPARE(t.size(), 1);
    QCOMPARE(t.first()->rows(), 2);
    QCOMPARE(t.first()->columns(), 2);
    QTextTableCell cell = t.first()->cellAt(1, 1);
    // A cell's text runs from its first position up to its last, so mid with that length cuts out
    // exactly the cell's contents.
    QCOMPARE(copy.toPlainText().mid(cell.firstPosition(), cell.lastPosition() - cell.firstPosition()),
             QStringLiteral("丁"));
    QCOMPARE(formatOf(copy, QStringLiteral("甲")).fontWeight(), int(QFont::Bold));

    const QList<QTextImageFormat> pictures = images(copy);
    QCOMPARE(pictures.size(), 1);
    QCOMPARE(pictures.first().width(), 40.0);
    QCOMPARE(pictures.first().height(), 30.0);
    // The decoded image may come back in another pixel format, so it is converted before comparing
    // pixels.
    QCOMPARE(RichDocument::imageOf(copy, pictures.first().name()).convertToFormat(QImage::Format_ARGB32),
             testImage(40, 30));

    // Writing what was read gives the same file: nothing drifts on a second pass.
    QCOMPARE(RtfWriter::toRtf(copy), rtf);
}

void TestRtf::writerHeaderAndPicture()
{
    QTextDocument doc;
    QTextCursor c(&doc);
    QTextImageFormat scaled;
    scaled.setName(RichDocument::addImage(doc, testImage(40, 30)));
    // Scaling 40x30 to a width of 80 doubles the height to 60, which the reader must report after
    // the round trip.
    scaled.setWidth(80); // height follows the aspect ratio
    c.insertImage(scaled);
    QTextBlockFormat breakBefore;
    breakBefore.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    c.insertBlock(breakBefore);
    QTextCharFormat song;
    song.setFontFamilies({QStringLiteral("宋体")});
    song.setFontPointSize(14);
    c.insertText(QStringLiteral("新页"), song);

    const QByteArray rtf = RtfWriter::toRtf(doc);
    // Output starts with code page 936 and font 0 as the default font, which the next line shows
    // is SimSun.
    QVERIFY(rtf.startsWith("{\\rtf1\\ansi\\ansicpg936\\deff0"));
    QVERIFY(rtf.contains("{\\f0\\fnil\\fcharset134 SimSun;}"));
    QVERIFY(rtf.contains("{\\f1\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}")); // 宋体 in GBK
    // RTF sizes are half points, so 14 pt is written as fs28.
    QVERIFY(rtf.contains("\\f1\\fs28 "));
    // picw and pich carry the pixel size, and the goals are in twips at 15 per shown pixel: 80 px
    // gives 1200 and 60 px gives 900; the hex image data follows right after the newline.
    QVERIFY(rtf.contains("{\\pict\\pngblip\\picw40\\pich30\\picwgoal1200\\pichgoal900\n89504e47"));
    QVERIFY(rtf.contains("\\pagebb"));
    QVERIFY(rtf.trimmed().endsWith('}'));

    QTextDocument back;
    QTextCursor cursor(&back);
    QVERIFY(RtfReader::read(rtf, cursor, nullptr));
    QCOMPARE(back.find(QStringLiteral("新页")).blockFormat().pageBreakPolicy(),
             QTextFormat::PageBreak_AlwaysBefore);
    QCOMPARE(formatOf(back, QStringLiteral("新页")).fontFamilies().toStringList(),
             QStringList{QStringLiteral("宋体")});
    QCOMPARE(formatOf(back, QStringLiteral("新页")).fontPointSize(), 14.0);
    QCOMPARE(images(back).value(0).height(), 60.0);
}

void TestRtf::writerEscaping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("backslash") << QStringLiteral("a\\b") << QByteArray("a\\\\b");
    QTest::newRow("braces") << QStringLiteral("{x}") << QByteArray("\\{x\\}");
    QTest::newRow("chinese") << QStringLiteral("中文") << QByteArray("\\u20013?\\u25991?");
    QTest::newRow("latin") << QStringLiteral("é") << QByteArray("\\u233?");
    // Codes above 32767 are written as signed 16-bit values: 0xFF01 = 65281, and 65281 - 65536 =
    // -255.
    QTest::newRow("above 0x7fff") << QStringLiteral("\uFF01") << QByteArray("\\u-255?");
    // A character beyond the BMP goes out as its two surrogates, 0xD83D = 55357 and 0xDE00 =
    // 56832, each written minus 65536, giving -10179 and -8704.
    QTest::newRow("beyond BMP") << QStringLiteral("😀") << QByteArray("\\u-10179?\\u-8704?");
    QTest::newRow("tab and nbsp") << QStringLiteral("a\tb\u00A0c") << QByteArray("a\\tab b\\~c");
}

void TestRtf::writerEscaping()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QTextDocument doc;
    doc.setPlainText(text);
    const QByteArray rtf = RtfWriter::toRtf(doc);
    QVERIFY2(rtf.contains(expected), rtf.constData());
    // Every byte must be 7-bit ASCII, so the output does not depend on the reading program's code
    // page.
    for (const char c : rtf)
        QVERIFY(static_cast<unsigned char>(c) < 0x80);
    QTextDocument back;
    QTextCursor cursor(&back);
    QVERIFY(RtfReader::read(rtf, cursor, nullptr));
    // toRawText keeps the no-break space, which toPlainText would turn into an ordinary space.
    QCOMPARE(back.toRawText(), doc.toRawText());
}

void TestRtf::writeFileReportsFailure()
{
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("x"));
    QString error;
    // The directory does not exist, so opening the file must fail and fill in the error text.
    QVERIFY(!RtfWriter::writeFile(doc, QStringLiteral("/nonexistent-dir/a.rtf"), &error));
    QVERIFY(!error.isEmpty());

    // The buffer is never opened, so writing to it must fail and leave an error string on the
    // writer.
    QBuffer closed;
    RtfWriter writer;
    QVERIFY(!writer.write(doc, &closed));
    QVERIFY(!writer.errorString().isEmpty());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.rtf"));
    QVERIFY(RtfWriter::writeFile(doc, path, &error));
    // A successful write must leave the error empty, even though the same string held a message
    // from the failed call above.
    QVERIFY(error.isEmpty());
    QTextDocument back;
    QTextCursor c(&back);
    QVERIFY(RtfReader::readFile(path, c, &error));
    QCOMPARE(back.toPlainText(), QStringLiteral("x"));
    // The same cursor is reused; a missing file must make readFile fail.
    QVERIFY(!RtfReader::readFile(dir.filePath(QStringLiteral("missing.rtf")), c, &error));
}

void TestRtf::readerTolerance_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");

    // An unknown destination marked with \* is skipped whole, leaving only the body text.
    QTest::newRow("generator") << QByteArray("{\\rtf1\\ansi{\\*\\generator Msftedit 5.41;}Hello}")
                               << QStringLiteral("Hello") << true;
    QTest::newRow("gbk bytes") << QByteArray("{\\rtf1\\ansi\\ansicpg936 \\'b2\\'e2\\'ca\\'d4}")
                               << QStringLiteral("测试") << true;
    // 0xd5 0x5c: the trail byte is a backslash, which writers escape.
    QTest::newRow("gbk trail byte escaped") << QByteArray("{\\rtf1\\ansi\\ansicpg936 \\'b2\\'e2\\'d5\\\\}")
                                            << QStringLiteral("测誠") << true;
    QTest::newRow("font charset") << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil\\fcharset134 "
                                                "\\'cb\\'ce\\'cc\\'e5;}}\\f0 \\'b2\\'e2}")
                                  << QStringLiteral("测") << true;
    QTest::newRow("latin-1 default") << QByteArray("{\\rtf1\\ansi caf\\'e9}") << QStringLiteral("café")
                                     << true;
    QTest::newRow("unicode uc1") << QByteArray("{\\rtf1\\uc1\\u27979?\\u35797?}")
                                 << QStringLiteral("测试") << true;
    QTest::newRow("unicode uc2 hex fallback")
        << QByteArray("{\\rtf1\\ansicpg936\\uc2\\u27979\\'b2\\'e2x}") << QStringLiteral("测x") << true;
    // With uc0 nothing is skipped, and the space after the number only ends the control word.
    QTest::newRow("unicode uc0") << QByteArray("{\\rtf1\\uc0\\u27979 x}") << QStringLiteral("测x") << true;
    QTest::newRow("surrogates") << QByteArray("{\\rtf1\\u-10179?\\u-8704?}") << QStringLiteral("😀")
                                << true;
    QTest::newRow("special characters")
        << QByteArray("{\\rtf1 a\\line b\\tab c\\emdash d\\~e\\{\\}\\\\}")
        << QStringLiteral("a\nb\tc\u2014d e{}\\") << true;
    QTest::newRow("known destinations")
        << QByteArray("{\\rtf1{\\info{\\title T}{\\author A}}{\\stylesheet{\\s0 Normal;}}"
                      "{\\header H}{\\footer F}{\\colortbl;\\red1\\green2\\blue3;}body}")
        << QStringLiteral("body") << true;
    QTest::newRow("field result") << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"x\"}"
                                                "{\\fldrslt link}}}")
                                  << QStringLiteral("link") << true;
    QTest::newRow("picture alternatives")
        << QByteArray("{\\rtf1 a{\\nonshppict{\\pict\\wmetafile8 0102}}b}") << QStringLiteral("ab") << true;
    // The three raw bytes after \bin3 are braces that must be taken as data, not as group ends;
    // the fourth brace closes the skipped group.
    QTest::newRow("binary in skipped group")
        << QByteArray("{\\rtf1 a{\\*\\blob\\bin3 }}}}b}") << QStringLiteral("ab") << true;
    QTest::newRow("upr") << QByteArray("{\\rtf1{\\upr{ansi}{\\*\\ud{\\u27979?}}}}") << QStringLiteral("测")
                         << true;
    QTest::newRow("hidden text") << QByteArray("{\\rtf1 a{\\v hidden}b}") << QStringLiteral("ab") << true;
    QTest::newRow("paragraphs") << QByteArray("{\\rtf1 one\\par two\\par}") << QStringLiteral("one\ntwo")
                                << true;
    // Parameters far beyond any sane range must neither crash nor overflow; the text is kept, but
    // the out-of-range \bin makes the read report failure.
    QTest::newRow("huge numbers") << QByteArray("{\\rtf1\\fs99999999999999\\li-99999999999\\uc99999999999 "
                                                "big\\bin99999999999}")
                                  << QStringLiteral("big") << false;
    // 3000 nested groups check that deep nesting is handled without exhausting the stack.
    QTest::newRow("deep nesting")
        << QByteArray("{\\rtf1 ") + QByteArray(3000, '{') + "x" + QByteArray(3000, '}') + "}"
        << QStringLiteral("x") << true;
    // An unclosed document keeps everything read so far but reports failure.
    QTest::newRow("missing close") << QByteArray("{\\rtf1 {\\b bold\\par plain")
                                   << QStringLiteral("bold\nplain") << false;
    // Text after the document's final closing brace is ignored and the read reports failure.
    QTest::newRow("extra close") << QByteArray("{\\rtf1 a}} b}") << QStringLiteral("a") << false;
    QTest::newRow("truncated hex") << QByteArray("{\\rtf1 ab\\'c") << QStringLiteral("ab") << false;
    QTest::newRow("truncated control") << QByteArray("{\\rtf1 ab\\") << QStringLiteral("ab") << false;
    QTest::newRow("truncated picture") << QByteArray("{\\rtf1 ab{\\pict\\pngblip 89504e") << QStringLiteral("ab")
                                       << false;
    // Input that does not start as RTF yields no text and failure, as does empty input below.
    QTest::newRow("not rtf") << QByteArray("hello") << QString() << false;
    QTest::newRow("empty") << QByteArray() << QString() << false;
}

void TestRtf::readerTolerance()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QFETCH(bool, ok);
    // The flag starts as the opposite of the expected value, so the comparison proves that
    // readText actually wrote it.
    bool result = !ok;
    QCOMPARE(readText(rtf, &result), text);
    QCOMPARE(result, ok);
}

void TestRtf::readerSurvivesTruncation()
{
    QTextDocument source;
    buildSample(source);
    const QByteArray rtf = RtfWriter::toRtf(source);
    // About 97 evenly spaced prefixes are tried; qMax keeps the step at least 1 for short output,
    // and the cut starts at 0, so the empty prefix is tested while the full text never is.
    for (qsizetype cut = 0; cut < rtf.size(); cut += qMax<qsizetype>(1, rtf.size() / 97)) {
        QTextDocument doc;
        QTextCursor c(&doc);
        // Every strict prefix of valid output must be rejected, since its groups are never all
        // closed.
        QVERIFY(!RtfReader::read(rtf.left(cut), c, nullptr));
    }
}

void TestRtf::readerFormats_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<qreal>("points"); // 0: left to the editor
    QTest::addColumn<QColor>("colour");

    // fs21 is in half points, so the expected size is 10.5.
    QTest::newRow("group") << QByteArray("{\\rtf1 a{\\b\\i\\ul\\fs21 X}c}") << true << true << true << 10.5
                           << QColor();
    QTest::newRow("switched off") << QByteArray("{\\rtf1\\b\\i\\ul a\\b0\\i0\\ulnone X}") << false << false
                                  << false << 0.0 << QColor();
    // \plain resets bold, italic and the size set outside the group, so X has none of them.
    QTest::newRow("plain") << QByteArray("{\\rtf1\\b\\i\\fs40 {\\plain X}}") << false << false << false << 0.0
                           << QColor();
    QTest::newRow("colour") << QByteArray("{\\rtf1{\\colortbl;\\red0\\green128\\blue0;}{\\cf1 X}}") << false
                            << false << false << 0.0 << QColor(0, 128, 0);
    // Index 0 is the empty first entry of the colour table, meaning the automatic colour, so no
    // foreground is set.
    QTest::newRow("auto colour") << QByteArray("{\\rtf1{\\colortbl;\\red0\\green128\\blue0;}{\\cf0 X}}")
                                 << false << false << false << 0.0 << QColor();
    // LibreOffice gives Chinese text its size and weight as associated properties.
    QTest::newRow("libreoffice double-byte")
        << QByteArray("{\\rtf1{\\hich\\af5\\loch\\f5\\dbch\\afs32\\ab\\dbch X}}") << true << false << false
        << 16.0 << QColor();
    // Word gives them for right-to-left text only.
    QTest::newRow("word right-to-left")
        << QByteArray("{\\rtf1{\\rtlch\\fcs1 \\ab\\af0\\afs48 \\ltrch\\fcs0 \\fs21 X}}") << false << false
        << false << 10.5 << QColor();
}

void TestRtf::readerFormats()
{
    QFETCH(QByteArray, rtf);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(bool, underline);
    QFETCH(qreal, points);
    QFETCH(QColor, colour);
    QTextDocument doc;
    QTextCursor c(&doc);
    QVERIFY(RtfReader::read(rtf, c, nullptr));
    const QTextCharFormat f = formatOf(doc, QStringLiteral("X"));
    // Any weight at or above Bold counts as bold.
    QCOMPARE(f.fontWeight() >= QFont::Bold, bold);
    QCOMPARE(f.fontItalic(), italic);
    QCOMPARE(f.fontUnderline(), underline);
    QCOMPARE(f.fontPointSize(), points);
    // A missing brush is mapped to an invalid colour, so rows with QColor() mean that no colour
    // may be set.
    QCOMPARE(f.foreground().style() == Qt::NoBrush ? QColor() : f.foreground().color(), colour);
}

void TestRtf::readerForeignTable()
{
    // Word repeats the row definition before \row; the second row has one
    // cell as wide as both cells of the first.
    const QByteArray rtf = "{\\rtf1\\ansi{\\colortbl;\\red0\\green0\\blue255;}before\\par"
                           "\\trowd\\trgaph108\\cellx1500\\clcbpat1\\cellx3000"
                           "\\pard\\intbl A\\cell B1\\par B2\\cell"
                           "\\trowd\\trgaph108\\cellx1500\\clcbpat1\\cellx3000\\row"
                           "\\trowd\\cellx3000\\pard\\intbl C\\cell\\row"
                           "\\pard after\\par}";
    QTextDocument doc;
    QTextCursor c(&doc);
    QVERIFY(RtfReader::read(rtf, c, nullptr));
    // The cell holding B1\par B2 becomes two paragraphs, and the text before and after the table
    // stays outside it.
    QCOMPARE(RichDocument::plainText(doc), QStringLiteral("before\nA\nB1\nB2\nC\nafter"));
    const QList<QTextTable *> t = tables(doc);
    QCOMPARE(t.size(), 1);
    QCOMPARE(t.first()->rows(), 2);
    QCOMPARE(t.first()->columns(), 2);
    // The second row defines one cell ending at 3000, the right edge of both first-row cells, so
    // it spans two columns.
    QCOMPARE(t.first()->cellAt(1, 0).columnSpan(), 2);
    // clcbpat1 precedes the second cell's right edge, so the second cell gets colour table entry
    // 1, the blue.
    QCOMPARE(t.first()->cellAt(0, 1).format().background().color(), QColor(0, 0, 255));
    // The first cell ends at 1500 twips, which at 15 twips per pixel is a width of 100.
    QCOMPARE(t.first()->format().columnWidthConstraints().value(0).rawValue(), 100.0);
}

void TestRtf::readerPictures_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QSizeF>("shown");
    const QByteArray png = encoded(testImage(40, 30), "PNG");
    const QByteArray jpeg = encoded(testImage(40, 30), "JPEG");

    // Goals of 600x450 twips give 40x30 shown pixels at 15 twips per pixel.
    QTest::newRow("jpeg") << "{\\rtf1{\\pict\\jpegblip\\picwgoal600\\pichgoal450 " + jpeg.toHex() + "}}"
                          << QSizeF(40, 30);
    // Scaling 40x30 by 50 and 200 percent gives 20x60.
    QTest::newRow("scaled") << "{\\rtf1{\\pict\\pngblip\\picscalex50\\picscaley200 " + png.toHex() + "}}"
                            << QSizeF(20, 60);
    // \bin is followed by its byte count and the raw PNG bytes rather than hex.
    QTest::newRow("binary") << "{\\rtf1{\\pict\\pngblip\\bin" + QByteArray::number(png.size()) + ' ' + png + "}}"
                            << QSizeF(40, 30);
    // The \shppict picture is taken and the \nonshppict one ignored, so exactly one picture
    // appears, shown at 1200x900 twips, that is 80x60.
    QTest::newRow("word alternatives")
        << "{\\rtf1{\\*\\shppict{\\pict\\pngblip\\picwgoal1200\\pichgoal900 " + png.toHex()
               + "}}{\\nonshppict{\\pict\\wmetafile8 0102}}}"
        << QSizeF(80, 60);
    // A DIB in RTF has no BMP file header, so the 14 bytes of that header are cut off the encoded
    // BMP.
    QTest::newRow("bitmap") << "{\\rtf1{\\pict\\dibitmap0\\picw40\\pich30 " + encoded(testImage(40, 30), "BMP").mid(14).toHex()
                                   + "}}"
                            << QSizeF(40, 30);
    // These three rows hold data that cannot become an image, so no picture is expected.
    QTest::newRow("damaged metafile") << QByteArray("{\\rtf1{\\pict\\wmetafile8 0102}}") << QSizeF();
    QTest::newRow("damaged png") << QByteArray("{\\rtf1{\\pict\\pngblip 89504e470d0a1a0aff}}") << QSizeF();
    QTest::newRow("unknown kind") << QByteArray("{\\rtf1{\\pict\\macpict 0102}}") << QSizeF();
}

void TestRtf::readerPictures()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QSizeF, shown);
    QTextDocument doc;
    QTextCursor c(&doc);
    QString note;
    // The extra argument receives a note about pictures that could not be shown.
    QVERIFY(RtfReader::read(rtf, c, nullptr, &note));
    const QList<QTextImageFormat> pictures = images(doc);
    QCOMPARE(pictures.size(), shown.isValid() ? 1 : 0);
    if (shown.isValid()) {
        QCOMPARE(QSizeF(pictures.first().width(), pictures.first().height()), shown);
        // The stored image keeps its 40x30 pixel size whatever size it is shown at.
        QCOMPARE(RichDocument::imageOf(doc, pictures.first().name()).size(), QSize(40, 30));
        QVERIFY(note.isEmpty());
    } else {
        // A picture that cannot be shown leaves a visible mark and a note, never nothing.
        QCOMPARE(RichDocument::plainText(doc), RtfReader::unshownPicture());
        // The note must give the count of pictures left out, here one.
        QVERIFY(note.contains(QStringLiteral("1 个")));
    }
}

// Formulas of Word's equation editors come as Windows metafiles: a red rectangle on a white
// field, drawn by the test as WMF and EMF, is read into a picture of the size the RTF asks for.
void TestRtf::readerMetafiles_data()
{
    QTest::addColumn<QByteArray>("rtf");
    // One WMF carries a placeable header and the other does not, in which case the picw and pich
    // values are all the size information there is.
    QTest::newRow("wmf with placeable header")
        << "{\\rtf1 x{\\pict\\wmetafile8\\picwgoal1500\\pichgoal750 " + sampleWmf(true).toHex() + "}y}";
    QTest::newRow("wmf as Word writes it")
        << "{\\rtf1 x{\\pict\\wmetafile8\\picw5292\\pich2646\\picwgoal1500\\pichgoal750 " + sampleWmf(false).toHex()
               + "}y}";
    QTest::newRow("emf") << "{\\rtf1 x{\\pict\\emfblip\\picwgoal1500\\pichgoal750 " + sampleEmf().toHex() + "}y}";
    // For an embedded equation object the picture in \result is used and the object data itself is
    // ignored.
    QTest::newRow("emf in an equation object")
        << "{\\rtf1 x{\\object\\objemb{\\*\\objclass Equation.3}{\\*\\objdata 0102}{\\result{\\pict\\emfblip"
           "\\picwgoal1500\\pichgoal750 "
               + sampleEmf().toHex() + "}}}y}";
}

void TestRtf::readerMetafiles()
{
    QFETCH(QByteArray, rtf);
    // Missing converters fail the test instead of skipping it, so metafile support cannot go
    // untested unnoticed.
    if (QStandardPaths::findExecutable(QStringLiteral("wmf2svg")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("emf2svg-conv")).isEmpty())
        QFAIL("wmf2svg (libwmf-bin) and emf2svg-conv (emf2svg) are needed: bash scripts/deps.sh");
    QTextDocument doc;
    QTextCursor c(&doc);
    QString note;
    QVERIFY(RtfReader::read(rtf, c, nullptr, &note));
    // A note would mean the metafile could not be drawn.
    QCOMPARE(note, QString());
    QCOMPARE(RichDocument::plainText(doc), QStringLiteral("xy"));
    const QList<QTextImageFormat> pictures = images(doc);
    QCOMPARE(pictures.size(), 1);
    // Goals of 1500x750 twips give 100x50 shown pixels.
    QCOMPARE(QSizeF(pictures.first().width(), pictures.first().height()), QSizeF(100, 50));
    const QImage image = RichDocument::imageOf(doc, pictures.first().name());
    // The rendered image may be larger than the shown size but must keep the 2:1 shape within 4
    // pixels.
    QVERIFY(image.width() >= 100);
    QVERIFY(qAbs(image.width() - 2 * image.height()) <= 4);
    // The middle is the rectangle's red.
    const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
    QVERIFY2(middle.red() > 200 && middle.green() < 60 && middle.blue() < 60, qPrintable(middle.name()));
}

// Two 1x1 pictures asking for a width of a million twips at 10000 percent: they are shown no
// larger than a page can hold, and the document lays out at once instead of hanging the editor.
void TestRtf::readerHugePictureRequests()
{
    const QByteArray pixel = encoded(testImage(1, 1), "PNG").toHex();
    const QByteArray rtf = "{\\rtf1{\\pict\\pngblip\\picw1\\pich1\\picwgoal1000000\\pichgoal1000000\\picscalex10000"
                           "\\picscaley10000 " + pixel + "}{\\pict\\pngblip\\picscalex10000\\picwgoal1000000 " + pixel + "}}";
    // The input stays tiny so the test shows that small files cannot ask for huge pictures.
    QVERIFY(rtf.size() < 600);
    QElapsedTimer timer;
    timer.start();
    QTextDocument doc;
    // The page size is set before reading so the reader has a page to bound pictures by.
    doc.setPageSize(QSizeF(794, 1123));
    QTextCursor c(&doc);
    QVERIFY(RtfReader::read(rtf, c, nullptr));
    const QList<QTextImageFormat> pictures = images(doc);
    QCOMPARE(pictures.size(), 2);
    for (const QTextImageFormat &p : pictures) {
        QVERIFY2(p.width() <= 2000 && p.height() <= 2000, qPrintable(QStringLiteral("%1x%2").arg(p.width()).arg(p.height())));
        QVERIFY(p.width() >= 1 && p.height() >= 1);
    }
    // The second asks for a wide, flat picture and keeps that shape.
    QCOMPARE(pictures.at(1).width(), 2000.0);
    QVERIFY(pictures.at(1).height() < 1.5);
    // Layout of the read document and of its stored copy is forced here so that a hang would show
    // up inside the timed span.
    doc.documentLayout()->documentSize();
    QTextDocument stored;
    RichDocument::loadStored(stored, RichDocument::toStored(doc));
    stored.documentLayout()->documentSize();
    QVERIFY(timer.elapsed() < 10000); // a hang guard, not a speed target
}

void TestRtf::readerAppendsAtCursor()
{
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("已有内容"));
    QTextCursor c(&doc);
    c.movePosition(QTextCursor::End);
    c.insertBlock();
    QVERIFY(RtfReader::read("{\\rtf1 \\u36861?\\u21152?\\par {\\b x}}", c, nullptr));
    QCOMPARE(doc.toPlainText(), QStringLiteral("已有内容\n追加\nx"));
    // The cursor ends after the inserted text; characterCount counts the final paragraph
    // separator, so characterCount() - 1 is the last position.
    QCOMPARE(c.position(), doc.characterCount() - 1);
}

void TestRtf::composedPaper()
{
    QTextDocument first;
    buildSample(first);
    // A piece as it comes from the database: its image is named by a data URI.
    QTextDocument stored;
    {
        QTextDocument piece;
        QTextCursor c(&piece);
        c.insertText(QStringLiteral("第二题"));
        QTextImageFormat f;
        f.setName(RichDocument::addImage(piece, testImage(10, 20)));
        c.insertImage(f);
        // Passing the piece through the stored form renames its image the way loaded pieces are
        // named, and the block limits piece's lifetime to this step.
        RichDocument::loadStored(stored, RichDocument::toStored(piece));
    }

    QTextDocument paper;
    QTextCursor c(&paper);
    // Both documents are copied into the paper with their images, which the writer must then find
    // under two kinds of names.
    RichDocument::insertDocument(c, first);
    c.insertBlock();
    RichDocument::insertDocument(c, stored);

    QTextDocument back;
    QTextCursor cursor(&back);
    QVERIFY(RtfReader::read(RtfWriter::toRtf(paper), cursor, nullptr));
    QCOMPARE(RichDocument::plainText(back), RichDocument::plainText(paper));
    const QList<QTextImageFormat> pictures = images(back);
    QCOMPARE(pictures.size(), 2);
    // Pictures keep their order, so the first is the sample's 40x30 and the second the piece's
    // 10x20.
    QCOMPARE(RichDocument::imageOf(back, pictures.at(0).name()).size(), QSize(40, 30));
    QCOMPARE(RichDocument::imageOf(back, pictures.at(1).name()).size(), QSize(10, 20));
    QCOMPARE(tables(back).size(), 1);
}

void TestRtf::storedRoundTrip()
{
    QTextDocument doc;
    buildSample(doc);
    const QByteArray stored = RichDocument::toStored(doc);
    // Images are stored inline as base64 PNG data URIs, with no internal lvimg names left in the
    // stored bytes.
    QVERIFY(stored.contains("src=\"data:image/png;base64,"));
    QVERIFY(!stored.contains("lvimg:"));

    QTextDocument loaded;
    RichDocument::loadStored(loaded, stored);
    QCOMPARE(RichDocument::plainText(loaded), RichDocument::plainText(doc));
    QCOMPARE(RichDocument::plainTextOfStored(stored), RichDocument::plainText(doc));
    // The plain text of a loaded document must not contain the placeholder character Qt uses for
    // images.
    QVERIFY(!RichDocument::plainText(loaded).contains(QChar::ObjectReplacementCharacter));
    QCOMPARE(formatOf(loaded, QStringLiteral("红色")).foreground().color(), QColor(255, 0, 0));

    const QList<QTextImageFormat> pictures = images(loaded);
    QCOMPARE(pictures.size(), 1);
    // The loaded image is registered as a QImage resource under the name the picture format uses.
    const QVariant resource = loaded.resource(QTextDocument::ImageResource, QUrl(pictures.first().name()));
    QCOMPARE(resource.typeId(), int(QMetaType::QImage));

    QTextDocument again;
    RichDocument::loadStored(again, RichDocument::toStored(loaded));
    const QList<QTextImageFormat> againPictures = images(again);
    QCOMPARE(againPictures.size(), 1);
    QCOMPARE(RichDocument::imageOf(again, againPictures.first().name()).convertToFormat(QImage::Format_ARGB32),
             testImage(40, 30));
    // Storing a loaded document again must give the same bytes, so repeated saves do not drift.
    QCOMPARE(RichDocument::toStored(again), RichDocument::toStored(loaded));
}

void TestRtf::storedEmbedsLinkedImages()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("linked.png"));
    QVERIFY(testImage(6, 4).save(path));
    QTextDocument doc;
    // One image links an existing local file and the other a file that does not exist.
    doc.setHtml(QStringLiteral("<p>x<img src=\"%1\"/><img src=\"missing.png\"/></p>")
                    .arg(QUrl::fromLocalFile(path).toString()));
    const QByteArray stored = RichDocument::toStored(doc);
    // The existing file is embedded, so its path no longer appears, while the missing file keeps
    // its link.
    QVERIFY(!stored.contains("linked.png"));
    QVERIFY(stored.contains("src=\"missing.png\""));

    // Deleting the file proves that the loaded image comes from the stored bytes, not from disk.
    QVERIFY(QFile::remove(path));
    QTextDocument loaded;
    RichDocument::loadStored(loaded, stored);
    QCOMPARE(RichDocument::imageOf(loaded, images(loaded).value(0).name()).size(), QSize(6, 4));
}

void TestRtf::storedEmptyAndPlain_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("empty");

    QTextDocument blank;
    blank.setPlainText(QStringLiteral("  \n"));
    QTextDocument onlyImage;
    QTextCursor c(&onlyImage);
    QTextImageFormat f;
    f.setName(RichDocument::addImage(onlyImage, testImage(2, 2)));
    c.insertImage(f);

    QTest::newRow("null") << QByteArray() << QString() << true;
    QTest::newRow("white space") << QByteArray(" \n") << QString() << true;
    // A document holding only spaces and a newline counts as empty even though its text is kept.
    QTest::newRow("blank html") << RichDocument::toStored(blank) << QStringLiteral("  \n") << true;
    // A document holding only an image has no text but is not empty.
    QTest::newRow("only an image") << RichDocument::toStored(onlyImage) << QString() << false;
    // Stored bytes that are not HTML are taken as plain text, so the angle brackets survive.
    QTest::newRow("plain text") << QByteArray("a<b 和 c>d") << QStringLiteral("a<b 和 c>d") << false;
}

void TestRtf::storedEmptyAndPlain()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, text);
    QFETCH(bool, empty);
    QCOMPARE(RichDocument::plainTextOfStored(stored), text);
    QCOMPARE(RichDocument::isEmptyStored(stored), empty);
    QTextDocument doc;
    // The old content must be replaced by what is loaded, including when the stored bytes are
    // null.
    doc.setPlainText(QStringLiteral("旧内容"));
    RichDocument::loadStored(doc, stored);
    QCOMPARE(RichDocument::isEmptyText(doc), empty);
    QCOMPARE(RichDocument::plainText(doc), text);
}

void TestRtf::libreOfficeOpensOutput()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QTextDocument doc;
    buildSample(doc);
    // The RTF is written under a .doc name and LibreOffice must still open it.
    const QString path = dir.filePath(QStringLiteral("paper.doc"));
    QString error;
    QVERIFY2(RtfWriter::writeFile(doc, path, &error), qPrintable(error));

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME and the user installation both point into the temporary directory, so the run uses a
    // fresh profile and leaves none behind.
    env.insert(QStringLiteral("HOME"), dir.path());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                            QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                            QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("--outdir"),
                            dir.path(), path});
    QVERIFY(process.waitForStarted());
    // Conversion gets up to two minutes; on timeout the process is killed and waited for before
    // failing.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        QFAIL("LibreOffice did not finish converting");
    }
    QFile text(dir.filePath(QStringLiteral("paper.txt")));
    // If the converted file is missing, LibreOffice's merged output is shown as the failure
    // message.
    QVERIFY2(text.open(QIODevice::ReadOnly), process.readAll().constData());
    const QString converted = QString::fromUtf8(text.readAll());
    // The first paragraph must come back whole, including the escaped braces, backslash and emoji.
    QVERIFY2(converted.contains(QStringLiteral("说明：粗体，红色 {x\\y} 😀")), qPrintable(converted));
    QVERIFY(converted.contains(QStringLiteral("居中的段落")));
    for (const QString &cell : {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丁")})
        QVERIFY2(converted.contains(cell), qPrintable(converted));
}

QTEST_MAIN(TestRtf)
#include "tst_rtf.moc"
