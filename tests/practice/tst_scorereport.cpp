#include "FailingDevice.h"
#include "Fixtures.h"
#include "LibreOffice.h"
#include "PracticeFixture.h"
#include "core/TextCodec.h"
#include "core/XlsxWriter.h"
#include "practice/ScoreReport.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace lv;
using fx::str;

namespace {

// A cell of a sheet as LibreOffice reads it: its value type (float, string), text and fill.
struct OfficeCell
{
    QString type;
    QString text;
    QString fill;
};

// The first sheet of a flat OpenDocument spreadsheet, row by row (trailing empty cells left out).
QList<QList<OfficeCell>> officeSheet(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader r(&f);
    QHash<QString, QString> fills;
    QString style;
    QList<QList<OfficeCell>> rows;
    int tables = 0;
    while (!r.atEnd() && tables < 2) {
        r.readNext();
        if (!r.isStartElement()) {
            if (r.isEndElement() && r.name() == QLatin1String("table"))
                ++tables;
            continue;
        }
        const QXmlStreamAttributes a = r.attributes();
        if (r.name() == QLatin1String("style"))
            style = a.value(QLatin1String("style:name")).toString();
        else if (r.name() == QLatin1String("table-cell-properties"))
            fills.insert(style, a.value(QLatin1String("fo:background-color")).toString());
        else if (r.name() == QLatin1String("table-row"))
            rows.append(QList<OfficeCell>());
        else if (r.name() == QLatin1String("table-cell") && !rows.isEmpty()) {
            const OfficeCell cell{a.value(QLatin1String("office:value-type")).toString(), QString(),
                                  fills.value(a.value(QLatin1String("table:style-name")).toString())};
            const int repeat = qBound(1, a.value(QLatin1String("table:number-columns-repeated")).toInt(), 20);
            QString text;
            while (!r.atEnd() && !(r.isEndElement() && r.name() == QLatin1String("table-cell"))) {
                r.readNext();
                if (r.isCharacters())
                    text += r.text();
            }
            for (int i = 0; i < repeat; ++i)
                rows.last().append(OfficeCell{cell.type, text.trimmed(), cell.fill}); // the file is indented
        }
    }
    for (QList<OfficeCell> &row : rows)
        while (!row.isEmpty() && row.last().type.isEmpty() && row.last().fill.isEmpty())
            row.removeLast();
    return rows;
}

} // namespace

class TestScoreReport final : public QObject
{
    Q_OBJECT
private slots:
    // Scores and item analysis as real spreadsheets, read back by LibreOffice: figures are
    // numbers (a negative discrimination too), 学号 and codes keep their leading zeros, a text
    // that looks like a formula stays text (and so does a figure no number can hold), the marked
    // rows are filled, headers are Chinese.
    void xlsxReadBack()
    {
        if (fx::sofficePath().isEmpty())
            QSKIP("LibreOffice (soffice) is not installed: scripts/deps.sh installs it");
        QTemporaryDir dir;
        SheetTable scores;
        scores.name = str("汇总");
        scores.headers = QStringList{str("学号"), str("姓名"), str("成绩"), str("备注")};
        scores.textColumns = {0, 1};
        scores.rows = {{str("001"), str("张三"), str("95.5"), str("=1+1")},
                       {str("20230002"), str("2024"), str("-3"), str("0012")},
                       {str("003"), str("王五"), QString(), str("1e999")}};
        scores.highlightedRows = {1};
        const QList<ItemFigures> items{{str("q1"), str("一"), 1, 6, 4, 4 / 6.0, 0.5, true, false},
                                       {str("q4"), str("四"), 4, 6, 1, 1 / 6.0, -0.5, true, true}};
        const QString scorePath = dir.filePath(str("scores.xlsx"));
        const QString itemPath = dir.filePath(str("items.xlsx"));
        QString error;
        QVERIFY2(writeXlsxFile(scorePath, scores, &error), qPrintable(error));
        QSaveFile itemFile(itemPath);
        QVERIFY(itemFile.open(QIODevice::WriteOnly));
        QVERIFY2(ScoreReport::writeItemXlsx(items, &itemFile, &error), qPrintable(error));
        QVERIFY(itemFile.commit());

        QString output;
        QVERIFY2(fx::convertWithOffice(str("fods"), {scorePath, itemPath}, dir.path(), &output), qPrintable(output));
        const auto cells = [](const QList<OfficeCell> &row) {
            QStringList out;
            for (const OfficeCell &c : row)
                out << c.type + u':' + c.text;
            return out;
        };
        const QList<QList<OfficeCell>> s = officeSheet(dir.filePath(str("scores.fods")));
        QVERIFY2(s.size() >= 4, qPrintable(output));
        QCOMPARE(cells(s.at(0)), (QStringList{str("string:学号"), str("string:姓名"), str("string:成绩"), str("string:备注")}));
        QCOMPARE(cells(s.at(1)), (QStringList{str("string:001"), str("string:张三"), str("float:95.5"), str("string:=1+1")}));
        QCOMPARE(cells(s.at(2)), (QStringList{str("string:20230002"), str("string:2024"), str("float:-3"), str("string:0012")}));
        QCOMPARE(cells(s.at(3)), (QStringList{str("string:003"), str("string:王五"), str(":"), str("string:1e999")}));
        for (const OfficeCell &c : s.at(2))
            QCOMPARE(c.fill.toLower(), str("#ffdcdc"));
        QVERIFY(s.at(1).at(0).fill.toLower() != str("#ffdcdc"));

        const QList<QList<OfficeCell>> t = officeSheet(dir.filePath(str("items.fods")));
        QVERIFY2(t.size() >= 3, qPrintable(output));
        QCOMPARE(cells(t.at(0)), (QStringList{str("string:序号"), str("string:标题"), str("string:作答人数"), str("string:满分人数"),
                                              str("string:难度系数"), str("string:区分度"), str("string:需关注")}));
        QCOMPARE(cells(t.at(1)), (QStringList{str("float:1"), str("string:一"), str("float:6"), str("float:4"), str("float:0.67"),
                                              str("float:0.5")}));
        QCOMPARE(cells(t.at(2)), (QStringList{str("float:2"), str("string:四"), str("float:6"), str("float:1"), str("float:0.17"),
                                              str("float:-0.5"), str("string:是")}));
        QCOMPARE(t.at(2).at(5).fill.toLower(), str("#ffdcdc"));
        QVERIFY(t.at(1).at(5).fill.toLower() != str("#ffdcdc"));
    }

    // A device that fails part-way gives false and its reason, never a silent half workbook.
    void xlsxOnFailingDevice_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::newRow("nothing") << qint64(0);
        QTest::newRow("a few bytes") << qint64(100);
        QTest::newRow("half") << qint64(-2);
    }
    void xlsxOnFailingDevice()
    {
        QFETCH(qint64, room);
        const QList<ItemFigures> items{{str("q4"), str("四"), 4, 6, 1, 1 / 6.0, -0.5, true, true}};
        QBuffer whole;
        whole.open(QIODevice::WriteOnly);
        QString error;
        QVERIFY2(ScoreReport::writeItemXlsx(items, &whole, &error), qPrintable(error));
        QVERIFY(whole.data().startsWith("PK"));
        fx::FailingDevice device(room < 0 ? whole.data().size() / -room : room);
        QVERIFY(!ScoreReport::writeItemXlsx(items, &device, &error));
        QVERIFY(!error.isEmpty());
    }

    void itemAnalysis_data() { addEngineRows(); }
    void itemAnalysis()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        const QString test = fx::smallClass();
        struct Expect
        {
            const char *title;
            int full;
            double facility, discrimination;
            bool flagged;
        };
        // Difficulty is the mean share of the full score, partial credit included.
        // q1: full A B C E; upper 2/2, lower 1/2.  q2: A C D; upper 1/2, lower 0/2.
        // q3 (4 points): A B full, C 1, D 2, F 1, E 0: 3 of 6; upper 2/2, lower (F ¼, E 0) ⅛.
        // q4: F; upper 0/2, lower 1/2.
        const QList<Expect> expected{{"一", 4, 4 / 6.0, 0.5, false},
                                     {"二", 3, 0.5, 0.5, false},
                                     {"三", 2, 0.5, 0.875, false},
                                     {"四", 1, 1 / 6.0, -0.5, true}};
        const QList<ItemFigures> fast = ScoreReport::itemAnalysis(test);
        const QList<ItemFigures> slow = ScoreReport::itemAnalysisPerQuestion(test);
        for (const QList<ItemFigures> &items : {fast, slow}) {
            QCOMPARE(items.size(), expected.size());
            for (qsizetype i = 0; i < items.size(); ++i) {
                QCOMPARE(items.at(i).title, str(expected.at(i).title));
                QCOMPARE(items.at(i).attempts, 6);
                QCOMPARE(items.at(i).fullMarks, expected.at(i).full);
                QVERIFY(qAbs(items.at(i).facility - expected.at(i).facility) < 1e-9);
                QVERIFY(items.at(i).hasDiscrimination);
                QVERIFY(qAbs(items.at(i).discrimination - expected.at(i).discrimination) < 1e-9);
                QCOMPARE(items.at(i).flagged, expected.at(i).flagged);
            }
        }

        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(ScoreReport::writeItemCsv(fast, &buffer, nullptr));
        QVERIFY(buffer.data().startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(buffer.data().mid(3)).split(str("\r\n"));
        // A negative discrimination stays a number the spreadsheet sorts and sums.
        QCOMPARE(lines.at(4), str("4,四,6,1,0.17,-0.50,是"));

        // Distribution over the paper's 10 points in bins of one point.
        const QList<ScoreListRow> rows = ScoreReport::attempts(str("单元"), QString());
        QCOMPARE(rows.size(), 7);
        QList<OptScore> scores;
        for (const ScoreListRow &r : rows)
            scores << r.score1;
        const int full = ScoreReport::paperFullScore(rows.first().examid);
        QCOMPARE(full, 10);
        const ScoreDistribution d = ScoreReport::distribution(scores, full);
        QCOMPARE(d.scored, 6);
        QCOMPARE(d.counts, (QList<int>{0, 0, 1, 1, 1, 1, 1, 0, 1, 0}));
        QCOMPARE(d.labels.first(), str("0-1"));
        QCOMPARE(d.labels.last(), str("9-10"));
        QVERIFY(qAbs(d.mean - 28 / 6.0) < 1e-9);
        QCOMPARE(d.median, 4.5);
        QCOMPARE(ScoreReport::distribution({Score::whole(10), Score::whole(0)}, 10).counts.last(), 1);

        // Filters: parts of names, a wildcard typed by the user matches itself only.
        QCOMPARE(ScoreReport::attempts(QString(), str("学生A")).size(), 1);
        QCOMPARE(ScoreReport::attempts(str("%"), QString()).size(), 0);
        QCOMPARE(ScoreReport::attempts(str("测验"), str("学生")).size(), 7);
        // Graded and still waiting are told apart.
        QCOMPARE(ScoreReport::attempts(QString(), str("学生A")).first().status, str("已批阅"));
        QCOMPARE(ScoreReport::attempts(QString(), str("学生G")).first().status, str("已交卷，待批阅"));
    }

    // Ties at both third boundaries, two papers (one question on one paper only, one kind worth
    // more on the second paper, positions differing), a score left empty, an attempt not graded,
    // an attempt without a paper, a graded attempt of another test on the same paper, and an
    // answer row that the first attempt of its paper lacks.
    void itemAnalysisEdges_data() { addEngineRows(); }
    void itemAnalysisEdges()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        lv::TMainData &d = lv::MainData();
        const QString q1 = fx::addQuestion(1, str("A"), str("甲"));
        const QString q2 = fx::addQuestion(3, str("对"), str("乙"));
        const QString q3 = fx::addQuestion(4, str("x"), str("丙"));
        const QString q5 = fx::addQuestion(1, str("B"), str("戊"));
        const QString p1 = fx::recordPaper(str("卷一"), {q1, q2, q3}, {{1, 2}, {3, 2}, {4, 2}});
        const QString p2 = fx::recordPaper(str("卷二"), {q2, q1}, {{1, 2}, {3, 3}});
        d.exec(str("update kx_examquestion set sort1=sort1+5 where examid=:e"), {{str("e"), p2}});
        const QDateTime begin(QDate(2026, 5, 4), QTime(10, 0));
        const lv::TestRow test = fx::addTest(str("期中"), 1, begin, 60, {p1});
        const lv::TestRow other = fx::addTest(str("补考"), 1, begin, 60, {p1});

        struct Sitting
        {
            const char *gid;
            const lv::TestRow *test;
            const QString *paper;
            QList<QVariant> scores; // q1 q2 q3 in the order of the paper's questions
            bool graded;
        };
        // Ranked by final score, then id: XS05 5 | XS02 4.5 | XS03 4 | XS04 4 | XS08 3 | XS06 2 |
        // XS07 2 | XS09 0. Eight graded attempts in thirds of 3, 3 and 2: upper XS05 XS02 XS03
        // (XS03 before XS04 by id), lower XS07 XS09 (XS07 after XS06 by id).
        const QVariant none;
        const QList<Sitting> sittings{
            {"XS05", &test, &p2, {3, 2}, true},          {"XS02", &test, &p1, {2, 2, 0.5}, true},
            {"XS03", &test, &p1, {0, 2, 2}, true},       {"XS04", &test, &p1, {2, 0, 2}, true},
            {"XS08", &test, &p2, {1, 2}, true},          {"XS06", &test, &p1, {2, 0, 0}, true},
            {"XS07", &test, &p2, {2, 0}, true},          {"XS09", &test, &p1, {0, 0, none}, true},
            {"XS10", &test, &p1, {2, 2, 2}, false},      {"XS12", &other, &p1, {2, 2, 2}, true},
        };
        for (const Sitting &st : sittings) {
            const QString login = str("s") + str(st.gid);
            const QString enrolled = fx::enroll(st.test->gid, login);
            d.exec(str("update kx_testxs set gid=:n where gid=:o"), {{str("n"), str(st.gid)}, {str("o"), enrolled}});
            d.exec(str("update kx_testexam set examid=:e where testid=:t"), {{str("e"), *st.paper}, {str("t"), st.test->gid}});
            const lv::OpenTest open = lv::TestSitting::openTests(login, begin).first();
            QCOMPARE(lv::TestSitting::buildPaper(open, str("U"), begin), *st.paper);
            const QStringList order = *st.paper == p1 ? QStringList{q1, q2, q3} : QStringList{q2, q1};
            double total = 0;
            for (qsizetype i = 0; i < order.size(); ++i) {
                d.exec(str("update kx_question_his set score2=:s where testxsid=:x and qgid=:q"),
                       {{str("s"), st.scores.at(i)}, {str("x"), str(st.gid)}, {str("q"), order.at(i)}});
                total += st.scores.at(i).toDouble();
            }
            d.exec(str("update kx_testxs set isfinish=0, ispj=:p, score1=:s where gid=:x"),
                   {{str("p"), st.graded ? 0 : 1}, {str("s"), st.graded ? QVariant(total) : QVariant()}, {str("x"), str(st.gid)}});
        }
        fx::enroll(test.gid, str("sXS11")); // never started
        // A row only XS09 has (its paper was changed while the test ran), worth its full 2 points.
        d.exec(str("insert into kx_question_his(gid,qgid,kind,title,testxsid,examid,testid,sort1,score2) "
                   "values('H5',:q,:k,:t,'XS09',:e,:test,30,2)"),
               {{str("q"), q5}, {str("k"), fx::kindOf(1)}, {str("t"), str("戊")}, {str("e"), p1}, {str("test"), test.gid}});

        struct Expect
        {
            const char *title;
            int sort1, attempts, full;
            double facility;
            bool hasDiscrimination;
            double discrimination;
        };
        // Shares of the full score, partial credit included:
        // 甲: full XS05 XS02 XS04 XS08 XS06; upper 2/3, lower 0/2.
        // 乙: full XS05 (3 of 3 on 卷二) XS02 XS03, XS08 ⅓ and XS07 ⅔ on 卷二: 4 of 8; upper 3/3,
        //     lower (⅔ + 0)/2.
        // 丙 (卷一 only): XS02 ¼, XS03 and XS04 full, XS06 and XS09 none: 2¼ of 5; upper (¼ + 1)/2,
        //     lower 0/1.
        // 戊: XS09 alone, in the lower third: no upper third to compare.
        const QList<Expect> expected{{"甲", 0, 8, 5, 5 / 8.0, true, 2 / 3.0},
                                     {"乙", 5, 8, 3, 0.5, true, 2 / 3.0},
                                     {"丙", 20, 5, 2, 2.25 / 5.0, true, 0.625},
                                     {"戊", 30, 1, 1, 1.0, false, 0}};
        const QList<ItemFigures> fast = ScoreReport::itemAnalysis(test.gid);
        const QList<ItemFigures> slow = ScoreReport::itemAnalysisPerQuestion(test.gid);
        for (const QList<ItemFigures> &items : {fast, slow}) {
            QCOMPARE(items.size(), expected.size());
            for (qsizetype i = 0; i < items.size(); ++i) {
                const ItemFigures &f = items.at(i);
                const Expect &e = expected.at(i);
                QCOMPARE(f.title, str(e.title));
                QCOMPARE(f.sort1, e.sort1);
                QCOMPARE(f.attempts, e.attempts);
                QCOMPARE(f.fullMarks, e.full);
                QVERIFY(qAbs(f.facility - e.facility) < 1e-9);
                QCOMPARE(f.hasDiscrimination, e.hasDiscrimination);
                QVERIFY(qAbs(f.discrimination - e.discrimination) < 1e-9);
                QVERIFY(!f.flagged);
            }
        }
        QVERIFY(ScoreReport::itemAnalysis(str("NOSUCHTEST")).isEmpty());

        // The spread of every attempt, read as counts per test, paper and score: the scores of
        // the listed attempts one by one, over the largest full score of the papers sat (卷一 6,
        // 卷二 5); an attempt without a score or a paper adds none.
        QCOMPARE(ScoreReport::paperFullScores({p1, p2, str("NOSUCHPAPER")}),
                 (QHash<QString, int>{{p1, 6}, {p2, 5}, {str("NOSUCHPAPER"), 0}}));
        QCOMPARE(ScoreReport::paperFullScore(p2), 5);
        QList<OptScore> listed;
        for (const ScoreListRow &r : ScoreReport::attempts(QString(), QString()))
            listed << r.score1;
        const ScoreDistribution one = ScoreReport::distribution(listed, 6);
        QHash<QString, int> known;
        const ScoreDistribution all = ScoreReport::spread(QString(), QString(), &known);
        QCOMPARE(all.fullScore, 6);
        QCOMPARE(all.scored, 9);
        QCOMPARE(all.counts, one.counts);
        QCOMPARE(all.median, 4.0);
        QVERIFY(qAbs(all.mean - 30.5 / 9) < 1e-9);
        QCOMPARE(known.size(), 2);
        const ScoreDistribution retake = ScoreReport::spread(str("补考"), QString(), &known);
        QCOMPARE(retake.scored, 1);
        QCOMPARE(retake.fullScore, 6);
        QCOMPARE(ScoreReport::spread(QString(), str("sXS05")).scored, 1);
        QCOMPARE(ScoreReport::spread(QString(), str("sXS05")).fullScore, 5);
        QCOMPARE(ScoreReport::tests(str("补考"), QString()).ids, QStringList{other.gid});
        QCOMPARE(ScoreReport::tests(QString(), str("sXS11")).ids, QStringList{test.gid});
        QCOMPARE(ScoreReport::tests(QString(), str("没有")).ids, QStringList());
        QCOMPARE(ScoreReport::tests(QString(), QString()).ids.size(), 2);

        // Times are listed as stored, whatever form the text was written in.
        d.exec(str("update kx_testxs set jssj='2026-05-04T10:30:00' where gid='XS05'"));
        const QList<ScoreListRow> rows = ScoreReport::attempts(str("期中"), str("sXS05"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().kssj, str("2026-05-04 10:00:00"));
        QCOMPARE(rows.first().jssj, str("2026-05-04 10:30:00"));
        QVERIFY(ScoreReport::attempts(str("期中"), str("sXS11")).first().kssj.isEmpty());
        // Never started: absent, not a score of nothing.
        QCOMPARE(ScoreReport::attempts(str("期中"), str("sXS11")).first().status, str("未参加"));

        // Two tests of one name list as one, by login name across both, page after page.
        const lv::TestRow twin = fx::addTest(str("期中"), 1, begin, 60, {p1});
        for (const char *login : {"sXS021", "sXS065", "sXS00", "sXS99"})
            fx::enroll(twin.gid, str(login));
        const QList<ScoreListRow> whole = ScoreReport::attempts(str("期中"), QString());
        QCOMPARE(whole.size(), 14);
        QList<ScoreListRow> paged;
        for (int from = 0; from < 14; from += 3)
            paged += ScoreReport::attempts(str("期中"), QString(), from, 3);
        QCOMPARE(paged.size(), whole.size());
        for (qsizetype i = 0; i < whole.size(); ++i) {
            QCOMPARE(paged.at(i).xsgid, whole.at(i).xsgid);
            QVERIFY2(i == 0 || whole.at(i - 1).loginname < whole.at(i).loginname, qPrintable(whole.at(i).loginname));
        }
        QCOMPARE(whole.first().loginname, str("sXS00"));
        QCOMPARE(whole.at(2).loginname, str("sXS021"));
        QCOMPARE(whole.last().loginname, str("sXS99"));
    }
};

QTEST_GUILESS_MAIN(TestScoreReport)
#include "tst_scorereport.moc"
