/*
 * Checks SearchRequest's round trip through the search section of the program's ini file. Also
 * checks the rules for turning a question body into a title, and how StartAnswerSearch reports a
 * helper that is absent from the program directory. Each test that touches the ini first creates a
 * TempProgramDir, so keys are read and written there.
 */
#include "bank/SearchRequest.h"
#include "core/Settings.h"

#include "Fixtures.h"

#include <QTest>

using namespace lv;

class TestSearchRequest : public QObject
{
    Q_OBJECT
private slots:
    void writtenAsTheHelperReadsIt()
    {
        TempProgramDir dir(false);
        const QRect page(100, 200, 640, 480);
        const QRect frame(10, 20, 1200, 800);
        const SearchRequest r = SearchRequest::forPage(QStringLiteral("勾股定理"), page, frame, 4711);
        r.write();
        // The keys as the helper expects them: the page one pixel out, the frame's far edges just outside.
        const auto key = [](const char *k) { return ReadIni(QStringLiteral("search"), QString::fromLatin1(k)); };
        // The page 100,200,640×480 is written as 99,199,639,479. The frame's Right is x+width =
        // 10+1200 = 1210 and its Bottom is 20+800 = 820, one past QRect's own right() of 1209 and
        // bottom() of 819. Note the capitalised key names.
        QCOMPARE(key("left"), QStringLiteral("99"));
        QCOMPARE(key("top"), QStringLiteral("199"));
        QCOMPARE(key("width"), QStringLiteral("639"));
        QCOMPARE(key("height"), QStringLiteral("479"));
        QCOMPARE(key("Right"), QStringLiteral("1210"));
        QCOMPARE(key("Bottom"), QStringLiteral("820"));
        QCOMPARE(key("handle"), QStringLiteral("4711"));

        const SearchRequest back = SearchRequest::read();
        QCOMPARE(back.title, QStringLiteral("勾股定理"));
        QCOMPARE(back.helperGeometry(), QRect(99, 199, 639, 479));
        QCOMPARE(back.handle, quint64(4711));
        // frameUnchanged compares against the frame that was written, so a one-pixel move or one
        // pixel more height counts as a change.
        QVERIFY(back.frameUnchanged(frame));
        QVERIFY(!back.frameUnchanged(frame.translated(1, 0)));
        QVERIFY(!back.frameUnchanged(frame.adjusted(0, 0, 0, 1)));
    }

    void damagedKeysReadAsZero()
    {
        TempProgramDir dir(false);
        WriteIni(QStringLiteral("search"), QStringLiteral("left"), QStringLiteral("abc"));
        WriteIni(QStringLiteral("search"), QStringLiteral("handle"), QStringLiteral("-1x"));
        const SearchRequest r = SearchRequest::read();
        // Values that don't parse as numbers, "-1x" included, read back as zero, and a missing
        // title reads back as empty.
        QCOMPARE(r.left, 0);
        QCOMPARE(r.handle, quint64(0));
        QVERIFY(r.title.isEmpty());
    }

    void titleOfTheBody_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("title");
        QTest::newRow("no text") << "" << "";
        QTest::newRow("paragraphs joined") << "第一行\n第二行" << "第一行第二行";
        // Thirty characters come back as the first 25; the row name counts those 25 characters as
        // the 50-byte limit.
        QTest::newRow("cut at 50 bytes") << QString(30, u'问') << QString(25, u'问');
    }
    void titleOfTheBody()
    {
        QFETCH(QString, body);
        QFETCH(QString, title);
        QCOMPARE(SearchRequest::titleOf(body), title);
    }

    void missingHelperIsReported()
    {
        TempProgramDir dir(false);
        const Outcome started = StartAnswerSearch(SearchRequest::forPage(QStringLiteral("题"), QRect(0, 0, 9, 9), QRect(0, 0, 9, 9), 1));
        QVERIFY(!started);
        QCOMPARE(started.message, QStringLiteral("找不到答案搜索程序 seekpane，请确认它已安装在程序目录中"));
        // The request is written to the ini even though starting the helper fails.
        QCOMPARE(ReadIni(QStringLiteral("search"), QStringLiteral("title")), QStringLiteral("题"));
    }
};

QTEST_GUILESS_MAIN(TestSearchRequest)
#include "tst_searchrequest.moc"
