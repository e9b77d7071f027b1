/*
 * Checks that a composed paper of thirty questions and its answer key keep their content, in
 * order, once written as files and read back by outside tools: LibreOffice converting to text and
 * pdftotext reading PDFs. initTestCase runs once. It builds the bank, fixes the clock, inserts and
 * draws the questions, composes the paper and key into member documents, and records the text
 * pieces each must show. Both tests write files from those shared documents and compare the
 * extracted text with expectInOrder. Each test skips itself when its tool is not installed.
 */
#include "Fixtures.h"
#include "LibreOffice.h"

#include "core/Clock.h"
#include "core/MainData.h"
#include "core/documents/RichDocument.h"
#include "papers/PaperRules.h"
#include "papers/documents/PaperDocuments.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

using namespace lv;

namespace {

// Every picture has the same size and colour. initTestCase relies on this when it expects the
// paper to hold a single image name however many questions carry a picture.
QByteArray body(const QString &text, bool picture)
{
    QTextDocument doc;
    QTextCursor c(&doc);
    c.insertText(text);
    if (picture) {
        QImage image(60, 30, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        QTextImageFormat f;
        f.setName(RichDocument::addImage(doc, image));
        c.insertImage(f);
    }
    return RichDocument::toStored(doc);
}

// Dropping all whitespace lets matching ignore the spaces and line breaks that converters add or
// move.
QString squeezed(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// Every piece occurs in text, in this order (white space and line wrapping ignored).
void expectInOrder(const QString &text, const QStringList &pieces)
{
    // Both the text and each piece are squeezed, and from moves past each match, so pieces must
    // appear in the given order without overlapping. A failed QVERIFY2 returns from this helper
    // only, but it still marks the calling test as failed.
    const QString all = squeezed(text);
    qsizetype from = 0;
    for (const QString &piece : pieces) {
        const qsizetype at = all.indexOf(squeezed(piece), from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("missing in order: %1\n%2").arg(piece, text)));
        from = at + squeezed(piece).size();
    }
}

} // namespace

// A paper written to files reads the same in the programs teachers print with.
class TestPaperConvert : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void libreOfficeReadsPaperAndAnswers();
    void pdfShowsPaperAndAnswers();

private:
    std::unique_ptr<TestBank> m_bank;
    QStringList m_paperPieces;
    QStringList m_answerPieces;
    QTextDocument m_paper;
    QTextDocument m_answers;
};

void TestPaperConvert::initTestCase()
{
    // One bank serves both tests because initTestCase and cleanupTestCase run once per class.
    m_bank = std::make_unique<TestBank>();
    QVERIFY(m_bank->ok());
    // A fixed clock makes any time-dependent output the same on every run.
    Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    // Thirty questions of three kinds, every third with a picture.
    const QStringList kindIds = MainData().KindIds;
    // Positions in KindIds for the three kinds; index k also selects the matching entry of
    // descriptions below.
    const int kinds[3] = {0, 2, 4};
    MainData().beginWrite();
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 10; ++i) {
            // gid is Q, then the kind index, then the question index (Q07 is kind 0, question 7).
            // It is also stored as the title.
            const QString gid = QStringLiteral("Q%1%2").arg(k).arg(i);
            // All rows share catalog 'A', level '1', adx C and apd 错. lrsj moves back one minute
            // per i so times differ within a kind, and i % 3 == 0 puts pictures on questions 0, 3,
            // 6 and 9.
            MainData().exec(QStringLiteral("insert into kx_question(gid,catalogid,kind,qlevel,title,sta,count1,lrsj,question,adx,apd,awb,\"analyse\") "
                                           "values(:g,'A',:k,'1',:g,'0',0,:d,:q,:adx,:apd,:awb,:an)"),
                            {{QStringLiteral("g"), gid},
                             {QStringLiteral("k"), kindIds.at(kinds[k])},
                             {QStringLiteral("d"), QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(-60 * i)},
                             {QStringLiteral("q"), body(QStringLiteral("第%1类题目%2").arg(k).arg(i), i % 3 == 0)},
                             {QStringLiteral("adx"), QStringLiteral("C")},
                             {QStringLiteral("apd"), QStringLiteral("错")},
                             {QStringLiteral("awb"), body(QStringLiteral("要点%1").arg(i), false)},
                             {QStringLiteral("an"), body(QStringLiteral("解析%1%2").arg(k).arg(i), false)}});
        }
    }
    // beginWrite and commit wrap all thirty inserts in one write.
    MainData().commit();

    QList<RuleRow> rules;
    const QStringList descriptions = {QStringLiteral("单项选择题"), QStringLiteral("判断题"), QStringLiteral("问答题")};
    for (int k = 0; k < 3; ++k) {
        RuleRow r;
        r.kind = kindIds.at(kinds[k]);
        r.kindname = MainData().KindNames.at(kinds[k]);
        r.level = 1;
        r.levelname = DrawLevelName(1);
        r.sl = 10;
        r.fz = 2;
        r.ms = descriptions.at(k);
        // hc asks for three answer lines after each essay question and none after the others. Each
        // rule draws sl 10 questions worth fz 2 points.
        r.hc = k == 2 ? 3 : 0;
        rules << r;
    }
    QList<PickedQuestion> picks;
    // Drawing from catalog A must pick all 30 questions, because each rule's sl of 10 equals the
    // ten questions stored per kind.
    const Outcome drawn = PaperDraw::DrawQuestions(rules, {{QStringLiteral("A")}, std::nullopt}, &picks);
    QVERIFY2(drawn.ok, qPrintable(drawn.message));
    QCOMPARE(picks.size(), 30);

    QTextDocument head;
    head.setPlainText(QStringLiteral("2024年春季期末考试"));
    const PaperComposer composer;
    composer.InsertPaperHead(head, m_paper);
    composer.ComposePaper(m_paper, PaperComposer::gidsOf(picks), rules);
    // false asks for a separate answer document and true for one table per section, matching how
    // tst_paperdocuments uses these arguments.
    composer.ComposeAnswers(m_answers, false, true, PaperComposer::gidsOf(picks), rules);
    QCOMPARE(RichDocument::imageNames(m_paper).size(), 1); // one picture, shared by the questions showing it

    const QString numerals = QStringLiteral("一二三");
    m_paperPieces << QStringLiteral("2024年春季期末考试");
    for (int k = 0; k < 3; ++k) {
        m_paperPieces << numerals.mid(k, 1) + QStringLiteral("、") + descriptions.at(k);
        m_answerPieces << numerals.mid(k, 1) + QStringLiteral("、") + descriptions.at(k);
        for (int i = 0; i < 10; ++i) {
            // Each question with its points; the key as a table of number, answer and analysis.
            m_paperPieces << QStringLiteral("%1、（2分）第%2类题目%3").arg(i + 1).arg(k).arg(i);
            const QString answer = k == 0 ? QStringLiteral("C") : k == 1 ? QStringLiteral("错") : QStringLiteral("要点%1").arg(i);
            // One answer-table row read in order: number, answer, analysis. The essay kind's
            // answer is its awb text 要点i, while the other two use adx C and apd 错.
            m_answerPieces << QStringLiteral("%1 %2 解析%3%4").arg(i + 1).arg(answer).arg(k).arg(i);
        }
    }
}

void TestPaperConvert::cleanupTestCase()
{
    m_bank.reset();
}

void TestPaperConvert::libreOfficeReadsPaperAndAnswers()
{
    if (fx::sofficePath().isEmpty())
        QSKIP("LibreOffice (soffice) is not installed: scripts/deps.sh installs it");
    QStringList written;
    // Mode 2 writes the paper and the answers as two files. The paper's name contains 卷-, which
    // the picture check below uses to tell the two apart.
    const Outcome o = WritePaperFiles(2, QStringLiteral("二班"), ExamPaperPrefixes, m_paper, m_answers, &written);
    QVERIFY2(o.ok, qPrintable(o.message));
    QCOMPARE(written.size(), 2);
    for (const QString &path : written) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Only the paper file carries \pngblip picture data; the answer file must have none.
        QVERIFY(f.readAll().contains("\\pngblip") == path.contains(QStringLiteral("卷-")));
    }

    QTemporaryDir work;
    QString output;
    // Both files are converted to UTF-8 text in the temporary folder. output collects the tool's
    // messages for the failure report.
    QVERIFY2(fx::convertWithOffice(QStringLiteral("txt:Text (encoded):UTF8"), {written.at(0), written.at(1)}, work.path(), &output),
             qPrintable(output));
    const auto textOf = [&](const QString &doc) {
        // The converter names each text file after the input's complete base name plus .txt. A
        // missing file reads as empty, and the check below catches that.
        QFile f(work.filePath(QFileInfo(doc).completeBaseName() + QStringLiteral(".txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const QString paper = textOf(written.at(0));
    const QString answers = textOf(written.at(1));
    QVERIFY2(!paper.isEmpty() && !answers.isEmpty(), qPrintable(output));
    expectInOrder(paper, m_paperPieces);
    expectInOrder(answers, m_answerPieces);
    // The analysis text belongs only in the answers, so 解析 must not appear in the paper.
    QVERIFY(!paper.contains(QStringLiteral("解析")));
}

void TestPaperConvert::pdfShowsPaperAndAnswers()
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        QSKIP("poppler's pdftotext is not installed: scripts/deps.sh installs it");
    QStringList written;
    const Outcome o = WritePaperFiles(2, QStringLiteral("二班"), ExamPaperPrefixes, m_paper, m_answers, &written, PaperFileFormat::Pdf);
    QVERIFY2(o.ok, qPrintable(o.message));
    QCOMPARE(written.size(), 2);
    QTemporaryDir work;
    QString output;
    QStringList texts;
    for (const QString &pdf : written) {
        const QString txt = work.filePath(QFileInfo(pdf).completeBaseName() + QStringLiteral(".txt"));
        // Each PDF becomes a UTF-8 text file with the same base name inside the temporary folder.
        QVERIFY2(fx::runProgram(pdftotext, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, txt}, work.path(), &output), qPrintable(output));
        QFile f(txt);
        QVERIFY(f.open(QIODevice::ReadOnly));
        texts << QString::fromUtf8(f.readAll());
    }
    expectInOrder(texts.at(0), m_paperPieces);
    expectInOrder(texts.at(1), m_answerPieces);
    // The pictures are in the paper.
    const QString pdfimages = QStandardPaths::findExecutable(QStringLiteral("pdfimages"));
    if (!pdfimages.isEmpty()) {
        QVERIFY(fx::runProgram(pdfimages, {QStringLiteral("-list"), written.at(0)}, work.path(), &output));
        // pdfimages -list prints two header lines and then one line per image, so subtracting 2
        // gives the image count. This step is skipped when pdfimages is missing.
        const int images = int(output.split(u'\n', Qt::SkipEmptyParts).size()) - 2; // two header lines
        QVERIFY2(images >= 1, qPrintable(output));
    }
}

QTEST_MAIN(TestPaperConvert)
#include "tst_paperconvert.moc"
