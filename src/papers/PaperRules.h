#pragma once
#include "core/Outcome.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lv {

// Level words of paper generation: level 1..3.
QString DrawLevelName(int level);

// One rule row of a paper: a kind at one level.
struct RuleRow
{
    QString kind; // kx_questionkind.id
    int level = 1;
    int fz = 0;   // points per question
    QString ms;   // description printed in the section head
    int sl = 0;   // number wanted
    int hc = 0;   // extra blank lines after each question
    QString kindname;
    QString levelname;
};

// One row of the rule grid as typed: the cells of columns 1..7 and the kind id of its position.
struct RuleGridRow
{
    QString kindId;
    QString kindName;
    QString points;
    QString easy;
    QString medium;
    QString hard;
    QString description;
    QString blankLines;
};

// A question of a paper, in paper order.
struct PickedQuestion
{
    QString gid;
    QString catalog;
    QString kind;
    int level = 1;
    QString title;
};

// Three rule rows (levels 1, 2, 3) per grid row, numbers read leniently (anything else is 0).
QList<RuleRow> BuildRuleRows(const QList<RuleGridRow> &grid);

// Where questions are drawn from: the ticked catalogs and the usage limit (no limit when unset).
struct DrawRange
{
    QStringList catalogIds;
    std::optional<int> usageLimit;
};

// The usage limit as typed: empty is no limit; a text that is not a whole number is refused.
Outcome ParseUsageLimit(const QString &text, std::optional<int> *limit);

// The rotation over catalogs: given the catalog of every candidate in draw order, the indexes of
// the candidates picked, in pick order. Each pick takes the first remaining candidate of the
// catalog whose turn it is; the turn passes to the next catalog in order of first appearance.
//
// The picks depend only on the order in which the catalogs first appear and on each catalog's
// own candidates in draw order, and no catalog gives more than `wanted` of them: the first
// `wanted` candidates of every catalog, the catalogs one after the other in order of first
// appearance, pick the same questions as the whole list.
QList<int> RotatePicks(const QStringList &candidateCatalogs, int wanted);

// Drawing questions from the approved questions of the bank. The shortfall messages are the
// outcome's message; database failures throw DbError.
class PaperDraw
{
public:
    // Each rule row with sl > 0 in order; the first row short of questions ends the check.
    static Outcome CheckAvailability(const QList<RuleRow> &rules, const DrawRange &range);
    // The picks of one rule row, in pick order; a shortfall when fewer candidates exist than sl.
    static Outcome LoadCandidates(const RuleRow &rule, const DrawRange &range, QList<PickedQuestion> *picks);
    // All rule rows in order; on a shortfall *picks keeps what was taken so far.
    static Outcome DrawQuestions(const QList<RuleRow> &rules, const DrawRange &range, QList<PickedQuestion> *picks);

    // Catalogs as one in (...) list of quoted ids.
    static QString catalogList(const QStringList &ids);
    // Reads every candidate in draw order and rotates over the whole list, instead of the first
    // candidates of each catalog (tests and the benchmark compare the two).
    static bool wholeRead;
};

// Recording a paper and counting usage.
class PaperStore
{
public:
    // kx_exammain with the documents (a2 only in mode 2), the questions with sort1 0, 10, ...,
    // then the rule rows with sl > 0 continuing the count, in one transaction.
    // "保存成功" or "保存失败，请重试".
    static Outcome RecordPaper(const QString &title, int genkind, const QByteArray &paper, const QByteArray &answers,
                               const QList<PickedQuestion> &picks, const QList<RuleRow> &rules,
                               QString *paperId = nullptr);
    // count1 + 1 for every question of the paper, in one statement.
    static Outcome RaiseUsage(const QList<PickedQuestion> &picks);
};

// One saved paper of the list 试卷查询.
struct SavedPaperRow
{
    QString gid;
    QString title;
    QString truename;
    QString lrsj;
};

// A saved paper: its head fields and documents.
struct SavedPaper
{
    QString gid;
    QString title;
    int genkind = 0;
    QByteArray a1;
    QByteArray a2;
};

class SavedPapers
{
public:
    // Papers whose title contains nameFilter (when not empty), newest first; a limited user does
    // not see a paper holding a question that is gone or lies in a catalog not granted to him.
    static QList<SavedPaperRow> List(const QString &nameFilter);
    // False when there is no such paper.
    static bool Load(const QString &gid, SavedPaper *paper);
};

} // namespace lv
