#include "papers/PaperRules.h"

#include "core/Clock.h"
#include "core/Common.h"
#include "core/SqlText.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace lv {

QString DrawLevelName(int level)
{
    switch (level) {
    case 1:
        return QStringLiteral("简单");
    case 2:
        return QStringLiteral("中等");
    case 3:
        return QStringLiteral("难");
    default:
        return {};
    }
}

QList<RuleRow> BuildRuleRows(const QList<RuleGridRow> &grid)
{
    QList<RuleRow> rows;
    for (const RuleGridRow &g : grid) {
        const QString counts[3] = {g.easy, g.medium, g.hard};
        for (int level = 1; level <= 3; ++level) {
            RuleRow r;
            r.kind = g.kindId;
            r.level = level;
            r.fz = ToIntDef0(g.points);
            r.ms = g.description;
            r.sl = ToIntDef0(counts[level - 1]);
            r.hc = ToIntDef0(g.blankLines);
            r.kindname = g.kindName;
            r.levelname = DrawLevelName(level);
            rows << r;
        }
    }
    return rows;
}

Outcome ParseUsageLimit(const QString &text, std::optional<int> *limit)
{
    const QString t = text.trimmed();
    limit->reset();
    if (t.isEmpty())
        return Outcome::done();
    bool ok = false;
    const int value = t.toInt(&ok);
    if (!ok)
        return Outcome::failed(QStringLiteral("题目已用次数必须是整数，不限制请留空"));
    *limit = value;
    return Outcome::done();
}

QList<int> RotatePicks(const QStringList &candidateCatalogs, int wanted)
{
    struct Entry
    {
        QString catalog;
        int sl = 0;
    };
    QList<Entry> entries;
    QHash<QString, qsizetype> entryOf;
    QHash<QString, QList<int>> waiting; // candidate indexes of each catalog, in draw order
    for (int i = 0; i < candidateCatalogs.size(); ++i) {
        const QString &c = candidateCatalogs.at(i);
        auto it = entryOf.constFind(c);
        if (it == entryOf.constEnd()) {
            entryOf.insert(c, entries.size());
            entries.append({c, 1});
        } else {
            ++entries[*it].sl;
        }
        waiting[c].append(i);
    }

    QList<int> picks;
    qsizetype pos = 0;
    for (int n = 0; n < wanted && !entries.isEmpty(); ++n) {
        Entry &e = entries[pos];
        QList<int> &queue = waiting[e.catalog];
        picks << queue.takeFirst();
        --e.sl;
        if (e.sl == 0) {
            entries.removeAt(pos);
            if (entries.isEmpty())
                break;
            if (pos >= entries.size())
                pos = entries.size() - 1;
        }
        ++pos;
        if (pos >= entries.size())
            pos = 0;
    }
    return picks;
}

bool PaperDraw::wholeRead = false;

QString PaperDraw::catalogList(const QStringList &ids)
{
    return SqlTextList(ids);
}

namespace {

// Least used first (a question never counted before all), then the newest, then by id so that
// equal rows always come in one order.
const QString DrawOrder = QStringLiteral(" order by count1 asc nulls first, lrsj desc nulls last, gid asc");

// Approved questions of one kind and level, and within the usage limit when there is one. The
// drawing index starts with these columns and the catalog: every catalog of the range is one
// stretch of it, already in draw order.
QString ruleConditions(const DrawRange &range, const QString &suffix = {})
{
    QString sql = QStringLiteral("sta='0' and kind=:kind%1 and qlevel=:qlevel%1").arg(suffix);
    if (range.usageLimit)
        sql += QStringLiteral(" and count1<=:limit%1").arg(suffix);
    return sql;
}

// The conditions shared by the count and the candidate query. The catalog range is one in (...)
// list: an "or" beside it makes PostgreSQL read the whole table.
QString drawConditions(const DrawRange &range)
{
    return ruleConditions(range) + QStringLiteral(" and catalogid in (%1)").arg(PaperDraw::catalogList(range.catalogIds));
}

QVariantMap drawParams(const RuleRow &rule, const DrawRange &range, const QString &suffix = {}, QVariantMap p = {})
{
    p.insert(QStringLiteral("kind") + suffix, rule.kind);
    p.insert(QStringLiteral("qlevel") + suffix, QString::number(rule.level));
    if (range.usageLimit)
        p.insert(QStringLiteral("limit") + suffix, *range.usageLimit);
    return p;
}

QString shortMessage(const RuleRow &rule, const QString &tail)
{
    return rule.kindname + rule.levelname + tail;
}

QStringList distinctIds(const QStringList &ids)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &id : ids)
        if (!seen.contains(id)) {
            seen.insert(id);
            out << id;
        }
    return out;
}

// Named placeholders :<prefix>0, :<prefix>1, ... for a list of values.
QString placeholders(const QString &prefix, const QStringList &values, QVariantMap *params)
{
    QStringList marks;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QString name = prefix + QString::number(i);
        marks << u':' + name;
        params->insert(name, values.at(i));
    }
    return marks.join(u',');
}

// Every candidate, in draw order.
void readWhole(const RuleRow &rule, const DrawRange &range, QStringList *gids, QStringList *catalogs)
{
    QSqlQuery q = MainData().query(QStringLiteral("select gid,catalogid from kx_question where ") + drawConditions(range) + DrawOrder,
                                   drawParams(rule, range));
    while (q.next()) {
        *gids << q.value(0).toString();
        *catalogs << q.value(1).toString();
    }
}

// The picks of the rotation read catalog by catalog from the drawing index, where every catalog of
// the range is one stretch already in draw order. One statement gives, for every catalog of the
// range, its first candidate and how many it has (counted no further than the number wanted),
// the catalogs in the order of their first candidates: that is all the rotation needs to know
// how many questions each catalog gives. A catalog that gives more than one is then read for
// that many. The work grows with the catalogs of the range and the questions wanted, not with
// the bank. False when the range holds fewer candidates than wanted.
bool drawByCatalog(const RuleRow &rule, const DrawRange &range, QStringList *gids, QStringList *catalogs)
{
    QStringList values;
    for (const QString &id : distinctIds(range.catalogIds))
        values << u'(' + SqlText(id) + u')';
    // The first candidate's usage, time and id each come from the drawing index itself: reading
    // them from the question's row would cost a page of the bank (and its body) per catalog.
    const auto first = [&](const char *column, const QString &suffix) {
        return QStringLiteral("(select %1 from kx_question where %2 and catalogid=r.cat%3 limit 1)")
            .arg(QLatin1String(column), ruleConditions(range, suffix), DrawOrder);
    };
    // The catalogs with their first candidates in rotation order, and with how many candidates
    // each has (no more than the number wanted) when counted.
    const auto headsOf = [&](bool counted) {
        const QString n = counted ? QStringLiteral("(select count(*) from (select 1 from kx_question where %1 and catalogid=r.cat limit :rows) t)")
                                        .arg(ruleConditions(range, QStringLiteral("2")))
                                  : QStringLiteral("1");
        const QString sql = QStringLiteral("with r(cat) as (values %1) "
                                           "select h.cat,h.head,h.n from (select r.cat as cat,%2 as head,%3 as used,%4 as entered,%5 as n "
                                           "from r) h order by h.used asc nulls first, h.entered desc nulls last, h.head asc")
                                .arg(values.join(u','), first("gid", QString()), first("count1", QStringLiteral("3")),
                                     first("lrsj", QStringLiteral("4")), n);
        QVariantMap params = drawParams(rule, range, QStringLiteral("3"), drawParams(rule, range));
        params = drawParams(rule, range, QStringLiteral("4"), params);
        if (counted) {
            params = drawParams(rule, range, QStringLiteral("2"), params);
            params.insert(QStringLiteral("rows"), rule.sl);
        }
        return MainData().query(sql, params);
    };
    QStringList order, heads;
    {
        // With at least as many catalogs as questions wanted, the first round of the rotation
        // takes them all: the first candidate of each of the first catalogs, whatever the
        // catalogs hold beyond it. Only a range of fewer catalogs needs the counts.
        // A catalog without candidates comes with no first one (it is skipped here rather than in
        // the statement, which would look for the first candidate twice).
        QSqlQuery q = headsOf(false);
        while (order.size() < rule.sl && q.next()) {
            if (q.isNull(1))
                continue;
            order << q.value(0).toString();
            heads << q.value(1).toString();
        }
        if (order.size() >= rule.sl) {
            *gids = heads;
            *catalogs = order;
            return true;
        }
    }
    order.clear();
    heads.clear();
    QList<int> counts;
    QStringList cut; // each catalog as often as it has candidates (at most the number wanted)
    {
        QSqlQuery q = headsOf(true);
        while (q.next()) {
            if (q.isNull(1))
                continue;
            order << q.value(0).toString();
            heads << q.value(1).toString();
            counts << q.value(2).toInt();
            for (int i = 0; i < counts.constLast(); ++i)
                cut << order.constLast();
        }
    }
    if (cut.size() < rule.sl)
        return false;
    const QList<int> chosen = RotatePicks(cut, rule.sl);
    QHash<QString, int> given; // catalog -> questions it gives
    for (int i : chosen)
        ++given[cut.at(i)];

    QHash<QString, QStringList> firsts; // catalog -> its first candidates, as many as it gives
    const QString each = QStringLiteral("select gid from kx_question where ") + ruleConditions(range)
        + QStringLiteral(" and catalogid=:catalog") + DrawOrder + QStringLiteral(" limit :rows");
    for (qsizetype c = 0; c < order.size(); ++c) {
        const int n = given.value(order.at(c));
        if (n == 1) {
            firsts.insert(order.at(c), {heads.at(c)});
        } else if (n > 1) {
            QVariantMap p = drawParams(rule, range);
            p.insert(QStringLiteral("catalog"), order.at(c));
            p.insert(QStringLiteral("rows"), n);
            QSqlQuery q = MainData().query(each, p);
            QStringList some;
            while (q.next())
                some << q.value(0).toString();
            if (some.size() < n)
                return false; // taken away meanwhile
            firsts.insert(order.at(c), some);
        }
    }
    QHash<QString, int> next;
    for (int i : chosen) {
        const QString &catalog = cut.at(i);
        *gids << firsts.value(catalog).at(next[catalog]++);
        *catalogs << catalog;
    }
    return true;
}

} // namespace

Outcome PaperDraw::CheckAvailability(const QList<RuleRow> &rules, const DrawRange &range)
{
    if (range.catalogIds.isEmpty())
        return Outcome::failed(QStringLiteral("请选择出题范围"));
    for (const RuleRow &rule : rules) {
        if (rule.sl == 0)
            continue;
        // Counting stops at the number wanted: below it the count is the whole count.
        QVariantMap params = drawParams(rule, range);
        params.insert(QStringLiteral("rows"), qMax(rule.sl, 0));
        const int count = MainData()
                              .scalar(QStringLiteral("select count(*) from (select 1 from kx_question where ") + drawConditions(range)
                                          + QStringLiteral(" limit :rows) t"),
                                      params)
                              .toInt();
        if (count < rule.sl)
            return Outcome::failed(shortMessage(rule, QStringLiteral("数量不够,当前题库数量为") + QString::number(count)));
    }
    return Outcome::done();
}

Outcome PaperDraw::LoadCandidates(const RuleRow &rule, const DrawRange &range, QList<PickedQuestion> *picks)
{
    picks->clear();
    if (rule.sl <= 0)
        return Outcome::done();
    const Outcome shortfall = Outcome::failed(shortMessage(rule, QStringLiteral("数量不够,可能在你做卷子时其他老师抢先一步：)")));
    if (range.catalogIds.isEmpty())
        return shortfall;
    QStringList gids, catalogs;
    QList<int> chosen;
    if (wholeRead) {
        readWhole(rule, range, &gids, &catalogs);
        if (gids.size() < rule.sl)
            return shortfall;
        chosen = RotatePicks(catalogs, rule.sl);
    } else {
        if (!drawByCatalog(rule, range, &gids, &catalogs))
            return shortfall;
        for (int i = 0; i < gids.size(); ++i)
            chosen << i;
    }

    // Titles of the picked questions only.
    QVariantMap params;
    QStringList chosenGids;
    for (int i : chosen)
        chosenGids << gids.at(i);
    QHash<QString, QString> titles;
    QSqlQuery q = MainData().query(
        QStringLiteral("select gid,title from kx_question where gid in (%1)").arg(placeholders(QStringLiteral("g"), chosenGids, &params)), params);
    while (q.next())
        titles.insert(q.value(0).toString(), q.value(1).toString());
    for (int i : chosen)
        picks->append({gids.at(i), catalogs.at(i), rule.kind, rule.level, titles.value(gids.at(i))});
    return Outcome::done();
}

Outcome PaperDraw::DrawQuestions(const QList<RuleRow> &rules, const DrawRange &range, QList<PickedQuestion> *picks)
{
    picks->clear();
    for (const RuleRow &rule : rules) {
        if (rule.sl <= 0)
            continue;
        QList<PickedQuestion> some;
        const Outcome o = LoadCandidates(rule, range, &some);
        if (!o.ok)
            return o;
        picks->append(some);
    }
    return Outcome::done();
}

Outcome PaperStore::RecordPaper(const QString &title, int genkind, const QByteArray &paper, const QByteArray &answers,
                                const QList<PickedQuestion> &picks, const QList<RuleRow> &rules, QString *paperId)
{
    TMainData &data = MainData();
    try {
        WriteTransaction tx(data);
        const QString gid = NewId();
        QVariantMap head{{QStringLiteral("gid"), gid},
                         {QStringLiteral("title"), title},
                         {QStringLiteral("lrr"), CurrentUser.Id},
                         {QStringLiteral("lrsj"), Clock::nowSeconds()},
                         {QStringLiteral("genkind"), genkind},
                         {QStringLiteral("a1"), paper.isNull() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(paper)},
                         {QStringLiteral("a2"), genkind == 2 && !answers.isNull() ? QVariant(answers)
                                                                                   : QVariant(QMetaType::fromType<QByteArray>())}};
        data.exec(QStringLiteral("insert into kx_exammain(gid,title,lrr,lrsj,genkind,a1,a2) values(:gid,:title,:lrr,:lrsj,:genkind,:a1,:a2)"),
                  head);
        int t = 0;
        for (const PickedQuestion &p : picks) {
            data.exec(QStringLiteral("insert into kx_examquestion(gid,questionid,examid,sort1) values(:gid,:questionid,:examid,:sort1)"),
                      {{QStringLiteral("gid"), NewId()},
                       {QStringLiteral("questionid"), p.gid},
                       {QStringLiteral("examid"), gid},
                       {QStringLiteral("sort1"), t}});
            t += 10;
        }
        for (const RuleRow &r : rules) {
            if (r.sl <= 0)
                continue;
            data.exec(QStringLiteral("insert into kx_examscore(gid,exid,kind,qlevel,fz,sl,sort1) values(:gid,:exid,:kind,:qlevel,:fz,:sl,:sort1)"),
                      {{QStringLiteral("gid"), NewId()},
                       {QStringLiteral("exid"), gid},
                       {QStringLiteral("kind"), r.kind},
                       {QStringLiteral("qlevel"), r.level},
                       {QStringLiteral("fz"), r.fz},
                       {QStringLiteral("sl"), r.sl},
                       {QStringLiteral("sort1"), t}});
            t += 10;
        }
        tx.commit();
        if (paperId)
            *paperId = gid;
        return Outcome::done(QStringLiteral("保存成功"));
    } catch (const DbError &) {
        return Outcome::failed(QStringLiteral("保存失败，请重试"));
    }
}

Outcome PaperStore::RaiseUsage(const QList<PickedQuestion> &picks)
{
    if (picks.isEmpty())
        return Outcome::failed(QStringLiteral("没有试卷，您无法进行此项操作"));
    TMainData &data = MainData();
    try {
        WriteTransaction tx(data);
        QVariantMap params;
        QStringList marks;
        for (qsizetype i = 0; i < picks.size(); ++i) {
            const QString name = QStringLiteral("g%1").arg(i);
            marks << u':' + name;
            params.insert(name, picks.at(i).gid);
        }
        data.exec(QStringLiteral("update kx_question set count1=coalesce(count1,0)+1 where gid in (%1)").arg(marks.join(u',')), params);
        tx.commit();
        return Outcome::done(QStringLiteral("保存成功"));
    } catch (const DbError &) {
        return Outcome::failed(QStringLiteral("保存失败，请重试"));
    }
}

QList<SavedPaperRow> SavedPapers::List(const QString &nameFilter)
{
    QString sql = QStringLiteral("select e.gid,e.title,u.truename,e.lrsj from kx_exammain e join kx_user u on u.id=e.lrr where 1=1");
    QVariantMap params;
    const QString name = nameFilter.trimmed();
    if (!name.isEmpty()) {
        sql += QStringLiteral(" and e.title like :title escape '\\'");
        params.insert(QStringLiteral("title"), TMainData::containsPattern(name));
    }
    if (CurrentUser.IsAllData != 0) {
        // A grant covers the catalog and everything below it, as in every other list: a paper
        // drawn from the chapters of a granted subject is the teacher's to see.
        sql += QStringLiteral(" and not exists (select 1 from kx_examquestion x left join kx_question q on q.gid=x.questionid "
                              "where x.examid=e.gid and (q.gid is null or not (%1)))")
                   .arg(CurrentUser.catalogCondition(QStringLiteral("coalesce(q.catalogid,'')")));
    }
    sql += QStringLiteral(" order by e.lrsj desc, e.gid asc");
    QList<SavedPaperRow> rows;
    QSqlQuery q = MainData().query(sql, params);
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                     TMainData::readTime(q.value(3)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
    return rows;
}

bool SavedPapers::Load(const QString &gid, SavedPaper *paper)
{
    QSqlQuery q = MainData().query(QStringLiteral("select gid,title,genkind,a1,a2 from kx_exammain where gid=:gid"),
                                   {{QStringLiteral("gid"), gid}});
    if (!q.next())
        return false;
    paper->gid = q.value(0).toString();
    paper->title = q.value(1).toString();
    paper->genkind = q.value(2).toInt();
    paper->a1 = q.value(3).toByteArray();
    paper->a2 = q.value(4).toByteArray();
    return true;
}

} // namespace lv
