#include "Fixtures.h"
#include "PracticeFixture.h"
#include "core/TextCodec.h"
#include "practice/ScoreReport.h"

#include <QBuffer>
#include <QTest>

using namespace lv;
using fx::str;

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

        // Times are listed as stored, whatever form the text was written in.
        d.exec(str("update kx_testxs set jssj='2026-05-04T10:30:00' where gid='XS05'"));
        const QList<ScoreListRow> rows = ScoreReport::attempts(str("期中"), str("sXS05"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().kssj, str("2026-05-04 10:00:00"));
        QCOMPARE(rows.first().jssj, str("2026-05-04 10:30:00"));
        QVERIFY(ScoreReport::attempts(str("期中"), str("sXS11")).first().kssj.isEmpty());
        // Never started: absent, not a score of nothing.
        QCOMPARE(ScoreReport::attempts(str("期中"), str("sXS11")).first().status, str("未参加"));
    }
};

QTEST_GUILESS_MAIN(TestScoreReport)
#include "tst_scorereport.moc"
