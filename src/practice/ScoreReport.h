#pragma once
#include "core/XlsxWriter.h"
#include "practice/Judging.h"

#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QString>

namespace lv {

// An attempt as 成绩查询 lists it.
struct ScoreListRow
{
    QString xsgid;
    QString testid;
    QString tname;
    QString loginname;
    QString truename;
    OptScore score1;
    QString pjr;
    QString pjrName;
    QString kssj; // "yyyy-MM-dd HH:mm:ss", empty when not set
    QString jssj;
    QString examid;
    QString status; // 未参加, 未交卷, 已交卷，待批阅 or 已批阅
};

// How the final scores of the listed attempts spread over the full score.
struct ScoreDistribution
{
    int fullScore = 0;        // the largest full score of the attempts' papers
    QList<int> counts;        // attempts per bin
    QStringList labels;       // "0-10", ..., "90-100"
    int scored = 0;           // attempts with a final score
    double mean = 0;
    double median = 0;
};

// Tests as 成绩查询 offers them for an item analysis.
struct ScoreTests
{
    QStringList ids;
    QStringList names;
};

// Per question of one test: facility (难度系数) is the mean score over the full score, partial
// credit counting as earned; discrimination is that mean in the upper third of the class (by final
// score) less the mean in the lower third. fullMarks counts the answers at full score.
struct ItemFigures
{
    QString qgid;
    QString title;
    int sort1 = 0;
    int attempts = 0;
    int fullMarks = 0;
    double facility = 0;
    double discrimination = 0;
    bool hasDiscrimination = false; // false with fewer than three graded attempts
    bool flagged = false;           // facility or discrimination under 0.2
};

class ScoreReport
{
public:
    // The attempts with their test's name, by test name, login name and key; the texts (parts of
    // a test name, of a true name) are matched as given, wildcards included. rows >= 0 reads that
    // many from the from-th on; -1 reads them all.
    static QList<ScoreListRow> attempts(const QString &testName, const QString &trueName, int from = 0, int rows = -1);
    // The tests the same attempts belong to, by name.
    static ScoreTests tests(const QString &testName, const QString &trueName);
    // The spread of the same attempts' final scores over the largest full score of their papers,
    // read as counts per test, paper and score (a school's bank holds tens of thousands of
    // attempts). fullScores keeps the papers' full scores between calls.
    static ScoreDistribution spread(const QString &testName, const QString &trueName, QHash<QString, int> *fullScores = nullptr);

    // The full score of a paper: the points of all its questions.
    static int paperFullScore(const QString &examId);
    // The full scores of many papers at once, by paper.
    static QHash<QString, int> paperFullScores(const QStringList &examIds);
    static ScoreDistribution distribution(const QList<OptScore> &scores, int fullScore, int bins = 10);

    // One pass over the test's answer rows along their item index, however many questions the
    // test has; attempts are placed in thirds once.
    static QList<ItemFigures> itemAnalysis(const QString &testId);
    // The same figures with one query per question (kept as the yardstick of the benchmark).
    static QList<ItemFigures> itemAnalysisPerQuestion(const QString &testId);

    // The figures as a table: headers, one row per question, the questions to look at marked.
    static SheetTable itemTable(const QList<ItemFigures> &items);
    static bool writeItemCsv(const QList<ItemFigures> &items, QIODevice *device, QString *error);
    // The same table as an .xlsx workbook: figures as numbers, the marked rows filled.
    static bool writeItemXlsx(const QList<ItemFigures> &items, QIODevice *device, QString *error);
    static bool writeDistributionCsv(const ScoreDistribution &d, QIODevice *device, QString *error);
};

} // namespace lv
