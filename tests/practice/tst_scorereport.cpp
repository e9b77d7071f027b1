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
