#pragma once
#include "practice/TestSitting.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace lv {

// A question of a practice run (the columns practice shows and files).
struct PracticeQuestion
{
    QString gid, catalogid, kind, qlevel, memo, title;
    QByteArray question, analyse, awb;
    QString adx, adxt, apd, awbjq;
};

// One answer of a practice run, kept in memory until it is filed into the history.
struct PracticeAnswer
{
    QString qgid;
    QString gid; // becomes the history row's key when filed
    QString title;
    QString kind;
    QString adx, adxt, apd, awbjq;
    QByteArray awb;
    QString isright;
    QString azjda;
    QString arightwb;
};

struct PracticeFilter
{
    QString catalogId; // empty: every catalog the user may see
    QString kindId;    // empty: every kind
    QString levelCode; // empty: every level
    bool historyOnly = false; // only questions of the user's history (做历史错题)
};

class PracticeRules
{
public:
    // Approved questions with a kind that the current user may see and that pass the filter,
    // newest first.
    static QList<PracticeQuestion> questionSet(const PracticeFilter &filter, const QString &userId);
    // Judges each answer whose question is in the set (title and kind copied, the compared
    // values kept); fuzzy-text answers keep their mark by hand. A student on a server bank gets
    // the keys and analyses of the run's questions from the server now, when the run ends.
    static void judgeRun(QList<PracticeAnswer> &answers, QList<PracticeQuestion> &questions);
    // One history row for the answer, at once.
    static void file(const PracticeAnswer &answer, const PracticeQuestion &question, const QString &userId,
                     const QDateTime &now);
    // The user's history rows, newest first (his test answers among them).
    static QList<AnswerRow> history(const QString &userId);
    // Deletes one of the user's practice history rows; false for a test answer, which stays.
    static bool removeHistory(const QString &gid, const QString &userId);
};

} // namespace lv
