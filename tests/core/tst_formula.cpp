#include "DocumentImages.h"
#include "core/FormulaText.h"
#include "core/HtmlText.h"
#include "core/documents/Formula.h"
#include "core/documents/RichDocument.h"
#include "core/documents/RtfReader.h"
#include "core/documents/RtfWriter.h"
#include "core/documents/WordMath.h"
#include "papers/documents/PaperDocuments.h"
#include "transfer/MoodleXml.h"

#include <QProcess>
#include <QStandardPaths>

#include <QBuffer>

#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

using namespace lv;
using fx::images;

namespace {

// Share of pixels drawn (not transparent, not white): a typeset formula has some, an empty or
// blank picture none.
qreal inked(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int ink = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            if (qAlpha(p) > 128 && qGray(p) < 128)
                ++ink;
        }
    return qreal(ink) / (argb.width() * argb.height());
}

} // namespace

class TestFormula final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_cache.isValid());
        qputenv("LV_FORMULA_CACHE", m_cache.path().toLocal8Bit());
        QVERIFY2(!FormulaRenderer::helperPath().isEmpty(), "lvmath is built beside the tests' programs");
    }
    void cleanupTestCase() { FormulaRenderer::instance().stop(); }

    // Typeset, stored, read back: the picture shows and the source comes back unchanged.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("tex");
        QTest::addColumn<bool>("display");
        QTest::newRow("fraction") << QStringLiteral("\\frac{a+b}{2}") << false;
        QTest::newRow("root") << QStringLiteral("\\sqrt[3]{x^2+1}") << false;
        QTest::newRow("sum") << QStringLiteral("\\sum_{i=1}^{n} i^2 = \\frac{n(n+1)(2n+1)}{6}") << true;
        QTest::newRow("matrix") << QStringLiteral("\\begin{pmatrix}1 & 2\\\\ 3 & 4\\end{pmatrix}") << true;
        QTest::newRow("chemical equation") << QStringLiteral("\\ce{2H2 + O2 ->[点燃] 2H2O}") << false;
        QTest::newRow("Chinese text") << QStringLiteral("S_{\\text{圆}} = \\pi r^2 \\quad \\text{（面积）}") << false;
        QTest::newRow("quadratic") << QStringLiteral("x^2-5x+6=0") << false;
    }
    void roundTrip()
    {
        QFETCH(QString, tex);
        QFETCH(bool, display);
        const Formula formula{tex, display};
        QTextDocument doc;
        QTextCursor cursor(&doc);
        cursor.insertText(QStringLiteral("解："));
        QString error;
        QVERIFY2(Formulas::insert(cursor, formula, &error), qPrintable(error));
        cursor.insertText(QStringLiteral("。"));

        const QByteArray stored = RichDocument::toStored(doc);
        QVERIFY(stored.contains("data:image/png;lvtex="));
        QTextDocument back;
        RichDocument::loadStored(back, stored);
        QCOMPARE(RichDocument::plainText(back), QStringLiteral("解：。"));
        const QList<QTextImageFormat> pictures = images(back);
        QCOMPARE(pictures.size(), 1);
        QCOMPARE(Formulas::ofImageName(pictures.first().name()), formula);
        QCOMPARE(Formulas::at(back, 2), formula);
        // A reader that knows nothing of formulas (an older release) still finds a picture there.
        const QImage picture = RichDocument::imageOfDataUri(pictures.first().name());
        QVERIFY(!picture.isNull());
        QVERIFY(pictures.first().width() > 8 && pictures.first().height() > 8);
        QVERIFY2(inked(picture) > 0.02, qPrintable(QString::number(inked(picture))));
        // Stored once more, it is the same bytes: nothing drifts on every save.
        QCOMPARE(RichDocument::toStored(back), stored);
    }

    void texErrorsAreReported_data()
    {
        QTest::addColumn<QString>("tex");
        QTest::newRow("unclosed brace") << QStringLiteral("\\frac{a}{");
        QTest::newRow("unknown command") << QStringLiteral("\\nosuchcommand{x}");
        QTest::newRow("blank") << QStringLiteral("   ");
    }
    void texErrorsAreReported()
    {
        QFETCH(QString, tex);
        QTextDocument doc;
        QTextCursor cursor(&doc);
        QString error;
        QVERIFY(!Formulas::insert(cursor, {tex, false}, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(doc.isEmpty());
    }

    // A document's formulas go to the typesetter together (more than one pass of it): each
    // comes back as it does alone, and a TeX error stays with its own formula.
    void typesetTogether()
    {
        const Formula alone{QStringLiteral("\\sum_{k=1}^{n} k^2"), true};
        QString error;
        const QImage single = Formulas::picture(alone, 1.0, nullptr, &error);
        QVERIFY2(!single.isNull(), qPrintable(error));
        FormulaRenderer::instance().clearMemory();
        QDir cache(m_cache.path());
        for (const QString &svg : cache.entryList({QStringLiteral("*.svg")}))
            QVERIFY(cache.remove(svg));

        const Formula broken{QStringLiteral("\\frac{1}{"), false};
        QList<Formula> formulas;
        for (int i = 0; i < 70; ++i)
            formulas.append({QStringLiteral("x_{%1}+\\sqrt{%1}").arg(i), i % 2 == 0});
        formulas.insert(33, broken);
        formulas.insert(50, alone);
        formulas.append(formulas.first()); // twice in one document
        QVERIFY2(FormulaRenderer::instance().prepare(formulas, &error), qPrintable(error));
        // Kept now: no typesetter is needed for any of them.
        qputenv("LV_MATH_HELPER", "/nonexistent/lvmath");
        FormulaRenderer::instance().stop();
        QCOMPARE(Formulas::picture(alone, 1.0), single);
        QVERIFY(FormulaRenderer::instance().svg(broken, &error).isEmpty());
        QVERIFY2(error.startsWith(QStringLiteral("公式有误")) && !error.contains(QStringLiteral("lvmath")), qPrintable(error));
        for (const Formula &formula : std::as_const(formulas)) {
            if (formula == broken)
                continue;
            const QByteArray svg = FormulaRenderer::instance().svg(formula, &error);
            QVERIFY2(svg.startsWith("<svg"), qPrintable(formula.tex + error));
        }
        qunsetenv("LV_MATH_HELPER");
    }

    // TeX written as text becomes formulas; a lone dollar (a price) stays text; the text form
    // gives the markup back.
    void markupInText()
    {
        QTextDocument doc;
        doc.setPlainText(QStringLiteral("圆的方程 $$x^2+y^2=1$$ 和 \\(a_1\\)，单价 $5，错误 \\(\\frac{1}{\\)。"));
        QStringList errors;
        QCOMPARE(Formulas::typesetMarkup(doc, &errors), 2);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(images(doc).size(), 2);
        QCOMPARE(Formulas::plainTextWithTex(doc),
                 QStringLiteral("圆的方程 $$x^2+y^2=1$$ 和 \\(a_1\\)，单价 $5，错误 \\(\\frac{1}{\\)。"));
        const QString html = Formulas::htmlWithTex(doc);
        QVERIFY(html.contains(QStringLiteral("$$x^2+y^2=1$$")));
        QVERIFY(html.contains(QStringLiteral("\\(a_1\\)")));
        QVERIFY(!html.contains(QStringLiteral("lvtex=")));
    }

    void storedHtmlAsTex()
    {
        QTextDocument doc;
        QTextCursor cursor(&doc);
        QVERIFY(Formulas::insert(cursor, {QStringLiteral("a<b \\& c"), false}));
        const QString html = FormulaImagesAsTex(QString::fromUtf8(RichDocument::toStored(doc)));
        QVERIFY2(html.contains(QStringLiteral("\\(a&lt;b \\&amp; c\\)")), qPrintable(html));
        QVERIFY(!html.contains(QStringLiteral("<img")));
    }

    // Moodle gets TeX that its filters typeset; a plain picture beside it stays a file.
    void moodleExportWritesTex()
    {
        QTextDocument doc;
        QTextCursor cursor(&doc);
        cursor.insertText(QStringLiteral("求 "));
        QVERIFY(Formulas::insert(cursor, {QStringLiteral("\\int_0^1 x\\,dx"), true}));
        QImage red(4, 4, QImage::Format_RGB32);
        red.fill(Qt::red);
        QTextImageFormat picture;
        picture.setName(RichDocument::addImage(doc, red));
        cursor.insertImage(picture);
        ExchangeQuestion q;
        q.baseKind = 4;
        q.name = QStringLiteral("积分");
        q.body = RichDocument::toStored(doc);
        q.answers = {QStringLiteral("1/2")};
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QString error;
        QVERIFY2(MoodleXml::write(out, {q}, &error), qPrintable(error));
        const QString xml = QString::fromUtf8(out.data());
        QVERIFY2(xml.contains(QStringLiteral("$$\\int_0^1 x\\,dx$$")), qPrintable(xml.left(2000)));
        QVERIFY(!xml.contains(QStringLiteral("lvtex")));
        QCOMPARE(xml.count(QStringLiteral("<file ")), 1);
    }

    // The paper file: the formula is a picture at print resolution with its LaTeX beside it;
    // our reader turns it back into an editable formula.
    void rtfKeepsTheSource()
    {
        const Formula formula{QStringLiteral("\\sqrt{x}+\\text{根}"), false};
        QTextDocument doc;
        QTextCursor cursor(&doc);
        QVERIFY(Formulas::insert(cursor, formula));
        const QSizeF shown(images(doc).first().width(), images(doc).first().height());
        const QByteArray rtf = RtfWriter::toRtf(doc);
        QVERIFY(rtf.contains("wzDescription"));
        QTextDocument back;
        QTextCursor in(&back);
        QVERIFY(RtfReader::read(rtf, in));
        const QList<QTextImageFormat> pictures = images(back);
        QCOMPARE(pictures.size(), 1);
        QCOMPARE(Formulas::ofImageName(pictures.first().name()), formula);
        QVERIFY(qAbs(pictures.first().width() - shown.width()) < 1.0);
        // Drawn at about 300 dpi: three times as many pixels as shown at 96 dpi.
        QVERIFY(RichDocument::imageOf(back, pictures.first().name()).width() >= 3 * shown.width());
    }

    // The PDF paper draws a formula as vectors in its place on the line (no picture is embedded
    // for it) while other pictures stay pictures; a formula the typesetter cannot give keeps its
    // stored picture.
    void pdfPaper_data()
    {
        QTest::addColumn<bool>("typesetter");
        QTest::newRow("typeset as vectors") << true;
        QTest::newRow("typesetter missing") << false;
    }
    void pdfPaper()
    {
        QFETCH(bool, typesetter);
        for (const char *tool : {"pdfimages", "pdftotext", "pdftoppm"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QFAIL("pdfimages, pdftotext and pdftoppm (poppler-utils) are needed: bash scripts/deps.sh");
        }
        // Never typeset before, so nothing of it is kept.
        const Formula formula{typesetter ? QStringLiteral("\\frac{1}{2}+\\text{根号}") : QStringLiteral("\\frac{1}{7}+\\text{根号}"),
                              false};
        QImage stored(40, 20, QImage::Format_RGB32);
        stored.fill(Qt::blue);
        QImage photo(30, 30, QImage::Format_RGB32);
        photo.fill(Qt::red);
        QTextDocument doc;
        QTextCursor cursor(&doc);
        cursor.insertText(QStringLiteral("一、计算 "));
        QTextImageFormat picture;
        picture.setName(Formulas::dataUri(formula, stored));
        doc.addResource(QTextDocument::ImageResource, QUrl(picture.name()), stored);
        picture.setWidth(40);
        picture.setHeight(20);
        picture.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        cursor.insertImage(picture);
        cursor.insertText(QStringLiteral(" 的值。"));
        cursor.insertBlock();
        QTextImageFormat other;
        other.setName(RichDocument::addImage(doc, photo));
        other.setWidth(30);
        other.setHeight(30);
        cursor.insertImage(other);

        if (!typesetter) {
            FormulaRenderer::instance().stop();
            qputenv("LV_MATH_HELPER", "/nonexistent/lvmath");
        }
        const QString path = m_cache.filePath(QStringLiteral("paper.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QString error;
        const bool written = WritePaperPdf(doc, &file, &error);
        qunsetenv("LV_MATH_HELPER");
        QVERIFY2(written, qPrintable(error));
        file.close();

        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(30000));
        // <word xMin=".." yMin=".." xMax=".." yMax="..">text</word>
        QHash<QString, QRectF> words;
        static const QRegularExpression word(QStringLiteral(
            "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
        for (const QRegularExpressionMatch &m : word.globalMatch(QString::fromUtf8(text.readAllStandardOutput())))
            words.insert(m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                               QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())));
        QVERIFY2(words.contains(QStringLiteral("一、计算")), qPrintable(QStringList(words.keys()).join(QLatin1Char(' '))));
        QProcess list;
        list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
        QVERIFY(list.waitForFinished(30000));
        // Two heading rows, then one row a picture: page num type width height ...
        const QStringList rows = QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
        QStringList sizes;
        for (const QString &row : rows) {
            const QStringList cells = row.simplified().split(QLatin1Char(' '));
            sizes << cells.value(3) + QLatin1Char('x') + cells.value(4);
        }
        sizes.sort();
        const QStringList expected = typesetter ? QStringList{QStringLiteral("30x30")}
                                                : QStringList{QStringLiteral("30x30"), QStringLiteral("40x20")};
        QCOMPARE(sizes, expected);

        // The formula is drawn between the words around it: the page drawn at 72 dpi (a pixel a
        // point, as pdftotext measures) has ink there.
        QProcess draw;
        draw.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                                QStringLiteral("-singlefile"), path, m_cache.filePath(QStringLiteral("page"))});
        QVERIFY(draw.waitForFinished(30000));
        const QImage page(m_cache.filePath(QStringLiteral("page.png")));
        QVERIFY(!page.isNull());
        const QRectF head = words.value(QStringLiteral("一、计算"));
        const QRectF rest = words.value(QStringLiteral("的值。"));
        QVERIFY(rest.left() - head.right() > 20);
        const QRect slot = QRectF(QPointF(head.right() + 2, head.top() - 4), QPointF(rest.left() - 2, head.bottom() + 4)).toRect();
        QVERIFY2(inked(page.copy(slot)) > 0.03, qPrintable(QString::number(inked(page.copy(slot)))));
    }

    // Word's own equations in RTF become editable formulas; one that cannot be read shows the
    // picture Word gives with it, or the visible mark when there is none.
    void wordEquationsInRtf_data()
    {
        QTest::addColumn<bool>("pandoc");
        QTest::newRow("converted") << true;
        QTest::newRow("pandoc missing") << false;
    }
    void wordEquationsInRtf()
    {
        QFETCH(bool, pandoc);
        QImage red(8, 4, QImage::Format_RGB32);
        red.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
        const QByteArray fallback = "{\\*\\mmathPict{\\pict\\pngblip\\picw8\\pich4 " + png.toHex() + "}}";
        const QByteArray rtf =
            "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0 Times;}}{\\*\\mmathPr\\mmathFont34\\mdispDef1}\n"
            "\\pard \\'bd\\'e2 {\\mmath{\\*\\moMath{\\*\\msSup{\\*\\msSupPr{\\*\\mctrlPr\\i}}{\\me{\\mr\\mscr0\\msty2\\i x}}"
            "{\\msup{\\mr 2}}}{\\mr -5x+6=0}}}" + fallback + "\\par\n"
            "{\\mmath{\\*\\moMathPara{\\*\\moMath{\\*\\mf{\\*\\mfPr{\\*\\mctrlPr}}{\\mnum{\\mr a+b}}{\\mden{\\mr 2}}}}}}\\par\n"
            "{\\mmath{\\*\\moMath{\\*\\mnary{\\*\\mnaryPr{\\mchr \\u8721?}{\\mlimLoc undOvr}}{\\msub{\\mr k=1}}"
            "{\\msup{\\mr n}}{\\me{\\mr k}}}}}\\par\n"
            "{\\mmath{\\*\\moMath}}" + fallback + "\\par\n"
            "{\\mmath{\\*\\moMath{\\*\\mbox}}}\\par}";
        if (!pandoc)
            qputenv("LV_PANDOC", "/nonexistent/pandoc");
        QTextDocument doc;
        QTextCursor cursor(&doc);
        QString error, note;
        const bool read = RtfReader::read(rtf, cursor, &error, &note);
        qunsetenv("LV_PANDOC");
        QVERIFY2(read, qPrintable(error));
        QStringList found;
        for (const QTextImageFormat &image : images(doc)) {
            const Formula formula = Formulas::ofImageName(image.name());
            found << (formula.isNull() ? QStringLiteral("picture") : (formula.display ? QStringLiteral("d:") : QStringLiteral("i:")) + QString(formula.tex).remove(QLatin1Char(' ')));
        }
        QVERIFY2(doc.toPlainText().startsWith(QStringLiteral("解")), qPrintable(found.join(QLatin1Char(' '))));
        if (pandoc) {
            QCOMPARE(found, (QStringList{QStringLiteral("i:x^{2}-5x+6=0"), QStringLiteral("d:\\frac{a+b}{2}"),
                                         QStringLiteral("i:\\sum_{k=1}^{n}k"), QStringLiteral("picture")}));
        } else {
            QCOMPARE(found, (QStringList{QStringLiteral("picture"), QStringLiteral("picture")}));
        }
        // The last has neither math that reads nor a picture: the mark, and a note about it.
        QCOMPARE(doc.toPlainText().count(RtfReader::unshownPicture()), pandoc ? 1 : 3);
        QVERIFY(note.contains(RtfReader::unshownPicture()));
        QVERIFY(!doc.toPlainText().contains(QStringLiteral("a+b")));
    }

    // The OMML written for an RTF math zone is well-formed XML whatever the zone holds.
    void wordEquationMirror_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fraction") << QByteArray("{\\mmath{\\*\\moMath{\\*\\mf{\\mnum{\\mr a}}{\\mden{\\mr b}}}}}")
                                  << QStringLiteral("<m:oMath><m:f><m:num><m:r><m:t xml:space=\"preserve\">a</m:t></m:r></m:num>"
                                                    "<m:den><m:r><m:t xml:space=\"preserve\">b</m:t></m:r></m:den></m:f></m:oMath>");
        QTest::newRow("markup characters and a value") << QByteArray("{\\mmath{\\*\\mnary{\\mchr <}{\\me{\\mr a&\\'3c\"}}}}")
                                  << QStringLiteral("<m:oMath><m:nary><m:chr m:val=\"&lt;\"/><m:e><m:r><m:t xml:space=\"preserve\">"
                                                    "a&amp;&lt;&quot;</m:t></m:r></m:e></m:nary></m:oMath>");
        QTest::newRow("cut short") << QByteArray("{\\mmath{\\*\\moMath{\\*\\mf{\\mnum{\\mr a")
                                   << QStringLiteral("<m:oMath><m:f><m:num><m:r><m:t xml:space=\"preserve\">a</m:t></m:r></m:num></m:f></m:oMath>");
        QTest::newRow("no math") << QByteArray("{\\mmath{\\*\\mmathPict{\\pict 00}}}") << QString();
        QTest::newRow("too large") << QByteArray("{\\mmath{\\mr ") + QByteArray(WordMath::MaxZoneBytes, 'x') + "}}" << QString();
    }
    void wordEquationMirror()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, expected);
        QCOMPARE(WordMath::ommlOfRtf(zone), expected);
    }

    // A tool tip of a stem (the import preview's) shows its formulas as formulas, not TeX and
    // not nothing; a stem without formulas stays plain text; a long one is cut.
    void toolTipShowsFormulas()
    {
        QTextDocument doc;
        QTextCursor cursor(&doc);
        cursor.insertText(QStringLiteral("解方程 <1> "));
        const Formula formula{QStringLiteral("x^2-5x+6=0"), false};
        QVERIFY(Formulas::insert(cursor, formula));
        cursor.insertText(QStringLiteral(" 并检验。"));
        const QString tip = Formulas::toolTipOfStored(RichDocument::toStored(doc), 300);
        QVERIFY(Qt::mightBeRichText(tip));
        QTextDocument shown;
        shown.setHtml(tip);
        QCOMPARE(shown.toPlainText(), QStringLiteral("解方程 <1> \uFFFC 并检验。"));
        const QList<QTextImageFormat> pictures = images(shown);
        QCOMPARE(pictures.size(), 1);
        QCOMPARE(Formulas::ofImageName(pictures.first().name()), formula);
        // The picture itself comes from the tip (a data URI), as a label showing it loads it.
        QVERIFY(!shown.resource(QTextDocument::ImageResource, QUrl(pictures.first().name())).isNull());

        QCOMPARE(Formulas::toolTipOfStored(StoredHtmlOfPlain(QStringLiteral(" 首都是哪里？ ")), 300),
                 QStringLiteral("首都是哪里？"));
        cursor.insertText(QString(400, QLatin1Char('x')));
        QTextDocument cut;
        cut.setHtml(Formulas::toolTipOfStored(RichDocument::toStored(doc), 50));
        QVERIFY2(cut.toPlainText().size() <= 51 && cut.toPlainText().endsWith(u'…'), qPrintable(cut.toPlainText()));
    }

    // Typeset once per machine: the second time comes from memory, and after a restart from the
    // disk cache, without the typesetter.
    void cached()
    {
        const Formula formula{QStringLiteral("e^{i\\pi}+1=0"), true};
        QString error;
        const QByteArray first = FormulaRenderer::instance().svg(formula, &error);
        QVERIFY2(!first.isEmpty(), qPrintable(error));
        FormulaRenderer::instance().stop();
        FormulaRenderer::instance().clearMemory();
        qputenv("LV_MATH_HELPER", "/nonexistent/lvmath");
        QCOMPARE(FormulaRenderer::instance().svg(formula, &error), first);
        QVERIFY(FormulaRenderer::instance().svg({QStringLiteral("y=2x"), false}, &error).isEmpty());
        QVERIFY(error.contains(QStringLiteral("lvmath")));
        qunsetenv("LV_MATH_HELPER");
        QVERIFY(!FormulaRenderer::instance().svg({QStringLiteral("y=2x"), false}, &error).isEmpty());
    }

    // Paper pictures (300 dpi) are drawn once per machine: a program started again writes the
    // same picture from the disk cache with neither the typesetter nor the typeset SVG; a
    // damaged cached picture is drawn again.
    void printPicturesKept()
    {
        const Formula formula{QStringLiteral("\\int_0^1 x^2\\,dx=\\frac{1}{3}"), true};
        QTextDocument doc;
        QTextCursor cursor(&doc);
        QVERIFY(Formulas::insert(cursor, formula));
        const QSizeF shown(images(doc).first().width(), images(doc).first().height());
        const auto printed = [&doc] {
            QTextDocument back;
            QTextCursor in(&back);
            if (!RtfReader::read(RtfWriter::toRtf(doc), in) || images(back).size() != 1)
                return QImage();
            return RichDocument::imageOf(back, images(back).first().name());
        };
        const QImage first = printed();
        QVERIFY(first.width() >= 3 * shown.width());
        QDir cache(m_cache.path());
        const QStringList pictures = cache.entryList({QStringLiteral("*dpi.png")});
        QVERIFY2(!pictures.isEmpty(), qPrintable(cache.entryList().join(QLatin1Char(' '))));
        for (const QString &svg : cache.entryList({QStringLiteral("*.svg")}))
            QVERIFY(cache.remove(svg));
        FormulaRenderer::instance().stop();
        FormulaRenderer::instance().clearMemory();
        qputenv("LV_MATH_HELPER", "/nonexistent/lvmath");
        QCOMPARE(printed(), first);
        qunsetenv("LV_MATH_HELPER");

        for (const QString &picture : pictures) {
            QFile damaged(cache.filePath(picture));
            QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
            damaged.write("\x89PNG\r\n\x1a\n broken");
        }
        FormulaRenderer::instance().clearMemory();
        QCOMPARE(printed(), first);
    }

private:
    QTemporaryDir m_cache;
};

QTEST_MAIN(TestFormula)
#include "tst_formula.moc"
