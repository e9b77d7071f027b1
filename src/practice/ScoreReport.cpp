#include "practice/ScoreReport.h"

#include "core/CsvWriter.h"
#include "core/MainData.h"
#include "practice/TestSitting.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>

namespace lv {
namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// The graded attempts of the test in thirds by final score (1 upper, 3 lower).
const char *const Thirds = "select gid, ntile(3) over (order by score1 desc, gid) as grp from kx_testxs "
                           "where testid=:t and ispj=0 and examid is not null and examid<>''";

void finish(ItemFigures &f, int upper, int upperFull, int lower, int lowerFull)
{
    f.facility = f.attempts > 0 ? double(f.fullMarks) / f.attempts : 0;
    f.hasDiscrimination = upper > 0 && lower > 0;
    f.discrimination = f.hasDiscrimination ? double(upperFull) / upper - double(lowerFull) / lower : 0;
    // Small tolerance: 0.2 computed as 1/5 must not count as under 0.2.
    f.flagged = f.facility < 0.2 - 1e-9 || (f.hasDiscrimination && f.discrimination < 0.2 - 1e-9);
}

QString figure(double v)
{
    return QString::number(v, 'f', 2);
}

} // namespace

QList<ScoreListRow> ScoreReport::attempts(const QString &testName, const QString &trueName)
{
    QString sql = s("select x.gid,x.testid,t.tname,x.loginname,x.truename,x.score1,x.pjr,u.truename,x.kssj,x.jssj,x.examid "
                    "from kx_testxs x join kx_testset t on t.gid=x.testid left join kx_user u on u.id=x.pjr where 1=1");
    QVariantMap params;
    if (!testName.isEmpty()) {
        sql += s(" and t.tname like :tn escape '\\'");
        params.insert(s("tn"), TMainData::containsPattern(testName));
    }
    if (!trueName.isEmpty()) {
        sql += s(" and x.truename like :xn escape '\\'");
        params.insert(s("xn"), TMainData::containsPattern(trueName));
    }
    sql += s(" order by t.tname, x.loginname, x.gid");
    QList<ScoreListRow> rows;
    QSqlQuery q = MainData().query(sql, params);
    while (q.next()) {
        ScoreListRow r;
        r.xsgid = q.value(0).toString();
        r.testid = q.value(1).toString();
        r.tname = q.value(2).toString();
        r.loginname = q.value(3).toString();
        r.truename = q.value(4).toString();
        r.score1 = Score::parse(q.value(5));
        r.pjr = q.value(6).toString();
        r.pjrName = q.value(7).toString();
        r.kssj = TMainData::readTime(q.value(8));
        r.jssj = TMainData::readTime(q.value(9));
        r.examid = q.value(10).toString();
        rows << r;
    }
    return rows;
}

int ScoreReport::paperFullScore(const QString &examId)
{
    const QList<PaperScore> scores = TestSitting::paperScores(examId);
    int total = 0;
    QSqlQuery q = MainData().query(s("select q.kind from kx_examquestion e join kx_question q on q.gid=e.questionid where e.examid=:e"),
                                   {{s("e"), examId}});
    while (q.next())
        total += fullScoreOf(scores, q.value(0).toString());
    return total;
}

ScoreDistribution ScoreReport::distribution(const QList<OptScore> &scores, int fullScore, int bins)
{
    ScoreDistribution d;
    d.fullScore = fullScore;
    bins = std::max(bins, 1);
    QList<qint64> values;
    for (const OptScore &sc : scores)
        if (sc)
            values << sc->hundredths();
    std::sort(values.begin(), values.end());
    d.scored = int(values.size());
    qint64 full = qint64(fullScore) * 100;
    if (full <= 0)
        full = values.isEmpty() ? 100 : std::max<qint64>(values.last(), 100);
    d.counts = QList<int>(bins, 0);
    for (int b = 0; b < bins; ++b) {
        const double lo = double(full) * b / bins / 100.0;
        const double hi = double(full) * (b + 1) / bins / 100.0;
        d.labels << QStringLiteral("%1-%2").arg(lo, 0, 'g', 6).arg(hi, 0, 'g', 6);
    }
    qint64 sum = 0;
    for (qint64 v : values) {
        sum += v;
        // Bin b holds [b*w, (b+1)*w); the full score itself belongs to the last bin.
        qint64 b = v <= 0 ? 0 : (v * bins) / full;
        b = std::clamp<qint64>(b, 0, bins - 1);
        ++d.counts[b];
    }
    if (!values.isEmpty()) {
        d.mean = double(sum) / values.size() / 100.0;
        const qsizetype n = values.size();
        d.median = n % 2 ? values.at(n / 2) / 100.0 : (values.at(n / 2 - 1) + values.at(n / 2)) / 200.0;
    }
    return d;
}

QList<ItemFigures> ScoreReport::itemAnalysis(const QString &testId)
{
    // The bank counts the answer rows per question, paper, kind, third of the class and score;
    // whether a score is the full score is then decided here from the papers' scoring rows.
    const QString sql = s("with g as (") + QString::fromLatin1(Thirds)
        + s(") select h.qgid, h.examid, h.kind, g.grp, h.score2, count(*), min(h.title), min(h.sort1) "
            "from kx_question_his h join g on g.gid=h.testxsid group by h.qgid, h.examid, h.kind, g.grp, h.score2");
    struct Counts
    {
        ItemFigures f;
        int upper = 0, upperFull = 0, lower = 0, lowerFull = 0;
    };
    QHash<QString, Counts> byQuestion;
    QHash<QString, QList<PaperScore>> papers;
    QSqlQuery q = MainData().query(sql, {{s("t"), testId}});
    QList<QVariantList> groups;
    while (q.next())
        groups << QVariantList{q.value(0), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5), q.value(6), q.value(7)};
    for (const QVariantList &g : groups) {
        const QString examid = g.at(1).toString();
        if (!papers.contains(examid))
            papers.insert(examid, TestSitting::paperScores(examid));
        const int fz = fullScoreOf(papers.value(examid), g.at(2).toString());
        const OptScore sc = Score::parse(g.at(4));
        const int n = g.at(5).toInt();
        const int full = fz > 0 && sc && *sc >= Score::whole(fz) ? n : 0;
        const int grp = g.at(3).toInt();
        Counts &c = byQuestion[g.at(0).toString()];
        if (c.f.qgid.isEmpty()) {
            c.f.qgid = g.at(0).toString();
            c.f.title = g.at(6).toString();
            c.f.sort1 = g.at(7).toInt();
        } else {
            c.f.sort1 = std::min(c.f.sort1, g.at(7).toInt());
            c.f.title = std::min(c.f.title, g.at(6).toString());
        }
        c.f.attempts += n;
        c.f.fullMarks += full;
        if (grp == 1) {
            c.upper += n;
            c.upperFull += full;
        } else if (grp == 3) {
            c.lower += n;
            c.lowerFull += full;
        }
    }
    QList<ItemFigures> items;
    for (Counts &c : byQuestion) {
        finish(c.f, c.upper, c.upperFull, c.lower, c.lowerFull);
        items << c.f;
    }
    std::sort(items.begin(), items.end(), [](const ItemFigures &a, const ItemFigures &b) {
        return a.sort1 != b.sort1 ? a.sort1 < b.sort1 : a.qgid < b.qgid;
    });
    return items;
}

QList<ItemFigures> ScoreReport::itemAnalysisPerQuestion(const QString &testId)
{
    TMainData &d = MainData();
    QHash<QString, int> group;
    {
        QSqlQuery q = d.query(QString::fromLatin1(Thirds), {{s("t"), testId}});
        while (q.next())
            group.insert(q.value(0).toString(), q.value(1).toInt());
    }
    QList<ItemFigures> items;
    {
        QSqlQuery q = d.query(s("select h.qgid, min(h.title), min(h.sort1) from kx_question_his h join kx_testxs x on "
                                "x.gid=h.testxsid where x.testid=:t and x.ispj=0 group by h.qgid order by min(h.sort1), h.qgid"),
                              {{s("t"), testId}});
        while (q.next()) {
            ItemFigures f;
            f.qgid = q.value(0).toString();
            f.title = q.value(1).toString();
            f.sort1 = q.value(2).toInt();
            items << f;
        }
    }
    for (ItemFigures &f : items) {
        int upper = 0, upperFull = 0, lower = 0, lowerFull = 0;
        QSqlQuery q = d.query(s("select h.testxsid, h.score2, (select e.fz from kx_examscore e where e.exid=h.examid "
                                "and e.kind=h.kind order by e.sort1, e.gid limit 1) from kx_question_his h join kx_testxs x on x.gid=h.testxsid "
                                "where x.testid=:t and x.ispj=0 and h.qgid=:q"),
                              {{s("t"), testId}, {s("q"), f.qgid}});
        while (q.next()) {
            const int g = group.value(q.value(0).toString());
            if (g == 0)
                continue;
            const OptScore sc = Score::parse(q.value(1));
            const int fz = q.value(2).toInt();
            const int fm = fz > 0 && sc && *sc >= Score::whole(fz) ? 1 : 0;
            ++f.attempts;
            f.fullMarks += fm;
            if (g == 1) {
                ++upper;
                upperFull += fm;
            } else if (g == 3) {
                ++lower;
                lowerFull += fm;
            }
        }
        finish(f, upper, upperFull, lower, lowerFull);
    }
    return items;
}

bool ScoreReport::writeItemCsv(const QList<ItemFigures> &items, QIODevice *device, QString *error)
{
    CsvWriter w(device);
    bool ok = w.writeRow({s("序号"), s("标题"), s("作答人数"), s("满分人数"), s("难度系数"), s("区分度"), s("需关注")});
    int n = 0;
    for (const ItemFigures &f : items) {
        if (!ok)
            break;
        ok = w.writeRow({QString::number(++n), f.title, QString::number(f.attempts), QString::number(f.fullMarks),
                         figure(f.facility), f.hasDiscrimination ? figure(f.discrimination) : QString(),
                         f.flagged ? s("是") : QString()});
    }
    if (!ok && error)
        *error = w.errorString();
    return ok;
}

bool ScoreReport::writeDistributionCsv(const ScoreDistribution &d, QIODevice *device, QString *error)
{
    CsvWriter w(device);
    bool ok = w.writeRow({s("分数段"), s("人数")});
    for (int i = 0; ok && i < d.counts.size(); ++i)
        ok = w.writeRow({d.labels.at(i), QString::number(d.counts.at(i))});
    ok = ok && w.writeRow({s("平均分"), figure(d.mean)}) && w.writeRow({s("中位数"), figure(d.median)});
    if (!ok && error)
        *error = w.errorString();
    return ok;
}

} // namespace lv
