#pragma once
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace lv {

// A condition that an index answers by itself (the title index, the catalog subtree): its form
// when it leads the engine to the rows, its form when it is tested on rows reached otherwise
// (empty: other conditions decide), and a statement selecting the rowids it keeps from that index
// alone (counted to plan the query). exact: those rowids are exactly the term's rows, with nothing
// left to test on the rows themselves.
struct IndexedTerm
{
    QString lead;
    QString test;
    QString kept;
    bool exact = false;
    // SQLite: how the table is read where the term leads ("indexed by" this index, or "not indexed").
    QString access;
};

// Which plain filters a query has: on SQLite it names the index each statement reads, so that
// the plan does not hang on statistics the bank may not have.
struct QuestionQueryShape
{
    bool rights = false; // the user's catalogs
    bool status = false;
    bool kind = false;
    bool level = false;
    bool writer = false;
    bool title = false;
};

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

// The question query of the bank browser and the quick picker, read a page at a time.
//
// Rows come newest first: by lrsj descending, equal times by gid descending, and questions
// without an entry time after all others (by gid descending), on both engines. Each page
// continues after the last row read (keyset paging on the list index, which begins with lrsj
// and gid and holds every listed column), so the
// thousandth page costs what the first does and no row is skipped or repeated while the bank
// stays as it is.
// What the quick picker narrows its questions to beside the title: the rule row a paper's
// question is swapped within (level, catalog, kind; empty for any) and the questions the paper
// holds already. The values are bound as parameters.
struct QuestionPickFilter
{
    QString level;
    QString catalog;
    QString kind;
    QStringList excluded;
};

class QuestionQuery final
{
public:
    static constexpr int PageSize = 200;

    // The browser's query. Kind, level and user names come from small lookups made once, with the
    // first fetch.
    explicit QuestionQuery(const QuestionQueryFilter &filter);
    // Questions in the bank whose title contains the text, narrowed by the filter.
    static QuestionQuery picker(const QString &title, const QuestionPickFilter &filter = {});

    // The number of matching rows now (one count statement). When it shows that the rows fit in
    // the first fetch, that fetch reads them in one statement without walking the time index,
    // which is the quicker way for a filter that matches only a few rows.
    int count();
    // The next rows after those already read; empty at the end. Picker rows carry gid and title.
    QList<QuestionQueryRow> fetch(int rows = PageSize);
    bool atEnd() const { return m_atEnd; }

    // The statements behind count() and the next fetch(rows).
    QuestionQuerySql countSql() const;
    QuestionQuerySql pageSql(int rows) const;

    // Every matching row, page by page.
    static QList<QuestionQueryRow> run(const QuestionQueryFilter &filter);
    static QList<QuestionQueryPickRow> pick(const QString &title, const QuestionPickFilter &filter = {});

    // The conditions of the browser's query: " where ..." (or empty) on kx_question q, with
    // their parameters.
    static QuestionQuerySql conditions(const QuestionQueryFilter &filter);

    static QList<QuestionQueryApproval> approvalHistory(const QString &gid);

    // A date-time column as text, whatever form the engine returns it in.
    static QString timeText(const QVariant &v);

private:
    // How a statement reads: a page along the list's order, a page or count led by the driving
    // term, or a count (and a first page known to be small) by the filters alone.
    enum class Read { Walk, Driven, Count };

    QuestionQuery() = default;
    QString access(Read read) const;
    bool wholeFirstPage(int rows) const;
    // Chooses, on SQLite, which indexed term leads the statements (once, before the first read).
    void plan();
    void planIndexCount(double questions, bool common);
    QStringList placedConditions(bool counting) const;
    void loadLookups();

    bool m_named = false; // browser rows: names from the lookups
    QString m_columns;    // gid, the lrsj text, then the rest
    QString m_from;
    QString m_alias; // "q." or empty
    QStringList m_where;
    QStringList m_countOnly; // conditions the count has beside m_where
    QList<IndexedTerm> m_indexed; // SQLite's title, subtree and teacher terms, placed by plan()
    QuestionQueryShape m_shape;
    QVariantMap m_params;
    bool m_planned = false;
    int m_driver = -1;     // the indexed term with the fewest questions
    QString m_indexCount;  // the count from the indexes alone, where plan() or the filter found one
    bool m_sorted = false; // pages read through it and sorted, not by walking the time index

    // Where the next page starts.
    bool m_untimed = false; // past the rows with a time, into those without
    bool m_started = false; // a row of the current part has been read
    QString m_lastTime;
    QString m_lastGid;
    bool m_atEnd = false;
    int m_counted = -1; // the last count(), -1 when none was made

    bool m_lookedUp = false;
    QHash<QString, QString> m_userNames, m_kindNames, m_levelNames;
    QHash<QString, QString> m_captions, m_writers; // one shared string per repeated text
};

} // namespace lv
