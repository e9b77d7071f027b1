#pragma once
#include "practice/Judging.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

class QSqlQuery;

namespace lv {

// The time of a running test. It is taken from the bank when the test form opens (the
// server's clock in server mode) and then runs on a clock that setting the computer's time
// cannot move, so a student gains nothing by changing his own clock.
class ExamClock
{
public:
    void sync();
    QDateTime now() const;

private:
    QDateTime m_anchor;
    qint64 m_anchorMs = 0;
};

// A test the student may take, with his attempt.
struct OpenTest
{
    QString gid;
    QString tname;
    int tksfs = 1;
    QDateTime tbegintime;
    QDateTime tendtime;
    int tkssc = 0;
    QString xsgid;
    QString xsexamid;
    QDateTime kssj;
    int extraMinutes = 0; // given to this student beyond the end and the duration (ewsj)
    // The end of this student's time: the test's end, or his start and the duration, and his
    // extra minutes.
    QDateTime endFrom(const QDateTime &begin) const;
};

// A graded attempt of the student, for his own review.
struct GradedAttempt
{
    QString xsgid;
    QString tname;
    OptScore score;
    QDateTime tendtime; // the key is his to see from then on
    QDateTime jssj;
};

// One answered-question row of an attempt, as the test and grading forms edit it.
struct AnswerRow
{
    QString gid;
    QString kind;
    QString title;
    QByteArray question;
    QByteArray analyse;
    QString adx, adxt, apd, awbjq;
    QByteArray awb;
    QString hisadx, hisadxt, hisapd, hisawbjq;
    QByteArray hisawb;
    QString isright;
    OptScore score1;
    OptScore score2;
    QString catalogid;
    QString qlevel;
    int sort1 = 0;
    QString comment; // the grader's comment (pjyj)
    // The order of a choice question's options as its student sees them (OptionOrder::letters):
    // rows handed out by TestSitting show the question, the answer and the key in it, while the
    // bank keeps answers and keys in the question's own letters. Empty: the question's order.
    QString optionOrder;

    // The student's answer and the key in the column of a base kind (fuzzy text: empty).
    QString answerOf(int baseKind) const;
    QString keyOf(int baseKind) const;
};

// The kx_question_his columns an AnswerRow is read from, in the order readAnswerRow expects; the
// option order (xxsx) is read too when the query has it.
QString AnswerRowColumns();
AnswerRow readAnswerRow(const QSqlQuery &q);

class TestSitting
{
public:
    // Tests with an open attempt of the student whose end lies after now, earliest end first.
    static QList<OpenTest> openTests(const QString &loginName, const QDateTime &now);

    // Builds the student's paper: one of the test's papers at random, every question copied into
    // an answer row, the attempt's paper and start time set, all in one transaction. Returns the
    // paper id; throws DbError (nothing stored) on failure. A test without papers gives an empty
    // id and stores nothing. When another program built the paper meanwhile, that paper is kept.
    static QString buildPaper(const OpenTest &test, const QString &userId, const QDateTime &now);

    // The rows of an attempt as its student sees them: a choice question of a shuffled test with
    // its options, the answer and the key in his order (see AnswerRow::optionOrder).
    static QList<AnswerRow> answerRows(const QString &xsgid);
    // The student's graded attempts, newest first.
    static QList<GradedAttempt> gradedAttempts(const QString &loginName);
    // The rows of one of the student's graded attempts (none when it is not his or not graded);
    // the key stays out of them until the test has ended.
    static QList<AnswerRow> reviewRows(const QString &xsgid, const QString &loginName, const QDateTime &now);
    // The scoring rows of a paper, in their recorded order.
    static QList<PaperScore> paperScores(const QString &examId);

    // Judges the row's answer (in the letters the row shows) and stores it in the question's own
    // letters; the row is read back afterwards as answerRows shows it. Throws DbError when the
    // attempt was handed in meanwhile (nothing is changed then).
    static void saveAnswer(AnswerRow &row, const QString &xsgid, int baseKind, int fullScore, const QString &fuzzyPlain);

    // When the attempt was started (kssj); invalid before its paper was built.
    static QDateTime startTime(const QString &xsgid);

    // Hands the attempt in; an attempt already handed in keeps its time.
    static void handIn(const QString &xsgid, const QDateTime &now);

private:
    static void saveLocally(const AnswerRow &row, const QString &xsgid, int baseKind, int fullScore, const QString &fuzzyPlain);
    static void saveOnServer(const AnswerRow &row, const QString &xsgid, int baseKind, int fullScore, const QString &fuzzyPlain);
};

} // namespace lv
