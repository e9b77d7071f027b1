#pragma once
#include "practice/StudentCsv.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace lv {

// One test as the setup module edits it (kx_testset).
struct TestRow
{
    QString gid;
    QString tname;
    int tksfs = 1; // 1 fixed time, 2 come any time
    QDateTime tbegintime;
    QDateTime tendtime;
    int tkssc = 60;
    QString tkind; // the rights template account
    bool shuffled = false; // sjsx: each student gets the questions of every section in his own order
    QString lrr;   // empty until the first save
    QDateTime lrsj;
};

// A row of a tick list (papers, graders).
struct TickItem
{
    QString gid;
    QString text;
};

struct StudentRow
{
    QString gid;
    QString loginname;
    QString truename;
    int extraMinutes = 0; // ewsj
};

class TestSetup
{
public:
    static constexpr int MaxExtraMinutes = 600;
    // Tests still running at now (end later than now), or those that have ended.
    static QList<TestRow> listTests(bool running, const QDateTime &now);
    static TestRow newTest();
    // Every saved paper, newest first; every staff account (no student mark).
    static QList<TickItem> papers();
    static QList<TickItem> staff();
    // The accounts that may grade: staff whose role opens 老师批卷, and those grading a test.
    static QList<TickItem> graders();
    static QStringList linkedPapers(const QString &testGid);
    static QStringList linkedGraders(const QString &testGid);
    static QList<StudentRow> students(const QString &testGid);

    // Stores the test and rewrites its paper and grader links, all in one transaction. The first
    // save sets the creator and the creation time; a fixed-time test ends its duration after
    // its begin. Returns an empty text, or why the test was not saved.
    static QString save(TestRow &test, const QStringList &paperIds, const QStringList &graderIds);

    // Imports the students of a file into a test: each gets an attempt row of the test and a
    // student account with the rights of the test's template account and a hashed password.
    // All rows or none are stored. progress(done, total) is called while passwords are hashed.
    // Returns an empty text on success, or the message that says why nothing was imported.
    static QString importStudents(const QString &testGid, const QList<StudentLine> &students,
                                  const std::function<void(int, int)> &progress = {});

    // Gives one student extra minutes beyond the test's end and his duration (0 takes them back).
    // Returns an empty text, or why nothing was stored.
    static QString setExtraTime(const QString &gid, int minutes);
    static void deleteStudent(const QString &gid);
    static void deleteAllStudents(const QString &testGid);
};

} // namespace lv
