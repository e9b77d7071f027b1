/*
 * Checks lv::StoredPlainText, the light reader of stored rich text, in two ways. Documents built
 * with QTextDocument and saved with RichDocument::toStored must give the same words as
 * RichDocument::plainTextOfStored. Fixed plain, partial and broken inputs must give exact expected
 * strings.
 */
#include "core/HtmlText.h"
#include "core/documents/RichDocument.h"

#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QtTest>

using lv::RichDocument;

namespace {

// All whitespace is removed because the two readers may place spaces and breaks differently while
// the words must still match.
QString withoutBlanks(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

} // namespace

// The light reader of stored rich text must give the words the editor's own plain text gives.
class TestStoredText : public QObject
{
    Q_OBJECT

private slots:
    void sameAsEditor_data();
    void sameAsEditor();
    void plainAndBroken_data();
    void plainAndBroken();
};

void TestStoredText::sameAsEditor_data()
{
    // The sample number picks a case in the switch below; 4 falls to default and leaves the
    // document empty.
    QTest::addColumn<int>("sample");
    QTest::newRow("paragraphs and formats") << 0;
    QTest::newRow("markup characters") << 1;
    QTest::newRow("picture") << 2;
    QTest::newRow("table") << 3;
    QTest::newRow("empty") << 4;
}

void TestStoredText::sameAsEditor()
{
    QFETCH(int, sample);
    QTextDocument doc;
    QTextCursor c(&doc);
    switch (sample) {
    case 0: {
        c.insertText(QStringLiteral("下列说法正确的是"));
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        c.insertText(QStringLiteral("（　）"), bold);
        c.insertBlock();
        c.insertText(QStringLiteral("A．光合作用  B．呼吸作用"));
        break;
    }
    case 1:
        // Raw markup characters, quotes, a no-break space and a literal "&lt;" must come back as
        // typed text, not as decoded markup.
        c.insertText(QStringLiteral("若 a<b & b>c，则 \"a\" 与 'c' 的关系\u00a0是？ 1&lt;2"));
        break;
    case 2: {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        c.insertText(QStringLiteral("如图所示"));
        QTextImageFormat f;
        // The picture is stored inside the text, and the last check makes sure none of its data
        // URL leaks into the plain text.
        f.setName(RichDocument::addImage(doc, image));
        c.insertImage(f);
        c.insertText(QStringLiteral("求阴影面积"));
        break;
    }
    case 3: {
        c.insertText(QStringLiteral("表中数据"));
        QTextTable *t = c.insertTable(2, 2);
        t->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("甲"));
        t->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral("乙"));
        t->cellAt(1, 0).firstCursorPosition().insertText(QStringLiteral("12"));
        t->cellAt(1, 1).firstCursorPosition().insertText(QStringLiteral("34"));
        break;
    }
    default:
        break;
    }
    const QByteArray stored = RichDocument::toStored(doc);
    const QString rich = RichDocument::plainTextOfStored(stored);
    const QString light = lv::StoredPlainText(stored);
    QCOMPARE(withoutBlanks(light), withoutBlanks(rich));
    // Paragraphs stay apart: the two option lines are not glued into one line.
    QCOMPARE(light.count(u'\n') >= rich.trimmed().count(u'\n'), true);
    QVERIFY(!light.contains(QStringLiteral("data:")));
}

void TestStoredText::plainAndBroken_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain text of an import") << QStringLiteral("导入的题目 <b>").toUtf8() << QStringLiteral("导入的题目 <b>");
    QTest::newRow("fragment") << QByteArray("<p>x &amp; y</p><p>z</p>") << QStringLiteral("x & y\nz");
    // Text before the broken image is kept, and the unfinished tag and its data are dropped.
    QTest::newRow("unclosed tag") << QByteArray("<body><p>abc<img src=\"data:image/png;base64,AAAA") << QStringLiteral("abc");
    // Each bad reference yields nothing, and the lone & stays as it is. The spaces remain, so "a"
    // is followed by four spaces: three around the dropped references and one before the &.
    QTest::newRow("bad reference") << QByteArray("<body>a &#xZZ; &#1114112; &bogus; & b</body>") << QStringLiteral("a    & b");
    QTest::newRow("comment and style") << QByteArray("<html><head><style>p{}</style></head><body><!-- x -->t</body></html>")
                                       << QStringLiteral("t");
    // Input of only whitespace gives an empty string.
    QTest::newRow("blank") << QByteArray(" \r\n") << QString();
}

void TestStoredText::plainAndBroken()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, text);
    QCOMPARE(lv::StoredPlainText(stored), text);
}

QTEST_MAIN(TestStoredText)
#include "tst_storedtext.moc"
