/*
 * Runs a student's sitting of a test: finding the tests open to a login, building the student's
 * copy of a paper as answer rows in kx_question_his, saving answers, handing in and reviewing
 * afterwards. In server mode the work goes through server functions such as lv_attempt_start,
 * lv_attempt_rows, lv_answer_save and lv_attempt_handin, and the workstation reads no keys. Choice
 * questions can carry a per-student option order (xxsx). Rows are shown to the student in that
 * order and turned back to the bank's letters before they are saved. ExamClock keeps a clock
 * anchored to the server's time when a server is used.
 */
#include "practice/TestSitting.h"

#include "core/ChoiceOptions.h"
#include "core/Clock.h"
#include "core/Common.h"
#include "core/MainData.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace lv {
namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// The answer columns of a choice question: his answer and the key, from the bank's letters to the
// shown ones or back.
void mapChoices(AnswerRow &r, const OptionOrder &order, bool toShown)
{
    // Single-letter columns (hisadx, adx) and flag columns (hisadxt, adxt) are mapped with the two
    // matching conversions of the same order. The direction of both is set by toShown.
    const auto letter = [&](const QString &l) { return toShown ? order.shownLetter(l) : order.bankLetter(l); };
    const auto flags = [&](const QString &f) { return toShown ? order.shownFlags(f) : order.bankFlags(f); };
    r.hisadx = letter(r.hisadx);
    r.adx = letter(r.adx);
    r.hisadxt = flags(r.hisadxt);
    r.adxt = flags(r.adxt);
}

// A row as read from the bank, shown in its student's option order.
AnswerRow shownRow(const QSqlQuery &q)
{
    AnswerRow r = readAnswerRow(q);
    // Only base kinds 1 and 2 get an option order built from the stored xxsx. Every other kind
    // uses a default-constructed OptionOrder.
    const int base = MainData().KindTypeOf(r.kind);
    const OptionOrder order = base == 1 || base == 2 ? OptionOrder(r.optionOrder, r.question) : OptionOrder();
    // optionOrder is replaced by the order's letters, so saveAnswer can rebuild the same order
    // with OptionOrder::fromLetters.
    r.optionOrder = order.letters();
    r.question = order.shownBody(r.question);
    mapChoices(r, order, true);
    return r;
}

} // namespace

QString AnswerRowColumns()
{
    // The column order here must match the indexes 0 to 21 in readAnswerRow. analyse is quoted as
    // an identifier.
    return s("gid,kind,title,question,\"analyse\",adx,adxt,apd,awbjq,awb,hisadx,hisadxt,hisapd,hisawbjq,"
             "hisawb,isright,score1,score2,catalogid,qlevel,sort1,pjyj");
}

AnswerRow readAnswerRow(const QSqlQuery &q)
{
    AnswerRow r;
    r.gid = q.value(0).toString();
    r.kind = q.value(1).toString();
    r.title = q.value(2).toString();
    r.question = q.value(3).toByteArray();
    r.analyse = q.value(4).toByteArray();
    r.adx = q.value(5).toString();
    r.adxt = q.value(6).toString();
    r.apd = q.value(7).toString();
    r.awbjq = q.value(8).toString();
    r.awb = q.value(9).toByteArray();
    r.hisadx = q.value(10).toString();
    r.hisadxt = q.value(11).toString();
    r.hisapd = q.value(12).toString();
    r.hisawbjq = q.value(13).toString();
    r.hisawb = q.value(14).toByteArray();
    r.isright = q.value(15).toString();
    r.score1 = Score::parse(q.value(16));
    r.score2 = Score::parse(q.value(17));
    r.catalogid = q.value(18).toString();
    r.qlevel = q.value(19).toString();
    r.sort1 = q.value(20).toInt();
    r.comment = q.value(21).toString();
    // xxsx is looked up by name because callers append it after these columns. A query without it
    // leaves optionOrder empty.
    const int order = q.record().indexOf(s("xxsx"));
    if (order >= 0)
        r.optionOrder = q.value(order).toString();
    return r;
}

void ExamClock::sync()
{
    // Local wall time is the fallback. In server mode the server's time is used when it can be
    // read.
    m_anchor = Clock::nowSeconds();
    TMainData &d = MainData();
    if (d.ServerMode) {
        const QDateTime server = TMainData::readTime(d.scalar(s("select localtimestamp(0)")));
        if (server.isValid())
            m_anchor = server;
    }
    // The monotonic reading taken at the same moment lets now() move forward by elapsed time only,
    // unaffected by changes to the local wall clock.
    m_anchorMs = Clock::monotonicMs();
}

QDateTime ExamClock::now() const
{
    // The anchor plus elapsed monotonic time, cut to whole seconds. Example: anchor 10:00:00 and
    // 2750 ms later gives 10:00:02.
    const QDateTime t = m_anchor.addMSecs(Clock::monotonicMs() - m_anchorMs);
    return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute(), t.time().second()));
}

QString AnswerRow::answerOf(int baseKind) const
{
    // Base kinds 1 to 4 each read their own answer column; any other kind gives an empty text.
    switch (baseKind) {
    case 1:
        return hisadx;
    case 2:
        return hisadxt;
    case 3:
        return hisapd;
    case 4:
        return hisawbjq;
    default:
        return {};
    }
}

QString AnswerRow::keyOf(int baseKind) const
{
    switch (baseKind) {
    case 1:
        return adx;
    case 2:
        return adxt;
    case 3:
        return apd;
    case 4:
        return awbjq;
    default:
        return {};
    }
}

QDateTime OpenTest::endFrom(const QDateTime &begin) const
{
    // A negative extra time counts as 0. Example: a come-any-time test with tkssc 45, 10 extra
    // minutes and a begin of 09:00 ends at 09:55. A fixed-time test ends at its tendtime plus the
    // extra minutes.
    const qint64 extra = qint64(std::max(extraMinutes, 0)) * 60;
    return tksfs == 1 ? tendtime.addSecs(extra) : begin.addSecs(qint64(tkssc) * 60 + extra);
}

QList<OpenTest> TestSitting::openTests(const QString &loginName, const QDateTime &now)
{
    QList<OpenTest> tests;
    // A student with extra minutes still has an ended test open until they are over.
    QSqlQuery q = MainData().query(
        s("select t.gid,t.tname,t.tksfs,t.tbegintime,t.tendtime,t.tkssc,x.gid as xsgid,x.examid as xsexamid,x.kssj,x.ewsj "
          "from kx_testset t join kx_testxs x on x.testid=t.gid "
          "where x.loginname=:login and x.isfinish=1 and (t.tendtime > :now or x.ewsj > 0) order by t.tendtime, t.gid"),
        {{s("login"), loginName}, {s("now"), now}});
    while (q.next()) {
        OpenTest t;
        t.gid = q.value(0).toString();
        t.tname = q.value(1).toString();
        t.tksfs = q.value(2).toInt();
        t.tbegintime = TMainData::readTime(q.value(3));
        t.tendtime = TMainData::readTime(q.value(4));
        t.tkssc = q.value(5).toInt();
        t.xsgid = q.value(6).toString();
        t.xsexamid = q.value(7).toString();
        t.kssj = TMainData::readTime(q.value(8));
        t.extraMinutes = q.value(9).toInt();
        // The SQL cannot add the extra minutes to the end, so this check does it. Example: end
        // 10:00, 15 extra minutes and now 10:10 is kept; at 10:15 the test is dropped. A test with
        // no end is always dropped.
        if (!t.tendtime.isValid() || t.tendtime.addSecs(qint64(std::max(t.extraMinutes, 0)) * 60) <= now)
            continue;
        tests << t;
    }
    return tests;
}

QString TestSitting::buildPaper(const OpenTest &test, const QString &userId, const QDateTime &now)
{
    TMainData &d = MainData();
    // On a server the paper is built by the server: the keys never pass through a workstation.
    if (d.ServerMode) {
        return d.scalar(s("select lv_attempt_start(:xs, :user, :now)"), {{s("xs"), test.xsgid}, {s("user"), userId}, {s("now"), now}})
            .toString();
    }
    QStringList papers;
    {
        QSqlQuery q = d.query(s("select examid from kx_testexam where testid=:t order by gid"), {{s("t"), test.gid}});
        while (q.next())
            papers << q.value(0).toString();
    }
    if (papers.isEmpty())
        return {};
    // A test with several papers gives each student one of them at random. With no linked paper an
    // empty id is returned and nothing is written.
    const QString paperId = papers.size() == 1 ? papers.first() : papers.at(RandomBelow(int(papers.size())));

    WriteTransaction tx(d);
    // The claim of the attempt comes first: a second program of the same student that built the
    // paper meanwhile wins, and this one builds nothing.
    const int claimed = d.query(s("update kx_testxs set examid=:e, kssj=:now where gid=:xs and (examid is null or examid='')"),
                                {{s("e"), paperId}, {s("now"), now}, {s("xs"), test.xsgid}})
                            .numRowsAffected();
    // Another program of the same student already claimed the attempt, so the paper it chose is
    // returned.
    if (claimed != 1)
        return d.scalar(s("select examid from kx_testxs where gid=:xs"), {{s("xs"), test.xsgid}}).toString();
    // A test set to shuffle gives this student the questions of every section (a run of one kind)
    // in an order of his own, the sections and their places kept, and the options of every choice
    // question in an order of his own.
    const bool shuffled = d.scalar(s("select sjsx from kx_testset where gid=:t"), {{s("t"), test.gid}}).toInt() != 0;
    QSqlQuery q = d.query(s("select q.gid,q.catalogid,q.kind,q.qlevel,q.memo,q.title,q.question,q.\"analyse\",q.adx,q.adxt,"
                            "q.apd,q.awbjq,q.awb,q.answerkeyword,e.sort1 from kx_question q join kx_examquestion e "
                            "on e.questionid=q.gid where e.examid=:e order by e.sort1, e.gid"),
                          {{s("e"), paperId}});
    QList<QVariantMap> rows;
    while (q.next()) {
        // Every answer row gets a new gid and a copy of the question and its keys, and stores the
        // paper's place in sort1. When shuffling, each row also gets its own random option order.
        rows << QVariantMap{{s("gid"), NewId()},          {s("qgid"), q.value(0)},     {s("catalogid"), q.value(1)},
                            {s("kind"), q.value(2)},      {s("qlevel"), q.value(3)},   {s("memo"), q.value(4)},
                            {s("title"), q.value(5)},     {s("question"), q.value(6)}, {s("analyse"), q.value(7)},
                            {s("adx"), q.value(8)},       {s("adxt"), q.value(9)},     {s("apd"), q.value(10)},
                            {s("awbjq"), q.value(11)},    {s("awb"), q.value(12)},     {s("awbsum"), q.value(13)},
                            {s("sort1"), q.value(14)},    {s("lrsj"), now},            {s("lrr"), userId},
                            {s("testxsid"), test.xsgid},  {s("examid"), paperId},      {s("testid"), test.gid},
                            {s("xxsx"), shuffled ? OptionOrder::randomPermutation(*QRandomGenerator::global()) : QString()}};
    }
    if (shuffled) {
        // Sections are runs of consecutive rows of the same kind. The rows within a section are
        // shuffled and then given back the section's sort1 values in their old order. Example:
        // kinds A A B B B with places 1 to 5 shuffle within rows 0 to 1 and 2 to 4, so section A
        // still holds places 1 and 2.
        for (qsizetype at = 0; at < rows.size();) {
            qsizetype end = at + 1;
            while (end < rows.size() && rows.at(end).value(s("kind")) == rows.at(at).value(s("kind")))
                ++end;
            QList<QVariant> places;
            for (qsizetype k = at; k < end; ++k)
                places << rows.at(k).value(s("sort1"));
            std::shuffle(rows.begin() + at, rows.begin() + end, *QRandomGenerator::global());
            for (qsizetype k = at; k < end; ++k)
                rows[k].insert(s("sort1"), places.at(k - at));
            at = end;
        }
    }
    // The student's answer columns and isright start empty.
    for (const QVariantMap &r : rows)
        d.exec(s("insert into kx_question_his(gid,qgid,catalogid,kind,qlevel,memo,title,question,\"analyse\",adx,adxt,apd,"
                 "awbjq,awb,hisadx,hisadxt,hisapd,hisawbjq,isright,lrsj,lrr,testxsid,examid,testid,sort1,awbsum,xxsx) values("
                 ":gid,:qgid,:catalogid,:kind,:qlevel,:memo,:title,:question,:analyse,:adx,:adxt,:apd,:awbjq,:awb,'','','','',"
                 "'',:lrsj,:lrr,:testxsid,:examid,:testid,:sort1,:awbsum,:xxsx)"),
               r);
    tx.commit();
    return paperId;
}

QList<AnswerRow> TestSitting::answerRows(const QString &xsgid)
{
    QList<AnswerRow> rows;
    // A server hands a student his rows without keys, analyses, judgements and scores.
    QSqlQuery q = MainData().query(s("select ") + AnswerRowColumns()
                                       + (MainData().ServerMode ? s(",xxsx from lv_attempt_rows(:xs)")
                                                                : s(",xxsx from kx_question_his where testxsid=:xs order by sort1, gid")),
                                   {{s("xs"), xsgid}});
    // Every row is converted to the student's shown option order before it is returned.
    while (q.next())
        rows << shownRow(q);
    return rows;
}

namespace {

// From when a student may see the keys of a test: its end; on a server the end of every student's
// time (extra minutes, a late start of a come-any-time test), as the server hands the keys out.
QString keysFrom()
{
    // This text is spliced into the select of gradedAttempts and reviewRows, where x is kx_testxs
    // and t is kx_testset.
    return MainData().ServerMode ? s("lv_keys_from(x.testid)") : s("t.tendtime");
}

} // namespace

QList<GradedAttempt> TestSitting::gradedAttempts(const QString &loginName)
{
    QList<GradedAttempt> rows;
    QSqlQuery q = MainData().query(s("select x.gid,t.tname,x.score1,") + keysFrom() + s(",x.jssj from kx_testxs x join kx_testset t on "
                                     "t.gid=x.testid where x.loginname=:login and x.isfinish=0 and x.ispj=0 "
                                     "order by x.jssj desc, x.gid"),
                                   {{s("login"), loginName}});
    // The fourth value is the time from which the keys may be seen, taken from keysFrom.
    while (q.next())
        rows << GradedAttempt{q.value(0).toString(), q.value(1).toString(), Score::parse(q.value(2)),
                              TMainData::readTime(q.value(3)), TMainData::readTime(q.value(4))};
    return rows;
}

QList<AnswerRow> TestSitting::reviewRows(const QString &xsgid, const QString &loginName, const QDateTime &now)
{
    // The attempt must belong to this login and be handed in with ispj=0; otherwise nothing is
    // returned.
    QSqlQuery q = MainData().query(s("select ") + keysFrom() + s(" from kx_testxs x join kx_testset t on t.gid=x.testid "
                                     "where x.gid=:xs and x.loginname=:login and x.isfinish=0 and x.ispj=0"),
                                   {{s("xs"), xsgid}, {s("login"), loginName}});
    if (!q.next())
        return {};
    const QDateTime end = TMainData::readTime(q.value(0));
    QList<AnswerRow> rows = answerRows(xsgid);
    // Until the keys time has passed, every key column and the analysis are cleared. When that
    // time cannot be read, the keys stay hidden.
    if (!end.isValid() || now < end)
        for (AnswerRow &r : rows) {
            r.adx.clear();
            r.adxt.clear();
            r.apd.clear();
            r.awbjq.clear();
            r.awb.clear();
            r.analyse.clear();
        }
    return rows;
}

QList<PaperScore> TestSitting::paperScores(const QString &examId)
{
    QList<PaperScore> rows;
    QSqlQuery q = MainData().query(s("select kind,fz from kx_examscore where exid=:e order by sort1, gid"), {{s("e"), examId}});
    while (q.next())
        rows << PaperScore{q.value(0).toString(), q.value(1).toInt()};
    return rows;
}

void TestSitting::saveAnswer(AnswerRow &shown, const QString &xsgid, int baseKind, int fullScore, const QString &fuzzyPlain)
{
    TMainData &d = MainData();
    // Stored, judged and graded in the question's own letters.
    AnswerRow row = shown;
    // The shown copy is turned back into the bank's letters before saving, so judging and grading
    // use the question's own key.
    mapChoices(row, OptionOrder::fromLetters(shown.optionOrder), false);
    if (d.ServerMode)
        saveOnServer(row, xsgid, baseKind, fullScore, fuzzyPlain);
    else
        saveLocally(row, xsgid, baseKind, fullScore, fuzzyPlain);
    // The saved row is read back and shown again in the student's order, so the caller sees what
    // was stored, including any judgement. If it cannot be read, shown stays as given.
    QSqlQuery q = d.query(s("select ") + AnswerRowColumns()
                              + (d.ServerMode ? s(",xxsx from lv_attempt_rows(:xs) where gid=:gid")
                                              : s(",xxsx from kx_question_his where gid=:gid and testxsid=:xs")),
                          {{s("xs"), xsgid}, {s("gid"), row.gid}});
    if (q.next())
        shown = shownRow(q);
}

void TestSitting::saveLocally(const AnswerRow &row, const QString &xsgid, int baseKind, int fullScore, const QString &fuzzyPlain)
{
    TMainData &d = MainData();
    const TestJudgement j = judgeTestAnswer(baseKind, row.answerOf(baseKind), row.keyOf(baseKind), fullScore, fuzzyPlain);
    // An empty text answer is bound as a typed null byte array, not as an empty value.
    QVariantMap v{{s("gid"), row.gid},           {s("xs"), xsgid},
                  {s("hisadx"), row.hisadx},     {s("hisadxt"), row.hisadxt},
                  {s("hisapd"), row.hisapd},     {s("hisawbjq"), row.hisawbjq},
                  {s("hisawb"), row.hisawb.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(row.hisawb)}};
    QString set = s("hisadx=:hisadx,hisadxt=:hisadxt,hisapd=:hisapd,hisawbjq=:hisawbjq,hisawb=:hisawb");
    // isright and the summary are written only for an answer that was judged, and score1 only when
    // the judgement sets a score. Otherwise any earlier values stay.
    if (j.judged) {
        set += s(",isright=:isright,hisawbsum=:hisawbsum");
        v.insert(s("isright"), j.isright);
        v.insert(s("hisawbsum"), j.hisawbsum);
        if (j.setsScore) {
            set += s(",score1=:score1");
            v.insert(s("score1"), scoreBinding(j.score1));
        }
    }
    // Rows of an attempt that was handed in are no longer the student's to change.
    const int changed = d.query(s("update kx_question_his set ") + set
                                    + s(" where gid=:gid and testxsid=:xs and exists(select 1 from kx_testxs x "
                                        "where x.gid=:xs and x.isfinish=1)"),
                                v)
                            .numRowsAffected();
    // A row that is not in this attempt, or an attempt already handed in, changes nothing and
    // raises DbError.
    if (changed != 1)
        throw DbError(s("考试已经交卷，答案不能再修改"));
}

void TestSitting::saveOnServer(const AnswerRow &row, const QString &xsgid, int baseKind, int fullScore, const QString &fuzzyPlain)
{
    TMainData &d = MainData();
    // The server judges from the key it alone reads; the summary of a text answer is the student's
    // own text.
    const TestJudgement j = judgeTestAnswer(baseKind, {}, {}, fullScore, fuzzyPlain);
    const QVariantMap v{{s("gid"), row.gid},
                        {s("xs"), xsgid},
                        {s("hisadx"), row.hisadx},
                        {s("hisadxt"), row.hisadxt},
                        {s("hisapd"), row.hisapd},
                        {s("hisawbjq"), row.hisawbjq},
                        {s("hisawb"), row.hisawb.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(row.hisawb)},
                        {s("summary"), j.hisawbsum},
                        {s("base"), baseKind},
                        {s("full"), fullScore}};
    const int changed = d.scalar(s("select lv_answer_save(:gid, :xs, :hisadx, :hisadxt, :hisapd, :hisawbjq, :hisawb, :summary, "
                                   ":base, :full)"),
                                 v)
                            .toInt();
    // A negative result means the time is over; any other result besides 1 means the attempt was
    // handed in.
    if (changed < 0)
        throw DbError(s("考试时间已到，答案不能再修改"));
    if (changed != 1)
        throw DbError(s("考试已经交卷，答案不能再修改"));
}

QDateTime TestSitting::startTime(const QString &xsgid)
{
    return TMainData::readTime(
        MainData().scalar(QStringLiteral("select kssj from kx_testxs where gid=:g"), {{QStringLiteral("g"), xsgid}}));
}

void TestSitting::handIn(const QString &xsgid, const QDateTime &now)
{
    if (MainData().ServerMode) {
        MainData().query(s("select lv_attempt_handin(:xs, :now)"), {{s("now"), now}, {s("xs"), xsgid}});
        return;
    }
    // The guard isfinish=1 keeps the first hand-in time when a second hand-in arrives.
    MainData().exec(s("update kx_testxs set isfinish=0, jssj=:now where gid=:xs and isfinish=1"),
                    {{s("now"), now}, {s("xs"), xsgid}});
}

} // namespace lv
