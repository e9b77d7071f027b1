#include "Fixtures.h"

#include "bank/CatalogTree.h"
#include "bank/QuestionEntry.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/documents/RichDocument.h"
#include "transfer/MoodleTransfer.h"
#include "transfer/MoodleXml.h"

#include <QBuffer>
#include <QImage>
#include <QSqlQuery>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

using namespace lv;

namespace {

// A device that takes a few bytes and then fails, like a full disk.
class FailingDevice final : public QIODevice
{
public:
    explicit FailingDevice(qint64 limit)
        : m_limit(limit)
    {
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 len) override
    {
        if (m_written + len > m_limit) {
            setErrorString(QStringLiteral("磁盘已满"));
            return -1;
        }
        m_written += len;
        return len;
    }

private:
    qint64 m_limit;
    qint64 m_written = 0;
};

QByteArray richWithPicture(const QString &text, Qt::GlobalColor colour)
{
    QTextDocument doc;
    QTextCursor c(&doc);
    c.insertText(text);
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(colour);
    QTextImageFormat f;
    f.setName(RichDocument::addImage(doc, img));
    c.insertImage(f);
    return RichDocument::toStored(doc);
}

QString plain(const QByteArray &stored)
{
    return RichDocument::plainTextOfStored(stored);
}

QString kindOfBase(int base)
{
    for (qsizetype i = 0; i < MainData().KindIds.size(); ++i)
        if (MainData().KindTypes.at(i).toInt() == base)
            return MainData().KindIds.at(i);
    return {};
}

QuestionRecord makeQuestion(int base, const QString &catalogId, int n)
{
    QuestionRecord q = QuestionRules::NewQuestion();
    q.catalogid = catalogId;
    q.kind = kindOfBase(base);
    q.qlevel = QString::number(1 + n % 3);
    q.writer = QStringLiteral("王老师");
    q.memo = n % 2 ? QStringLiteral("备注%1").arg(n) : QString();
    q.question = richWithPicture(QStringLiteral("第%1题 <b>&amp;</b> ]]> 题干").arg(n), Qt::red);
    q.analyse = richWithPicture(QStringLiteral("解析%1").arg(n), Qt::blue);
    switch (base) {
    case 1: q.adx = QStringLiteral("E"); break;
    case 2: q.adxt = QStringLiteral("101001"); break;
    case 3: q.apd = n % 2 ? QStringLiteral("对") : QStringLiteral("错"); break;
    case 4: q.awbjq = QStringLiteral("精确/答案 <x>"); break;
    case 5: q.awb = richWithPicture(QStringLiteral("参考答案"), Qt::green); break;
    }
    QuestionRules::ApplySavingRules(q, plain(q.question), plain(q.awb), 0);
    QuestionStore::Save(q);
    return q;
}

QStringList pathOf(const QString &catalogId)
{
    QStringList path;
    QString at = catalogId;
    while (!at.isEmpty()) {
        path.prepend(CatalogTree::captionOf(at));
        at = MainData().scalar(QStringLiteral("select pid from kx_catalog where id=:id"), {{QStringLiteral("id"), at}}).toString();
    }
    return path;
}

int questionCount()
{
    return MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt();
}

MoodleImportResult importText(const QByteArray &xml)
{
    QBuffer buffer;
    buffer.setData(xml);
    buffer.open(QIODevice::ReadOnly);
    return MoodleTransfer::importDevice(buffer, QString(), plain);
}

} // namespace

class TestMoodleXml : public QObject
{
    Q_OBJECT

private slots:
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
};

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
        const QString algebra = CatalogTree::addNode(maths, QStringLiteral("代数/方程"));
        const QString chinese = CatalogTree::addNode(QString(), QStringLiteral("语文"));
        CatalogTree::RenumberCatalog();
        int n = 0;
        for (int base = 1; base <= 5; ++base)
            for (const QString &c : {algebra, chinese, maths}) {
                originals << makeQuestion(base, c, ++n);
                bases << base;
            }
        QStringList gids;
        for (const QuestionRecord &q : originals) {
            gids << q.gid;
            paths << pathOf(q.catalogid);
        }
        QBuffer out(&exported);
        out.open(QIODevice::WriteOnly);
        const TransferResult r = MoodleTransfer::exportQuestions(out, gids);
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(r.message, QStringLiteral("导出完成，共导出 15 道题"));
    }
    QVERIFY(exported.contains("@@PLUGINFILE@@/image1.png"));
    QVERIFY(!exported.contains("data:image"));
    // Into another bank: the same questions under the same catalog paths.
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    CurrentUser.Id = QStringLiteral("IMPORTER");
    const MoodleImportResult r = importText(exported);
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
        QCOMPARE(MainData().KindTypeOf(q->kind), bases.at(i));
        QCOMPARE(pathOf(q->catalogid), paths.at(i));
        QCOMPARE(q->importid, QStringLiteral("IMPORTER"));
        QCOMPARE(q->iscompare, 1);
    }
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_catalog")).toInt(), 3);
    // The same file again adds nothing.
    const MoodleImportResult again = importText(exported);
    QVERIFY(again.ok);
    QCOMPARE(again.imported, 0);
    QCOMPARE(again.skippedExisting, 15);
    QCOMPARE(questionCount(), 15);
}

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
    const MoodleImportResult r = importText(xml);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.imported, 2);
    QCOMPARE(r.skippedUnknown, 1);
    QCOMPARE(r.message, QStringLiteral("导入完成，共导入 2 道题；跳过 1 道不支持的题型"));
    QSqlQuery q = MainData().query(QStringLiteral("select adx, question, title, catalogid, awbjq, questionsm from kx_question order by adx desc"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("B"));
    const QString body = QString::fromUtf8(q.value(1).toByteArray());
    QVERIFY2(body.contains(QStringLiteral("data:image/png;base64,iVBORw0KGgo=")), qPrintable(body));
    QVERIFY(body.contains(QStringLiteral("B. 牛顿")));
    QCOMPARE(q.value(2).toString(), QStringLiteral("牛顿"));
    QCOMPARE(pathOf(q.value(3).toString()), (QStringList{QStringLiteral("Default for 物理"), QStringLiteral("力学")}));
    QVERIFY(q.next());
    QCOMPARE(q.value(4).toString(), QStringLiteral("2"));
    QCOMPARE(q.value(5).toString(), QStringLiteral("1+1=?"));
}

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
    QTest::newRow("entity bomb") << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE quiz [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>\n<quiz>&b;</quiz>")
                                 << QStringLiteral("DTD");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("第 1 行");
    QTest::newRow("not base64") << QByteArray("<quiz>\n" + good + "<question type=\"essay\"><questiontext><text>x</text>\n"
                                              "<file name=\"a.png\">\"onerror=x</file></questiontext></question></quiz>")
                                << QStringLiteral("第 4 行");
    QTest::newRow("type missing") << QByteArray("<quiz>\n" + good + "<question><questiontext><text>x</text></questiontext></question></quiz>")
                                  << QStringLiteral("第 3 行");
}

void TestMoodleXml::malformed()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, expected);
    TestBank bank;
    BANK_OR_SKIP(bank);
    const MoodleImportResult r = importText(xml);
    QVERIFY(!r.ok);
    QVERIFY2(r.message.contains(expected), qPrintable(r.message));
    QVERIFY2(r.message.startsWith(QStringLiteral("Moodle XML 文件格式错误")), qPrintable(r.message));
    QCOMPARE(r.imported, 0);
    QCOMPARE(questionCount(), 0);
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_catalog")).toInt(), 0);
}

void TestMoodleXml::failingDevice()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    const QString c = CatalogTree::addNode(QString(), QStringLiteral("数学"));
    QStringList gids;
    for (int i = 0; i < 20; ++i)
        gids << makeQuestion(1, c, i).gid;
    FailingDevice device(3000);
    const TransferResult r = MoodleTransfer::exportQuestions(device, gids);
    QVERIFY(!r.ok);
    QVERIFY2(r.message.contains(QStringLiteral("磁盘已满")), qPrintable(r.message));
    // A file that cannot be written leaves no half file behind.
    const QString path = bank.dir().path() + QStringLiteral("nofolder/x.xml");
    QVERIFY(!MoodleTransfer::exportToFile(path, gids).ok);
    QVERIFY(!QFile::exists(path));
}

void TestMoodleXml::categoryNames()
{
    const QStringList path{QStringLiteral("数学/物理"), QStringLiteral("代数")};
    QCOMPARE(MoodleXml::categoryText(path), QStringLiteral("$course$/top/数学//物理/代数"));
    QCOMPARE(MoodleXml::categoryPath(MoodleXml::categoryText(path)), path);
    QCOMPARE(MoodleXml::categoryPath(QStringLiteral("$system$/Default/ a ")), (QStringList{QStringLiteral("Default"), QStringLiteral("a")}));
}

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
    const QByteArray picture = QByteArray(pictureKb * 1024 / 4 * 3, '\x5a').toBase64();
    QByteArray text = "<p>";
    for (int i = 0; i < uses; ++i)
        text += "<img src=\"@@PLUGINFILE@@/p.png\">";
    text += "</p>";
    const QByteArray xml = "<quiz>\n<question type=\"essay\">\n<questiontext format=\"html\"><text><![CDATA[" + text
        + "]]></text>\n<file name=\"p.png\" path=\"/\" encoding=\"base64\">" + picture + "</file></questiontext>\n"
          "</question>\n</quiz>\n";
    QVERIFY(xml.size() < MoodleXml::MaxFileBytes);
    MoodleFile file;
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
    const MoodleImportResult r = importText(xml);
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

QTEST_MAIN(TestMoodleXml)
#include "tst_moodlexml.moc"
