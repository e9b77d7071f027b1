/*
 * Checks which questions the 做历史错题 practice filter serves. answered writes one kx_question_his row
 * at a set time on one day, either as practice or as a test answer. The test then gives six
 * questions different histories and expects three back: one always wrong, one right then wrong,
 * and one only partly right. A wrong answer followed by a right one, a wrong answer given only in
 * a test, and answers that were always right are all left out.
 */
#include "PracticeFixture.h"
#include "Fixtures.h"

#include "practice/Judging.h"
#include "practice/Practice.h"

#include <QTest>

using namespace lv;
using fx::str;

namespace {

// One practice answer (or, with a test attempt, a test answer) of the user at a time of day.
void answered(const QString &qgid, const QString &isright, const QString &time, const QString &attempt = {})
{
    // testxsid is NULL for practice and holds the attempt id for a test answer. lrsj places the
    // answers in order within one day.
    MainData().exec(str("insert into kx_question_his(gid,qgid,title,kind,isright,lrr,lrsj,testxsid) "
                        "values(:gid,:q,'t',:k,:r,:u,:t,:x)"),
                    {{str("gid"), NewId()},
                     {str("q"), qgid},
                     {str("k"), fx::kindOf(1)},
                     {str("r"), isright},
                     {str("u"), CurrentUser.Id},
                     {str("t"), QDateTime::fromString(str("2026-03-01 ") + time, str("yyyy-MM-dd HH:mm:ss"))},
                     {str("x"), attempt.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(attempt)}});
}

} // namespace

class TestPracticeRules final : public QObject
{
    Q_OBJECT
private slots:
    // The test runs once for each database engine row.
    void wrongQuestionsOfThePast_data() { addEngineRows(); }
    // 做历史错题 serves what was answered wrongly in practice and not answered right since.
    void wrongQuestionsOfThePast()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        fx::actAs(str("admin"));
        const QString mended = fx::addQuestion(1, str("A"), str("后来做对"));
        const QString wrong = fx::addQuestion(1, str("A"), str("一直做错"));
        const QString relapsed = fx::addQuestion(1, str("A"), str("做对后又错"));
        const QString inTest = fx::addQuestion(1, str("A"), str("考试做错"));
        const QString partly = fx::addQuestion(4, str("abc"), str("部分得分"));
        const QString right = fx::addQuestion(1, str("A"), str("从来做对"));
        answered(mended, JudgedWrong, str("08:00:00"));
        answered(mended, JudgedRight, str("09:00:00"));
        answered(wrong, JudgedWrong, str("08:00:00"));
        answered(wrong, JudgedWrong, str("09:00:00"));
        answered(relapsed, JudgedRight, str("08:00:00"));
        answered(relapsed, JudgedWrong, str("09:00:00"));
        answered(inTest, JudgedWrong, str("08:00:00"), str("ATTEMPT"));
        // A partial answer counts as not right, so the question is served.
        answered(partly, JudgedPartial, str("08:00:00"));
        answered(right, JudgedRight, str("08:00:00"));

        PracticeFilter filter;
        filter.historyOnly = true;
        QStringList titles;
        for (const PracticeQuestion &q : PracticeRules::questionSet(filter, CurrentUser.Id))
            titles << q.title;
        // Both lists are sorted, so the order questionSet returns is not checked.
        titles.sort();
        QStringList expected{str("一直做错"), str("做对后又错"), str("部分得分")};
        expected.sort();
        QCOMPARE(titles, expected);
    }
};

QTEST_GUILESS_MAIN(TestPracticeRules)
#include "tst_practicerules.moc"
