#include "practice/ScoreReport.h"

#include "core/CsvWriter.h"
#include "core/MainData.h"
#include "core/XlsxWriter.h"
#include "practice/TestSitting.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace lv {
namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// The graded attempts of the test in thirds by final score (1 upper, 3 lower).
const char *const Thirds = "select gid, ntile(3) over (order by score1 desc, gid) as grp, examid from kx_testxs "
                           "where testid=:t and ispj=0 and examid is not null and examid<>''";

// The third of each graded attempt by its id, for counting tens of thousands of answer rows: an
// open table probed by a hash of the id's bytes, ids compared whole.
class AttemptThirds
{
public:
    void add(const QByteArray &id, int third)
    {
        m_ids << id;
        m_thirds << third;
    }
    bool isEmpty() const { return m_ids.isEmpty(); }
    void build()
    {
        size_t size = 16;
        while (size < size_t(m_ids.size()) * 4)
            size *= 2;
        m_mask = size - 1;
        m_slots.assign(size, -1);
        for (qsizetype i = 0; i < m_ids.size(); ++i) {
            size_t at = hashOf(m_ids.at(i).constData(), m_ids.at(i).size()) & m_mask;
            while (m_slots[at] >= 0)
                at = (at + 1) & m_mask;
            m_slots[at] = int(i);
        }
    }
    // 1 upper, 2 middle, 3 lower; 0 for an id that is not a graded attempt of the test.
    int find(const char *data, qsizetype size) const
    {
        for (size_t at = hashOf(data, size) & m_mask; m_slots[at] >= 0; at = (at + 1) & m_mask) {
            const QByteArray &id = m_ids.at(m_slots[at]);
            if (id.size() == size && std::memcmp(id.constData(), data, size_t(size)) == 0)
                return m_thirds.at(m_slots[at]);
        }
        return 0;
    }

private:
    static size_t hashOf(const char *p, qsizetype n)
    {
        quint64 h = quint64(n) * 0x9E3779B97F4A7C15ull;
        qsizetype i = 0;
        for (; i + 8 <= n; i += 8) {
            quint64 w;
            std::memcpy(&w, p + i, 8);
            h = (h ^ w) * 0x100000001B3ull;
            h ^= h >> 29;
        }
        for (; i < n; ++i)
            h = (h ^ uchar(p[i])) * 0x100000001B3ull;
        return size_t(h ^ (h >> 32));
    }

    QList<QByteArray> m_ids;
    QList<int> m_thirds;
    std::vector<int> m_slots;
    size_t m_mask = 0;
};

// The share of the full score an answer earned, 0 to 1; partial credit counts as such.
double creditOf(const OptScore &score, int fullScore)
{
    if (fullScore <= 0 || !score)
        return 0;
    return std::clamp(double(score->hundredths()) / double(Score::whole(fullScore).hundredths()), 0.0, 1.0);
}

// credit, upperCredit, lowerCredit: the sums of the shares of all graded answers, of those of the
// upper third and of the lower third.
void finish(ItemFigures &f, double credit, int upper, double upperCredit, int lower, double lowerCredit)
{
    f.facility = f.attempts > 0 ? credit / f.attempts : 0;
    f.hasDiscrimination = upper > 0 && lower > 0;
    f.discrimination = f.hasDiscrimination ? upperCredit / upper - lowerCredit / lower : 0;
    // Small tolerance: 0.2 computed as 1/5 must not count as under 0.2.
    f.flagged = f.facility < 0.2 - 1e-9 || (f.hasDiscrimination && f.discrimination < 0.2 - 1e-9);
}

// A stored time as the list shows it. A text already in that form is taken as it stands: turning
// thousands of them into local times and back costs more than reading the whole list.
QString timeText(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QString) {
        const QString t = v.toString();
        static const QString digits = s("dddd-dd-dd dd:dd:dd");
        bool plain = t.size() == digits.size();
        for (qsizetype i = 0; plain && i < t.size(); ++i)
            plain = digits.at(i) == u'd' ? t.at(i).isDigit() && t.at(i).unicode() < 128 : t.at(i) == digits.at(i);
        if (plain)
            return t;
    }
    const QDateTime t = TMainData::readTime(v);
    return t.isValid() ? t.toString(s("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString figure(double v)
{
    return QString::number(v, 'f', 2);
}

} // namespace

namespace {

// The conditions on the tests' names and the students' names, with their parameters.
struct AttemptFilter
{
    QString tests;    // on kx_testset t
    QString students; // on kx_testxs x
    QVariantMap params;
};

AttemptFilter attemptFilter(const QString &testName, const QString &trueName)
{
    AttemptFilter f;
    if (!testName.isEmpty()) {
        f.tests = s(" and t.tname like :tn escape '\\'");
        f.params.insert(s("tn"), TMainData::containsPattern(testName));
    }
    if (!trueName.isEmpty()) {
        f.students = s(" and x.truename like :xn escape '\\'");
        f.params.insert(s("xn"), TMainData::containsPattern(trueName));
    }
    return f;
}

} // namespace

QList<ScoreListRow> ScoreReport::attempts(const QString &testName, const QString &trueName, int from, int rows)
{
    const AttemptFilter f = attemptFilter(testName, trueName);
    // The tests in name order, each one's attempts along their index: a page reads its own rows
    // and sorts only the attempts of tests sharing a name, however many attempts the bank holds
    // (SQLite joins a cross join's tables in the order written). The graders' names are looked
    // up for the rows listed; a student on a server reads the name of his own grader through the
    // server, which hides the other accounts.
    const QString grader = MainData().ServerMode ? s("lv_grader_name(x.pjr)") : s("(select u.truename from kx_user u where u.id=x.pjr)");
    QString sql = s("select x.gid,x.testid,t.tname,x.loginname,x.truename,x.score1,x.pjr,%1,"
                    "x.kssj,x.jssj,x.examid,x.isfinish,x.ispj from kx_testset t cross join kx_testxs x where x.testid=t.gid")
                      .arg(grader)
        + f.tests + f.students + s(" order by t.tname, x.loginname, x.gid");
    if (rows >= 0 || from > 0)
        sql += s(" limit %1 offset %2").arg(rows >= 0 ? rows : std::numeric_limits<int>::max()).arg(std::max(from, 0));
    QList<ScoreListRow> out;
    QSqlQuery q = MainData().query(sql, f.params);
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
        r.kssj = timeText(q.value(8));
        r.jssj = timeText(q.value(9));
        r.examid = q.value(10).toString();
        // Absent, still writing, handed in and waiting, graded: never one look for two of them.
        if (r.examid.isEmpty())
            r.status = s("未参加");
        else if (q.value(11).toInt() != 0)
            r.status = s("未交卷");
        else if (q.value(12).toInt() != 0)
            r.status = s("已交卷，待批阅");
        else
            r.status = s("已批阅");
        out << r;
    }
    return out;
}

ScoreTests ScoreReport::tests(const QString &testName, const QString &trueName)
{
    const AttemptFilter f = attemptFilter(testName, trueName);
    ScoreTests out;
    QSqlQuery q = MainData().query(s("select t.gid, t.tname from kx_testset t where exists (select 1 from kx_testxs x where x.testid=t.gid")
                                       + f.students + s(")") + f.tests + s(" order by t.tname, t.gid"),
                                   f.params);
    while (q.next()) {
        out.ids << q.value(0).toString();
        out.names << q.value(1).toString();
    }
    return out;
}

ScoreDistribution ScoreReport::spread(const QString &testName, const QString &trueName, QHash<QString, int> *fullScores)
{
    const AttemptFilter f = attemptFilter(testName, trueName);
    // Counts per test, paper and score along the index that holds the three: a class of any size
    // gives a few dozen rows.
    QList<OptScore> scores;
    QStringList papers;
    {
        QSqlQuery q = MainData().query(s("select x.examid, x.score1, count(*) from kx_testxs x where x.testid in "
                                         "(select t.gid from kx_testset t where 1=1")
                                           + f.tests + s(")") + f.students + s(" group by x.testid, x.examid, x.score1"),
                                       f.params);
        QSet<QString> seen;
        while (q.next()) {
            const QString examid = q.value(0).toString();
            if (!examid.isEmpty() && !seen.contains(examid)) {
                seen.insert(examid);
                papers << examid;
            }
            const OptScore score = Score::parse(q.value(1));
            for (int n = q.value(2).toInt(); n > 0; --n)
                scores << score;
        }
    }
    QHash<QString, int> own;
    QHash<QString, int> &known = fullScores ? *fullScores : own;
    QStringList unknown;
    for (const QString &p : std::as_const(papers))
        if (!known.contains(p))
            unknown << p;
    known.insert(paperFullScores(unknown));
    int full = 0;
    for (const QString &p : std::as_const(papers))
        full = std::max(full, known.value(p));
    return distribution(scores, full);
}

int ScoreReport::paperFullScore(const QString &examId)
{
    return paperFullScores({examId}).value(examId);
}

QHash<QString, int> ScoreReport::paperFullScores(const QStringList &examIds)
{
    TMainData &d = MainData();
    QHash<QString, int> out;
    if (d.ServerMode) {
        // A server tells a student the kinds of the papers he sat only, and nothing else of them.
        for (const QString &examId : examIds) {
            const QList<PaperScore> scores = TestSitting::paperScores(examId);
            int total = 0;
            QSqlQuery q = d.query(s("select kind from lv_paper_kinds(:e) as kind"), {{s("e"), examId}});
            while (q.next())
                total += fullScoreOf(scores, q.value(0).toString());
            out.insert(examId, total);
        }
        return out;
    }
    // Many papers a statement: their questions counted by kind, and their scoring rows.
    constexpr qsizetype Chunk = 200;
    for (qsizetype from = 0; from < examIds.size(); from += Chunk) {
        QVariantMap params;
        QStringList names;
        for (qsizetype i = from; i < std::min(examIds.size(), from + Chunk); ++i) {
            const QString name = s("e%1").arg(i - from);
            names << u':' + name;
            params.insert(name, examIds.at(i));
            out.insert(examIds.at(i), 0);
        }
        const QString in = s(" in (") + names.join(u',') + u')';
        QHash<QString, QList<PaperScore>> scoring;
        {
            QSqlQuery q = d.query(s("select exid, kind, fz from kx_examscore where exid") + in + s(" order by exid, sort1, gid"), params);
            while (q.next())
                scoring[q.value(0).toString()] << PaperScore{q.value(1).toString(), q.value(2).toInt()};
        }
        QSqlQuery q = d.query(s("select e.examid, q.kind, count(*) from kx_examquestion e join kx_question q on q.gid=e.questionid "
                                "where e.examid")
                                  + in + s(" group by e.examid, q.kind"),
                              params);
        while (q.next()) {
            const QString examId = q.value(0).toString();
            out[examId] += fullScoreOf(scoring.value(examId), q.value(1).toString()) * q.value(2).toInt();
        }
    }
    return out;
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
    TMainData &d = MainData();
    // The third of every graded attempt, looked up by id below; an attempt that is not listed
    // here (not graded, or without a paper) adds nothing. The first attempt of each paper stands
    // for it when titles and positions are read.
    AttemptThirds thirds;
    QHash<QString, QString> firstOfPaper;
    {
        QSqlQuery q = d.query(QString::fromLatin1(Thirds), {{s("t"), testId}});
        while (q.next()) {
            const QString id = q.value(0).toString();
            thirds.add(id.toUtf8(), q.value(1).toInt());
            const QString examid = q.value(2).toString();
            if (!firstOfPaper.contains(examid))
                firstOfPaper.insert(examid, id);
        }
    }
    if (thirds.isEmpty())
        return {};
    thirds.build();

    // One pass over the test's answer rows in the order of the item index (test, question, paper,
    // kind, score): one row per question, paper, kind and score with the attempts that gave it, so
    // the bank neither sorts nor looks up an attempt per answer row. SQLite hands the list of
    // attempts over as the bytes it built, without turning it into UTF-16. Whether a score is the
    // full score is decided here from the papers' scoring rows.
    const QString attemptsOf = d.engine() == Engine::SQLite ? s("cast(group_concat(h.testxsid, ',') as blob)")
                                                            : s("string_agg(h.testxsid, ',')");
    const QString sql = s("select h.qgid, h.examid, h.kind, h.score2, ") + attemptsOf
        + s(" from kx_question_his h where h.testid=:t group by h.qgid, h.examid, h.kind, h.score2");
    struct Group
    {
        QString qgid, examid, kind;
        QVariant score2;
        int n = 0, upper = 0, lower = 0; // graded attempts, of them in the upper and lower third
    };
    QList<Group> groups;
    {
        QSqlQuery q = d.query(sql, {{s("t"), testId}});
        while (q.next()) {
            const QVariant v = q.value(4);
            const QByteArray list = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
            Group g{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3)};
            for (qsizetype from = 0; from < list.size();) {
                qsizetype to = list.indexOf(',', from);
                if (to < 0)
                    to = list.size();
                const int third = thirds.find(list.constData() + from, to - from);
                from = to + 1;
                if (third == 0)
                    continue;
                ++g.n;
                if (third == 1)
                    ++g.upper;
                else if (third == 3)
                    ++g.lower;
            }
            if (g.n > 0)
                groups << g;
        }
    }

    struct Counts
    {
        ItemFigures f;
        int upper = 0, lower = 0;
        double credit = 0, upperCredit = 0, lowerCredit = 0;
        QSet<QString> papers;
    };
    QHash<QString, Counts> byQuestion;
    QHash<QString, QList<PaperScore>> papers;
    for (const Group &g : groups) {
        auto paper = papers.constFind(g.examid);
        if (paper == papers.constEnd())
            paper = papers.insert(g.examid, TestSitting::paperScores(g.examid));
        const int fz = fullScoreOf(*paper, g.kind);
        const OptScore sc = Score::parse(g.score2);
        const bool full = fz > 0 && sc && *sc >= Score::whole(fz);
        const double credit = creditOf(sc, fz);
        Counts &c = byQuestion[g.qgid];
        c.f.qgid = g.qgid;
        c.papers.insert(g.examid);
        c.f.attempts += g.n;
        c.upper += g.upper;
        c.lower += g.lower;
        c.credit += credit * g.n;
        c.upperCredit += credit * g.upper;
        c.lowerCredit += credit * g.lower;
        if (full)
            c.f.fullMarks += g.n;
    }

    // Title and position of each question as its papers gave them (the first of them when they
    // differ), read from the answer rows of one attempt per paper; a question missing there (its
    // paper was changed while the test ran) is read from all its answer rows.
    struct Shown
    {
        QString title;
        int sort1 = 0;
    };
    QHash<QString, QHash<QString, Shown>> shownByPaper;
    for (auto it = firstOfPaper.cbegin(); it != firstOfPaper.cend(); ++it) {
        QHash<QString, Shown> &shown = shownByPaper[it.key()];
        QSqlQuery q = d.query(s("select qgid, title, sort1 from kx_question_his where testxsid=:x"), {{s("x"), it.value()}});
        while (q.next())
            shown.insert(q.value(0).toString(), Shown{q.value(1).toString(), q.value(2).toInt()});
    }
    QList<ItemFigures> items;
    for (Counts &c : byQuestion) {
        bool found = false;
        for (const QString &examid : std::as_const(c.papers)) {
            const auto paper = shownByPaper.constFind(examid);
            if (paper == shownByPaper.constEnd())
                continue;
            const auto sh = paper->constFind(c.f.qgid);
            if (sh == paper->constEnd())
                continue;
            c.f.title = found ? std::min(c.f.title, sh->title) : sh->title;
            c.f.sort1 = found ? std::min(c.f.sort1, sh->sort1) : sh->sort1;
            found = true;
        }
        if (!found) {
            QSqlQuery q = d.query(s("select min(title), min(sort1) from kx_question_his where testid=:t and qgid=:q"),
                                  {{s("t"), testId}, {s("q"), c.f.qgid}});
            if (q.next()) {
                c.f.title = q.value(0).toString();
                c.f.sort1 = q.value(1).toInt();
            }
        }
        finish(c.f, c.credit, c.upper, c.upperCredit, c.lower, c.lowerCredit);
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
        int upper = 0, lower = 0;
        double credit = 0, upperCredit = 0, lowerCredit = 0;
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
            const double share = creditOf(sc, fz);
            ++f.attempts;
            f.fullMarks += fm;
            credit += share;
            if (g == 1) {
                ++upper;
                upperCredit += share;
            } else if (g == 3) {
                ++lower;
                lowerCredit += share;
            }
        }
        finish(f, credit, upper, upperCredit, lower, lowerCredit);
    }
    return items;
}

SheetTable ScoreReport::itemTable(const QList<ItemFigures> &items)
{
    SheetTable t;
    t.name = s("题目分析");
    t.headers = QStringList{s("序号"), s("标题"), s("作答人数"), s("满分人数"), s("难度系数"), s("区分度"), s("需关注")};
    t.textColumns = {1, 6};
    int n = 0;
    for (const ItemFigures &f : items) {
        if (f.flagged)
            t.highlightedRows.insert(n);
        t.rows << QStringList{QString::number(++n), f.title, QString::number(f.attempts), QString::number(f.fullMarks),
                              figure(f.facility), f.hasDiscrimination ? figure(f.discrimination) : QString(),
                              f.flagged ? s("是") : QString()};
    }
    return t;
}

bool ScoreReport::writeItemCsv(const QList<ItemFigures> &items, QIODevice *device, QString *error)
{
    const SheetTable t = itemTable(items);
    CsvWriter w(device, exportCsvEncoding());
    bool ok = w.writeRow(t.headers);
    for (qsizetype i = 0; ok && i < t.rows.size(); ++i)
        ok = w.writeRow(t.rows.at(i));
    if (!ok && error)
        *error = w.errorString();
    return ok;
}

bool ScoreReport::writeItemXlsx(const QList<ItemFigures> &items, QIODevice *device, QString *error)
{
    QString reason;
    const bool ok = writeXlsx(device, itemTable(items), &reason);
    if (!ok && error)
        *error = reason;
    return ok;
}

bool ScoreReport::writeDistributionCsv(const ScoreDistribution &d, QIODevice *device, QString *error)
{
    CsvWriter w(device, exportCsvEncoding());
    bool ok = w.writeRow({s("分数段"), s("人数")});
    for (int i = 0; ok && i < d.counts.size(); ++i)
        ok = w.writeRow({d.labels.at(i), QString::number(d.counts.at(i))});
    ok = ok && w.writeRow({s("平均分"), figure(d.mean)}) && w.writeRow({s("中位数"), figure(d.median)});
    if (!ok && error)
        *error = w.errorString();
    return ok;
}

} // namespace lv
