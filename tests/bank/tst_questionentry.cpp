/*
 * Tests the question saving rules and the question store. The saving rules derive title,
 * questionsm and answerkeyword from plain text, force iscompare to 1 and set sta and approvenum
 * from the system approval count and the given level. The store saves, loads, updates and lists
 * questions. Bodies are built as rich documents in the stored format, optionally with a picture,
 * so the tests can check that pictures survive a round trip. The concurrency test checks that an
 * update keeps columns another workstation changed, and that it fails on a row deleted elsewhere.
 * The list tests cover entry rows per author and approval rows per level and per catalog
 * restriction.
 */
#include "Fixtures.h"
#include "bank/QuestionEntry.h"
#include "core/Clock.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/DbError.h"
#include "core/MainData.h"
#include "core/documents/RichDocument.h"

#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

using namespace lv;

namespace {

QImage picture(QRgb colour)
{
    // A small single-colour image, enough to be embedded and counted as a picture.
    QImage image(12, 8, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// A document of paragraphs, with a picture after the first one when asked.
QByteArray storedBody(const QStringList &paragraphs, bool withPicture = false)
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    for (int i = 0; i < paragraphs.size(); ++i) {
        // A new block goes before every paragraph but the first, so n paragraphs give n blocks.
        if (i > 0)
            cursor.insertBlock();
        cursor.insertText(paragraphs.at(i));
        if (i == 0 && withPicture)
            cursor.insertImage(RichDocument::addImage(doc, picture(qRgb(200, 30, 30))));
    }
    // With no paragraphs the picture is the whole document, which gives a body without any text.
    if (paragraphs.isEmpty() && withPicture)
        cursor.insertImage(RichDocument::addImage(doc, picture(qRgb(200, 30, 30))));
    return RichDocument::toStored(doc);
}

// Counts image fragments whose name still resolves to image data after reloading, so a reference
// whose picture was lost is not counted.
int imageCount(const QByteArray &stored)
{
    QTextDocument doc;
    RichDocument::loadStored(doc, stored);
    int n = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()
                && !RichDocument::imageOf(doc, it.fragment().charFormat().toImageFormat().name()).isNull())
                ++n;
    return n;
}

QString plainOf(const QByteArray &stored)
{
    return RichDocument::plainTextOfStored(stored);
}

} // namespace

class TestQuestionEntry final : public QObject
{
    Q_OBJECT
private slots:
    void title_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("questionsm");
        // 40 characters of two bytes each exceed the title limit; the title keeps the first 25 (50
        // bytes), while questionsm keeps all 40.
        const QString forty = QString(40, u'题');
        QTest::newRow("40 Chinese characters") << storedBody({forty}) << QString(25, u'题') << forty;
        // "a" and 25 characters: the 50th byte is the first half of the 25th character, which is dropped.
        const QString mixed = QStringLiteral("a") + QString(25, u'中');
        QTest::newRow("half character dropped") << storedBody({mixed}) << QStringLiteral("a") + QString(24, u'中') << mixed;
        // A body that is only a picture has no plain text, so title becomes NoTitle and questionsm
        // stays empty.
        QTest::newRow("picture only") << storedBody({}, true) << NoTitle << QString();
        // Paragraphs are joined without a separator, and the trailing space of "A. 甲 " is kept,
        // unlike answer keyword lines, which are trimmed.
        QTest::newRow("paragraphs joined") << storedBody({QStringLiteral("1. 下列"), QStringLiteral("A. 甲 ")}, true)
                                           << QStringLiteral("1. 下列A. 甲 ") << QStringLiteral("1. 下列A. 甲 ");
    }
    void title()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, title);
        QFETCH(QString, questionsm);
        TempProgramDir dir(false);
        QuestionRecord q;
        QuestionRules::ApplySavingRules(q, plainOf(body), QString(), 0);
        QCOMPARE(q.title, title);
        QCOMPARE(q.questionsm, questionsm);
    }

    void answerKeyword_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("keyword");
        // An empty answer, or one of blank lines only, is stored as a single space rather than
        // empty.
        QTest::newRow("empty") << QString() << QStringLiteral(" ");
        QTest::newRow("blank lines") << QStringLiteral(" \n  ") << QStringLiteral(" ");
        // Each line is trimmed and the lines are joined: " 第一点 \n第二点" gives "第一点第二点".
        QTest::newRow("lines trimmed and joined") << QStringLiteral(" 第一点 \n第二点") << QStringLiteral("第一点第二点");
    }
    void answerKeyword()
    {
        QFETCH(QString, plain);
        QFETCH(QString, keyword);
        TempProgramDir dir(false);
        QuestionRecord q;
        QuestionRules::ApplySavingRules(q, QString(), plain, 0);
        QCOMPARE(q.answerkeyword, keyword);
    }

    void savingRules_data() { addEngineRows(); }
    void savingRules()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        CurrentUser.Id = QStringLiteral("U1");
        const QDateTime created(QDate(2024, 3, 1), QTime(8, 0, 0));
        // A fixed clock makes the creation time exact, so lrsj and uptime can be compared with
        // equality.
        Clock::setFixed(created);

        QuestionRecord q = QuestionRules::NewQuestion();
        // A new question gets a 32-character gid, and is stamped with the current user and time.
        QCOMPARE(q.gid.size(), 32);
        QCOMPARE(q.lrr, QStringLiteral("U1"));
        QCOMPARE(q.lrsj, created);
        // The test bank must hold at least five question kinds.
        q.kind = MainData().KindIds.at(4);
        q.question = storedBody({QStringLiteral("简述光合作用。")}, true);
        q.analyse = storedBody({QStringLiteral("解析：见课本")}, true);
        // Set to 0 only to show that the saving rules put it back to 1.
        q.iscompare = 0;

        MainData().SysApproveNum = 2;
        // The clock moves on 90 seconds before saving, so uptime becomes created+90s while lrsj
        // stays at created.
        Clock::setFixed(created.addSecs(90));
        QuestionRules::ApplySavingRules(q, plainOf(q.question), QString(), 0);
        QuestionStore::Save(q);

        std::optional<QuestionRecord> saved = QuestionStore::Load(q.gid);
        QVERIFY(saved);
        // With approval count 2 and level 0, the question waits for approval at level 0.
        QCOMPARE(saved->sta, QStringLiteral("1"));
        QCOMPARE(saved->approvenum, QStringLiteral("0"));
        QCOMPARE(saved->uptime, created.addSecs(90));
        QCOMPARE(saved->lrsj, created);
        QCOMPARE(saved->answerkeyword, QStringLiteral(" "));
        QCOMPARE(saved->title, QStringLiteral("简述光合作用。"));
        QCOMPARE(saved->iscompare, 1);
        QCOMPARE(saved->count1, 0);
        // No answer was set, so the answer column is stored as null.
        QVERIFY(saved->awb.isNull());
        QCOMPARE(saved->question, q.question);
        // Both body and analysis keep their one picture through save and load.
        QCOMPARE(imageCount(saved->question), 1);
        QCOMPARE(imageCount(saved->analyse), 1);

        // A second save is an update of the same row, at the level given.
        MainData().SysApproveNum = 0;
        // Two answer paragraphs, "  叶绿体 " and "光能", are trimmed and joined into the keyword
        // "叶绿体光能".
        saved->awb = storedBody({QStringLiteral("  叶绿体 "), QStringLiteral("光能")});
        saved->iscompare = 0;
        QuestionRules::ApplySavingRules(*saved, plainOf(saved->question), plainOf(saved->awb), 3);
        QuestionStore::Save(*saved, false);
        const std::optional<QuestionRecord> again = QuestionStore::Load(q.gid);
        // With approval count 0, the same save puts the question straight into the bank (sta "0")
        // and records the given level 3.
        QCOMPARE(again->sta, QStringLiteral("0"));
        QCOMPARE(again->approvenum, QStringLiteral("3"));
        QCOMPARE(again->answerkeyword, QStringLiteral("叶绿体光能"));
        QCOMPARE(again->iscompare, 1);
        // Still one row, so the second save updated rather than inserted.
        QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt(), 1);
    }

    // The question is open in a window while another workstation works on the same row.
    void saveKeepsWhatOthersChanged_data() { addEngineRows(); }
    void saveKeepsWhatOthersChanged()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        CurrentUser.Id = QStringLiteral("U1");
        QuestionRecord q = QuestionRules::NewQuestion();
        q.title = QStringLiteral("打开着的题");
        q.importer = QStringLiteral("IMP");
        q.importid = QStringLiteral("B7");
        QuestionStore::Save(q);
        // `open` is a loaded copy that goes stale once the database changes below.
        QuestionRecord open = *QuestionStore::Load(q.gid);

        // A paper recorded the question's use meanwhile.
        MainData().exec(QStringLiteral("update kx_question set count1=count1+1 where gid=:g"), {{QStringLiteral("g"), q.gid}});
        open.memo = QStringLiteral("改了备注");
        // These edits to the usage count, author, entry time and import columns must not reach the
        // row; only the memo edit is expected to.
        open.count1 = 0;
        open.lrr = QStringLiteral("SOMEONE");
        open.lrsj = open.lrsj.addDays(-3);
        open.importer.clear();
        open.importid.clear();
        QuestionStore::Save(open, false);
        const QuestionRecord stored = *QuestionStore::Load(q.gid);
        QCOMPARE(stored.memo, QStringLiteral("改了备注"));
        QCOMPARE(stored.count1, 1);
        QCOMPARE(stored.lrr, QStringLiteral("U1"));
        QCOMPARE(stored.lrsj, q.lrsj);
        QCOMPARE(stored.importer, QStringLiteral("IMP"));
        QCOMPARE(stored.importid, QStringLiteral("B7"));

        // Deleted elsewhere: saving it fails and does not bring it back.
        MainData().exec(QStringLiteral("delete from kx_question where gid=:g"), {{QStringLiteral("g"), q.gid}});
        QString message;
        try {
            // An update of a row that no longer exists throws `DbError` with the message compared
            // below.
            QuestionStore::Save(open, false);
        } catch (const DbError &e) {
            message = e.text();
        }
        QCOMPARE(message, QStringLiteral("题目不存在或已被删除"));
        // The failed update leaves the table empty rather than reinserting the question.
        QVERIFY(!QuestionStore::Exists(q.gid));
        QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt(), 0);
    }

    void lists_data() { addEngineRows(); }
    void lists()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        const auto add = [](const QString &title, const QString &lrr, const QString &approvenum, const QString &sta,
                            const QString &catalog) {
            QuestionRecord q = QuestionRules::NewQuestion();
            q.title = title;
            q.lrr = lrr;
            q.approvenum = approvenum;
            q.sta = sta;
            q.catalogid = catalog;
            QuestionStore::Save(q);
        };
        add(QStringLiteral("mine new"), QStringLiteral("U1"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("C1"));
        add(QStringLiteral("mine passed"), QStringLiteral("U1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("C1"));
        add(QStringLiteral("other new"), QStringLiteral("U2"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("C2"));
        add(QStringLiteral("in bank"), QStringLiteral("U2"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("C1"));

        // Titles are sorted so the comparisons do not depend on the order the store returns rows
        // in.
        const auto titles = [](const QList<QuestionListRow> &rows) {
            QStringList t;
            for (const QuestionListRow &r : rows)
                t << r.title;
            t.sort();
            return t;
        };
        // Of U1's two questions, only the one still at approvenum "0" is an entry row.
        QCOMPARE(titles(QuestionStore::EntryRows(QStringLiteral("U1"))), QStringList{QStringLiteral("mine new")});
        // Level 1 lists waiting rows (sta "1") at approvenum "0"; "in bank" is left out because
        // its sta is "0", and level 2 takes the row at approvenum "1".
        QCOMPARE(titles(QuestionStore::ApprovalRows(1)), (QStringList{QStringLiteral("mine new"), QStringLiteral("other new")}));
        QCOMPARE(titles(QuestionStore::ApprovalRows(2)), QStringList{QStringLiteral("mine passed")});
        QVERIFY(QuestionStore::ApprovalRows(0).isEmpty());
        // With IsAllData set to 1, approval rows are limited to the quoted catalog ids in
        // CatalogIdList, so only the C2 question remains.
        CurrentUser.IsAllData = 1;
        CurrentUser.CatalogIdList = QStringLiteral("'C2'");
        QCOMPARE(titles(QuestionStore::ApprovalRows(1)), QStringList{QStringLiteral("other new")});
        CurrentUser.CatalogIdList.clear();
        // An empty catalog list under the restriction yields no rows, not every row.
        QVERIFY(QuestionStore::ApprovalRows(1).isEmpty());
    }
};

QTEST_MAIN(TestQuestionEntry)
#include "tst_questionentry.moc"
