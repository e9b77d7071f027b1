#include "bank/QuestionQuery.h"

#include "bank/CatalogTree.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/SearchIndex.h"

#include <QSqlQuery>

#include <cmath>

namespace lv {

namespace {

const QString Like = QStringLiteral(" like :%1 escape '\\'");

// Captions repeat for thousands of rows; sharing one string per caption keeps the list small.
QString shared(QHash<QString, QString> &pool, const QString &text)
{
    auto it = pool.constFind(text);
    if (it != pool.constEnd())
        return it.value();
    pool.insert(text, text);
    return text;
}

// SQLite plans these terms by the query's own estimates (QuestionQuery::plan()); PostgreSQL keeps
// statistics of its own and gets them as plain conditions, as does a caller that wants only the
// conditions (indexed null).
void addIndexed(const IndexedTerm &term, QStringList *where, QList<IndexedTerm> *indexed)
{
    if (indexed && MainData().isOpen() && MainData().engine() == Engine::SQLite)
        indexed->append(term);
    else
        *where << term.lead;
}

// "The title contains the text", taken literally. Where the bank has the title index and the text
// has two characters or more, the index picks the questions holding all of the text's bigrams
// and the LIKE beside it keeps exactly those whose title contains the text.
void addTitleCondition(const QString &alias, const QString &title, QStringList *where, QList<IndexedTerm> *indexed,
                       QVariantMap *params)
{
    // Without an open connection the LIKE alone answers, as it does on a bank without the index.
    const TMainData &data = MainData();
    if (data.isOpen() && data.hasTitleIndex() && SearchIndex::serves(title)) {
        if (data.engine() == Engine::SQLite) {
            // Where another index leads, the LIKE alone tests the rows it reads: the IN would first
            // collect every question holding a common word, and asking the index about one row at
            // a time costs more than reading the title.
            const QString match = QStringLiteral(" from kx_question_ft where kx_question_ft match :titlematch");
            addIndexed({alias + QStringLiteral("rowid in (select rowid") + match + u')', QString(), QStringLiteral("select 1") + match},
                       where, indexed);
            params->insert(QStringLiteral("titlematch"), SearchIndex::ftsQuery(title));
        } else {
            *where << QStringLiteral("lv_bigrams(") + alias + QStringLiteral("title) @> lv_bigrams(cast(:titletext as text))");
            params->insert(QStringLiteral("titletext"), title);
        }
    }
    *where << alias + QStringLiteral("title") + Like.arg(QStringLiteral("title"));
    params->insert(QStringLiteral("title"), TMainData::containsPattern(title));
}

void addConditions(const QuestionQueryFilter &filter, QStringList *where, QList<IndexedTerm> *indexed, QVariantMap *params)
{
    const QString rights = CurrentUser.catalogCondition(QStringLiteral("q.catalogid"));
    if (!rights.isEmpty())
        *where << rights;
    QString status;
    if (filter.status != QuestionQueryFilter::Status::All) {
        status = QStringLiteral("q.sta=:sta");
        params->insert(QStringLiteral("sta"),
                       filter.status == QuestionQueryFilter::Status::InBank ? QStringLiteral("0") : QStringLiteral("1"));
    }
    if (!filter.catalogId.isEmpty()) {
        // A node that has no code yet (added since the last renumbering) stands for itself only.
        const QString code = CatalogTree::codeOf(filter.catalogId).trimmed();
        if (code.isEmpty()) {
            *where << QStringLiteral("q.catalogid=:cid");
            params->insert(QStringLiteral("cid"), filter.catalogId);
        } else {
            // The node's own code begins with itself: one IN over the subtree, which both engines
            // answer from the catalog index (an OR beside it would make PostgreSQL read every row).
            const QString subtree = QStringLiteral("q.catalogid in (select id from kx_catalog where bh") + Like.arg(QStringLiteral("bh"))
                + u')';
            // Counted from the catalog index alone, which holds the state too.
            addIndexed({subtree, u'+' + subtree,
                        QStringLiteral("select 1 from kx_question q where ") + subtree
                            + (status.isEmpty() ? QString() : QStringLiteral(" and ") + status)},
                       where, indexed);
            params->insert(QStringLiteral("bh"), TMainData::prefixPattern(code));
        }
    }
    if (!status.isEmpty())
        *where << status;
    if (!filter.kindId.isEmpty()) {
        *where << QStringLiteral("q.kind=:kind");
        params->insert(QStringLiteral("kind"), filter.kindId);
    }
    if (!filter.level.isEmpty()) {
        *where << QStringLiteral("q.qlevel=:qlevel");
        params->insert(QStringLiteral("qlevel"), filter.level);
    }
    if (filter.writer) {
        *where << QStringLiteral("q.writer=:writer");
        params->insert(QStringLiteral("writer"), *filter.writer);
    }
    if (!filter.title.isEmpty())
        addTitleCondition(QStringLiteral("q."), filter.title, where, indexed, params);
}

QString whereClause(const QStringList &where)
{
    return where.isEmpty() ? QString() : QStringLiteral(" where ") + where.join(QStringLiteral(" and "));
}

} // namespace

QuestionQuery::QuestionQuery(const QuestionQueryFilter &filter)
    : m_named(true)
    // The time comes as text from both engines: it is shown as it is and bound back unchanged
    // as the start of the next page, so equal times stay equal.
    , m_columns(QStringLiteral("q.gid,cast(q.lrsj as varchar(19)),c.caption,q.title,q.kind,q.qlevel,q.writer,q.count1,q.lrr"))
    , m_from(QStringLiteral("kx_question q"))
    , m_alias(QStringLiteral("q."))
{
    addConditions(filter, &m_where, &m_indexed, &m_params);
}

void QuestionQuery::loadLookups()
{
    TMainData &data = MainData();
    QSqlQuery users = data.query(QStringLiteral("select id,truename from kx_user"));
    while (users.next())
        m_userNames.insert(users.value(0).toString(), users.value(1).toString());
    for (qsizetype i = 0; i < data.KindIds.size() && i < data.KindNames.size(); ++i)
        m_kindNames.insert(data.KindIds.at(i), data.KindNames.at(i));
    for (qsizetype i = 0; i < LevelCodes.size() && i < LevelNames.size(); ++i)
        m_levelNames.insert(LevelCodes.at(i), LevelNames.at(i));
    m_lookedUp = true;
}

QuestionQuery QuestionQuery::picker(const QString &title, const QString &extraCondition)
{
    QuestionQuery q;
    q.m_columns = QStringLiteral("gid,cast(lrsj as varchar(19)),title");
    q.m_from = QStringLiteral("kx_question");
    q.m_where << QStringLiteral("sta='0'");
    const QString rights = CurrentUser.catalogCondition(QStringLiteral("catalogid"));
    if (!rights.isEmpty())
        q.m_where << rights;
    if (!title.isEmpty())
        addTitleCondition(QString(), title, &q.m_where, &q.m_indexed, &q.m_params);
    if (!extraCondition.trimmed().isEmpty())
        q.m_where << u'(' + extraCondition + u')';
    return q;
}

QuestionQuerySql QuestionQuery::conditions(const QuestionQueryFilter &filter)
{
    QuestionQuerySql b;
    QStringList where;
    addConditions(filter, &where, nullptr, &b.params);
    b.sql = whereClause(where);
    return b;
}

void QuestionQuery::plan()
{
    if (m_planned)
        return;
    m_planned = true;
    if (m_indexed.isEmpty())
        return;
    // SQLite knows nothing of how many questions the title index or a subtree keeps, and so
    // either reads every question the term keeps and sorts them all, or walks the time index
    // testing each question until a page is full. Which is quicker depends on those numbers,
    // which the indexes give cheaply.
    TMainData &data = MainData();
    const double questions = qMax(1.0, data.scalar(QStringLiteral("select max(rowid) from kx_question")).toDouble());
    // Reading a kept question and sorting it costs about three steps of the walk, so reading them
    // pays only below about sqrt(67 * questions) (8,200 of a million): past a few times that the
    // exact number changes nothing, and counting a common word to its end would cost more than
    // the page.
    const qint64 enough = qMax<qint64>(1000, qint64(4 * std::sqrt(67 * questions)));
    double least = -1;
    double share = 1; // of the questions that every term keeps, taken as independent
    for (qsizetype i = 0; i < m_indexed.size(); ++i) {
        QVariantMap used;
        for (auto it = m_params.cbegin(); it != m_params.cend(); ++it)
            if (m_indexed.at(i).kept.contains(u':' + it.key()))
                used.insert(it.key(), it.value());
        const double kept = data.scalar(QStringLiteral("select count(*) from (") + m_indexed.at(i).kept
                                             + QStringLiteral(" limit %1)").arg(enough),
                                         used)
                                .toDouble();
        if (least < 0 || kept < least) {
            least = kept;
            m_driver = int(i);
        }
        share *= qMax(kept, 1.0) / questions;
    }
    m_sorted = 3 * least < (PageSize + 1) / share;
}

QStringList QuestionQuery::placedConditions(bool counting) const
{
    QStringList where = m_where;
    for (qsizetype i = 0; i < m_indexed.size(); ++i) {
        // Only the driving term leads the engine to its rows; the others are tested on the rows
        // it reads, in a form that no index can lead with.
        const bool leads = !m_planned || (i == m_driver && (counting || m_sorted));
        const QString &term = leads ? m_indexed.at(i).lead : m_indexed.at(i).test;
        if (!term.isEmpty())
            where << term;
    }
    return where;
}

QuestionQuerySql QuestionQuery::countSql() const
{
    // The catalog join adds no rows (one catalog per id), so the count leaves it out.
    return {QStringLiteral("select count(*) from ") + m_from + whereClause(placedConditions(true)), m_params};
}

int QuestionQuery::count()
{
    plan();
    const QuestionQuerySql s = countSql();
    m_counted = MainData().scalar(s.sql, s.params).toInt();
    return m_counted;
}

QuestionQuerySql QuestionQuery::pageSql(int rows) const
{
    QuestionQuerySql s{QString(), m_params};
    // Rows read through a driving term are sorted, not reached through the time or key index.
    const QString off = m_sorted ? QStringLiteral("+") : QString();
    const QString time = off + m_alias + QStringLiteral("lrsj");
    const QString gid = off + m_alias + QStringLiteral("gid");
    QStringList where = placedConditions(false);
    QString order;
    if (wholeFirstPage(rows)) {
        // The same order in one statement: the engine picks its rows by the filter and sorts the few.
        order = QStringLiteral("case when ") + time + QStringLiteral(" is null then 1 else 0 end,") + time
            + QStringLiteral(" desc,") + gid + QStringLiteral(" desc");
    } else if (!m_untimed) {
        where << time + QStringLiteral(" is not null");
        if (m_started) {
            // The first bound alone lets both engines start the index walk at the last time read.
            where << time + QStringLiteral("<=:kt0 and (") + time + QStringLiteral("<:kt1 or ") + gid + QStringLiteral("<:kg)");
            s.params.insert(QStringLiteral("kt0"), m_lastTime);
            s.params.insert(QStringLiteral("kt1"), m_lastTime);
            s.params.insert(QStringLiteral("kg"), m_lastGid);
        }
        order = time + QStringLiteral(" desc,") + gid + QStringLiteral(" desc");
    } else {
        where << time + QStringLiteral(" is null");
        if (m_started) {
            where << gid + QStringLiteral("<:kg");
            s.params.insert(QStringLiteral("kg"), m_lastGid);
        }
        order = gid + QStringLiteral(" desc");
    }
    s.sql = QStringLiteral("select ") + m_columns + QStringLiteral(" from ") + m_from;
    if (m_named)
        s.sql += QStringLiteral(" left join kx_catalog c on c.id=q.catalogid");
    // One row more than asked tells whether another page follows.
    s.sql += whereClause(where) + QStringLiteral(" order by ") + order
        + QStringLiteral(" limit %1").arg(qMax(rows, 0) + 1);
    return s;
}

bool QuestionQuery::wholeFirstPage(int rows) const
{
    return !m_untimed && !m_started && m_counted >= 0 && m_counted <= rows;
}

QList<QuestionQueryRow> QuestionQuery::fetch(int rows)
{
    rows = qMax(rows, 0);
    plan();
    if (m_named && !m_lookedUp)
        loadLookups();
    QList<QuestionQueryRow> out;
    out.reserve(rows);
    TMainData &data = MainData();
    while (!m_atEnd) {
        const int want = rows - int(out.size());
        const bool whole = wholeFirstPage(want);
        const QuestionQuerySql s = pageSql(want);
        QSqlQuery q = data.query(s.sql, s.params);
        int read = 0;
        bool more = false;
        while (q.next()) {
            if (read == want) {
                more = true;
                break;
            }
            ++read;
            QuestionQueryRow r;
            r.gid = q.value(0).toString();
            const QString time = q.value(1).toString();
            if (m_named) {
                r.catalogCaption = shared(m_captions, q.value(2).toString());
                r.title = q.value(3).toString();
                r.kindName = m_kindNames.value(q.value(4).toString());
                r.levelName = m_levelNames.value(q.value(5).toString());
                r.writer = shared(m_writers, q.value(6).toString());
                r.count1 = q.value(7).toInt();
                r.enteredBy = m_userNames.value(q.value(8).toString());
                r.enteredAt = time.left(19);
            } else {
                r.title = q.value(2).toString();
            }
            m_lastGid = r.gid;
            m_lastTime = time;
            m_untimed = q.value(1).isNull();
            m_started = true;
            out.append(std::move(r));
        }
        if (more)
            break;
        if (whole) {
            // Rows added since the count would have come as the extra row.
            m_atEnd = true;
            break;
        }
        // This part is used up: the rows without a time follow those with one.
        if (m_untimed) {
            m_atEnd = true;
        } else {
            m_untimed = true;
            m_started = false;
        }
    }
    return out;
}

QList<QuestionQueryRow> QuestionQuery::run(const QuestionQueryFilter &filter)
{
    QuestionQuery query(filter);
    QList<QuestionQueryRow> rows;
    while (!query.atEnd())
        rows += query.fetch();
    return rows;
}

QList<QuestionQueryPickRow> QuestionQuery::pick(const QString &title, const QString &extraCondition)
{
    QuestionQuery query = picker(title, extraCondition);
    QList<QuestionQueryPickRow> rows;
    while (!query.atEnd())
        for (const QuestionQueryRow &r : query.fetch())
            rows.append({r.gid, r.title});
    return rows;
}

QList<QuestionQueryApproval> QuestionQuery::approvalHistory(const QString &gid)
{
    QList<QuestionQueryApproval> steps;
    QSqlQuery q = MainData().query(QStringLiteral("select u.truename,a.lrsj from kx_approve a "
                                                  "left join kx_user u on u.id=a.approveid "
                                                  "where a.gid=:gid order by a.lrsj, a.id"),
                                   {{QStringLiteral("gid"), gid}});
    while (q.next())
        steps.append({q.value(0).toString(), timeText(q.value(1))});
    return steps;
}

QString QuestionQuery::timeText(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return v.toString().left(19);
}

} // namespace lv
