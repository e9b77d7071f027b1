#include "Fixtures.h"
#include "PracticeFixture.h"
#include "core/TextCodec.h"
#include "practice/ScoreReport.h"
#include "practice/TestSitting.h"

#include <QBuffer>
#include <QTest>

using namespace lv;
using fx::str;

namespace {

// A class of six graded attempts (and one not graded) on a paper of four questions worth 2, 2,
// 4 and 2 points. Scores per attempt, question by question, with their totals:
//   A 2 2 4 0 = 8   B 2 0 4 0 = 6   C 2 2 1 0 = 5   D 0 2 2 0 = 4   F 0 0 1 2 = 3   E 2 0 0 0 = 2
// Upper third A, B; lower third F, E.
QString smallClass()
{
    const QStringList qs{fx::addQuestion(1, str("A"), str("一")), fx::addQuestion(1, str("B"), str("二")),
                         fx::addQuestion(5, str("x"), str("三")), fx::addQuestion(3, str("对"), str("四"))};
    // Kind 1 is worth 2, kind 5 is worth 4, kind 3 is worth 2; a second row of kind 1 is ignored.
    const QString paper = fx::recordPaper(str("卷"), qs, {{1, 2}, {5, 4}, {3, 2}});
    MainData().exec(str("insert into kx_examscore(gid,exid,kind,qlevel,fz,sl,sort1) values('ZZ',:e,:k,2,9,1,999)"),
                    {{str("e"), paper}, {str("k"), fx::kindOf(1)}});
    const QDateTime begin(QDate(2026, 5, 4), QTime(10, 0));
    const TestRow test = fx::addTest(str("单元测验"), 1, begin, 60, {paper});
    const QList<QPair<const char *, QList<int>>> marks{{"A", {2, 2, 4, 0}}, {"B", {2, 0, 4, 0}}, {"C", {2, 2, 1, 0}},
                                                       {"D", {0, 2, 2, 0}}, {"E", {2, 0, 0, 0}}, {"F", {0, 0, 1, 2}},
                                                       {"G", {2, 2, 4, 2}}};
    for (const auto &m : marks) {
        const QString login = str(m.first);
        fx::enroll(test.gid, login, str("学生") + login);
        const OpenTest open = TestSitting::openTests(login, begin).first();
        TestSitting::buildPaper(open, str("U"), begin);
        int total = 0;
        for (int i = 0; i < 4; ++i) {
            MainData().exec(str("update kx_question_his set score2=:s where testxsid=:x and sort1=:o"),
                            {{str("s"), m.second.at(i)}, {str("x"), open.xsgid}, {str("o"), i * 10}});
            total += m.second.at(i);
        }
        const bool graded = login != str("G");
        MainData().exec(str("update kx_testxs set isfinish=0, ispj=:p, score1=:s where gid=:x"),
                        {{str("p"), graded ? 0 : 1}, {str("s"), graded ? QVariant(total) : QVariant()}, {str("x"), open.xsgid}});
    }
    return test.gid;
}

} // namespace

class TestScoreReport final : public QObject
{
    Q_OBJECT
private slots:
    void itemAnalysis_data() { addEngineRows(); }
    void itemAnalysis()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        const QString test = smallClass();
        struct Expect
        {
            const char *title;
            int full;
            double facility, discrimination;
            bool flagged;
        };
        // q1: full A B C E; upper 2/2, lower 1/2.  q2: A C D; upper 1/2, lower 0/2.
        // q3: A B; upper 2/2, lower 0/2.           q4: F; upper 0/2, lower 1/2.
        const QList<Expect> expected{{"一", 4, 4 / 6.0, 0.5, false},
                                     {"二", 3, 0.5, 0.5, false},
                                     {"三", 2, 2 / 6.0, 1.0, false},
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
        const QStringList lines = fromGbk(buffer.data()).split(str("\r\n"));
        QCOMPARE(lines.at(4), str("4,四,6,1,0.17,'-0.50,是"));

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
    }
};

QTEST_GUILESS_MAIN(TestScoreReport)
#include "tst_scorereport.moc"
