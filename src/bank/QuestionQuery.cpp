#include "bank/QuestionQuery.h"

#include "bank/CatalogTree.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"

#include <QHash>
#include <QSqlDriver>
#include <QSqlQuery>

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

} // namespace

QuestionQuerySql QuestionQuery::build(const QuestionQueryFilter &filter)
{
    QuestionQuerySql b;
    QStringList where;
    const QString rights = CurrentUser.catalogCondition(QStringLiteral("q.catalogid"));
    if (!rights.isEmpty())
        where << rights;
    if (!filter.catalogId.isEmpty()) {
        // A node that has no code yet (added since the last renumbering) stands for itself only.
        const QString code = CatalogTree::codeOf(filter.catalogId).trimmed();
        b.params.insert(QStringLiteral("cid"), filter.catalogId);
        if (code.isEmpty()) {
            where << QStringLiteral("q.catalogid=:cid");
        } else {
            where << QStringLiteral("(q.catalogid=:cid or q.catalogid in (select id from kx_catalog where bh")
                         + Like.arg(QStringLiteral("bh")) + QStringLiteral("))");
            b.params.insert(QStringLiteral("bh"), TMainData::prefixPattern(code));
        }
    }
    if (filter.status != QuestionQueryFilter::Status::All) {
        where << QStringLiteral("q.sta=:sta");
        b.params.insert(QStringLiteral("sta"),
                        filter.status == QuestionQueryFilter::Status::InBank ? QStringLiteral("0") : QStringLiteral("1"));
    }
    if (!filter.kindId.isEmpty()) {
        where << QStringLiteral("q.kind=:kind");
        b.params.insert(QStringLiteral("kind"), filter.kindId);
    }
    if (!filter.level.isEmpty()) {
        where << QStringLiteral("q.qlevel=:qlevel");
        b.params.insert(QStringLiteral("qlevel"), filter.level);
    }
    if (filter.writer) {
        where << QStringLiteral("q.writer=:writer");
        b.params.insert(QStringLiteral("writer"), *filter.writer);
    }
    if (!filter.title.isEmpty()) {
        where << QStringLiteral("q.title") + Like.arg(QStringLiteral("title"));
        b.params.insert(QStringLiteral("title"), TMainData::containsPattern(filter.title));
    }
    // The time comes as text from both engines: turning 100,000 timestamps into QDateTime
    // values costs more than the rest of the query on PostgreSQL.
    b.sql = QStringLiteral("select q.gid,c.caption,q.title,q.kind,q.qlevel,q.writer,q.count1,q.lrr,"
                           "cast(q.lrsj as varchar(19)) "
                           "from kx_question q left join kx_catalog c on c.id=q.catalogid");
    if (!where.isEmpty())
        b.sql += QStringLiteral(" where ") + where.join(QStringLiteral(" and "));
    // lrsj alone, so that SQLite walks its index instead of sorting 100,000 rows.
    b.sql += QStringLiteral(" order by q.lrsj desc");
    return b;
}

QList<QuestionQueryRow> QuestionQuery::run(const QuestionQueryFilter &filter)
{
    TMainData &data = MainData();
    QHash<QString, QString> userNames;
    {
        QSqlQuery users = data.query(QStringLiteral("select id,truename from kx_user"));
        while (users.next())
            userNames.insert(users.value(0).toString(), users.value(1).toString());
    }
    QHash<QString, QString> kindNames;
    for (qsizetype i = 0; i < data.KindIds.size() && i < data.KindNames.size(); ++i)
        kindNames.insert(data.KindIds.at(i), data.KindNames.at(i));
    QHash<QString, QString> levelNames;
    for (qsizetype i = 0; i < LevelCodes.size() && i < LevelNames.size(); ++i)
        levelNames.insert(LevelCodes.at(i), LevelNames.at(i));

    const QuestionQuerySql b = build(filter);
    QSqlQuery q = data.query(b.sql, b.params);
    QList<QuestionQueryRow> rows;
    if (q.driver() && q.driver()->hasFeature(QSqlDriver::QuerySize) && q.size() > 0)
        rows.reserve(q.size());
    QHash<QString, QString> captions, writers;
    while (q.next()) {
        QuestionQueryRow r;
        r.gid = q.value(0).toString();
        r.catalogCaption = shared(captions, q.value(1).toString());
        r.title = q.value(2).toString();
        r.kindName = kindNames.value(q.value(3).toString());
        r.levelName = levelNames.value(q.value(4).toString());
        r.writer = shared(writers, q.value(5).toString());
        r.count1 = q.value(6).toInt();
        r.enteredBy = userNames.value(q.value(7).toString());
        r.enteredAt = timeText(q.value(8));
        rows.append(std::move(r));
    }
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

QuestionQuerySql QuestionQuery::buildPick(const QString &title, const QString &extraCondition)
{
    QuestionQuerySql b;
    b.sql = QStringLiteral("select gid,title from kx_question where sta='0'");
    const QString rights = CurrentUser.catalogCondition(QStringLiteral("catalogid"));
    if (!rights.isEmpty())
        b.sql += QStringLiteral(" and ") + rights;
    if (!title.isEmpty()) {
        b.sql += QStringLiteral(" and title") + Like.arg(QStringLiteral("title"));
        b.params.insert(QStringLiteral("title"), TMainData::containsPattern(title));
    }
    if (!extraCondition.trimmed().isEmpty())
        b.sql += QStringLiteral(" and (") + extraCondition + u')';
    b.sql += QStringLiteral(" order by lrsj desc, gid");
    return b;
}

QList<QuestionQueryPickRow> QuestionQuery::pick(const QString &title, const QString &extraCondition)
{
    const QuestionQuerySql b = buildPick(title, extraCondition);
    QSqlQuery q = MainData().query(b.sql, b.params);
    QList<QuestionQueryPickRow> rows;
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString()});
    return rows;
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
