#include "papers/PaperRules.h"

#include "core/Clock.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"

#include <QHash>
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

PaperOutcome ParseUsageLimit(const QString &text, std::optional<int> *limit)
{
    const QString t = text.trimmed();
    limit->reset();
    if (t.isEmpty())
        return PaperOutcome::success();
    bool ok = false;
    const int value = t.toInt(&ok);
    if (!ok)
        return PaperOutcome::failure(QStringLiteral("题目已用次数必须是整数，不限制请留空"));
    *limit = value;
    return PaperOutcome::success();
}

QList<int> RotatePicks(const QStringList &candidateCatalogs, int wanted, bool complete, bool *decided)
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
    if (decided)
        *decided = true;
    const auto undecided = [&] {
        if (decided && !complete)
            *decided = false;
    };

    QList<int> picks;
    qsizetype pos = 0;
    for (int n = 0; n < wanted && !entries.isEmpty(); ++n) {
        const bool last = n == wanted - 1;
        Entry &e = entries[pos];
        QList<int> &queue = waiting[e.catalog];
        picks << queue.takeFirst();
        --e.sl;
        if (e.sl == 0) {
            if (!last)
                undecided(); // beyond the part read, the catalog may hold more
            entries.removeAt(pos);
            if (entries.isEmpty())
                break;
            if (pos >= entries.size())
                pos = entries.size() - 1;
        }
        ++pos;
        if (pos >= entries.size()) {
            pos = 0;
            if (!last)
                undecided(); // beyond the part read, more catalogs may follow
        }
    }
    return picks;
}

int PaperDraw::firstReadSize = 256;

QString PaperDraw::catalogList(const QStringList &ids)
{
    QStringList quoted;
    quoted.reserve(ids.size());
    for (QString id : ids) {
        id.replace(u'\'', QStringLiteral("''"));
        quoted << u'\'' + id + u'\'';
    }
    return quoted.join(u',');
}

namespace {

// The conditions shared by the count and the candidate query.
QString drawConditions(const DrawRange &range)
{
    QString sql = QStringLiteral("sta='0' and kind=:kind and qlevel=:qlevel and catalogid in (%1)")
                      .arg(PaperDraw::catalogList(range.catalogIds));
    if (range.usageLimit)
        sql += QStringLiteral(" and count1<=:limit");
    return sql;
}

QVariantMap drawParams(const RuleRow &rule, const DrawRange &range)
{
    QVariantMap p{{QStringLiteral("kind"), rule.kind}, {QStringLiteral("qlevel"), QString::number(rule.level)}};
    if (range.usageLimit)
        p.insert(QStringLiteral("limit"), *range.usageLimit);
    return p;
}

QString shortMessage(const RuleRow &rule, const QString &tail)
{
    return rule.kindname + rule.levelname + tail;
}

} // namespace

PaperOutcome PaperDraw::CheckAvailability(const QList<RuleRow> &rules, const DrawRange &range)
{
    if (range.catalogIds.isEmpty())
        return PaperOutcome::failure(QStringLiteral("请选择出题范围"));
    for (const RuleRow &rule : rules) {
        if (rule.sl == 0)
            continue;
        const int count = MainData()
                              .scalar(QStringLiteral("select count(*) from kx_question where ") + drawConditions(range),
                                      drawParams(rule, range))
                              .toInt();
        if (count < rule.sl)
            return PaperOutcome::failure(shortMessage(rule, QStringLiteral("数量不够,当前题库数量为") + QString::number(count)));
    }
    return PaperOutcome::success();
}

PaperOutcome PaperDraw::LoadCandidates(const RuleRow &rule, const DrawRange &range, QList<PickedQuestion> *picks)
{
    picks->clear();
    if (rule.sl <= 0)
        return PaperOutcome::success();
    if (range.catalogIds.isEmpty())
        return PaperOutcome::failure(shortMessage(rule, QStringLiteral("数量不够,可能在你做卷子时其他老师抢先一步：)")));
    // Least used first, newest first, then by id so that equal rows always come in one order.
    // The drawing index holds these columns in this order, the catalog and the id included, so
    // the first candidates are read from the index alone. Usually the first few hundred decide
    // the picks; only when they do not is a larger part read.
    const QString base = QStringLiteral("select gid,catalogid from kx_question where ") + drawConditions(range)
        + QStringLiteral(" order by count1 asc nulls first, lrsj desc nulls last, gid asc");
    qsizetype limit = firstReadSize > 0 ? qMax<qsizetype>(firstReadSize, 4 * qsizetype(rule.sl)) : 0;
    QStringList gids, catalogs;
    QList<int> chosen;
    for (;;) {
        gids.clear();
        catalogs.clear();
        QVariantMap params = drawParams(rule, range);
        QString sql = base;
        if (limit > 0) {
            sql += QStringLiteral(" limit :rows");
            params.insert(QStringLiteral("rows"), limit);
        }
        QSqlQuery q = MainData().query(sql, params);
        while (q.next()) {
            gids << q.value(0).toString();
            catalogs << q.value(1).toString();
        }
        const bool complete = limit == 0 || gids.size() < limit;
        if (complete && gids.size() < rule.sl)
            return PaperOutcome::failure(shortMessage(rule, QStringLiteral("数量不够,可能在你做卷子时其他老师抢先一步：)")));
        bool decided = true;
        chosen = RotatePicks(catalogs, rule.sl, complete, &decided);
        if (decided)
            break;
        limit = limit >= 65536 ? 0 : limit * 8;
    }

    // Titles of the picked questions only.
    QVariantMap params;
    QStringList marks;
    for (qsizetype i = 0; i < chosen.size(); ++i) {
        const QString name = QStringLiteral("g%1").arg(i);
        marks << u':' + name;
        params.insert(name, gids.at(chosen.at(i)));
    }
    QHash<QString, QString> titles;
    QSqlQuery q = MainData().query(QStringLiteral("select gid,title from kx_question where gid in (%1)").arg(marks.join(u',')), params);
    while (q.next())
        titles.insert(q.value(0).toString(), q.value(1).toString());
    for (int i : chosen)
        picks->append({gids.at(i), catalogs.at(i), rule.kind, rule.level, titles.value(gids.at(i))});
    return PaperOutcome::success();
}

PaperOutcome PaperDraw::DrawQuestions(const QList<RuleRow> &rules, const DrawRange &range, QList<PickedQuestion> *picks)
{
    picks->clear();
    for (const RuleRow &rule : rules) {
        if (rule.sl <= 0)
            continue;
        QList<PickedQuestion> some;
        const PaperOutcome o = LoadCandidates(rule, range, &some);
        if (!o.ok)
            return o;
        picks->append(some);
    }
    return PaperOutcome::success();
}

PaperOutcome PaperStore::RecordPaper(const QString &title, int genkind, const QByteArray &paper, const QByteArray &answers,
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
        return PaperOutcome::success(QStringLiteral("保存成功"));
    } catch (const DbError &) {
        return PaperOutcome::failure(QStringLiteral("保存失败，请重试"));
    }
}

PaperOutcome PaperStore::RaiseUsage(const QList<PickedQuestion> &picks)
{
    if (picks.isEmpty())
        return PaperOutcome::failure(QStringLiteral("没有试卷，您无法进行此项操作"));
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
        return PaperOutcome::success(QStringLiteral("保存成功"));
    } catch (const DbError &) {
        return PaperOutcome::failure(QStringLiteral("保存失败，请重试"));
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
        sql += QStringLiteral(" and not exists (select 1 from kx_examquestion x left join kx_question q on q.gid=x.questionid "
                              "where x.examid=e.gid and (q.gid is null or not exists "
                              "(select 1 from kx_userdataright r where r.fid=:uid and r.did=q.catalogid)))");
        params.insert(QStringLiteral("uid"), CurrentUser.Id);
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
