#pragma once
#include "practice/TestSitting.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace lv {

// An attempt as the grading lists show it.
struct GradingRow
{
    QString xsgid;
    QString loginname;
    QString truename;
    QString tname;
    QString kjmc; // the paper's title
    QString examid;
    OptScore score1;
};

class Grading
{
public:
    // Handed-in attempts of the tests the grader grades: still to grade (unclaimed or his own
    // claim), or graded by him.
    static QList<GradingRow> attempts(const QString &graderId, bool graded);

    // Claims an attempt for the grader in one conditional statement: true when it is his now,
    // false when another grader holds it (or it is no longer waiting). Two graders can never
    // both win, whichever engine and however many programs race.
    static bool claim(const QString &xsgid, const QString &graderId);
    static bool claim(QSqlDatabase db, const QString &xsgid, const QString &graderId);
    // The system scores of the objective answers of an attempt the grader holds become his scores
    // where he has given none; claim does this.
    static void carrySystemScores(const QString &xsgid, const QString &graderId);

    // Stores the teacher's score of a row with its judgement, and gives the new running total.
    // Only the grader who holds the attempt may change it (DbError otherwise).
    // The comment is stored with the score (cut at MaxCommentLength) and shown to the student.
    static void saveScore(AnswerRow &row, const QString &xsgid, const QString &graderId, const OptScore &score,
                          int fullScore, Score &runningTotal, const QString &comment = QString());
    static constexpr int MaxCommentLength = 500;

    // Completes the grading: the attempt's final score is the sum of its rows' teacher's scores.
    static Score complete(const QString &xsgid, const QString &graderId);

    // Claims that no grader can finish any more are given up, so another grader can claim the
    // attempts: those of graders no longer linked to the test (after its graders are saved), and
    // those of an account that is deleted. Graded attempts keep their grader. Return the count.
    static int releaseUnlinkedClaims(const QString &testId);
    static int releaseClaimsOf(const QString &graderId);
    // An administrator gives up the claim on one attempt still to grade: true when there was one.
    static bool releaseClaim(const QString &xsgid);
};

} // namespace lv
