/*
 * Backs the key-training paper. search() lists bank questions under the user's catalog rights and
 * the chosen filters, and choose() keeps a list of picked questions without repeats. expand()
 * builds the paper's question ids from that list: it first adds each chosen question once, then
 * walks the list round after round, asking bestPartner() for the most similar question in kx_qcm
 * whose pair row was not used yet in this paper. Values go in as named parameters; the rights
 * condition is joined into the text as returned.
 */
#include "papers/KeyTraining.h"

#include "core/CurrentUser.h"
#include "core/MainData.h"

#include <QSqlQuery>

#include <algorithm>

namespace lv::KeyTraining {

QList<KeySearchRow> search(const KeySearch &s, int *count)
{
    QStringList where{QStringLiteral("iscompare=0")};
    QVariantMap params;
    const QString rights = CurrentUser.catalogCondition(QStringLiteral("catalogid"));
    if (!rights.isEmpty())
        where << rights;
    if (!s.catalogId.isEmpty()) {
        where << QStringLiteral("catalogid in (select c.id from kx_catalog c, kx_catalog p where p.id=:cat "
                                "and c.bh like p.bh || '%')");
        params.insert(QStringLiteral("cat"), s.catalogId);
    }
    if (!s.kindId.isEmpty()) {
        where << QStringLiteral("kind=:kind");
        params.insert(QStringLiteral("kind"), s.kindId);
    }
    if (s.historyOnly) {
        where << QStringLiteral("gid in (select qgid from kx_question_his where lrr=:me)");
        params.insert(QStringLiteral("me"), CurrentUser.Id);
    }
    if (!s.title.isEmpty()) {
        where << QStringLiteral("title like :title escape '\\'");
        params.insert(QStringLiteral("title"), TMainData::containsPattern(s.title));
    }
    const QString condition = where.join(QStringLiteral(" and "));
    // The count uses the same condition without the limit, so it can exceed the MaxListed rows
    // returned.
    if (count)
        *count = MainData().scalar(QStringLiteral("select count(*) from kx_question where ") + condition, params).toInt();
    QList<KeySearchRow> rows;
    // Newest lrsj first; gid breaks ties so that equal times always list in one order.
    QSqlQuery q = MainData().query(QStringLiteral("select gid, title from kx_question where %1 order by lrsj desc, gid desc limit %2")
                                       .arg(condition)
                                       .arg(MaxListed),
                                   params);
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString()});
    return rows;
}

bool choose(QList<KeyChosen> &chosen, const QString &gid, const QString &title)
{
    // Matches by gid only; the title of a repeated call is ignored.
    if (std::any_of(chosen.cbegin(), chosen.cend(), [&](const KeyChosen &c) { return c.gid == gid; }))
        return false;
    chosen.append({gid, title, 0});
    return true;
}

namespace {

// The best unused pair of g above 50 %: (pair id, partner), or an empty pair id.
std::pair<QString, QString> bestPartner(const QString &g, const QStringList &used)
{
    // The used pair ids go in as :u0, :u1, ..., so a pair already taken for this paper is left
    // out.
    QVariantMap params{{QStringLiteral("g"), g}};
    QString notUsed;
    if (!used.isEmpty()) {
        QStringList marks;
        for (qsizetype i = 0; i < used.size(); ++i) {
            marks << QStringLiteral(":u%1").arg(i);
            params.insert(QStringLiteral("u%1").arg(i), used.at(i));
        }
        notUsed = QStringLiteral(" and gid not in (%1)").arg(marks.join(u','));
    }
    // A pair row matches g on either side. The highest xsd comes first, then the earlier lrsj,
    // then gid, so ties always pick the same row.
    QSqlQuery q = MainData().query(QStringLiteral("select gid, gida, gidb from kx_qcm where (gida=:g or gidb=:g) and xsd>500%1 "
                                                  "order by xsd desc, lrsj asc, gid asc limit 1")
                                       .arg(notUsed),
                                   params);
    if (!q.next())
        return {};
    const QString a = q.value(1).toString();
    // The partner is whichever of gida and gidb is not g: when gida is g, gidb is returned.
    return {q.value(0).toString(), a != g ? a : q.value(2).toString()};
}

} // namespace

QStringList expand(QList<KeyChosen> &chosen, int target)
{
    // Cleared so that rows exhausted in an earlier call take part again.
    for (KeyChosen &c : chosen)
        c.flag = 0;
    QStringList paper;
    QStringList used;
    int count = 0;
    qsizetype pos = 0;
    while (pos < chosen.size()) {
        KeyChosen &row = chosen[pos];
        // A gid not yet in the paper is added itself. On later rounds, once it is in, the row asks
        // for a partner instead.
        if (!paper.contains(row.gid)) {
            paper.append(row.gid);
            ++count;
        } else {
            const auto [pair, partner] = bestPartner(row.gid, used);
            if (!pair.isEmpty()) {
                ++count;
                paper.append(partner);
                // The pair id is recorded, not the partner, so the same pair row is never taken
                // twice.
                used.append(pair);
            } else {
                row.flag = 1;
            }
        }
        // Once every row is flagged, no further round can add anything.
        if (std::none_of(chosen.cbegin(), chosen.cend(), [](const KeyChosen &c) { return c.flag == 0; }))
            break;
        ++pos;
        // Wraps only while short of the target. With three chosen and target 5, round one adds the
        // three gids (count 3); pos returns to 0, and rows 0 and 1 each add a partner, reaching 5.
        if (pos == chosen.size() && count < target)
            pos = 0;
        if (count >= target)
            break;
    }
    return paper;
}

} // namespace lv::KeyTraining
