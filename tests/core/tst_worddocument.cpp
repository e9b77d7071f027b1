/*
 * Reads a Word worksheet that pandoc builds from Markdown into a QTextDocument through
 * WordDocument::read. It then checks the formulas, pictures and table that come back, and checks
 * that SplitWorksheet cuts the block texts into questions. A data-driven test checks the errors
 * for a missing file, a file that is not a zip and a file of an unsupported type. LV_FORMULA_CACHE
 * points into the test's temporary directory, and FormulaRenderer is stopped once all tests end.
 */
#include "DocumentImages.h"
#include "LibreOffice.h"
#include "bank/WorksheetSplitter.h"
#include "core/documents/Formula.h"
#include "core/documents/RichDocument.h"
#include "core/documents/RtfReader.h"
#include "core/documents/WordDocument.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>
#include <QtTest>

using namespace lv;
using fx::images;

class TestWordDocument final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set before any document is read, so whatever uses LV_FORMULA_CACHE writes under m_dir
        // and is removed with it.
        qputenv("LV_FORMULA_CACHE", m_dir.filePath(QStringLiteral("cache")).toLocal8Bit());
        // Without pandoc on the PATH no worksheet can be written, so the whole test case fails at
        // once.
        if (QStandardPaths::findExecutable(QStringLiteral("pandoc")).isEmpty())
            QFAIL("pandoc is needed: bash scripts/deps.sh");
    }
    void cleanupTestCase() { FormulaRenderer::instance().stop(); }

    // A worksheet as Word keeps it: auto-numbered questions, a picture, a table and OMML
    // formulas (pandoc writes the .docx from Markdown). It opens with its numbers as text, the
    // formulas editable, the picture and table kept, and splits into questions.
    void opensAndSplits()
    {
        // The picture is saved in the directory handed to wordFromMarkdown, so the Markdown's
        // pic.png reference finds it.
        QImage red(60, 40, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(m_dir.filePath(QStringLiteral("pic.png"))));
        const QString docx = fx::wordFromMarkdown(m_dir.path(), QStringLiteral("sheet"),
                                                  QStringLiteral("一、选择题\n\n"
                                                                 "1. 方程 $x^2-5x+6=0$ 的根是（ ）\n\n"
                                                                 "    A. $x=2$ 或 $x=3$ B. $x=1$ C. $x=-2$ D. $x=6$\n\n"
                                                                 "    答案：A\n\n"
                                                                 "二、填空题\n\n"
                                                                 "2. 如图 ![](pic.png) 所示的矩形面积是＿＿＿＿。\n\n"
                                                                 "$$S=\\frac{a+b}{2}h$$\n\n"
                                                                 "| 甲 | 乙 |\n|----|----|\n| 1  | 2  |\n"));
        QVERIFY(!docx.isEmpty());

        QTextDocument doc;
        QTextCursor cursor(&doc);
        QString error;
        QString note;
        QStringList stages;
        // The stage callback records each stage name once and returns true for every stage.
        QVERIFY2(WordDocument::read(docx, cursor, &error, &note,
                                    [&stages](const QString &stage) {
                                        if (!stages.contains(stage))
                                            stages << stage;
                                        return true;
                                    }),
                 qPrintable(error));
        // A successful read must also leave no note.
        QVERIFY2(note.isEmpty(), qPrintable(note));
        QVERIFY(!stages.isEmpty());
        const QList<QTextImageFormat> pictures = images(doc);
        int formulas = 0;
        for (const QTextImageFormat &p : pictures)
            formulas += Formulas::ofImageName(p.name()).isNull() ? 0 : 1;
        // The Markdown holds seven formulas: six inline in question 1 and the displayed area
        // formula. With pic.png that makes eight images.
        QCOMPARE(formulas, 7);
        QCOMPARE(pictures.size(), 8);
        // The displayed formula comes back as TeX between $$ signs, spaced as the expected string
        // shows.
        QVERIFY(Formulas::plainTextWithTex(doc).contains(QStringLiteral("$$S = \\frac{a + b}{2}h$$")));
        bool table = false;
        // The table is looked for only among the root frame's direct children.
        for (QTextFrame *frame : doc.rootFrame()->childFrames())
            table = table || qobject_cast<QTextTable *>(frame);
        QVERIFY(table);

        QStringList lines;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            lines << b.text();
        // SplitWorksheet sees only the plain text of each block, one line per block.
        const WorksheetSplit split = SplitWorksheet(lines);
        QCOMPARE(split.questions.size(), 2);
        QCOMPARE(split.questions.at(0).baseKind, 1);
        // The answer line under question 1 gives its answer A.
        QCOMPARE(split.questions.at(0).answer, QStringLiteral("A"));
        QCOMPARE(split.questions.at(1).baseKind, 4);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        // An empty name means no file is written, and none.docx is read instead.
        QTest::newRow("missing") << QString() << QByteArray() << QStringLiteral("找不到文件");
        QTest::newRow("not a document") << QStringLiteral("x.docx") << QByteArray("not a zip")
                                        << QStringLiteral("文档无法转换");
        QTest::newRow("other type") << QStringLiteral("x.pdf") << QByteArray("%PDF-1.4") << QStringLiteral("不支持");
    }
    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QString path = m_dir.filePath(name.isEmpty() ? QStringLiteral("none.docx") : name);
        if (!name.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QTextDocument doc;
        QTextCursor cursor(&doc);
        QString got;
        // Each refusal must return false with an error containing the row's text, and must leave
        // the document empty.
        QVERIFY(!WordDocument::read(path, cursor, &got));
        QVERIFY2(got.contains(error), qPrintable(got));
        QVERIFY(doc.isEmpty());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestWordDocument)
#include "tst_worddocument.moc"
