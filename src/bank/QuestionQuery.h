#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace lv {

// The filters of the question query. Empty optionals and texts mean "所有".
struct QuestionQueryFilter
{
    enum class Status { All, InBank, Waiting };

    QString catalogId; // the catalog and everything below it
    Status status = Status::InBank;
    QString kindId;
    QString level;
    std::optional<QString> writer;
    QString title; // contained in the title, taken literally
};

// One row of the question list: only the listed columns, never the rich-text bodies.
struct QuestionQueryRow
{
    QString gid;
    QString catalogCaption;
    QString title;
    QString kindName;
    QString levelName;
    QString writer;
    int count1 = 0;
    QString enteredBy; // true name of lrr
    QString enteredAt; // lrsj as yyyy-MM-dd HH:mm:ss
};

// One approval step of a question.
struct QuestionQueryApproval
{
    QString approver;
    QString approvedAt;
};

// One row of the quick question picker.
struct QuestionQueryPickRow
{
    QString gid;
    QString title;
};

// The statement of a query with its parameters; every typed value is a parameter.
struct QuestionQuerySql
{
    QString sql;
    QVariantMap params;
};

// The question query of the bank browser and the quick picker.
class QuestionQuery
{
public:
    QuestionQuery() = delete;

    static QuestionQuerySql build(const QuestionQueryFilter &filter);
    // Newest first. Kind, level and user names come from small lookups made once per call.
    static QList<QuestionQueryRow> run(const QuestionQueryFilter &filter);
    static QList<QuestionQueryApproval> approvalHistory(const QString &gid);

    // Questions in the bank whose title contains the text, narrowed by the caller's condition
    // (SQL the program builds itself).
    static QuestionQuerySql buildPick(const QString &title, const QString &extraCondition);
    static QList<QuestionQueryPickRow> pick(const QString &title, const QString &extraCondition);

    // A date-time column as text, whatever form the engine returns it in.
    static QString timeText(const QVariant &v);
};

} // namespace lv
