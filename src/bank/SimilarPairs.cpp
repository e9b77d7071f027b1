/*
 * Reads similar-question pairs from kx_qcm with the titles of both questions, and one question's
 * body and caption for the viewer. thresholdOf and percentText convert between the typed
 * percentage and xsd, which is stored in tenths of a percent. list either reads every pair at or
 * above the threshold, or reads one question's pairs twice, once from each side, so that question
 * always lands in gidA. Every read adds the current user's catalog rights to the statement.
 */
#include "bank/SimilarPairs.h"

#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"

#include <QSqlQuery>

#include <algorithm>

namespace lv {
namespace SimilarPairs {

int thresholdOf(const QString &typed)
{
    // " 85 " gives 850, the same scale as xsd.
    return ToIntDef0(typed.trimmed()) * 10;
}

QString percentText(int xsd)
{
    // One decimal only when there are tenths: 853 gives "85.3", 800 gives "80".
    return QString::number(xsd / 10.0, 'f', xsd % 10 ? 1 : 0);
}

namespace {

// The rights condition on both questions of a pair: a question that still exists must lie in a
// permitted catalog. Empty for users who see everything.
QString rightsCondition()
{
    // When the user has no condition on a, b is assumed to need none either and the whole clause
    // is dropped.
    const QString a = CurrentUser.catalogCondition(QStringLiteral("a.catalogid"));
    if (a.isEmpty())
        return {};
    const QString b = CurrentUser.catalogCondition(QStringLiteral("b.catalogid"));
    // The null tests keep pairs whose question has been deleted (the left join finds no row), so
    // those pairs stay visible.
    return QStringLiteral(" and (a.gid is null or %1) and (b.gid is null or %2)").arg(a, b);
}

QList<SimilarPairRow> read(const QString &first, const QString &second, const QString &where, const QVariantMap &params)
{
    // first and second are column names, so the same statement can return either side of the pair
    // as gidA; only values go in params.
    const QString sql = QStringLiteral("select p.%1, p.%2, a.title, b.title, p.xsd, p.lrsj from kx_qcm p "
                                       "left join kx_question a on a.gid=p.%1 left join kx_question b on b.gid=p.%2 "
                                       "where %3%4 order by p.xsd desc, p.lrsj asc, p.gid asc")
                            .arg(first, second, where, rightsCondition());
    QList<SimilarPairRow> rows;
    QSqlQuery q = MainData().query(sql, params);
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                     q.value(4).toInt(), TMainData::readTime(q.value(5))});
    return rows;
}

} // namespace

QList<SimilarPairRow> list(int threshold, const QString &gid)
{
    if (gid.isEmpty())
        return read(QStringLiteral("gida"), QStringLiteral("gidb"), QStringLiteral("p.xsd>=:t"),
                    {{QStringLiteral("t"), threshold}});
    const QVariantMap params{{QStringLiteral("t"), threshold}, {QStringLiteral("g"), gid}};
    // The first read has the asked-about question in gida, the second swaps the columns so that it
    // also comes first when it was stored in gidb.
    QList<SimilarPairRow> rows = read(QStringLiteral("gida"), QStringLiteral("gidb"), QStringLiteral("p.gida=:g and p.xsd>=:t"), params);
    rows += read(QStringLiteral("gidb"), QStringLiteral("gida"), QStringLiteral("p.gidb=:g and p.xsd>=:t"), params);
    // A stable sort on xsd only: at equal xsd, the gida rows come before the gidb rows, each group
    // still in lrsj, gid order.
    std::stable_sort(rows.begin(), rows.end(), [](const SimilarPairRow &x, const SimilarPairRow &y) { return x.xsd > y.xsd; });
    return rows;
}

SimilarQuestion question(const QString &gid)
{
    SimilarQuestion result;
    QSqlQuery q = MainData().query(QStringLiteral("select q.question, q.writer, q.lrsj, q.count1, u.truename from kx_question q "
                                                  "left join kx_user u on u.id=q.lrr where q.gid=:g"),
                                   {{QStringLiteral("g"), gid}});
    // No row for the gid leaves exists false with an empty body and caption.
    if (!q.next())
        return result;
    result.exists = true;
    result.body = q.value(0).toByteArray();
    // For example "王明于24-03-05 14;出题老师为李华;共用次数：3", using the entry time, writer and count1.
    result.caption = q.value(4).toString() + QStringLiteral("于") + TMainData::readTime(q.value(2)).toString(QStringLiteral("yy-MM-dd hh"))
                     + QStringLiteral(";出题老师为") + q.value(1).toString() + QStringLiteral(";共用次数：")
                     + QString::number(q.value(3).toInt());
    return result;
}

} // namespace SimilarPairs
} // namespace lv
