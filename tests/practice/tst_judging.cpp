/*
 * Table-driven checks of how answers are judged. judging sends each row down one of four paths
 * chosen by its how column: judgeTestAnswer for a save during a test, judgePractice for a practice
 * run, judgeByTeacher for a teacher's new score replacing an old one, and checkScoreLimit for the
 * upper bound on a typed score. The other slots check full scores per kind, exact decimal scores,
 * the six option flags, answer summaries and counting a question's option letters.
 */
#include "practice/Judging.h"

#include <QTest>

using namespace lv;

namespace {
// An unparsable text gives an empty OptScore, as the checks near the end of scoresAreExact show.
OptScore sc(const char *text)
{
    return Score::parse(QString::fromUtf8(text));
}
} // namespace

// Every way an answer is judged, one row per case: practice (whole run), a running test (each
// save), grading (the teacher's score) and the score limit.
class TestJudging final : public QObject
{
    Q_OBJECT
private slots:
    void judging_data()
    {
        QTest::addColumn<QString>("how");      // practice, test, teacher, limit
        // From the row names: 1 single choice, 2 multiple choice, 3 true/false, 4 exact text, 5
        // fuzzy, and 0 a deleted kind.
        QTest::addColumn<int>("baseKind");
        QTest::addColumn<QString>("answer");   // the student's answer, or the new teacher's score
        QTest::addColumn<QString>("key");      // the key, or the old teacher's score
        QTest::addColumn<int>("full");
        QTest::addColumn<QString>("isright");  // expected; "-" = left as it was
        QTest::addColumn<QString>("score");    // expected score1 / running total / limit message; "-" untouched

        QTest::newRow("single right") << "test" << 1 << "B" << "B" << 5 << "正确" << "5";
        QTest::newRow("single wrong") << "test" << 1 << "C" << "B" << 5 << "错误" << "0";
        // An empty answer is judged wrong with a score of 0, not left unjudged.
        QTest::newRow("single unanswered") << "test" << 1 << "" << "B" << 5 << "错误" << "0";
        QTest::newRow("truefalse unanswered") << "test" << 3 << "" << "对" << 2 << "错误" << "0";
        // A multiple-choice answer is six flag characters, one per option, and only an exact match
        // of all six scores.
        QTest::newRow("multiple all") << "test" << 2 << "110000" << "110000" << 4 << "正确" << "4";
        QTest::newRow("multiple part is wrong") << "test" << 2 << "100000" << "110000" << 4 << "错误" << "0";
        QTest::newRow("exact case counts") << "test" << 4 << "ABC" << "abc" << 3 << "错误" << "0";
        // Blanks around the answer and the key are ignored, but blanks inside and letter case
        // still count.
        QTest::newRow("exact blanks around") << "test" << 4 << "  abc" << "abc " << 3 << "正确" << "3";
        QTest::newRow("exact blanks inside") << "test" << 4 << "a bc" << "abc" << 3 << "错误" << "0";
        // A fuzzy answer is not scored. It gets 等待, and its answer text stays in hisawbsum.
        QTest::newRow("fuzzy waits") << "test" << 5 << "我的回答" << "" << 10 << "等待" << "-";
        // A full score of 0 still leads to 正确, but the score is 0.
        QTest::newRow("no score row") << "test" << 1 << "A" << "A" << 0 << "正确" << "0";
        // A deleted kind is neither judged nor scored.
        QTest::newRow("deleted kind") << "test" << 0 << "A" << "A" << 5 << "-" << "-";

        QTest::newRow("practice right") << "practice" << 1 << " A " << "A" << 0 << "正确" << "-";
        // Practice trims the student's answer but not the key, so "abc" against "abc " is wrong.
        QTest::newRow("practice key untrimmed") << "practice" << 4 << "abc" << "abc " << 0 << "错误" << "-";
        QTest::newRow("practice empty") << "practice" << 3 << "" << "错" << 0 << "错误" << "-";
        // Two empty strings match, so an empty answer to an empty key is right.
        QTest::newRow("practice both empty") << "practice" << 3 << "" << "" << 0 << "正确" << "-";
        QTest::newRow("practice fuzzy") << "practice" << 5 << "x" << "x" << 0 << "-" << "-";
        QTest::newRow("practice deleted kind") << "practice" << 0 << "x" << "x" << 0 << "-" << "-";

        // Teacher: answer = new score, key = old score, running total starts at 10.
        QTest::newRow("teacher full as 5.00") << "teacher" << 1 << "5.00" << "" << 5 << "正确" << "15";
        // The new score is rounded to a whole number, half to even, to choose the verdict: 0.4 and
        // 0.5 round to 0, so 错误; 0.6 and 1.5 round to 1 and 2, so 部分分; 5.00 equals the full 5, so
        // 正确.
        QTest::newRow("teacher 0.4") << "teacher" << 5 << "0.4" << "" << 5 << "错误" << "10.4";
        QTest::newRow("teacher 0.5 to even") << "teacher" << 5 << "0.5" << "" << 5 << "错误" << "10.5";
        QTest::newRow("teacher 0.6") << "teacher" << 5 << "0.6" << "" << 5 << "部分分" << "10.6";
        // The total drops the old score and adds the new one: 10 − 2 + 2.5 = 10.5. In the next row
        // an empty new score gives 10 − 5 = 5.
        QTest::newRow("teacher 2.5") << "teacher" << 5 << "2.5" << "2" << 5 << "部分分" << "10.5";
        QTest::newRow("teacher empty") << "teacher" << 1 << "" << "5" << 5 << "错误" << "5";
        QTest::newRow("teacher 1.5 rounds up") << "teacher" << 5 << "1.5" << "" << 5 << "部分分" << "11.5";
        QTest::newRow("teacher zero of zero") << "teacher" << 1 << "0" << "" << 0 << "正确" << "10";

        // key is the maximum. The message appears when the score is above it, or when the key is
        // empty or not a number. An empty score or a negative one gives no message.
        QTest::newRow("limit 5.4 of 5") << "limit" << 1 << "5.4" << "5" << 0 << "-" << "超过最大分数";
        QTest::newRow("limit 5 of 5") << "limit" << 1 << "5" << "5" << 0 << "-" << "";
        QTest::newRow("limit 6 of nothing") << "limit" << 1 << "6" << "" << 0 << "-" << "超过最大分数";
        QTest::newRow("limit not a number") << "limit" << 1 << "1" << "x5" << 0 << "-" << "超过最大分数";
        QTest::newRow("limit empty score") << "limit" << 1 << "" << "3" << 0 << "-" << "";
        QTest::newRow("limit negative") << "limit" << 1 << "-2" << "3" << 0 << "-" << "";
    }
    void judging()
    {
        QFETCH(QString, how);
        QFETCH(int, baseKind);
        QFETCH(QString, answer);
        QFETCH(QString, key);
        QFETCH(int, full);
        QFETCH(QString, isright);
        QFETCH(QString, score);
        if (how == QLatin1String("test")) {
            // The answer is also passed as the last argument, and the fuzzy rows expect it back in
            // hisawbsum.
            const TestJudgement j = judgeTestAnswer(baseKind, answer, key, full, answer);
            QCOMPARE(j.judged, isright != QLatin1String("-"));
            if (j.judged)
                QCOMPARE(j.isright, isright);
            QCOMPARE(j.setsScore, score != QLatin1String("-"));
            if (j.setsScore) {
                QCOMPARE(j.score1.text(), score);
                // Whenever a score is set, hisawbsum is a single space.
                QCOMPARE(j.hisawbsum, QStringLiteral(" "));
            } else if (baseKind == 5) {
                QCOMPARE(j.hisawbsum, answer);
            }
        } else if (how == QLatin1String("practice")) {
            const PracticeJudgement j = judgePractice(baseKind, answer, key);
            QCOMPARE(j.judged, isright != QLatin1String("-"));
            if (j.judged) {
                QCOMPARE(j.isright, isright);
                QCOMPARE(j.answer, answer.trimmed());
                QCOMPARE(j.key, key);
            }
        } else if (how == QLatin1String("teacher")) {
            // key is the old teacher score, answer the new one, and 10 is the running total before
            // the change.
            const TeacherJudgement j = judgeByTeacher(Score::parse(key), Score::parse(answer), full, Score::whole(10));
            QCOMPARE(j.isright, isright);
            QCOMPARE(j.total.text(), score);
        } else {
            QCOMPARE(checkScoreLimit(Score::parse(answer), key), score);
        }
    }

    void fullScoreIsFirstRowOfKind()
    {
        // K1 appears twice, and the first row's 2 wins over 9. A kind with no row gives 0.
        const QList<PaperScore> rows{{QStringLiteral("K1"), 2}, {QStringLiteral("K2"), 5}, {QStringLiteral("K1"), 9}};
        QCOMPARE(fullScoreOf(rows, QStringLiteral("K1")), 2);
        QCOMPARE(fullScoreOf(rows, QStringLiteral("K2")), 5);
        QCOMPARE(fullScoreOf(rows, QStringLiteral("K3")), 0);
    }

    void scoresAreExact()
    {
        // finalScore skips the missing score and adds exact decimals, so 0.1 + 0.2 + 7.2 gives
        // exactly 7.5.
        QCOMPARE(finalScore({sc("0.1"), sc("0.2"), std::nullopt, sc("7.2")}).text(), QStringLiteral("7.5"));
        // A double just below 2.5 rounds to 2.50 in the two-decimal text.
        QCOMPARE(Score::parse(QVariant(2.4999999))->fixedText(), QStringLiteral("2.50"));
        QCOMPARE(Score::parse(QVariant(qlonglong(12)))->text(), QStringLiteral("12"));
        QCOMPARE(sc("-0.25")->text(), QStringLiteral("-0.25"));
        QVERIFY(!sc("abc"));
        QVERIFY(!sc("  "));
        // A value too large for a Score is rejected rather than stored.
        QVERIFY(!sc("1e300"));
    }

    void ticksAndSummary()
    {
        QCOMPARE(ticksToFlags({true, false, true, false, false, false}), QStringLiteral("101000"));
        // Flag strings shorter than six are padded: from "01" only tick 1 is set, and ticks up to
        // index 5 exist and are false.
        const auto ticks = flagsToTicks(QStringLiteral("01"));
        QVERIFY(!ticks[0] && ticks[1] && !ticks[2] && !ticks[5]);
        // Each line is trimmed and empty lines are dropped before the lines are joined, while
        // blanks inside a line stay. An all-blank answer gives a single space.
        QCOMPARE(answerSummary(QStringLiteral("  第一行 \n\n 第二 行 ")), QStringLiteral("第一行第二 行"));
        QCOMPARE(answerSummary(QStringLiteral(" \n ")), QStringLiteral(" "));
    }

    // The letters a student is offered: those of the question's own options.
    void optionCount_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("count");
        QTest::newRow("four on lines") << QStringLiteral("中国的首都是（ ）\nA. 上海\nB. 北京\nC. 广州\nD. 深圳") << 4;
        QTest::newRow("three on one line") << QStringLiteral("1+1=? A.1 B.2 C.3") << 3;
        QTest::newRow("full-width and 、") << QStringLiteral("甲\nＡ、一\nＢ、二") << 2;
        QTest::newRow("parenthesised") << QStringLiteral("乙（A）一（B）二（C）三（D）四（E）五") << 5;
        // Letters are counted in a run from A and the run stops at the first missing letter, so A,
        // B, D gives 2.
        QTest::newRow("a gap ends the run") << QStringLiteral("丙\nA. 一\nB. 二\nD. 四") << 2;
        // With no option labels at all, all six letters are offered.
        QTest::newRow("no labels: all six") << QStringLiteral("下图中哪个是三角形？") << 6;
        QTest::newRow("a word is no label") << QStringLiteral("DNA的结构是 A.单链 B.双链") << 2;
    }
    void optionCount()
    {
        QFETCH(QString, question);
        QFETCH(int, count);
        QCOMPARE(optionCountOf(question), count);
    }
};

QTEST_GUILESS_MAIN(TestJudging)
#include "tst_judging.moc"
