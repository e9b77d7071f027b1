#include "bank/QuestionQuery.h"

#include "bank/CatalogTree.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/SearchIndex.h"

#include <QElapsedTimer>
#include <QSqlQuery>

#include <cmath>

namespace lv {

namespace {

const QString Like = QStringLiteral(" like :%1 escape '\\'");
const QString StateCondition = QStringLiteral("q.sta=:sta");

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

// The share of the questions holding each of the title index's common bigrams, from the server's
// own statistics of the index; a bigram missing there is rarer than every one listed. Empty when
// the server has none (an index not analysed yet, or statistics the login may not read). Read
// again after a few minutes.
const QHash<QString, double> &bigramShares()
{
    static QHash<QString, double> shares;
    static QString readFor;
    static QElapsedTimer age;
    const TMainData &data = MainData();
    const QString key = data.settings().host + u'|' + QString::number(data.settings().port) + u'|' + data.settings().database;
    if (key == readFor && age.isValid() && age.elapsed() < 5 * 60 * 1000)
        return shares;
    shares.clear();
    readFor = key;
    age.start();
    QSqlQuery q(data.db());
    if (q.exec(QStringLiteral("select u.e, u.f from pg_stats s cross join lateral "
                              "unnest(s.most_common_elems::text::text[], s.most_common_elem_freqs) as u(e, f) "
                              "where s.schemaname=current_schema() and s.tablename='ix_question_title_bigrams' and u.e is not null")))
        while (q.next())
            shares.insert(q.value(0).toString(), q.value(1).toDouble());
    return shares;
}

// Where a fragment's rarest bigram is this common, the first page is found quicker by walking
// the time index and testing each title than by reading every question holding the bigram and
// sorting them; the count, which must read them all anyway, still reads them through the index
// up to the second share, past which reading the whole table is quicker.
constexpr double PageThroughIndexBelow = 0.03;
constexpr double CountThroughIndexBelow = 0.15;

// "The title contains the text", taken literally. Where the bank has the title index and the text
// has two characters or more, the index finds the questions: on SQLite exactly those whose title
// contains the text; on PostgreSQL those holding all of the text's bigrams, and the LIKE beside it
// keeps those whose title contains the text. There the index condition goes where it pays (see
// above): into where for every statement, into countOnly for the count alone, or nowhere;
// countOnly null: where it pays for a count. narrowed: a catalog subtree is filtered too.
void addTitleCondition(const QString &alias, const QString &title, QStringList *where, QList<IndexedTerm> *indexed,
                       QVariantMap *params, QStringList *countOnly = nullptr, bool narrowed = false)
{
    // Without an open connection the LIKE alone answers, as it does on a bank without the index.
    const TMainData &data = MainData();
    if (data.isOpen() && data.hasTitleIndex() && SearchIndex::serves(title)) {
        if (data.engine() == Engine::SQLite) {
            // Where another index leads, the LIKE alone tests the rows it reads: the IN would first
            // collect every question holding a common word, and asking the index about one row at
            // a time costs more than reading the title.
            const QString kept = QStringLiteral("select rowid from kx_question_ft where kx_question_ft match :titlematch");
            // Leading, the rows are reached by their rowids: no index of the table is read.
            addIndexed({alias + QStringLiteral("rowid in (") + kept + u')', alias + QStringLiteral("title") + Like.arg(QStringLiteral("title")),
                        kept, true, QStringLiteral("not indexed")},
                       where, indexed);
            params->insert(QStringLiteral("titlematch"), SearchIndex::ftsQuery(title));
            params->insert(QStringLiteral("title"), TMainData::containsPattern(title));
            return;
        } else {
            // The server takes the bigrams of a fragment as independent and so thinks a common
            // word of several characters rare; the share of its rarest bigram tells better.
            const QHash<QString, double> &shares = bigramShares();
            double rarest = shares.isEmpty() ? 0 : 1;
            for (const QString &pair : SearchIndex::bigrams(title))
                rarest = qMin(rarest, shares.value(pair, 0));
            const QString term = QStringLiteral("lv_bigrams(") + alias + QStringLiteral("title) @> lv_bigrams(cast(:titletext as text))");
            // Beside a catalog subtree the server counts by combining both indexes, however common
            // the word.
            QStringList *into = rarest < PageThroughIndexBelow                 ? where
                : rarest < CountThroughIndexBelow || narrowed ? (countOnly ? countOnly : where)
                                                              : nullptr;
            if (into) {
                *into << term;
                params->insert(QStringLiteral("titletext"), title);
            }
        }
    }
    *where << alias + QStringLiteral("title") + Like.arg(QStringLiteral("title"));
    params->insert(QStringLiteral("title"), TMainData::containsPattern(title));
}

void addConditions(const QuestionQueryFilter &filter, QStringList *where, QList<IndexedTerm> *indexed, QVariantMap *params,
                   QStringList *countOnly = nullptr, QuestionQueryShape *shape = nullptr)
{
    QuestionQueryShape own;
    if (!shape)
        shape = &own;
    const QString rights = CurrentUser.catalogCondition(QStringLiteral("q.catalogid"));
    if (!rights.isEmpty())
        *where << rights;
    shape->rights = !rights.isEmpty();
    shape->status = filter.status != QuestionQueryFilter::Status::All;
    shape->kind = !filter.kindId.isEmpty();
    shape->level = !filter.level.isEmpty();
    QString status;
    if (filter.status != QuestionQueryFilter::Status::All) {
        status = StateCondition;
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
            // PostgreSQL gets the subtree's ids first, as an array: joined to the catalogs it
            // misjudges how many questions a title word leaves beside them and reads every row.
            const QString ids = QStringLiteral("(select id from kx_catalog where bh") + Like.arg(QStringLiteral("bh")) + u')';
            const bool server = MainData().isOpen() && MainData().engine() == Engine::Postgres;
            const QString subtree = server ? QStringLiteral("q.catalogid = any(array") + ids + u')' : QStringLiteral("q.catalogid in ") + ids;
            // Counted from the catalog index alone, which holds the state too.
            addIndexed({subtree, u'+' + subtree,
                        QStringLiteral("select q.rowid from kx_question q indexed by ix_question_catalog_sta where ") + subtree
                            + (status.isEmpty() ? QString() : QStringLiteral(" and ") + status),
                        false, QStringLiteral("ix_question_catalog_sta")},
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
        params->insert(QStringLiteral("writer"), *filter.writer);
        shape->writer = true;
        // Kind, level and state all given, the teacher index holds the list's order after them:
        // the page is read along it. Otherwise it leads only where the teacher has few questions.
        const QString writer = QStringLiteral("q.writer=:writer");
        if (shape->kind && shape->level && shape->status)
            *where << writer;
        else
            addIndexed({writer, writer, QStringLiteral("select q.rowid from kx_question q indexed by ix_question_writer where ") + writer,
                        true, QStringLiteral("ix_question_writer")},
                       where, indexed);
    }
    shape->title = !filter.title.isEmpty();
    if (!filter.title.isEmpty())
        addTitleCondition(QStringLiteral("q."), filter.title, where, indexed, params, countOnly, !filter.catalogId.isEmpty());
}

// On PostgreSQL a two-character word, alone or beside the state, is counted from the bigram
// counts without reading a question; any other condition (a catalog, a kind, a level, a teacher,
// the user's catalog rights) needs the rows themselves.
QString pairCount(const QuestionQueryFilter &filter, QVariantMap *params)
{
    const TMainData &data = MainData();
    const bool titleAlone = filter.catalogId.isEmpty() && filter.kindId.isEmpty() && filter.level.isEmpty() && !filter.writer
        && !CurrentUser.isLimited();
    if (!titleAlone || !data.isOpen() || data.engine() != Engine::Postgres || !data.hasTitleIndex() || !SearchIndex::isPair(filter.title))
        return {};
    params->insert(QStringLiteral("titlepair"), filter.title);
    return SearchIndex::pairCountSql(filter.status != QuestionQueryFilter::Status::All);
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
    addConditions(filter, &m_where, &m_indexed, &m_params, &m_countOnly, &m_shape);
    m_indexCount = pairCount(filter, &m_params);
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

QuestionQuery QuestionQuery::picker(const QString &title, const QuestionPickFilter &filter)
{
    QuestionQuery q;
    // Named through the alias: PostgreSQL would take a bare lrsj in the order for the listed
    // text of the time, which no index holds.
    q.m_columns = QStringLiteral("q.gid,cast(q.lrsj as varchar(19)),q.title");
    q.m_from = QStringLiteral("kx_question q");
    q.m_alias = QStringLiteral("q.");
    q.m_where << QStringLiteral("q.sta='0'");
    q.m_shape.status = true;
    const QString rights = CurrentUser.catalogCondition(QStringLiteral("q.catalogid"));
    if (!rights.isEmpty())
        q.m_where << rights;
    q.m_shape.rights = !rights.isEmpty();
    q.m_shape.title = !title.isEmpty();
    if (!title.isEmpty())
        addTitleCondition(QStringLiteral("q."), title, &q.m_where, &q.m_indexed, &q.m_params, &q.m_countOnly);
    const auto equal = [&q](const char *column, const QString &value) {
        if (value.isEmpty())
            return;
        const QString name = QStringLiteral("pick") + QLatin1String(column);
        q.m_where << QStringLiteral("q.%1=:%2").arg(QLatin1String(column), name);
        q.m_params.insert(name, value);
    };
    equal("qlevel", filter.level);
    equal("catalogid", filter.catalog);
    equal("kind", filter.kind);
    if (!filter.excluded.isEmpty()) {
        QStringList names;
        for (qsizetype i = 0; i < filter.excluded.size(); ++i) {
            names << QStringLiteral(":pickout%1").arg(i);
            q.m_params.insert(names.constLast().mid(1), filter.excluded.at(i));
        }
        q.m_where << QStringLiteral("q.gid not in (") + names.join(u',') + u')';
    }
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
    bool capped = false;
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
        capped = capped || kept >= double(enough);
    }
    if (capped && m_named && m_indexed.size() > 1) {
        // A term counted only to the limit may keep far more than that (a common word keeps a
        // third of the bank): how many of the newest questions pass every condition tells how
        // long the walk would be.
        constexpr int Sample = 2000;
        QStringList tests = m_where;
        for (const IndexedTerm &term : std::as_const(m_indexed))
            if (!term.test.isEmpty())
                tests << term.test;
        const QString sql = QStringLiteral("select count(*) from (select q.gid,q.catalogid,q.sta,q.kind,q.qlevel,q.writer,q.title "
                                           "from kx_question q order by q.lrsj desc limit %1) q")
                                .arg(Sample)
            + whereClause(tests);
        QVariantMap used;
        for (auto it = m_params.cbegin(); it != m_params.cend(); ++it)
            if (sql.contains(u':' + it.key()))
                used.insert(it.key(), it.value());
        const double passed = data.scalar(sql, used).toDouble();
        share = qMax(share, passed / Sample);
    }
    m_sorted = 3 * least < (PageSize + 1) / share;
    planIndexCount(questions, capped);
}

void QuestionQuery::planIndexCount(double questions, bool common)
{
    // A term whose index keeps exactly its rows counts them without reading a question, and the
    // state beside it is answered by the state index: the rowids of the smaller side (the asked
    // state, or all the others) go into a temporary index and every kept rowid is looked up in
    // it; the plus keeps SQLite from asking the title index about each rowid of the state
    // instead. Any other condition needs the rows themselves.
    if (m_driver < 0 || !m_indexed.at(m_driver).exact || m_indexed.size() != 1 || !m_countOnly.isEmpty())
        return;
    const QString kept = m_indexed.at(m_driver).kept;
    if (m_where.isEmpty()) {
        m_indexCount = QStringLiteral("select count(*) from (") + kept + u')';
        return;
    }
    // Counting the state and collecting one side costs a few tens of milliseconds: it pays for a
    // common word, while the few questions of a rare one are quicker looked up one by one.
    if (!common || m_where != QStringList{StateCondition})
        return;
    // Which side is smaller is known only by counting the asked state, up to half the questions,
    // which the counting connection does first: CASE runs only the branch it takes.
    const QString inState = QStringLiteral("+k.rowid in (select rowid from kx_question indexed by ix_question_sta where sta=:sta)");
    const QString otherStates = QStringLiteral("k.rowid not in (select rowid from kx_question indexed by ix_question_sta where sta<:sta union all "
                                               "select rowid from kx_question indexed by ix_question_sta where sta>:sta union all "
                                               "select rowid from kx_question indexed by ix_question_sta where sta is null)");
    const QString counted = QStringLiteral("(select count(*) from (") + kept + QStringLiteral(") k where %1)");
    m_indexCount = QStringLiteral("select case when (select count(*) from (select 1 from kx_question where sta=:sta limit %1)) < %1 "
                                  "then %2 else %3 end")
                       .arg(qint64(questions / 2) + 1)
                       .arg(counted.arg(inState), counted.arg(otherStates));
}

QStringList QuestionQuery::placedConditions(bool counting) const
{
    QStringList where = m_where;
    if (counting)
        where << m_countOnly;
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

QString QuestionQuery::access(Read read) const
{
    const TMainData &data = MainData();
    if (!data.isOpen() || data.engine() != Engine::SQLite)
        return {};
    // Without statistics SQLite takes any index on an equal condition for the best, and would
    // read every question in the bank through the state index and sort them for a page. Each
    // statement therefore names the way it reads the table, chosen here from the filters and
    // from what plan() found; statistics cannot change it.
    QString index;
    const bool teacherWalk = m_shape.writer && m_shape.kind && m_shape.level && m_shape.status;
    if (read == Read::Walk) {
        // The page follows the list's order along an index: the teacher index after the
        // teacher, kind, level and state, else the list index.
        index = teacherWalk ? QStringLiteral("ix_question_writer") : QStringLiteral("ix_question_list");
    } else if (const int driver = m_planned ? m_driver : (m_indexed.isEmpty() ? -1 : 0); driver >= 0) {
        // Before plan() every term leads; the first reads.
        index = m_indexed.at(driver).access;
    } else if (m_shape.title) {
        // A title no index answers is tested in the list index, which holds it beside every filter.
        index = QStringLiteral("ix_question_list");
    } else if (m_shape.writer) {
        index = QStringLiteral("ix_question_writer");
    } else if (m_shape.kind || m_shape.level) {
        // The drawing index begins with kind and level and holds the state and the catalog.
        index = QStringLiteral("ix_question_pick");
    } else if (m_shape.rights) {
        index = QStringLiteral("ix_question_catalog_sta");
    } else if (m_shape.status) {
        index = QStringLiteral("ix_question_sta");
    }
    if (index.isEmpty())
        return {};
    return index.startsWith(QLatin1String("not ")) ? u' ' + index : QStringLiteral(" indexed by ") + index;
}

QuestionQuerySql QuestionQuery::countSql() const
{
    if (!m_indexCount.isEmpty())
        return {m_indexCount, m_params};
    // The catalog join adds no rows (one catalog per id), so the count leaves it out.
    return {QStringLiteral("select count(*) from ") + m_from + access(Read::Count) + whereClause(placedConditions(true)), m_params};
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
    // Rows read through a driving term are sorted, not reached through the list or key index.
    const QString off = m_sorted ? QStringLiteral("+") : QString();
    const QString time = off + m_alias + QStringLiteral("lrsj");
    const QString gid = off + m_alias + QStringLiteral("gid");
    // A first page known to hold every row reads them as the count does.
    QStringList where = placedConditions(wholeFirstPage(rows) && !m_indexed.isEmpty());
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
    const QString table = m_from + access(wholeFirstPage(rows) ? Read::Count : m_sorted ? Read::Driven : Read::Walk);
    // One row more than asked tells whether another page follows.
    const QString limited = whereClause(where) + QStringLiteral(" order by ") + order + QStringLiteral(" limit %1").arg(qMax(rows, 0) + 1);
    if (m_named && MainData().isOpen() && MainData().engine() == Engine::Postgres) {
        // The page's rows first, their catalogs after: PostgreSQL would otherwise look up the
        // catalog of every matching question before sorting them.
        s.sql = QStringLiteral("select ") + m_columns
            + QStringLiteral(" from (select q.gid,q.lrsj,q.catalogid,q.title,q.kind,q.qlevel,q.writer,q.count1,q.lrr from ") + table
            + limited + QStringLiteral(") q left join kx_catalog c on c.id=q.catalogid order by ") + order;
        return s;
    }
    s.sql = QStringLiteral("select ") + m_columns + QStringLiteral(" from ") + table;
    if (m_named)
        s.sql += QStringLiteral(" left join kx_catalog c on c.id=q.catalogid");
    s.sql += limited;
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

QList<QuestionQueryPickRow> QuestionQuery::pick(const QString &title, const QuestionPickFilter &filter)
{
    QuestionQuery query = picker(title, filter);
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
