/*
 * Tests how PaperComposer builds papers, answer keys and key papers, how it makes a second version
 * with questions and options reordered, and how documents are written to RTF or PDF files. init
 * and cleanup give every test a fresh bank and a fixed clock. The helpers insert questions
 * straight into kx_question and build RuleRows with one question each at level 1. Documents are
 * checked as lists of blocks and as tables flattened to strings. File tests cover naming, refusing
 * bad names or targets without leaving files behind, and reporting errors from a device that fails
 * partway through a write.
 */
#include "FailingDevice.h"
#include "Fixtures.h"

#include "core/Clock.h"
#include "core/MainData.h"
#include "core/documents/RichDocument.h"
#include "core/documents/RtfWriter.h"
#include "papers/PaperRules.h"
#include "papers/documents/PaperDocuments.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextFrame>
#include <QTextTable>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace lv;

namespace {

QByteArray storedText(const QString &text)
{
    QTextDocument doc;
    doc.setPlainText(text);
    return RichDocument::toStored(doc);
}

// The colour is the only thing that varies, so callers pass different colours when the paper must
// hold distinct images.
QByteArray storedWithPicture(const QString &text, QColor colour)
{
    QTextDocument doc;
    QTextCursor c(&doc);
    c.insertText(text);
    QImage image(40, 24, QImage::Format_RGB32);
    image.fill(colour);
    QTextImageFormat f;
    f.setName(RichDocument::addImage(doc, image));
    c.insertImage(f);
    return RichDocument::toStored(doc);
}

void addQuestion(const QString &gid, int kindPos, const QByteArray &body, const QVariantMap &answer = {})
{
    // Keys missing from answer bind as null values. awb and analyse go in as byte arrays, the same
    // form toStored returns. Every question sits in catalog 'A' at level '1'.
    QVariantMap p{{QStringLiteral("gid"), gid},
                  {QStringLiteral("k"), MainData().KindIds.at(kindPos)},
                  {QStringLiteral("q"), body},
                  {QStringLiteral("adx"), answer.value(QStringLiteral("adx"))},
                  {QStringLiteral("adxt"), answer.value(QStringLiteral("adxt"))},
                  {QStringLiteral("apd"), answer.value(QStringLiteral("apd"))},
                  {QStringLiteral("awbjq"), answer.value(QStringLiteral("awbjq"))},
                  {QStringLiteral("awb"), answer.value(QStringLiteral("awb")).toByteArray()},
                  {QStringLiteral("an"), answer.value(QStringLiteral("analyse")).toByteArray()}};
    MainData().exec(QStringLiteral("insert into kx_question(gid,catalogid,kind,qlevel,sta,count1,question,adx,adxt,apd,awbjq,awb,\"analyse\") "
                                   "values(:gid,'A',:k,'1','0',0,:q,:adx,:adxt,:apd,:awbjq,:awb,:an)"),
                    p);
}

QStringList blocks(const QTextDocument &doc)
{
    // One entry per line of the plain text. Empty blocks, such as answer lines, show up as "" in
    // the expected lists.
    return RichDocument::plainText(doc).split(u'\n');
}

// Every table of a document: its rows joined by "/", the cells of a row by "|".
QStringList tablesOf(const QTextDocument &doc)
{
    QStringList out;
    // Only frames directly under the root are searched, so a table nested inside another frame
    // would not be listed.
    for (QTextFrame *frame : doc.rootFrame()->childFrames()) {
        auto *table = qobject_cast<QTextTable *>(frame);
        if (!table)
            continue;
        QStringList rows;
        for (int r = 0; r < table->rows(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columns(); ++c) {
                // The selection runs from the cell's first cursor position to its last. Paragraph
                // breaks become spaces before trimming, so a cell with several paragraphs reads as
                // one line.
                QTextCursor cursor = table->cellAt(r, c).firstCursorPosition();
                cursor.setPosition(table->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
                cells << cursor.selectedText().replace(QChar::ParagraphSeparator, u' ').trimmed();
            }
            rows << cells.join(u'|');
        }
        out << rows.join(u'/');
    }
    return out;
}

RuleRow ruleOf(int kindPos, const QString &ms, int hc)
{
    RuleRow r;
    r.kind = MainData().KindIds.at(kindPos);
    r.kindname = MainData().KindNames.at(kindPos);
    r.level = 1;
    r.levelname = DrawLevelName(1);
    r.ms = ms;
    r.hc = hc;
    // sl is 1 and fz keeps its default, so papers built from these rules show no points unless a
    // test sets fz.
    r.sl = 1;
    return r;
}

using fx::FailingDevice;

} // namespace

class TestPaperDocuments : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sectionHeads();
    void twoKindPaper();
    void answers();
    void pointsAndAnswerLines();
    void otherVersion();
    void versionKeysMatchPapers_data();
    void versionKeysMatchPapers();
    void keyPaper();
    void fileNames_data();
    void fileNames();
    void refusedFiles_data();
    void refusedFiles();
    void pdfOnFailingDevice();
    void rtfOnFailingDevice();

private:
    std::unique_ptr<TestBank> m_bank;
};

void TestPaperDocuments::init()
{
    m_bank = std::make_unique<TestBank>();
    QVERIFY(m_bank->ok());
    Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
}

void TestPaperDocuments::cleanup()
{
    m_bank.reset();
}

void TestPaperDocuments::sectionHeads()
{
    QCOMPARE(PaperComposer::SectionHead(1, QStringLiteral("单选题")), QStringLiteral("一、单选题"));
    QCOMPARE(PaperComposer::SectionHead(10, QStringLiteral("x")), QStringLiteral("十、x"));
    // Numerals reach 十 at 10. At 11 no numeral is produced, but the 、 separator is kept, as it is
    // for an empty description.
    QCOMPARE(PaperComposer::SectionHead(11, QStringLiteral("x")), QStringLiteral("、x"));
    QCOMPARE(PaperComposer::SectionHead(2, QString()), QStringLiteral("二、"));
}

void TestPaperDocuments::twoKindPaper()
{
    addQuestion(QStringLiteral("S1"), 0, storedText(QStringLiteral("单选一")));
    addQuestion(QStringLiteral("S2"), 0, storedWithPicture(QStringLiteral("单选二"), Qt::red));
    addQuestion(QStringLiteral("S3"), 0, storedText(QStringLiteral("单选三")));
    addQuestion(QStringLiteral("J1"), 2, storedWithPicture(QStringLiteral("判断一"), Qt::blue));
    addQuestion(QStringLiteral("J2"), 2, storedText(QStringLiteral("判断二")));
    const QList<RuleRow> rules = {ruleOf(0, QStringLiteral("单项选择题（每题2分）"), 0), ruleOf(2, QStringLiteral("判断题"), 2)};

    QTextDocument head;
    head.setPlainText(QStringLiteral("2024年春季期末考试"));
    QTextDocument paper;
    // The old text 旧卷 does not appear in the expected blocks, so composing replaces what the
    // document held.
    paper.setPlainText(QStringLiteral("旧卷"));
    const PaperComposer composer;
    composer.InsertPaperHead(head, paper);
    composer.ComposePaper(paper, {"S1", "S2", "S3", "J1", "J2"}, rules);
    // With fz unset there is no total-points line and no points per question. The judgment rule's
    // hc of 2 adds two empty blocks after each judgment question.
    QCOMPARE(blocks(paper), QStringList({"2024年春季期末考试", "一、单项选择题（每题2分）", "1、单选一", "2、单选二", "3、单选三",
                                         "二、判断题", "1、判断一", "", "", "2、判断二", "", "", ""}));
    QCOMPARE(RichDocument::imageNames(paper).size(), 2);
    // Section heads bold, the rest plain.
    QTextBlock b = paper.findBlockByNumber(1);
    QVERIFY(b.begin().fragment().charFormat().fontWeight() == QFont::Bold);
    QVERIFY(paper.findBlockByNumber(2).begin().fragment().charFormat().fontWeight() != QFont::Bold);
    // The pictures reach the document file.
    const QByteArray rtf = RtfWriter::toRtf(paper);
    // The red and blue pictures are two distinct images, so the RTF holds two \pngblip groups.
    QCOMPARE(rtf.count("\\pngblip"), 2);
}

void TestPaperDocuments::answers()
{
    QTextDocument rich;
    rich.setPlainText(QStringLiteral("参考答案"));
    addQuestion(QStringLiteral("S1"), 0, storedText(QStringLiteral("单选一")),
                {{QStringLiteral("adx"), QStringLiteral("B")}, {QStringLiteral("analyse"), storedText(QStringLiteral("析一"))}});
    // adxt 101000 is keyed as AC below: each character stands for one letter in order, and 1 in
    // the first and third places gives A and C.
    addQuestion(QStringLiteral("M1"), 1, storedText(QStringLiteral("多选一")), {{QStringLiteral("adxt"), QStringLiteral("101000")}});
    addQuestion(QStringLiteral("J1"), 2, storedText(QStringLiteral("判断一")), {{QStringLiteral("apd"), QStringLiteral("对")}});
    addQuestion(QStringLiteral("F1"), 3, storedText(QStringLiteral("填空一")), {{QStringLiteral("awbjq"), QStringLiteral("北京")}});
    addQuestion(QStringLiteral("W1"), 4, storedText(QStringLiteral("问答一")),
                {{QStringLiteral("awb"), RichDocument::toStored(rich)}, {QStringLiteral("analyse"), storedText(QStringLiteral("析五"))}});
    const QList<RuleRow> rules = {ruleOf(0, QStringLiteral("单选"), 0), ruleOf(1, QStringLiteral("多选"), 0),
                                  ruleOf(2, QStringLiteral("判断"), 0), ruleOf(3, QStringLiteral("填空"), 0),
                                  ruleOf(4, QStringLiteral("问答"), 0)};
    const QStringList gids = {"S1", "M1", "J1", "F1", "W1"};
    const PaperComposer composer;

    // Mode 1: the answers follow the paper after 答案区域 on a line of its own, as a table.
    QTextDocument head, paper;
    head.setPlainText(QStringLiteral("卷头"));
    composer.InsertPaperHead(head, paper);
    composer.ComposePaper(paper, {"S1"}, rules);
    // Mode 1 writes into the same document as the paper, so the 答案区域 line and the table follow the
    // questions.
    composer.ComposeAnswers(paper, true, true, {"S1"}, rules);
    QVERIFY(blocks(paper).contains(QStringLiteral("答案区域")));
    QCOMPARE(tablesOf(paper), QStringList({"题号|答案|解析/1|B|析一"}));

    // Mode 2: a document of its own, cleared first; a table of 题号, 答案 and 解析 per section.
    QTextDocument answers;
    answers.setPlainText(QStringLiteral("旧答案"));
    composer.ComposeAnswers(answers, false, true, gids, rules);
    QVERIFY(!blocks(answers).contains(QStringLiteral("旧答案")));
    // One table per section, each numbered from 1. A question with no analysis leaves the third
    // cell empty, as for M1, J1 and F1.
    QCOMPARE(tablesOf(answers), QStringList({"题号|答案|解析/1|B|析一", "题号|答案|解析/1|AC|", "题号|答案|解析/1|对|",
                                             "题号|答案|解析/1|北京|", "题号|答案|解析/1|参考答案|析五"}));
    QVERIFY(blocks(answers).contains(QStringLiteral("五、问答")));
    // Unsectioned: one table, one running number.
    composer.ComposeAnswers(answers, false, false, gids, rules);
    // Without sections, all five rows share one table and run from 1 to 5.
    QCOMPARE(tablesOf(answers), QStringList({"题号|答案|解析/1|B|析一/2|AC|/3|对|/4|北京|/5|参考答案|析五"}));
    // Answers are italic and red.
    QTextTable *table = nullptr;
    for (QTextFrame *f : answers.rootFrame()->childFrames())
        if ((table = qobject_cast<QTextTable *>(f)))
            break;
    QVERIFY(table);
    // Cell (1,1) holds the first answer, B, under the header row.
    const QTextCharFormat f = table->cellAt(1, 1).firstCursorPosition().block().begin().fragment().charFormat();
    QVERIFY(f.fontItalic());
    QCOMPARE(f.foreground().color(), QColor(255, 0, 0));
}

void TestPaperDocuments::pointsAndAnswerLines()
{
    addQuestion(QStringLiteral("S1"), 0, storedText(QStringLiteral("单选一")));
    addQuestion(QStringLiteral("S2"), 0, storedText(QStringLiteral("单选二")));
    addQuestion(QStringLiteral("W1"), 4, storedText(QStringLiteral("问答一")));
    RuleRow single = ruleOf(0, QStringLiteral("单选题"), 0);
    single.fz = 2;
    RuleRow essay = ruleOf(4, QStringLiteral("问答题"), 0);
    essay.fz = 10;
    QTextDocument paper;
    PaperComposer().ComposePaper(paper, {"S1", "S2", "W1"}, {single, essay});
    const QString line = PaperComposer::AnswerLine();
    // The total of 14 is 2 questions times 2 points plus 1 times 10. With hc 0 the essay gets five
    // answer lines, and a trailing empty block ends the document.
    QCOMPARE(blocks(paper), QStringList({"（本卷满分14分）", "一、单选题（共2题，每题2分，共4分）", "1、（2分）单选一", "2、（2分）单选二",
                                         "二、问答题（共1题，每题10分，共10分）", "1、（10分）问答一", line, line, line, line, line, ""}));
    // A rule asking for its own number of lines is followed.
    essay.hc = 2;
    QTextDocument second;
    PaperComposer().ComposePaper(second, {"W1"}, {essay});
    QCOMPARE(blocks(second), QStringList({"（本卷满分10分）", "一、问答题（共1题，每题10分，共10分）", "1、（10分）问答一", line, line, ""}));
}

// B is another order of each section's questions, the same every time for one seed.
void TestPaperDocuments::otherVersion()
{
    const QStringList gids{"S1", "S2", "S3", "S4", "J1", "W1", "W2"};
    const QStringList kinds{"s", "s", "s", "s", "j", "w", "w"};
    // Same seed twice must give equal results. For these seeds the four s questions must come out
    // in a new order, J1 stays alone, and the two w questions can only swap.
    for (quint32 seed : {1u, 2u, 77u}) {
        const PaperVersion version = PaperComposer::OtherVersion(gids, kinds, seed);
        const QStringList &b = version.gids;
        QCOMPARE(b, PaperComposer::OtherVersion(gids, kinds, seed).gids);
        QCOMPARE(version.optionOrders, PaperComposer::OtherVersion(gids, kinds, seed).optionOrders);
        QVERIFY(b.mid(0, 4) != gids.mid(0, 4));
        QCOMPARE(QSet<QString>(b.begin(), b.begin() + 4), QSet<QString>(gids.begin(), gids.begin() + 4));
        QCOMPARE(b.at(4), QStringLiteral("J1"));
        QCOMPARE(b.mid(5), QStringList({"W2", "W1"}));
    }
}

void TestPaperDocuments::versionKeysMatchPapers_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 77u, 4096u})
        QTest::newRow(qPrintable(QString::number(seed))) << seed;
}

// B prints the options of its choice questions in another order, and its key gives the letters B
// shows; a question whose options cannot be taken apart is printed and keyed as it stands.
void TestPaperDocuments::versionKeysMatchPapers()
{
    QFETCH(quint32, seed);
    // S1's options sit one per paragraph, while M1 has two per paragraph, so both layouts must be
    // taken apart. S2 has no option text and is printed as it stands.
    addQuestion(QStringLiteral("S1"), 0, "<p>哪个是质数？</p><p>A. 4</p><p>B. 6</p><p>C. 7</p><p>D. 9</p>", {{QStringLiteral("adx"), QStringLiteral("C")}});
    addQuestion(QStringLiteral("S2"), 0, storedText(QStringLiteral("看图选择")), {{QStringLiteral("adx"), QStringLiteral("B")}});
    addQuestion(QStringLiteral("M1"), 1, "<p>哪些是偶数？</p><p>A. 2  B. 3</p><p>C. 8  D. 5</p>", {{QStringLiteral("adxt"), QStringLiteral("101000")}});
    const QList<RuleRow> rules = {ruleOf(0, QStringLiteral("单选"), 0), ruleOf(1, QStringLiteral("多选"), 0)};
    const QStringList gids{"S1", "S2", "M1"};
    const PaperVersion b = PaperComposer::OtherVersion(gids, {"s", "s", "m"}, seed);
    // For every seed the two single-choice questions swap and M1 stays alone, so only the option
    // orders vary with the seed.
    QCOMPARE(b.gids, QStringList({"S2", "S1", "M1"}));
    const PaperComposer composer;
    QTextDocument paperA, answersA, paperB, answersB;
    composer.ComposePaper(paperA, gids, rules);
    composer.ComposeAnswers(answersA, false, true, gids, rules);
    composer.ComposePaper(paperB, b.gids, rules, b.optionOrders);
    composer.ComposeAnswers(answersB, false, true, b.gids, rules, b.optionOrders);
    // The letter a paper prints before an option.
    const auto letterIn = [](const QTextDocument &paper, const char *option) {
        // A letter A to F, a dot and optional spaces before the option value. (?!\d) stops 2 from
        // matching the start of a longer number.
        const QRegularExpression mark(QStringLiteral("([A-F])\\.\\s*%1(?!\\d)").arg(QLatin1String(option)));
        return mark.match(RichDocument::plainText(paper)).captured(1);
    };
    QCOMPARE(tablesOf(answersA), QStringList({"题号|答案|解析/1|C|/2|B|", "题号|答案|解析/1|AC|"}));
    // The key lists its letters in alphabetical order, so the letters printed before 2 and 8 are
    // sorted before comparing.
    QString even = letterIn(paperB, "2") + letterIn(paperB, "8");
    std::sort(even.begin(), even.end());
    // In B, S2 comes first and keeps key B because its options cannot be reordered. S1 comes
    // second, keyed with whatever letter B prints before 7.
    QCOMPARE(tablesOf(answersB),
             QStringList({"题号|答案|解析/1|B|/2|" + letterIn(paperB, "7") + "|", "题号|答案|解析/1|" + even + "|"}));
    // Every option is printed, and B's differ in order from A's.
    const QString textB = RichDocument::plainText(paperB);
    for (const char *option : {"4", "6", "7", "9", "2", "3", "8", "5"})
        QVERIFY(!letterIn(paperB, option).isEmpty());
    // Comparing letters checks that each seed in the data moved these options relative to A's
    // order.
    QVERIFY(letterIn(paperB, "6") < letterIn(paperB, "4"));
    QVERIFY(letterIn(paperB, "3") < letterIn(paperB, "2"));
    QVERIFY(textB.contains(QStringLiteral("看图选择")));
}

void TestPaperDocuments::keyPaper()
{
    addQuestion(QStringLiteral("S1"), 0, storedText(QStringLiteral("单选一")));
    addQuestion(QStringLiteral("W1"), 4, storedText(QStringLiteral("问答一")));
    // X1's kind matches no KindIds entry and has no catalog, yet the key paper still numbers it 3.
    MainData().exec(QStringLiteral("insert into kx_question(gid,kind,question) values('X1','nokind',:q)"),
                    {{QStringLiteral("q"), storedText(QStringLiteral("无类"))}});
    QTextDocument paper;
    paper.setPlainText(QStringLiteral("旧"));
    PaperComposer(PaperStyles{QColor(Qt::blue), QColor(128, 0, 0)}).ComposeKeyPaper(paper, {"S1", "W1", "X1"}, 2);
    // There are no section heads and the old text is gone. The 2 shows up as two empty blocks
    // after W1 and X1, but none follow the single-choice S1.
    QCOMPARE(blocks(paper), QStringList({"1、单选一", "2、问答一", "", "", "3、无类", "", ""}));
}

void TestPaperDocuments::fileNames_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("head");
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("files");
    const int rtf = int(PaperFileFormat::Rtf);
    // A file name is a prefix, the head, the fixed clock as fourteen digits from year to second,
    // then .doc for RTF. The head here is cut to ten characters by left(10) in fileNames, so 试 is
    // dropped.
    QTest::newRow("mode 0") << 0 << "2024年春季期末考试" << rtf << QStringList{"卷-2024年春季期末考20240131140509.doc"};
    // Mode 1 writes a single combined file with the 卷答- prefix.
    QTest::newRow("mode 1") << 1 << "短头" << rtf << QStringList{"卷答-短头20240131140509.doc"};
    QTest::newRow("mode 2") << 2 << "二班" << rtf
                            << QStringList{"卷-二班20240131140509.doc", "答-二班20240131140509.doc"};
    // An empty head leaves just the prefix and the time.
    QTest::newRow("empty head") << 0 << "" << rtf << QStringList{"卷-20240131140509.doc"};
    QTest::newRow("pdf, mode 2") << 2 << "二班" << int(PaperFileFormat::Pdf)
                                 << QStringList{"卷-二班20240131140509.pdf", "答-二班20240131140509.pdf"};
}

void TestPaperDocuments::fileNames()
{
    QFETCH(int, mode);
    QFETCH(QString, head);
    QFETCH(int, format);
    QFETCH(QStringList, files);
    QTextDocument paper, answers;
    paper.setPlainText(QStringLiteral("一、试卷"));
    answers.setPlainText(QStringLiteral("一、答案"));
    QStringList written;
    const Outcome o = WritePaperFiles(mode, head.left(10), ExamPaperPrefixes, paper, answers, &written,
                                      PaperFileFormat(format));
    QVERIFY2(o.ok, qPrintable(o.message));
    QCOMPARE(o.message, QStringLiteral("保存成功，系统将自动定位到保存的文件"));
    QStringList expected;
    for (const QString &f : files)
        expected << PaperFileDir() + f;
    // Full paths inside PaperFileDir, paper first when there are two.
    QCOMPARE(written, expected); // the last one is shown
    // The folder must hold exactly the expected files and no leftovers from writing.
    QCOMPARE(QDir(PaperFileDir()).entryList(QDir::Files), files);
    for (const QString &path : written) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The first five bytes identify the format: {\rtf for RTF and %PDF- for PDF.
        QVERIFY(f.read(5) == (format == int(PaperFileFormat::Rtf) ? QByteArray("{\\rtf") : QByteArray("%PDF-")));
    }
}

void TestPaperDocuments::refusedFiles_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("dir");
    QTest::newRow("slash") << "a/b" << QString();
    QTest::newRow("backslash") << "a\\b" << QString();
    QTest::newRow("leading dot") << ".hidden" << QString();
    QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << QString();
    QTest::newRow("no folder") << "二班" << "missing/";
    // An empty dir keeps folder at PaperFileDir, where a folder is then made with the exact name
    // the paper would get.
    QTest::newRow("target taken by a folder") << "x" << "";
}

void TestPaperDocuments::refusedFiles()
{
    QFETCH(QString, base);
    QFETCH(QString, dir);
    QTextDocument paper, answers;
    paper.setPlainText(QStringLiteral("试卷"));
    QString folder = PaperFileDir();
    if (!dir.isEmpty())
        folder = m_bank->dir().path() + dir;
    if (QTest::currentDataTag() == QByteArrayLiteral("target taken by a folder"))
        QVERIFY(QDir(folder).mkdir(QStringLiteral("卷-x20240131140509.doc")));
    // Hidden entries are listed too, so a refused write may leave no hidden partial file behind.
    // The blocking folder already exists here, so it appears in both listings.
    const QStringList before = QDir(PaperFileDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QStringList written;
    const Outcome o = WritePaperFiles(0, base, ExamPaperPrefixes, paper, answers, &written, PaperFileFormat::Rtf, folder);
    QVERIFY(!o.ok);
    QVERIFY(!o.message.isEmpty());
    QVERIFY(written.isEmpty());
    QCOMPARE(QDir(PaperFileDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

void TestPaperDocuments::pdfOnFailingDevice()
{
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("一、试卷\n1、题目"));
    QByteArray whole;
    QBuffer buffer(&whole);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(WritePaperPdf(doc, &buffer));
    QVERIFY(whole.startsWith("%PDF-"));
    // The device is built from half the length of a complete write, so the PDF cannot be finished
    // on it. WritePaperPdf must return false and pass back an error mentioning disk full.
    FailingDevice device(whole.size() / 2);
    QString error;
    QVERIFY(!WritePaperPdf(doc, &device, &error));
    QVERIFY(error.contains(QStringLiteral("disk full")));
}

void TestPaperDocuments::rtfOnFailingDevice()
{
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("一、试卷\n1、题目"));
    QByteArray whole;
    QBuffer buffer(&whole);
    buffer.open(QIODevice::WriteOnly);
    RtfWriter writer;
    QVERIFY(writer.write(doc, &buffer));
    QVERIFY(whole.startsWith("{\\rtf"));
    FailingDevice device(whole.size() / 2);
    // The same writer is reused after a successful write, and errorString must then describe the
    // failed one.
    QVERIFY(!writer.write(doc, &device));
    QVERIFY2(writer.errorString().contains(QStringLiteral("disk full")), qPrintable(writer.errorString()));
}

QTEST_MAIN(TestPaperDocuments)
#include "tst_paperdocuments.moc"
