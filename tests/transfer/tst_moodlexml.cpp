/*
 * Tests the Moodle XML exchange: questions built in one test bank are exported through
 * ExchangeTransfer into an in-memory buffer, then imported into a fresh bank of the same engine
 * and compared field by field. Other cases feed hand-written quiz XML to the importer and check
 * counts, report lines, stored bodies and catalog paths, or check that broken input fails with a
 * line-numbered message and leaves the bank empty. readLikeMoodle parses exported files on its own
 * to check answers, fractions, grades and file references. The formula cases point
 * LV_FORMULA_CACHE at a temporary directory and skip when no formula helper is available.
 */
#include "DocumentImages.h"
#include "FailingDevice.h"
#include "Fixtures.h"

#include "bank/CatalogTree.h"
#include "bank/QuestionEntry.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/documents/RichDocument.h"
#include "transfer/ExchangeTransfer.h"
#include "transfer/MoodleXml.h"
#include "transfer/documents/ExchangeFormulas.h"

#include <QBuffer>
#include <QImage>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>

using namespace lv;

namespace {

// Builds a stored rich document holding the text followed by an 8×6 picture filled with one
// colour. makeQuestion gives the stem and the analysis different colours, so their pictures
// differ.
QByteArray richWithPicture(const QString &text, Qt::GlobalColor colour)
{
    QTextDocument doc;
    QTextCursor c(&doc);
    c.insertText(text);
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(colour);
    QTextImageFormat f;
    // The image format refers to the picture by the name that addImage returns for it in doc.
    f.setName(RichDocument::addImage(doc, img));
    c.insertImage(f);
    // The document, picture included, is turned into the byte form that question fields hold.
    return RichDocument::toStored(doc);
}

// Passed to importDevice as the function that turns stored bodies into plain text, and used by the
// checks to compare bodies by their words.
QString plain(const QByteArray &stored)
{
    return RichDocument::plainTextOfStored(stored);
}

// Scans the parallel lists KindTypes and KindIds for the first kind whose type equals base.
// Returns an empty id when no kind has that base.
QString kindOfBase(int base)
{
    for (qsizetype i = 0; i < MainData().KindIds.size(); ++i)
        if (MainData().KindTypes.at(i).toInt() == base)
            return MainData().KindIds.at(i);
    return {};
}

// Creates and saves one question of base type 1 to 5 under catalogId. n varies the level as 1 + n
// % 3 (n=4 gives level 2), gives a memo only to odd n, and picks the true/false answer. Each base
// type fills its own answer field.
QuestionRecord makeQuestion(int base, const QString &catalogId, int n)
{
    QuestionRecord q = QuestionRules::NewQuestion();
    q.catalogid = catalogId;
    q.kind = kindOfBase(base);
    q.qlevel = QString::number(1 + n % 3);
    q.writer = QStringLiteral("王老师");
    q.memo = n % 2 ? QStringLiteral("备注%1").arg(n) : QString();
    // The stem carries markup-like text and a literal "]]>" as plain characters, and these must
    // come back unchanged after export and import.
    q.question = richWithPicture(QStringLiteral("第%1题 <b>&amp;</b> ]]> 题干").arg(n), Qt::red);
    q.analyse = richWithPicture(QStringLiteral("解析%1").arg(n), Qt::blue);
    switch (base) {
    case 1: q.adx = QStringLiteral("E"); break;
    case 2: q.adxt = QStringLiteral("101001"); break;
    case 3: q.apd = n % 2 ? QStringLiteral("对") : QStringLiteral("错"); break;
    case 4: q.awbjq = QStringLiteral("精确/答案 <x>"); break;
    case 5: q.awb = richWithPicture(QStringLiteral("参考答案"), Qt::green); break;
    }
    // The saving rules are given the plain stem and the plain reference answer before the record
    // is saved. This is the same order the other tests use for hand-built questions.
    QuestionRules::ApplySavingRules(q, plain(q.question), plain(q.awb), 0);
    QuestionStore::Save(q);
    return q;
}

// Walks up the pid chain of kx_catalog, prepending each caption, so the list runs from the root
// down to catalogId. The walk ends when the pid lookup yields an empty string. An empty id gives
// an empty list.
QStringList pathOf(const QString &catalogId)
{
    QStringList path;
    QString at = catalogId;
    while (!at.isEmpty()) {
        path.prepend(CatalogTree::captionOf(at));
        // pathOf reads the bank that is open at the time, so paths must be taken before that bank
        // is closed.
        at = MainData().scalar(QStringLiteral("select pid from kx_catalog where id=:id"), {{QStringLiteral("id"), at}}).toString();
    }
    return path;
}

int questionCount()
{
    return MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt();
}

// Imports xml from a read-only buffer with no chosen catalog (an empty id) and plain as the text
// function. The remaining parameters of importDevice keep their defaults.
OutcomeWith<ExchangeImportCounts> importText(const QByteArray &xml)
{
    QBuffer buffer;
    buffer.setData(xml);
    buffer.open(QIODevice::ReadOnly);
    return ExchangeTransfer::importDevice(buffer, QString(), plain);
}

} // namespace

// Qt Test slots. Each *_data slot fills the rows that its test runs once per row. The ones calling
// addEngineRows run the test once per database engine.
class TestMoodleXml : public QObject
{
    Q_OBJECT

private slots:
    // The cache directory is set in the environment before any test runs and lives as long as the
    // test object.
    void initTestCase() { qputenv("LV_FORMULA_CACHE", m_formulaCache.path().toLocal8Bit()); }
    // Stops the shared formula renderer once the last test has run.
    void cleanupTestCase() { FormulaRenderer::instance().stop(); }
    void roundTrip_data() { addEngineRows(); }
    void roundTrip();
    void foreignFile();
    void malformed_data();
    void malformed();
    void failingDevice();
    void categoryNames();
    void pictureNamedOften_data();
    void pictureNamedOften();
    void deepCategories_data() { addEngineRows(); }
    void deepCategories();
    void importTable_data();
    void importTable();
    void optionsRoundTrip_data() { addEngineRows(); }
    void optionsRoundTrip();
    void texImport_data();
    void texImport();
    void formulaRoundTrip_data() { addEngineRows(); }
    void formulaRoundTrip();
    void typesetStops();

private:
    // Removed together with its contents when the test object is destroyed.
    QTemporaryDir m_formulaCache;
};

// Exports 15 questions (five base types, each in three catalogs) from one bank and imports the
// bytes into a fresh bank. Every field, the kind's base type, the catalog path and the importer id
// must match. A second import of the same bytes must add nothing.
void TestMoodleXml::roundTrip()
{
    QFETCH(QString, engine);
    QByteArray exported;
    QList<QuestionRecord> originals;
    QList<QStringList> paths;
    QList<int> bases;
    {
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        const QString maths = CatalogTree::addNode(QString(), QStringLiteral("数学"));
        // A caption containing "/" checks that the category separator survives, since categoryText
        // doubles a slash inside a name.
        const QString algebra = CatalogTree::addNode(maths, QStringLiteral("代数/方程"));
        const QString chinese = CatalogTree::addNode(QString(), QStringLiteral("语文"));
        CatalogTree::RenumberCatalog();
        int n = 0;
        // n runs from 1 to 15. Within each base type the catalogs come in the order algebra,
        // chinese, maths.
        for (int base = 1; base <= 5; ++base)
            for (const QString &c : {algebra, chinese, maths}) {
                originals << makeQuestion(base, c, ++n);
                bases << base;
            }
        QStringList gids;
        for (const QuestionRecord &q : originals) {
            gids << q.gid;
            // Paths are recorded now, while the first bank is open, because pathOf queries the
            // current bank.
            paths << pathOf(q.catalogid);
        }
        QBuffer out(&exported);
        out.open(QIODevice::WriteOnly);
        const OutcomeWith<MadeFile> r = ExchangeTransfer::exportQuestions(out, gids);
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(r.message, QStringLiteral("导出完成，共导出 15 道题"));
    }
    // Pictures go out as plugin file references with attached files, never as inline data URIs.
    QVERIFY(exported.contains("@@PLUGINFILE@@/image1.png"));
    QVERIFY(!exported.contains("data:image"));
    // Into another bank: the same questions under the same catalog paths.
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    // Set so that the check below can confirm that imported records carry the importing user in
    // importid.
    CurrentUser.Id = QStringLiteral("IMPORTER");
    const OutcomeWith<ExchangeImportCounts> r = importText(exported);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.imported, 15);
    QCOMPARE(r.message, QStringLiteral("导入完成，共导入 15 道题"));
    for (int i = 0; i < originals.size(); ++i) {
        const QuestionRecord &o = originals.at(i);
        const std::optional<QuestionRecord> q = QuestionStore::Load(o.gid);
        QVERIFY2(q.has_value(), qPrintable(o.title));
        QCOMPARE(q->question, o.question);
        QCOMPARE(q->analyse, o.analyse);
        QCOMPARE(q->awb, o.awb);
        QCOMPARE(q->title, o.title);
        QCOMPARE(q->questionsm, o.questionsm);
        QCOMPARE(q->answerkeyword, o.answerkeyword);
        QCOMPARE(q->adx, o.adx);
        QCOMPARE(q->adxt, o.adxt);
        QCOMPARE(q->apd, o.apd);
        QCOMPARE(q->awbjq, o.awbjq);
        QCOMPARE(q->qlevel, o.qlevel);
        QCOMPARE(q->writer, o.writer);
        QCOMPARE(q->memo, o.memo);
        // The kind is compared by its base type rather than by its id.
        QCOMPARE(MainData().KindTypeOf(q->kind), bases.at(i));
        QCOMPARE(pathOf(q->catalogid), paths.at(i));
        QCOMPARE(q->importid, QStringLiteral("IMPORTER"));
        QCOMPARE(q->iscompare, 1);
    }
    // Three catalogs, as in the first bank: 代数/方程 is created under 数学, and 数学 is reused for it
    // rather than made twice.
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_catalog")).toInt(), 3);
    // The same file again adds nothing.
    const OutcomeWith<ExchangeImportCounts> again = importText(exported);
    QVERIFY(again.ok);
    QCOMPARE(again.imported, 0);
    QCOMPARE(again.skippedExisting, 15);
    QCOMPARE(questionCount(), 15);
}

// Imports a hand-written file holding a course default category, an HTML choice question with an
// embedded file, a matching question the bank cannot store, and a short answer with a half-mark
// alternative.
void TestMoodleXml::foreignFile()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
  <question type="category"><category><text>$course$/top/Default for 物理/力学</text></category></question>
  <question type="multichoice">
    <name><text>牛顿</text></name>
    <questiontext format="html"><text><![CDATA[<p>哪一个是力的单位？<img src="@@PLUGINFILE@@/a%20b.png"></p>]]></text>
      <file name="a b.png" path="/" encoding="base64">iVBORw0KGgo=</file></questiontext>
    <single>true</single>
    <answer fraction="0"><text>焦耳</text></answer>
    <answer fraction="100"><text>牛顿</text></answer>
  </question>
  <question type="matching"><name><text>配对</text></name><questiontext><text>x</text></questiontext></question>
  <question type="shortanswer">
    <questiontext format="plain_text"><text>1+1=?</text></questiontext>
    <answer fraction="50"><text>two</text></answer>
    <answer fraction="100"><text>2</text></answer>
  </question>
</quiz>
)";
    const OutcomeWith<ExchangeImportCounts> r = importText(xml);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.imported, 2);
    QCOMPARE(r.skippedUnknown, 1);
    QCOMPARE(r.message, QStringLiteral("导入完成，共导入 2 道题；1 道题本题库无法保存，未导入"));
    // The question left out is named with its type and line; the half-mark answer is reported
    // as kept in the analysis.
    QCOMPARE(r.report.size(), 2);
    QCOMPARE(r.report.first().name, QStringLiteral("配对"));
    QCOMPARE(r.report.first().type, QStringLiteral("配对题（matching）"));
    QCOMPARE(r.report.first().line, 12);
    QVERIFY(!r.report.first().imported);
    QVERIFY(r.report.last().imported);
    QVERIFY(r.report.last().text.contains(QStringLiteral("two")));
    // The choice question, whose adx is B, is expected on the first row and the short answer on
    // the second.
    QSqlQuery q = MainData().query(QStringLiteral("select adx, question, title, catalogid, awbjq, questionsm from kx_question order by adx desc"));
    QVERIFY(q.next());
    // The 100 fraction sits on the second answer, so the key is B.
    QCOMPARE(q.value(0).toString(), QStringLiteral("B"));
    const QString body = QString::fromUtf8(q.value(1).toByteArray());
    QVERIFY2(body.contains(QStringLiteral("data:image/png;base64,iVBORw0KGgo=")), qPrintable(body));
    // Choice answers are written into the body as lettered lines.
    QVERIFY(body.contains(QStringLiteral("B. 牛顿")));
    // The title comes from the question's name element.
    QCOMPARE(q.value(2).toString(), QStringLiteral("牛顿"));
    // The course's default category is no catalog.
    QCOMPARE(pathOf(q.value(3).toString()), (QStringList{QStringLiteral("力学")}));
    QVERIFY(q.next());
    // The full-mark answer "2" becomes the exact answer. "two" at 50 only appears in the report.
    QCOMPARE(q.value(4).toString(), QStringLiteral("2"));
    // The plain_text question text is also kept as questionsm.
    QCOMPARE(q.value(5).toString(), QStringLiteral("1+1=?"));
}

// Each row is a broken file and a fragment its error message must contain. "第 N 行" names line N,
// the line where the importer gave up.
void TestMoodleXml::malformed_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("expected");
    const QByteArray good = "<question type=\"truefalse\"><questiontext><text>t</text></questiontext>"
                            "<answer fraction=\"100\"><text>true</text></answer></question>\n";
    QTest::newRow("unclosed tag") << QByteArray("<quiz>\n" + good + "<question type=\"essay\">\n<questiontext><text>x</text>\n</quiz>\n")
                                  << QStringLiteral("第 5 行");
    QTest::newRow("fraction not a number") << QByteArray("<quiz>\n" + good + "<question type=\"multichoice\"><questiontext><text>x</text></questiontext>\n"
                                                         "<answer fraction=\"abc\"><text>A</text></answer></question></quiz>")
                                           << QStringLiteral("第 4 行");
    QTest::newRow("no right answer") << QByteArray("<quiz>\n" + good + "\n<question type=\"multichoice\"><questiontext><text>x</text></questiontext>"
                                                   "<answer fraction=\"0\"><text>A</text></answer></question></quiz>")
                                     << QStringLiteral("第 4 行：选择题没有正确答案");
    QTest::newRow("other root") << QByteArray("<?xml version=\"1.0\"?>\n<html><quiz/></html>") << QStringLiteral("第 2 行");
    // An internal DTD declaring nested entities is refused, and the message names the DTD.
    QTest::newRow("entity bomb") << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE quiz [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>\n<quiz>&b;</quiz>")
                                 << QStringLiteral("DTD");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("第 1 行");
    QTest::newRow("not base64") << QByteArray("<quiz>\n" + good + "<question type=\"essay\"><questiontext><text>x</text>\n"
                                              "<file name=\"a.png\">\"onerror=x</file></questiontext></question></quiz>")
                                << QStringLiteral("第 4 行");
    QTest::newRow("type missing") << QByteArray("<quiz>\n" + good + "<question><questiontext><text>x</text></questiontext></question></quiz>")
                                  << QStringLiteral("第 3 行");
}

// Every row must fail with the common prefix and its fragment. Nothing may be stored: no questions
// and no catalogs, even when a valid question and a category come before the error.
void TestMoodleXml::malformed()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, expected);
    TestBank bank;
    BANK_OR_SKIP(bank);
    const OutcomeWith<ExchangeImportCounts> r = importText(xml);
    QVERIFY(!r.ok);
    QVERIFY2(r.message.contains(expected), qPrintable(r.message));
    QVERIFY2(r.message.startsWith(QStringLiteral("Moodle XML 文件格式错误")), qPrintable(r.message));
    QCOMPARE(r.imported, 0);
    QCOMPARE(questionCount(), 0);
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_catalog")).toInt(), 0);
}

// An export into a FailingDevice(3000) must fail with a message containing "disk full". An export
// to a path whose folder does not exist must fail and leave no file there.
void TestMoodleXml::failingDevice()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    const QString c = CatalogTree::addNode(QString(), QStringLiteral("数学"));
    QStringList gids;
    for (int i = 0; i < 20; ++i)
        gids << makeQuestion(1, c, i).gid;
    fx::FailingDevice device(3000);
    const OutcomeWith<MadeFile> r = ExchangeTransfer::exportQuestions(device, gids);
    QVERIFY(!r.ok);
    QVERIFY2(r.message.contains(QStringLiteral("disk full")), qPrintable(r.message));
    // A file that cannot be written leaves no half file behind.
    const QString path = bank.dir().path() + QStringLiteral("nofolder/x.xml");
    QVERIFY(!ExchangeTransfer::exportToFile(path, gids).ok);
    QVERIFY(!QFile::exists(path));
}

void TestMoodleXml::categoryNames()
{
    // A slash inside a caption is doubled in the category text, and categoryPath splits only on
    // single slashes, so the two calls are inverses.
    const QStringList path{QStringLiteral("数学/物理"), QStringLiteral("代数")};
    QCOMPARE(MoodleXml::categoryText(path), QStringLiteral("$course$/top/数学//物理/代数"));
    QCOMPARE(MoodleXml::categoryPath(MoodleXml::categoryText(path)), path);
    // The leading $system$ segment is dropped and names are trimmed. "Default" alone is kept as a
    // catalog name.
    QCOMPARE(MoodleXml::categoryPath(QStringLiteral("$system$/Default/ a ")), (QStringList{QStringLiteral("Default"), QStringLiteral("a")}));
    // A "默认 …" segment right after top is dropped, just like "Default for …".
    QCOMPARE(MoodleXml::categoryPath(QStringLiteral("$course$/top/默认 数学/代数")), QStringList{QStringLiteral("代数")});
}

namespace {

// Moodle's own list of the fractions its importer takes for choice answers; any other fraction
// makes it refuse the question.
bool moodleFraction(double percent)
{
    // Percent values are compared by absolute value, so penalties such as -100 or -33.33333 pass.
    // The 1e-5 tolerance matches the five-decimal entries; 35 would fail.
    static const double grades[] = {100, 90, 83.33333, 80, 75, 70, 66.66667, 60, 50, 40, 33.33333, 30, 25, 20, 16.66667,
                                    14.28571, 12.5, 11.11111, 10, 5, 0};
    for (double g : grades)
        if (std::abs(std::abs(percent) - g) < 1e-5)
            return true;
    return false;
}

// One non-category question as readLikeMoodle sees it.
struct MoodleAnswerCheck
{
    QString type;
    QString name;
    QStringList answers; // plain answer texts
    // One entry per answer element, in document order, parallel to answers.
    QList<double> fractions;
    // Stays 0 when the question has no defaultgrade element.
    double defaultGrade = 0;
    int danglingFiles = 0; // @@PLUGINFILE@@ references without a <file> in the same element
};

// Reads an exported file the way Moodle's importer does, apart from the bank's own reader.
QList<MoodleAnswerCheck> readLikeMoodle(const QByteArray &xml)
{
    // q points into out. It is re-taken with &out.last() right after each append, because an
    // append may reallocate the list.
    QList<MoodleAnswerCheck> out;
    QXmlStreamReader r(xml);
    MoodleAnswerCheck *q = nullptr;
    QStringList openText;
    QStringList files;
    QString text;
    // depth counts open elements. answerDepth is the depth of the answer being read, or -1 outside
    // any answer.
    int depth = 0;
    int answerDepth = -1;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            // Category entries make no record.
            if (r.name() == QStringLiteral("question") && r.attributes().value(QStringLiteral("type")) != QStringLiteral("category")) {
                out.append({r.attributes().value(QStringLiteral("type")).toString(), {}, {}, {}, 0, 0});
                q = &out.last();
            } else if (q && r.name() == QStringLiteral("answer")) {
                q->fractions << r.attributes().value(QStringLiteral("fraction")).toDouble();
                answerDepth = depth;
                q->answers << QString();
            } else if (q && r.name() == QStringLiteral("text")) {
                // readElementText consumes the end tag as well, so no EndElement event arrives for
                // text. The depth is lowered here instead.
                const QString t = r.readElementText();
                --depth;
                // Only a text that is a direct child of answer is the answer's text. With answer
                // at depth 3, its text (depth 4) drops back to 3 and matches, while feedback text
                // (depth 5) drops only to 4 and does not.
                if (answerDepth >= 0 && depth == answerDepth)
                    q->answers.last() = t;
                // Every text is gathered, feedback included, so file references can be checked at
                // the next closing text holder.
                text += t;
            } else if (q && r.name() == QStringLiteral("file")) {
                // The file element is not read through, so its end tag reaches the EndElement
                // branch and keeps depth balanced.
                files << r.attributes().value(QStringLiteral("name")).toString();
            } else if (q && r.name() == QStringLiteral("defaultgrade")) {
                q->defaultGrade = r.readElementText().toDouble();
                --depth;
            }
        } else if (r.isEndElement()) {
            // At an end tag, depth still equals the closing element's own depth, so leaving the
            // answer clears answerDepth.
            if (depth == answerDepth)
                answerDepth = -1;
            --depth;
            // Each text element carries its own files.
            if (q && (r.name() == QStringLiteral("answer") || r.name() == QStringLiteral("questiontext")
                      || r.name() == QStringLiteral("generalfeedback"))) {
                // A name runs up to a quote, apostrophe, space or '>'.
                static const QRegularExpression ref(QStringLiteral("@@PLUGINFILE@@/([^\"' >]+)"));
                auto it = ref.globalMatch(text);
                while (it.hasNext())
                    if (!files.contains(it.next().captured(1)))
                        ++q->danglingFiles;
                text.clear();
                files.clear();
            }
        }
    }
    return out;
}

QByteArray wrapQuiz(const QByteArray &question)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n"
           "<question type=\"category\"><category><text>$course$/top/Default for 数学/代数</text></category></question>\n"
        + question + "\n</quiz>\n";
}

// Base64 picture data attached as a file in the option-picture row, and expected verbatim in the
// stored data URI.
const QByteArray Png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// Builds a multichoice question with stem 题干, the given single flag, any extra XML after single,
// and one HTML answer per pair carrying its fraction.
QByteArray choice(const QList<QPair<QByteArray, int>> &answers, bool single = true, const QByteArray &extra = {})
{
    QByteArray x = "<question type=\"multichoice\"><name><text>选择</text></name>"
                   "<questiontext format=\"html\"><text><![CDATA[<p>题干</p>]]></text></questiontext>"
                   "<single>" + QByteArray(single ? "true" : "false") + "</single>" + extra;
    for (const auto &a : answers)
        x += "<answer fraction=\"" + QByteArray::number(a.second) + "\" format=\"html\"><text>" + a.first + "</text></answer>";
    return x + "</question>";
}

} // namespace

// Each row is one question imported under a chosen catalog. The columns give what is expected in
// the stored record and the report.
void TestMoodleXml::importTable_data()
{
    QTest::addColumn<QByteArray>("question");
    QTest::addColumn<QString>("key");       // adx, adxt, apd or awbjq; empty: not imported
    QTest::addColumn<QStringList>("body");  // fragments of the stored body
    QTest::addColumn<QString>("analyse");   // a fragment of the analysis
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("report");    // a fragment of the report line, empty for none
    QTest::addColumn<QStringList>("path");

    const QStringList algebra{QStringLiteral("代数")};
    // The right answer is second, so the key is B, and the options appear as lettered lines.
    QTest::newRow("three options") << choice({{"2", 0}, {"3", 100}, {"4", 0}}) << QStringLiteral("B")
                                   << QStringList{QStringLiteral("题干"), QStringLiteral("A. 2"), QStringLiteral("C. 4")} << QString()
                                   << QString() << QString() << algebra;
    // With seven options the question is not imported; the report gives the count.
    QTest::newRow("seven options") << choice({{"1", 100}, {"2", 0}, {"3", 0}, {"4", 0}, {"5", 0}, {"6", 0}, {"7", 0}}) << QString()
                                   << QStringList{} << QString() << QString() << QStringLiteral("有 7 个选项") << algebra;
    // The option's picture becomes a data URI inside the B line of the body.
    QTest::newRow("option picture")
        << QByteArray("<question type=\"multichoice\"><name><text>图</text></name><questiontext format=\"html\"><text>哪个？</text></questiontext>"
                      "<answer fraction=\"0\" format=\"html\"><text>甲</text></answer>"
                      "<answer fraction=\"100\" format=\"html\"><text><![CDATA[<img src=\"@@PLUGINFILE@@/o.png\">]]></text>"
                      "<file name=\"o.png\" path=\"/\" encoding=\"base64\">" + Png + "</file></answer></question>")
        << QStringLiteral("B") << QStringList{QStringLiteral("B. <img src=\"data:image/png;base64,") + QString::fromLatin1(Png)}
        << QString() << QString() << QString() << algebra;
    // Only the positive fractions mark right options: a and b give the key 110000, while the -100
    // options are stored but not marked.
    QTest::newRow("marks 50/50/-100/-100") << choice({{"a", 50}, {"b", 50}, {"c", -100}, {"d", -100}}, false) << QStringLiteral("110000")
                                           << QStringList{QStringLiteral("D. d")} << QString() << QString() << QString() << algebra;
    // true at 100 gives 对. The wrong answer's feedback goes into the analysis, prefixed with that
    // answer's text.
    QTest::newRow("feedback")
        << QByteArray("<question type=\"truefalse\"><name><text>地球</text></name><questiontext><text>地球是圆的</text></questiontext>"
                      "<generalfeedback><text>常识</text></generalfeedback>"
                      "<answer fraction=\"100\"><text>true</text><feedback><text>对了</text></feedback></answer>"
                      "<answer fraction=\"0\"><text>false</text><feedback><text>再想想</text></feedback></answer></question>")
        << QStringLiteral("对") << QStringList{QStringLiteral("地球是圆的")} << QStringLiteral("答案“false”的反馈：再想想") << QString()
        << QString() << algebra;
    // The first full-mark answer is the key. The other answers, whatever their fraction, go into
    // the analysis and the report.
    QTest::newRow("alternatives")
        << QByteArray("<question type=\"shortanswer\"><name><text>首都</text></name><questiontext><text>中国的首都</text></questiontext>"
                      "<answer fraction=\"100\"><text>Beijing</text></answer><answer fraction=\"100\"><text>北京*</text></answer>"
                      "<answer fraction=\"50\"><text>Peking</text></answer></question>")
        << QStringLiteral("Beijing") << QStringList{} << QStringLiteral("其他可接受的答案：北京*；Peking") << QString()
        << QStringLiteral("其他可接受的答案") << algebra;
    // The 100 answer's text, 3.14, becomes the key.
    QTest::newRow("numerical")
        << QByteArray("<question type=\"numerical\"><name><text>圆周率</text></name><questiontext><text>π≈?</text></questiontext>"
                      "<answer fraction=\"100\"><text>3.14</text><tolerance>0</tolerance></answer></question>")
        << QStringLiteral("3.14") << QStringList{} << QString() << QString() << QString() << algebra;
    // cloze and description are skipped, and the report gives the reason.
    QTest::newRow("cloze") << QByteArray("<question type=\"cloze\"><name><text>完形</text></name><questiontext><text>{1:SA:=x}</text></questiontext></question>")
                           << QString() << QStringList{} << QString() << QString() << QStringLiteral("本题库没有对应的题型") << algebra;
    QTest::newRow("description") << QByteArray("<question type=\"description\"><name><text>说明</text></name><questiontext><text>读下文</text></questiontext></question>")
                                 << QString() << QStringList{} << QString() << QString() << QStringLiteral("说明文字不是题目") << algebra;
    // An essay with no key; its tags and idnumber are kept in the memo.
    QTest::newRow("tags and idnumber")
        << QByteArray("<question type=\"essay\"><name><text>论述</text></name><questiontext><text>谈谈</text></questiontext>"
                      "<idnumber>Q-7</idnumber><tags><tag><text>物理</text></tag><tag><text>难度:难</text></tag></tags></question>")
        << QString() << QStringList{QStringLiteral("谈谈")} << QString() << QStringLiteral("标签：物理；编号：Q-7") << QString() << algebra;
}

void TestMoodleXml::importTable()
{
    QFETCH(QByteArray, question);
    QFETCH(QString, key);
    QFETCH(QStringList, body);
    QFETCH(QString, analyse);
    QFETCH(QString, memo);
    QFETCH(QString, report);
    QFETCH(QStringList, path);
    TestBank bank;
    BANK_OR_SKIP(bank);
    // Categories go below the catalog chosen for the import.
    const QString chosen = CatalogTree::addNode(QString(), QStringLiteral("高一"));
    QBuffer buffer;
    buffer.setData(wrapQuiz(question));
    buffer.open(QIODevice::ReadOnly);
    const OutcomeWith<ExchangeImportCounts> r = ExchangeTransfer::importDevice(buffer, chosen, plain);
    QVERIFY2(r.ok, qPrintable(r.message));
    // A row expects an import exactly when it names a key or body fragments.
    const bool imported = !body.isEmpty() || !key.isEmpty();
    QCOMPARE(r.imported, imported ? 1 : 0);
    if (report.isEmpty()) {
        QVERIFY(r.report.isEmpty());
    } else {
        QCOMPARE(r.report.size(), 1);
        QVERIFY2(r.report.first().text.contains(report), qPrintable(r.report.first().text));
        QCOMPARE(r.report.first().imported, imported);
        QVERIFY(!r.report.first().name.isEmpty());
        QVERIFY(!r.report.first().type.isEmpty());
        // The line is 4 because wrapQuiz puts the question there.
        QCOMPARE(r.report.first().line, 4);
    }
    if (!imported)
        return;
    QSqlQuery q = MainData().query(QStringLiteral("select gid from kx_question"));
    QVERIFY(q.next());
    const std::optional<QuestionRecord> rec = QuestionStore::Load(q.value(0).toString());
    QVERIFY(rec);
    const QString stored = QString::fromUtf8(rec->question);
    for (const QString &b : body)
        QVERIFY2(stored.contains(b), qPrintable(stored));
    if (!key.isEmpty())
        QVERIFY(QStringList({rec->adx, rec->adxt, rec->apd, rec->awbjq}).contains(key));
    if (!analyse.isEmpty())
        QVERIFY2(plain(rec->analyse).contains(analyse), qPrintable(plain(rec->analyse)));
    QCOMPARE(rec->memo, memo);
    QCOMPARE(pathOf(rec->catalogid), QStringList{QStringLiteral("高一")} + path);
}

// Round trip of a single choice whose options sit in separate paragraphs (one of them a picture)
// and a multiple choice with five options on one line. The exported file must give one answer per
// option with fractions from Moodle's list, grades taken from the paper rules and no dangling file
// references. Importing it back must keep words, pictures and keys.
void TestMoodleXml::optionsRoundTrip()
{
    QFETCH(QString, engine);
    QByteArray exported;
    QList<QuestionRecord> originals;
    {
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        const QString c = CatalogTree::addNode(QString(), QStringLiteral("物理"));
        // Three options, one a picture, each in a paragraph of its own.
        QTextDocument doc;
        QTextCursor cur(&doc);
        cur.insertText(QStringLiteral("哪个是红色？"));
        cur.insertBlock();
        cur.insertText(QStringLiteral("A. 蓝"));
        cur.insertBlock();
        cur.insertText(QStringLiteral("B. "));
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::red);
        QTextImageFormat f;
        f.setName(RichDocument::addImage(doc, img));
        cur.insertImage(f);
        cur.insertBlock();
        cur.insertText(QStringLiteral("C. x²"));
        QuestionRecord single = QuestionRules::NewQuestion();
        single.catalogid = c;
        single.kind = kindOfBase(1);
        single.qlevel = QStringLiteral("3");
        single.question = RichDocument::toStored(doc);
        single.analyse = richWithPicture(QStringLiteral("红色是B"), Qt::red);
        single.adx = QStringLiteral("B");
        QuestionRules::ApplySavingRules(single, plain(single.question), QString(), 0);
        QuestionStore::Save(single);
        originals << single;
        // Five options on one line.
        QTextDocument doc2;
        QTextCursor cur2(&doc2);
        cur2.insertText(QStringLiteral("哪些是质数？"));
        cur2.insertBlock();
        cur2.insertText(QStringLiteral("A. 2   B. 3   C. 4   D. 5   E. 9"));
        QuestionRecord multi = QuestionRules::NewQuestion();
        multi.catalogid = c;
        multi.kind = kindOfBase(2);
        multi.question = RichDocument::toStored(doc2);
        multi.adxt = QStringLiteral("110100");
        multi.qlevel = QStringLiteral("1");
        multi.writer = QStringLiteral("李老师");
        QuestionRules::ApplySavingRules(multi, plain(multi.question), QString(), 0);
        QuestionStore::Save(multi);
        originals << multi;
        // Every paper rule gives the single choice 2 points; the multiple choice's rules differ.
        int rule = 0;
        // Four rules: the single choice's kind gets 2 points in both, the multiple choice's kind
        // gets 3 and 4. The checks below expect default grade 2 for the first and 1 for the
        // second.
        for (const auto &[kind, points] : QList<std::pair<QString, int>>{{single.kind, 2}, {single.kind, 2}, {multi.kind, 3}, {multi.kind, 4}})
            MainData().exec(QStringLiteral("insert into kx_examscore(gid,exid,kind,qlevel,fz,sl,sort1) values(:g,'P',:k,1,:f,1,:s)"),
                            {{QStringLiteral("g"), QStringLiteral("R%1").arg(++rule)}, {QStringLiteral("k"), kind},
                             {QStringLiteral("f"), points}, {QStringLiteral("s"), rule}});
        QBuffer out(&exported);
        out.open(QIODevice::WriteOnly);
        QVERIFY(ExchangeTransfer::exportQuestions(out, {single.gid, multi.gid}).ok);
    }
    // Moodle sees each option as an answer of its own, with fractions of its list.
    const QList<MoodleAnswerCheck> checks = readLikeMoodle(exported);
    QCOMPARE(checks.size(), 2);
    QCOMPARE(checks.at(0).answers.size(), 3);
    QCOMPARE(checks.at(0).answers.at(0), QStringLiteral("蓝"));
    QVERIFY(checks.at(0).answers.at(1).contains(QStringLiteral("@@PLUGINFILE@@/")));
    // Only the picture option B, the key, carries 100.
    QCOMPARE(checks.at(0).fractions, (QList<double>{0, 100, 0}));
    QCOMPARE(checks.at(1).answers.size(), 5);
    // The fourth answer is the "D. 5" option with its letter removed.
    QCOMPARE(checks.at(1).answers.at(3), QStringLiteral("5"));
    double positive = 0;
    for (const MoodleAnswerCheck &c : checks) {
        QCOMPARE(c.danglingFiles, 0);
        QCOMPARE(c.defaultGrade, &c == &checks.first() ? 2.0 : 1.0);
        for (double f : c.fractions)
            QVERIFY2(moodleFraction(f), qPrintable(QString::number(f)));
    }
    // Key 110100 marks three options. Summing their positive fractions, for example 3 × 33.33333 =
    // 99.99999, must come within 1e-3 of 100.
    for (double f : checks.at(1).fractions)
        positive += f > 0 ? f : 0;
    QVERIFY(std::abs(positive - 100) < 1e-3);

    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    QBuffer in(&exported);
    in.open(QIODevice::ReadOnly);
    const OutcomeWith<ExchangeImportCounts> r = ExchangeTransfer::importDevice(in, QString(), plain);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.imported, 2);
    QVERIFY(r.report.isEmpty());
    for (const QuestionRecord &o : originals) {
        const std::optional<QuestionRecord> q = QuestionStore::Load(o.gid);
        QVERIFY(q);
        // Bodies are compared with spaces and line breaks removed, so only the words and their
        // order must match.
        const auto words = [](const QByteArray &stored) { return plain(stored).simplified().remove(u' '); };
        QCOMPARE(words(q->question), words(o.question));
        // The number of embedded pictures must stay the same.
        QCOMPARE(QString::fromUtf8(q->question).count(QStringLiteral("data:image")), QString::fromUtf8(o.question).count(QStringLiteral("data:image")));
        QCOMPARE(q->analyse, o.analyse);
        QCOMPARE(q->adx, o.adx);
        QCOMPARE(q->adxt, o.adxt);
        QCOMPARE(q->qlevel, o.qlevel);
        QCOMPARE(q->writer, o.writer);
        QCOMPARE(q->title, o.title);
        QCOMPARE(pathOf(q->catalogid), QStringList{QStringLiteral("物理")});
    }
}

// Rows give the picture size, how many times the question text names it, and whether read must
// accept the file.
void TestMoodleXml::pictureNamedOften_data()
{
    QTest::addColumn<int>("pictureKb");
    QTest::addColumn<int>("uses");
    QTest::addColumn<bool>("read");
    QTest::newRow("1 MB picture named 20,000 times") << 1024 << 20000 << false;
    QTest::newRow("1 MB picture named 15 times") << 1024 << 15 << true;
    QTest::newRow("1 KB picture named 20,000 times") << 1 << 20000 << false;
    QTest::newRow("small picture named 200 times") << 1 << 200 << true;
}

// A file of a few megabytes whose question names one picture many times would be copied into
// gigabytes of text; it is refused before any copy is made.
void TestMoodleXml::pictureNamedOften()
{
    QFETCH(int, pictureKb);
    QFETCH(int, uses);
    QFETCH(bool, read);
    // pictureKb × 1024 / 4 × 3 raw bytes encode to exactly pictureKb KB of base64. For example,
    // 1024 KB gives 786432 bytes and 1048576 characters. Copied once per reference, 1 MB × 15
    // stays under 16 MB, while 1 KB × 20000 is about 20 MB.
    const QByteArray picture = QByteArray(pictureKb * 1024 / 4 * 3, '\x5a').toBase64();
    QByteArray text = "<p>";
    for (int i = 0; i < uses; ++i)
        text += "<img src=\"@@PLUGINFILE@@/p.png\">";
    text += "</p>";
    const QByteArray xml = "<quiz>\n<question type=\"essay\">\n<questiontext format=\"html\"><text><![CDATA[" + text
        + "]]></text>\n<file name=\"p.png\" path=\"/\" encoding=\"base64\">" + picture + "</file></questiontext>\n"
          "</question>\n</quiz>\n";
    // The file itself is within the size limit, so a refusal can only come from the expanded size.
    // Each reference adds only 32 bytes to the file.
    QVERIFY(xml.size() < MoodleXml::MaxFileBytes);
    ExchangeFile file;
    QString error;
    QCOMPARE(MoodleXml::read(xml, &file, &error), read);
    if (read) {
        QCOMPARE(file.questions.size(), 1);
        QCOMPARE(file.questions.at(0).body.count("data:image/png;base64,"), uses);
    } else {
        QCOMPARE(error, QStringLiteral("Moodle XML 文件格式错误，第 3 行：题目连同图片超过 16 MB"));
    }
}

// Categories nested thousands deep, named longer than a caption holds: the catalogs stop at the
// depth their codes can number, and every code fits its column.
void TestMoodleXml::deepCategories()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    QStringList path;
    for (int i = 0; i < 3000; ++i)
        path << QStringLiteral("层%1").arg(i) + QString(60, u'x');
    const QByteArray xml = "<quiz>\n<question type=\"category\"><category><text>" + MoodleXml::categoryText(path).toUtf8()
        + "</text></category></question>\n<question type=\"truefalse\"><questiontext><text>深处</text></questiontext>"
          "<answer fraction=\"100\"><text>true</text></answer></question>\n</quiz>\n";
    const OutcomeWith<ExchangeImportCounts> r = importText(xml);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.imported, 1);
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_catalog")).toInt(), CatalogMaxLevels);
    const QString catalog = MainData().scalar(QStringLiteral("select catalogid from kx_question")).toString();
    QStringList expected;
    for (int i = 0; i < CatalogMaxLevels; ++i)
        expected << path.at(i).left(50);
    QCOMPARE(pathOf(catalog), expected);
    QCOMPARE(MainData().scalar(QStringLiteral("select max(length(bh)) from kx_catalog")).toInt(), 4 * CatalogMaxLevels);
}


// TeX as Moodle's filters read it comes in as the bank's formulas; a price, unclosed or broken
// TeX and TeX past the question's bounds stay text.
void TestMoodleXml::texImport_data()
{
    // Formula entries are written "i:" for inline and "d:" for display, followed by the TeX.
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QByteArray>("question");
    QTest::addColumn<QStringList>("formulas"); // of the stored body, in order
    QTest::addColumn<QStringList>("text");     // fragments of the body's plain text
    QTest::addColumn<QString>("note");         // a fragment of the report, empty for none

    const auto essay = [](const QByteArray &format, const QByteArray &text) {
        return "<question type=\"essay\"><name><text>公式</text></name><questiontext format=\"" + format + "\"><text><![CDATA["
               + text + "]]></text></questiontext></question>";
    };
    QByteArray many;
    QStringList manyFormulas;
    // The loop adds MaxPerQuestion + 1 inline formulas, but only the first MaxPerQuestion are
    // expected to be typeset.
    for (int i = 0; i <= ExchangeFormulas::MaxPerQuestion; ++i) {
        many += "\\(x_{" + QByteArray::number(i % 3) + "}\\) ";
        if (i < ExchangeFormulas::MaxPerQuestion)
            manyFormulas << QStringLiteral("i:x_{%1}").arg(i % 3);
    }
    for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
        // Names each row after the engine and the case, and returns the row's stream with the
        // engine already added so the other columns can follow.
        const auto row = [&](const char *name) { return &(QTest::newRow(qPrintable(engine + u' ' + QLatin1String(name))) << engine); };
        *row("inline and display")
            << essay("html", "<p>解方程 \\(x^2-5x+6=0\\)，得</p><p>\\[x=\\frac{5\\pm 1}{2}\\]</p><p>且 \\(a &lt; b\\)</p>")
            << QStringList{QStringLiteral("i:x^2-5x+6=0"), QStringLiteral("d:x=\\frac{5\\pm 1}{2}"), QStringLiteral("i:a < b")}
            << QStringList{QStringLiteral("解方程"), QStringLiteral("，得"), QStringLiteral("且")} << QString();
        *row("dollars in plain text") << essay("plain_text", "面积 $$S=\\pi r^2$$ 平方米")
                                      << QStringList{QStringLiteral("d:S=\\pi r^2")}
                                      << QStringList{QStringLiteral("面积"), QStringLiteral("平方米")} << QString();
        *row("option") << choice({{"1.5", 0}, {"\\(\\sqrt{2}\\)", 100}}) << QStringList{QStringLiteral("i:\\sqrt{2}")}
                       << QStringList{QStringLiteral("题干"), QStringLiteral("A. 1.5"), QStringLiteral("B. ")} << QString();
        *row("prices") << essay("html", "<p>单价 $5，两件 $10</p>") << QStringList{}
                       << QStringList{QStringLiteral("单价 $5，两件 $10")} << QString();
        *row("unclosed") << essay("html", "<p>开始 \\(x+1 未闭合</p>") << QStringList{}
                         << QStringList{QStringLiteral("开始 \\(x+1 未闭合")} << QString();
        *row("broken tex") << essay("html", "<p>错误 \\(\\frac{1}{\\) 和 \\(y\\)</p>") << QStringList{QStringLiteral("i:y")}
                           << QStringList{QStringLiteral("错误 \\(\\frac{1}{\\) 和")} << QStringLiteral("有 1 个公式无法排版");
        *row("too many") << essay("html", many) << manyFormulas << QStringList{QStringLiteral("\\(x_{2}\\)")}
                         << QStringLiteral("公式过多或过长");
    }
}

// Imports one wrapped question with formula typesetting on and checks its formulas in order, its
// plain text fragments and the report note. A body expected to have no formulas must hold no
// embedded image either.
void TestMoodleXml::texImport()
{
    QFETCH(QString, engine);
    QFETCH(QByteArray, question);
    QFETCH(QStringList, formulas);
    QFETCH(QStringList, text);
    QFETCH(QString, note);
    if (FormulaRenderer::helperPath().isEmpty())
        QSKIP("formulas are typeset by lvmath, built only with the windows");
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    QBuffer buffer;
    buffer.setData(wrapQuiz(question));
    buffer.open(QIODevice::ReadOnly);
    const OutcomeWith<ExchangeImportCounts> r
        = ExchangeTransfer::importDevice(buffer, QString(), plain, ExchangeFormat::MoodleXml, ExchangeFormulas::typeset);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.imported, 1);
    if (note.isEmpty()) {
        QVERIFY(r.report.isEmpty());
    } else {
        QCOMPARE(r.report.size(), 1);
        QVERIFY2(r.report.first().text.contains(note), qPrintable(r.report.first().text));
        QVERIFY(r.report.first().imported);
    }
    QSqlQuery q = MainData().query(QStringLiteral("select gid from kx_question"));
    QVERIFY(q.next());
    const std::optional<QuestionRecord> rec = QuestionStore::Load(q.value(0).toString());
    QVERIFY(rec);
    QCOMPARE(fx::formulas(rec->question), formulas);
    for (const QString &t : text)
        QVERIFY2(plain(rec->question).contains(t), qPrintable(plain(rec->question)));
    if (formulas.isEmpty())
        QVERIFY(!rec->question.contains("data:image"));
}

// A question with formulas in its stem and an option goes out to Moodle and comes back with the
// same formulas, not their TeX as text.
void TestMoodleXml::formulaRoundTrip()
{
    QFETCH(QString, engine);
    if (FormulaRenderer::helperPath().isEmpty())
        QSKIP("formulas are typeset by lvmath, built only with the windows");
    const QStringList expected{QStringLiteral("i:\\frac{a}{b}"), QStringLiteral("d:\\sum_{k=1}^{n} k^2"),
                               QStringLiteral("i:\\sqrt{2}")};
    QByteArray exported;
    QString gid;
    {
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        QTextDocument doc;
        QTextCursor cur(&doc);
        cur.insertText(QStringLiteral("化简 "));
        QString error;
        // The second member of the pair chooses display form, so the sum below becomes "d:".
        QVERIFY2(Formulas::insert(cur, {QStringLiteral("\\frac{a}{b}"), false}, &error), qPrintable(error));
        cur.insertText(QStringLiteral(" 与 "));
        QVERIFY2(Formulas::insert(cur, {QStringLiteral("\\sum_{k=1}^{n} k^2"), true}, &error), qPrintable(error));
        cur.insertBlock();
        cur.insertText(QStringLiteral("A. 1"));
        cur.insertBlock();
        cur.insertText(QStringLiteral("B. "));
        QVERIFY2(Formulas::insert(cur, {QStringLiteral("\\sqrt{2}"), false}, &error), qPrintable(error));
        QuestionRecord single = QuestionRules::NewQuestion();
        single.catalogid = CatalogTree::addNode(QString(), QStringLiteral("数学"));
        single.kind = kindOfBase(1);
        single.question = RichDocument::toStored(doc);
        single.adx = QStringLiteral("B");
        QuestionRules::ApplySavingRules(single, plain(single.question), QString(), 0);
        QuestionStore::Save(single);
        QCOMPARE(fx::formulas(single.question), expected);
        gid = single.gid;
        QBuffer out(&exported);
        out.open(QIODevice::WriteOnly);
        QVERIFY(ExchangeTransfer::exportQuestions(out, {gid}).ok);
    }
    // On export, an inline formula is written back as TeX between \( and \).
    QVERIFY(exported.contains("\\(\\frac{a}{b}\\)"));
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    QBuffer in(&exported);
    in.open(QIODevice::ReadOnly);
    const OutcomeWith<ExchangeImportCounts> r = ExchangeTransfer::importDevice(in, QString(), plain, ExchangeFormat::MoodleXml, ExchangeFormulas::typeset);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.imported, 1);
    QVERIFY(r.report.isEmpty());
    const std::optional<QuestionRecord> q = QuestionStore::Load(gid);
    QVERIFY(q);
    QCOMPARE(fx::formulas(q->question), expected);
    QCOMPARE(q->adx, QStringLiteral("B"));
    // After the round trip the TeX delimiters must not remain as text.
    QVERIFY2(!plain(q->question).contains(QStringLiteral("\\(")), qPrintable(plain(q->question)));
}

// Typesetting tells its progress question by question and stops when told to: the questions left
// keep their TeX as text.
void TestMoodleXml::typesetStops()
{
    if (FormulaRenderer::helperPath().isEmpty())
        QSKIP("formulas are typeset by lvmath, built only with the windows");
    ExchangeFile file;
    for (int i = 0; i < 3; ++i) {
        ExchangeQuestion q;
        q.body = "<html><body><p>\\(x_" + QByteArray::number(i) + "\\)</p></body></html>";
        file.questions << q;
    }
    const QByteArray third = file.questions.at(2).body;
    QList<qsizetype> told;
    // The callback runs after each question with the count done and the total, and returning false
    // stops typesetting. After the first question done=1 returns true; after the second done=2
    // returns false, so the third is never touched.
    ExchangeFormulas::typesetWithProgress(&file, [&told](qsizetype done, qsizetype total) {
        told << done;
        return total == 3 && done < 2;
    });
    QCOMPARE(told, (QList<qsizetype>{1, 2}));
    QCOMPARE(fx::formulas(file.questions.at(0).body), QStringList{QStringLiteral("i:x_0")});
    QCOMPARE(fx::formulas(file.questions.at(1).body), QStringList{QStringLiteral("i:x_1")});
    // The third body is unchanged and still holds its TeX as text.
    QCOMPARE(file.questions.at(2).body, third);
}

// Creates the application object and runs every private slot of TestMoodleXml in declaration
// order.
QTEST_MAIN(TestMoodleXml)
#include "tst_moodlexml.moc"
