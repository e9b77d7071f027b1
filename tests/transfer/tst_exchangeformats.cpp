/*
 * Tests the GIFT, Aiken and Moodle XML exchange formats against a throwaway test bank. Texts are
 * imported through ExchangeTransfer from an in-memory QBuffer, and the stored kx_question rows are
 * read back to check kind, key, body and notes. A round trip exports saved questions to a byte
 * array in one bank and re-imports them into a second bank. The preview tests call readPlan, check
 * that nothing was stored, then hand the plan and a tick list to importPlan and compare each
 * landing catalog with landingPath. Every test opens a TestBank and passes it to BANK_OR_SKIP
 * before it touches MainData.
 */
#include "DocumentImages.h"
#include "Fixtures.h"

#include "bank/CatalogTree.h"
#include "bank/QuestionEntry.h"
#include "core/MainData.h"
#include "core/documents/RichDocument.h"
#include "transfer/AikenFormat.h"
#include "transfer/ExchangeTransfer.h"
#include "transfer/GiftFormat.h"
#include "transfer/documents/ExchangeFormulas.h"

#include <QBuffer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;

namespace {

// Extracts the plain text of a stored rich document; it is passed to the transfer calls as their
// text extractor and is used to compare bodies and analyses.
QString plain(const QByteArray &stored)
{
    return RichDocument::plainTextOfStored(stored);
}

OutcomeWith<ExchangeImportCounts> importText(const QByteArray &text, ExchangeFormat format)
{
    // Wraps the bytes in a read-only device so the importer reads them exactly as it would read a
    // file, with an empty QString as the second argument and no formula typesetter.
    QBuffer buffer;
    buffer.setData(text);
    // setData alone leaves a QBuffer closed; importDevice needs an open device to read from.
    buffer.open(QIODevice::ReadOnly);
    return ExchangeTransfer::importDevice(buffer, QString(), plain, format);
}

// The stored question whose title begins with this text.
std::optional<QuestionRecord> byTitle(const QString &title)
{
    // Matches by prefix through LIKE, so % or _ inside the given title also act as wildcards.
    const QString gid = MainData()
                            .scalar(QStringLiteral("select gid from kx_question where title like :t"), {{QStringLiteral("t"), title + u'%'}})
                            .toString();
    // An empty gid counts as "no such question" and yields nullopt without calling Load.
    return gid.isEmpty() ? std::nullopt : QuestionStore::Load(gid);
}

} // namespace

// QtTest runs the private slots in declaration order, and each *_data slot supplies the rows for
// the slot of the same name that follows it.
class TestExchangeFormats : public QObject
{
    Q_OBJECT

private slots:
    void giftExamples_data();
    void giftExamples();
    void aikenExamples_data();
    void aikenExamples();
    void roundTrips_data();
    void roundTrips();
    void badFiles_data();
    void badFiles();
    void preview_data();
    void preview();
    void texImport_data();
    void texImport();
    // Runs once after the last test and stops the shared renderer instance, which the typesetting
    // in texImport may have started.
    void cleanupTestCase() { FormulaRenderer::instance().stop(); }
};

// The examples of GIFT's own documentation, one by one.
void TestExchangeFormats::giftExamples_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("base");      // 0: refused
    QTest::addColumn<QString>("key");   // adx, adxt, apd or awbjq
    QTest::addColumn<QString>("body");  // a fragment of the body's plain text
    QTest::addColumn<QString>("note");  // a fragment of the report line or the analysis

    // A row whose base is nonzero must import one question whose kind has that base type; a row
    // with base 0 must import nothing and give exactly one report line containing the note.
    QTest::newRow("true/false") << QByteArray("// true/false\n::Q1:: 1+1=2 {T}\n") << 3 << QStringLiteral("对") << QStringLiteral("1+1=2") << QString();
    QTest::newRow("false") << QByteArray("Grant is buried in Grant's tomb.{F}") << 3 << QStringLiteral("错") << QStringLiteral("Grant's tomb") << QString();
    QTest::newRow("multiple choice with feedback")
        << QByteArray("::Q2:: What's between orange and green in the spectrum?\n{ =yellow # right; good! ~red # wrong, it's yellow ~blue # wrong, it's yellow }")
        << 1 << QStringLiteral("A") << QStringLiteral("C. blue") << QStringLiteral("wrong, it's yellow");
    QTest::newRow("choice") << QByteArray("Who's buried in Grant's tomb?{~Grant ~Jefferson =no one}") << 1 << QStringLiteral("C")
                            << QStringLiteral("A. Grant") << QString();
    QTest::newRow("missing word") << QByteArray("Grant is {~buried =entombed ~living} in Grant's tomb.") << 1 << QStringLiteral("B")
                                  << QStringLiteral("Grant is ______ in Grant's tomb.") << QString();
    // With several right answers, the first becomes the key and the rest must show up in a note,
    // e.g. {=two =2} stores "two" and mentions 2 as another accepted answer.
    QTest::newRow("fill-in-the-blank") << QByteArray("::Q3:: Two plus {=two =2} equals four.") << 4 << QStringLiteral("two")
                                       << QStringLiteral("Two plus ______ equals four.") << QStringLiteral("其他可接受的答案：2");
    // No body fragment is checked here, only that the second answer "nobody" reaches the analysis,
    // the memo or the report.
    QTest::newRow("short answer") << QByteArray("Who's buried in Grant's tomb?{=no one =nobody}") << 4 << QStringLiteral("no one")
                                  << QString() << QStringLiteral("nobody");
    QTest::newRow("matching") << QByteArray("::Q4:: Which animal eats which food? { =cat -> cat food =dog -> dog food }") << 0 << QString()
                              << QString() << QStringLiteral("本题库没有对应的题型");
    // {#3:2} keeps 3 as the key, and the tolerance of 2 must be noted rather than lost.
    QTest::newRow("math range") << QByteArray("::Q5:: What is a number from 1 to 5? {#3:2}") << 4 << QStringLiteral("3") << QString()
                                << QStringLiteral("允许误差");
    // A range written by its end points can't be stored and is refused with a report line.
    QTest::newRow("range by end points") << QByteArray("::Q6:: What is a number from 1 to 5? {#1..5}") << 0 << QString() << QString()
                                         << QStringLiteral("数值范围");
    // Only the full-credit answer 1822 becomes the key; the half-credit alternative is not
    // checked.
    QTest::newRow("numeric with partial credit")
        << QByteArray("::Q7:: When was Ulysses S. Grant born? {#\n         =1822:0      # Correct! Full credit.\n"
                      "         =%50%1822:2  # He was born in 1822. Half credit for being close.\n}")
        << 4 << QStringLiteral("1822") << QString() << QString();
    QTest::newRow("essay") << QByteArray("::Q8:: How are you? {}") << 5 << QString() << QStringLiteral("How are you?") << QString();
    // The two 50% options are B and C, so the key string has its second and third characters set,
    // giving 011000, and the negative options stay unset.
    QTest::newRow("multiple answers")
        << QByteArray("What two people are entombed in Grant's tomb? {\n ~%-100%No one\n ~%50%Grant\n ~%50%Grant's wife\n ~%-100%Grant's father\n}")
        << 2 << QStringLiteral("011000") << QStringLiteral("D. Grant's father") << QString();
    // \= and \{\} come out as literal characters in the body, while \+ isn't unescaped and stays
    // as written.
    QTest::newRow("escapes") << QByteArray("::Q9:: 1\\+1 \\= ? \\{\\} {=2 \\#two ~3}") << 1 << QStringLiteral("A") << QStringLiteral("1\\+1 = ? {}")
                             << QString();
    // The text after #### is general feedback and must end up in the analysis, the memo or the
    // report.
    QTest::newRow("general feedback") << QByteArray("::Q10:: 对吗？ {TRUE####因为如此}") << 3 << QStringLiteral("对") << QString()
                                      << QStringLiteral("因为如此");
    // A titled text with no answer block is a description and is refused, not stored as a
    // question.
    QTest::newRow("description") << QByteArray("::说明:: 下面各题每题 2 分") << 0 << QString() << QString() << QStringLiteral("说明文字不是题目");
}

void TestExchangeFormats::giftExamples()
{
    QFETCH(QByteArray, text);
    QFETCH(int, base);
    QFETCH(QString, key);
    QFETCH(QString, body);
    QFETCH(QString, note);
    // A fresh bank per row keeps the unconditional select below limited to this row's single
    // import.
    TestBank bank;
    BANK_OR_SKIP(bank);
    const OutcomeWith<ExchangeImportCounts> r = importText(text, ExchangeFormat::Gift);
    QVERIFY2(r.ok, qPrintable(r.message));
    // base doubles as the expected import count: 1 for any accepted kind, 0 for a refusal.
    QCOMPARE(r.imported, base ? 1 : 0);
    if (!base) {
        QCOMPARE(r.report.size(), 1);
        QVERIFY2(r.report.first().text.contains(note), qPrintable(r.report.first().text));
        QVERIFY(!r.report.first().type.isEmpty());
        return;
    }
    // The bank started empty and one question was imported, so the first gid is that question.
    QSqlQuery q = MainData().query(QStringLiteral("select gid from kx_question"));
    QVERIFY(q.next());
    const std::optional<QuestionRecord> rec = QuestionStore::Load(q.value(0).toString());
    QVERIFY(rec);
    QCOMPARE(MainData().KindTypeOf(rec->kind), base);
    // Which of the four key fields holds the key depends on the base, so the test only requires
    // that one of them equals it.
    if (!key.isEmpty())
        QVERIFY2(QStringList({rec->adx, rec->adxt, rec->apd, rec->awbjq}).contains(key),
                 qPrintable(rec->adx + u'|' + rec->adxt + u'|' + rec->apd + u'|' + rec->awbjq));
    if (!body.isEmpty())
        QVERIFY2(plain(rec->question).contains(body), qPrintable(plain(rec->question)));
    if (!note.isEmpty()) {
        // A note may be placed in the analysis, the memo or any report line, so all of them are
        // joined before searching.
        QString all = plain(rec->analyse) + rec->memo;
        for (const ExchangeReportLine &l : r.report)
            all += l.text;
        QVERIFY2(all.contains(note), qPrintable(all));
    }
}

// The examples of Aiken's own documentation and what breaks the format.
void TestExchangeFormats::aikenExamples_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("report");
    // Both documented questions must import, one using "A." and the other "A)" option labels, with
    // no report at all.
    QTest::newRow("documented") << QByteArray("What is the correct answer to this question?\nA. Is it this one?\nB. Maybe this answer?\n"
                                              "C. Possibly this one?\nD. Must be this one!\nANSWER: D\n\n"
                                              "Which LMS has the most quiz import formats?\nA) Moodle\nB) ATutor\nC) Claroline\n"
                                              "D) Blackboard\nE) WebCT\nF) Ilias\nANSWER: A\n")
                                << QStringList{QStringLiteral("D"), QStringLiteral("A")} << QString();
    // A stem given as non-UTF-8 bytes with CRLF line ends must still be read and keep key B.
    QTest::newRow("crlf and gbk") << QByteArray("\xC4\xC4\xB8\xF6\xB6\xD4\xA3\xBF\r\nA. 1\r\nB. 2\r\nANSWER: B\r\n")
                                  << QStringList{QStringLiteral("B")} << QString();
    // A question with seven options is rejected outright, so nothing is imported and the report
    // says why.
    QTest::newRow("seven options") << QByteArray("Q?\nA. 1\nB. 2\nC. 3\nD. 4\nE. 5\nF. 6\nG. 7\nANSWER: G\n") << QStringList{}
                                   << QStringLiteral("有 7 个选项");
    // A bad answer letter drops only its own question; the next question in the file still imports
    // with key A.
    QTest::newRow("answer not an option") << QByteArray("Q?\nA. 1\nB. 2\nANSWER: C\n\nR?\nA. x\nB. y\nANSWER: A\n")
                                          << QStringList{QStringLiteral("A")} << QStringLiteral("答案 C 不是选项之一");
    QTest::newRow("no answer line") << QByteArray("Q?\nA. 1\nB. 2\n") << QStringList{} << QStringLiteral("缺少 ANSWER 行");
}

void TestExchangeFormats::aikenExamples()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, keys);
    QFETCH(QString, report);
    TestBank bank;
    BANK_OR_SKIP(bank);
    const OutcomeWith<ExchangeImportCounts> r = importText(text, ExchangeFormat::Aiken);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.imported, keys.size());
    QStringList stored;
    // Every stored adx is collected and each body is checked as well.
    QSqlQuery q = MainData().query(QStringLiteral("select adx, question from kx_question order by lrsj, title"));
    while (q.next()) {
        stored << q.value(0).toString();
        // Each stored body must carry its options in "A. " form, even when the source file used
        // "A)" labels.
        QVERIFY(plain(q.value(1).toByteArray()).contains(QStringLiteral("A. ")));
    }
    QCOMPARE(stored.size(), keys.size());
    // Keys are checked by membership, not by position in the ordered result.
    for (const QString &k : keys)
        QVERIFY(stored.contains(k));
    if (report.isEmpty()) {
        // A clean file must produce no report lines at all; otherwise exactly one line must carry
        // the expected reason.
        QVERIFY(r.report.isEmpty());
    } else {
        QCOMPARE(r.report.size(), 1);
        QVERIFY2(r.report.first().text.contains(report), qPrintable(r.report.first().text));
    }
}

void TestExchangeFormats::roundTrips_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("format");
    // Each format runs against both engines, four rows in all; the format travels as an int and is
    // cast back with ExchangeFormat(format).
    const QList<QPair<const char *, ExchangeFormat>> formats{{"gift", ExchangeFormat::Gift}, {"aiken", ExchangeFormat::Aiken}};
    for (const auto &f : formats) {
        QTest::addRow("%s sqlite", f.first) << QStringLiteral("sqlite") << int(f.second);
        QTest::addRow("%s postgres", f.first) << QStringLiteral("postgres") << int(f.second);
    }
}

// Bank → file → bank keeps what the format can carry: the text, the options, the key, and in GIFT
// the level, writer, memo, catalog path and the analysis.
void TestExchangeFormats::roundTrips()
{
    QFETCH(QString, engine);
    QFETCH(int, format);
    const auto fmt = ExchangeFormat(format);
    // Returns the first kind id whose type equals base, scanning the parallel KindIds and
    // KindTypes lists, and an empty string when the bank has no such kind.
    const auto kindOf = [](int base) {
        for (qsizetype i = 0; i < MainData().KindIds.size(); ++i)
            if (MainData().KindTypes.at(i).toInt() == base)
                return MainData().KindIds.at(i);
        return QString();
    };
    // file and originals live outside the block so they survive the first bank being destroyed at
    // its closing brace.
    QByteArray file;
    QList<QuestionRecord> originals;
    {
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        // A two-level catalog path, so that a GIFT re-import has to rebuild the path and land in
        // its last node.
        const QString c = CatalogTree::addNode(CatalogTree::addNode(QString(), QStringLiteral("数学")), QStringLiteral("代数"));
        // Every question shares the catalog, level, writer, memo and an analysis holding braces
        // and '=', which GIFT must escape and unescape on the way back.
        const auto add = [&](int base, const QString &body, const std::function<void(QuestionRecord &)> &key) {
            QuestionRecord q = QuestionRules::NewQuestion();
            q.catalogid = c;
            q.kind = kindOf(base);
            q.qlevel = QStringLiteral("3");
            q.writer = QStringLiteral("王老师");
            q.memo = QStringLiteral("期中");
            q.question = body.toUtf8();
            q.analyse = QStringLiteral("解析：{见课本} = 第3页").toUtf8();
            key(q);
            // The record is appended to originals only after ApplySavingRules and Save, so later
            // comparisons use the saved copy, including its gid and title.
            QuestionRules::ApplySavingRules(q, body, plain(q.awb), 0);
            QuestionStore::Save(q);
            originals << q;
        };
        // One question per base type 1 to 4; only this single-choice one fits Aiken.
        add(1, QStringLiteral("x²=4，x=？\nA. 2\nB. -2 或 2\nC. 4"), [](QuestionRecord &q) { q.adx = QStringLiteral("B"); });
        add(2, QStringLiteral("哪些是偶数？\nA. 2\nB. 3\nC. 4\nD. 5"), [](QuestionRecord &q) { q.adxt = QStringLiteral("101000"); });
        add(3, QStringLiteral("0 是自然数"), [](QuestionRecord &q) { q.apd = QStringLiteral("对"); });
        add(4, QStringLiteral("1+1=?"), [](QuestionRecord &q) { q.awbjq = QStringLiteral("2 ~ 二"); });
        QStringList gids;
        for (const QuestionRecord &q : originals)
            gids << q.gid;
        QBuffer out(&file);
        out.open(QIODevice::WriteOnly);
        const OutcomeWith<MadeFile> r = ExchangeTransfer::exportQuestions(out, gids, fmt);
        QVERIFY2(r.ok, qPrintable(r.message));
        // Aiken exports only the single-choice question and its message counts 1 exported and 3
        // not exported.
        if (fmt == ExchangeFormat::Aiken)
            QCOMPARE(r.message, QStringLiteral("导出完成，共导出 1 道题；3 道题不是选项齐全的单选题，Aiken 格式无法保存，未导出"));
    }
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    // Imports into the second, empty bank opened above, not the one the questions came from.
    const OutcomeWith<ExchangeImportCounts> r = importText(file, fmt);
    // The exported file is appended to the failure message so a parse error can be read against
    // it.
    QVERIFY2(r.ok, qPrintable(r.message + QString::fromUtf8(file)));
    QCOMPARE(r.imported, fmt == ExchangeFormat::Aiken ? 1 : 4);
    QVERIFY(r.report.isEmpty());
    for (const QuestionRecord &o : originals) {
        // In Aiken only the single-choice original has a counterpart to compare.
        if (fmt == ExchangeFormat::Aiken && MainData().KindTypeOf(o.kind) != 1)
            continue;
        // GIFT carries each question's id, so Load by the original gid must find it; Aiken carries
        // none, so the single-choice question is found by its stem prefix.
        const std::optional<QuestionRecord> q = fmt == ExchangeFormat::Gift ? QuestionStore::Load(o.gid) : byTitle(QStringLiteral("x²"));
        QVERIFY2(q, qPrintable(o.title + QString::fromUtf8(file)));
        // simplified() ignores whitespace and line-break differences the export may introduce.
        QCOMPARE(plain(q->question).simplified(), plain(o.question).simplified());
        QCOMPARE(q->adx, o.adx);
        QCOMPARE(q->adxt, o.adxt);
        QCOMPARE(q->apd, o.apd);
        QCOMPARE(q->awbjq, o.awbjq);
        if (fmt == ExchangeFormat::Gift) {
            QCOMPARE(q->title, o.title);
            QCOMPARE(q->qlevel, o.qlevel);
            QCOMPARE(q->writer, o.writer);
            QCOMPARE(q->memo, o.memo);
            QCOMPARE(plain(q->analyse), plain(o.analyse));
            // Only the caption of the landing node is compared, which must be the inner node of
            // the two-level path.
            QCOMPARE(CatalogTree::captionOf(q->catalogid), QStringLiteral("代数"));
        }
    }
}

void TestExchangeFormats::badFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("message");
    // A UTF-16 byte-order mark followed by UTF-16 text; GIFT must refuse it as an unrecognized
    // encoding.
    QTest::newRow("gift utf-16") << QByteArray("\xFF\xFE:\0:\0", 6) << int(ExchangeFormat::Gift) << QStringLiteral("编码无法识别");
    // A UTF-8 byte-order mark followed by a byte that isn't valid UTF-8 must be refused as well.
    QTest::newRow("aiken broken utf-8 mark") << QByteArray("\xEF\xBB\xBFQ\xFF?\nA. 1\nANSWER: A\n") << int(ExchangeFormat::Aiken)
                                             << QStringLiteral("编码无法识别");
    // One byte over the size limit must be refused before any parsing.
    QTest::newRow("gift too big") << QByteArray(GiftFormat::MaxFileBytes + 1, 'x') << int(ExchangeFormat::Gift) << QStringLiteral("文件过大");
}

void TestExchangeFormats::badFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(int, format);
    QFETCH(QString, message);
    TestBank bank;
    BANK_OR_SKIP(bank);
    const OutcomeWith<ExchangeImportCounts> r = importText(text, ExchangeFormat(format));
    // Every bad file fails as a whole and leaves the bank with no questions.
    QVERIFY(!r.ok);
    QVERIFY2(r.message.contains(message), qPrintable(r.message));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt(), 0);
}

void TestExchangeFormats::preview_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("fates");   // per question in file order: I imported, P kept in part, L left out
    QTest::addColumn<QStringList>("notes"); // a fragment of each row's reason, empty for none
    QTest::addColumn<int>("noKind");        // a base kind the bank has no kind of, 0 for none
    // A category line followed by four questions: a single choice, a matching one, a short answer
    // with two right answers, and one with seven options.
    const QByteArray moodle = R"(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
  <question type="category"><category><text>$course$/Default for 物理/力学</text></category></question>
  <question type="multichoice"><name><text>甲</text></name><questiontext><text>力的单位？</text></questiontext>
    <single>true</single><answer fraction="0"><text>焦耳</text></answer><answer fraction="100"><text>牛顿</text></answer></question>
  <question type="matching"><name><text>乙</text></name><questiontext><text>x</text></questiontext></question>
  <question type="shortanswer"><name><text>丙</text></name><questiontext><text>1+1=?</text></questiontext>
    <answer fraction="100"><text>2</text></answer><answer fraction="100"><text>二</text></answer></question>
  <question type="multichoice"><name><text>丁</text></name><questiontext><text>七选一</text></questiontext>
    <answer fraction="100"><text>1</text></answer><answer fraction="0"><text>2</text></answer><answer fraction="0"><text>3</text></answer>
    <answer fraction="0"><text>4</text></answer><answer fraction="0"><text>5</text></answer><answer fraction="0"><text>6</text></answer>
    <answer fraction="0"><text>7</text></answer></question>
</quiz>
)";
    // 丁 repeats 甲's id comment, so the plan must mark it left out with the note that the bank
    // already holds this question.
    const QByteArray gift = "$CATEGORY: $course$/代数/方程\n\n"
                            "// [id:0123456789ABCDEF0123456789ABCDEF]\n::甲:: 1+1=? {=2 ~3 ~4}\n\n"
                            "::乙:: 首都 {=北京 =Beijing}\n\n"
                            "::丙:: 配对 { =cat -> cat food =dog -> dog food }\n\n"
                            "// [id:0123456789ABCDEF0123456789ABCDEF]\n::丁:: 同一道题 {T}\n";
    // 乙 has seven options, 丙 uses ")" labels and still imports, and 丁 lacks an ANSWER line.
    const QByteArray aiken = "甲？\nA. 1\nB. 2\nANSWER: B\n\n乙？\nA. 1\nB. 2\nC. 3\nD. 4\nE. 5\nF. 6\nG. 7\nANSWER: A\n\n"
                             "丙？\nA) x\nB) y\nANSWER: A\n\n丁？\nA. 1\nB. 2\n";
    for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
        QTest::addRow("moodle %s", qPrintable(engine))
            << engine << int(ExchangeFormat::MoodleXml) << moodle << QStringLiteral("ILPL")
            << QStringList{{}, QStringLiteral("本题库没有对应的题型"), QStringLiteral("其他可接受的答案"), QStringLiteral("有 7 个选项")} << 0;
        QTest::addRow("gift %s", qPrintable(engine))
            << engine << int(ExchangeFormat::Gift) << gift << QStringLiteral("IPLL")
            << QStringList{{}, QStringLiteral("其他可接受的答案"), QStringLiteral("本题库没有对应的题型"), QStringLiteral("题库中已有这道题")} << 0;
        // noKind 5 removes the essay base, so the empty-answer question 乙 is left out for lack of
        // a kind while its neighbours still import.
        QTest::addRow("gift without an essay kind %s", qPrintable(engine))
            << engine << int(ExchangeFormat::Gift) << QByteArray("::甲:: 1+1=? {=2 ~3}\n\n::乙:: 谈谈 {}\n\n::丙:: 对吗 {T}\n") << QStringLiteral("ILI")
            << QStringList{{}, QStringLiteral("本题库没有这种基本题型的题型"), {}} << 5;
        QTest::addRow("aiken %s", qPrintable(engine))
            << engine << int(ExchangeFormat::Aiken) << aiken << QStringLiteral("ILIL")
            << QStringList{{}, QStringLiteral("有 7 个选项"), {}, QStringLiteral("缺少 ANSWER 行")} << 0;
    }
}

// The preview lists every question of the file in order with what the import would do to it, and
// stores nothing; the import then stores only the ticked questions, under the chosen catalog, where
// the preview said they would land.
void TestExchangeFormats::preview()
{
    QFETCH(QString, engine);
    QFETCH(int, format);
    QFETCH(QByteArray, text);
    QFETCH(QString, fates);
    QFETCH(QStringList, notes);
    QFETCH(int, noKind);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    if (noKind) {
        // The kinds are reloaded after the delete so readPlan sees the bank without that base
        // type.
        MainData().exec(QStringLiteral("delete from kx_questionkind where kind=:k"), {{QStringLiteral("k"), QString::number(noKind)}});
        MainData().LoadKinds();
    }
    // The chosen catalog is made before the preview, so the catalog count of 1 below proves
    // readPlan created no catalog from the file's categories.
    const QString chosen = CatalogTree::addNode(QString(), QStringLiteral("高一"));
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    const ExchangeImportPlan plan = ExchangeTransfer::readPlan(buffer, ExchangeFormat(format), plain);
    QVERIFY2(plan.ok, qPrintable(plan.message));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt(), 0);
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_catalog")).toInt(), 1);
    QCOMPARE(plan.rows.size(), fates.size());
    const QString names = QStringLiteral("甲乙丙丁");
    QList<bool> ticks;
    for (qsizetype i = 0; i < plan.rows.size(); ++i) {
        const ExchangePlanRow &r = plan.rows.at(i);
        QVERIFY2(r.name.startsWith(names.at(i)), qPrintable(r.name));
        const ExchangeFate fate = fates.at(i) == u'I' ? ExchangeFate::Import : fates.at(i) == u'P' ? ExchangeFate::Incomplete : ExchangeFate::LeftOut;
        QVERIFY2(r.fate == fate, qPrintable(r.name + u' ' + r.reason));
        // A reason must contain the expected fragment and be empty exactly when the fragment is
        // empty.
        QVERIFY2(r.reason.contains(notes.at(i)) && r.reason.isEmpty() == notes.at(i).isEmpty(), qPrintable(r.reason));
        QVERIFY(!r.type.isEmpty());
        // kindName is empty exactly when the row has no question index or its reason reports a
        // missing kind.
        QCOMPARE(r.kindName.isEmpty(), r.question < 0 || r.reason.contains(QStringLiteral("本题库没有")));
        // Rows follow file order, so their source lines strictly increase.
        if (i > 0)
            QVERIFY(r.line > plan.rows.at(i - 1).line);
        if (fate != ExchangeFate::LeftOut)
            QVERIFY(!r.answer.isEmpty());
        // Every question that isn't left out starts ticked, as the preview would offer it.
        ticks << (fate != ExchangeFate::LeftOut);
    }
    // The teacher takes the first question out.
    ticks[0] = false;
    const QStringList chosenPath = ExchangeTransfer::catalogPathOf(chosen);
    QCOMPARE(chosenPath, QStringList{QStringLiteral("高一")});
    const OutcomeWith<ExchangeImportCounts> r = ExchangeTransfer::importPlan(plan, ticks, chosen, plain);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.imported, int(ticks.count(true)));
    QCOMPARE(r.skippedUnticked, 1);
    QVERIFY2(r.message.contains(QStringLiteral("1 道题未选中，未导入")), qPrintable(r.message));
    // Only the row with a kind removed counts a question skipped for lack of a kind.
    QCOMPARE(r.skippedNoKind, noKind ? 1 : 0);
    // The report names every question left out, and what the kept ones lost.
    QCOMPARE(r.report.size(), int(fates.count(u'L') + fates.count(u'P')) - int(r.skippedExisting));
    // Starts at 1 because the first row was unticked and is checked separately at the end.
    for (qsizetype i = 1; i < plan.rows.size(); ++i) {
        const ExchangePlanRow &row = plan.rows.at(i);
        const QString gid = MainData()
                                .scalar(QStringLiteral("select gid from kx_question where title like :t"), {{QStringLiteral("t"), QString(names.at(i)) + u'%'}})
                                .toString();
        // A question is stored exactly when its row was ticked.
        QCOMPARE(gid.isEmpty(), !ticks.at(i));
        if (gid.isEmpty())
            continue;
        const std::optional<QuestionRecord> q = QuestionStore::Load(gid);
        QVERIFY(q);
        QStringList path;
        // Climbs pid links from the landing node up to the root and prepends each caption, giving
        // the path from root down; the walk stops at an empty pid.
        for (QString at = q->catalogid; !at.isEmpty();
             at = MainData().scalar(QStringLiteral("select pid from kx_catalog where id=:id"), {{QStringLiteral("id"), at}}).toString())
            path.prepend(CatalogTree::captionOf(at));
        // The stored path must match what the plan predicted for this row under the chosen
        // catalog.
        QCOMPARE(path, ExchangeTransfer::landingPath(row, chosenPath, ExchangeFormat(format)));
        QVERIFY(path.size() >= 1);
    }
    // The unticked first question must not have been stored.
    QVERIFY(!byTitle(QStringLiteral("甲")));
}

// GIFT's texts carry TeX as Moodle typesets it (braces escaped); it comes in as formulas of the
// stem and of the options. Aiken is plain text and keeps its TeX as text.
void TestExchangeFormats::texImport_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("formulas"); // of the stored body, in order
    QTest::addColumn<QString>("body");         // a fragment of the body's plain text

    for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
        // Starts a row named after engine and format, streams the engine into it and returns a
        // pointer, so each call below can keep streaming the remaining columns.
        const auto row = [&](const char *name) { return &(QTest::newRow(qPrintable(engine + u' ' + QLatin1String(name))) << engine); };
        *row("gift") << int(ExchangeFormat::Gift) << QByteArray("::分数:: 求 \\(\\frac\\{1\\}\\{2\\}\\) 的倒数，单价 $5 {~1 =2 ~\\(\\sqrt\\{2\\}\\)}")
                     << QStringList{QStringLiteral("i:\\frac{1}{2}"), QStringLiteral("i:\\sqrt{2}")} << QStringLiteral("的倒数，单价 $5");
        *row("gift html") << int(ExchangeFormat::Gift) << QByteArray("::和:: [html]<p>$$\\sum_\\{k=1\\}^\\{n\\} k$$ 等于？</p> {}")
                          << QStringList{QStringLiteral("d:\\sum_{k=1}^{n} k")} << QStringLiteral("等于？");
        *row("aiken") << int(ExchangeFormat::Aiken) << QByteArray("\\(x^2\\) 的导数？\nA. 2x\nB. x\nANSWER: A\n") << QStringList{}
                      << QStringLiteral("\\(x^2\\) 的导数？");
    }
}

void TestExchangeFormats::texImport()
{
    QFETCH(QString, engine);
    QFETCH(int, format);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, formulas);
    QFETCH(QString, body);
    // Without the helper program nothing can be typeset, so the whole test is skipped.
    if (FormulaRenderer::helperPath().isEmpty())
        QSKIP("formulas are typeset by lvmath, built only with the windows");
    // The cache variable is pointed at a temporary directory before the bank opens and the import
    // runs, so typesetting writes into a directory that is removed when the test ends.
    QTemporaryDir cache;
    qputenv("LV_FORMULA_CACHE", cache.path().toLocal8Bit());
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    // Unlike importText, this passes ExchangeFormulas::typeset as the last argument, so TeX in the
    // text can become formulas.
    const OutcomeWith<ExchangeImportCounts> r = ExchangeTransfer::importDevice(buffer, QString(), plain, ExchangeFormat(format), ExchangeFormulas::typeset);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.imported, 1);
    QVERIFY(r.report.isEmpty());
    QSqlQuery q = MainData().query(QStringLiteral("select gid from kx_question"));
    QVERIFY(q.next());
    const std::optional<QuestionRecord> rec = QuestionStore::Load(q.value(0).toString());
    QVERIFY(rec);
    // The stored body's formulas must match the expected list exactly and in order; an empty list
    // means no formula at all.
    QCOMPARE(fx::formulas(rec->question), formulas);
    QVERIFY2(plain(rec->question).contains(body), qPrintable(plain(rec->question)));
}

// The test class is declared in this .cpp file, so its moc output is included at the end of the
// file.
QTEST_MAIN(TestExchangeFormats)
#include "tst_exchangeformats.moc"
