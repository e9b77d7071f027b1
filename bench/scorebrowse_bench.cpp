// 成绩查询 on a test of 2,000 graded attempts × 50 questions (100,000 answer rows) in a local
// bank: the time to open the module (list, chart), and the item analysis of the test computed in
// one pass beside the former loop of one query per question, printed as a ratio of the same run.
// Then the same on a realistic bank (RealisticBank.h) holding many tests of 300 attempts × 50
// questions each, as a school's bank does after a few years.
// Wall and processor time are both printed: on a machine shared with other work the first grows,
// the second hardly.
//
//   scorebrowse_bench [attempts] [questions] [tests]      LV_BENCH_KEEP=1 keeps the bank files,
//                                                         LV_BENCH_SCHOOL=file measures a kept realistic bank again

#include "BenchTiming.h"
#include "RealisticBank.h"
#include "core/BankSetup.h"
#include "core/Common.h"
#include "core/MainData.h"
#include "practice/ScoreReport.h"
#include "practice/forms/Tfrmscorebrow.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <random>

using namespace lv;
using bench::bestOf;
using bench::timed;
using bench::Timing;

namespace {

// Turns UTF-8 literals, including SQL holding Chinese text, into QString.
QString s(const char *t)
{
    return QString::fromUtf8(t);
}

// Fills the bank and returns the gid of the one test. It writes one paper of `questions`
// questions, with kinds cycling over the first four of kx_questionkind, so at least four kinds
// must exist. It adds four score rows and one finished test, then `attempts` attempts, each with
// one answer row per question. Everything is written in one transaction.
QString fillBank(int attempts, int questions)
{
    TMainData &d = MainData();
    // A fixed seed, so every run writes the same answers and the figures compare between runs.
    std::mt19937 rng(7);
    QStringList kinds;
    {
        QSqlQuery q = d.query(s("select id from kx_questionkind order by kind"));
        while (q.next())
            kinds << q.value(0).toString();
    }
    WriteTransaction tx(d);
    const QString paper = NewId();
    d.exec(s("insert into kx_exammain(gid,title,lrr,lrsj,genkind) values(:g,'期末卷','T','2026-05-01 08:00:00',0)"), {{s("g"), paper}});
    QStringList qids;
    QList<int> qkind;
    for (int i = 0; i < questions; ++i) {
        const QString gid = NewId();
        const int k = i % 4; // single, multiple, true/false, exact
        d.exec(s("insert into kx_question(gid,catalogid,kind,qlevel,title,sta,count1,lrsj) values(:g,'C1',:k,'1',:t,'0',0,'2026-01-01 08:00:00')"),
               {{s("g"), gid}, {s("k"), kinds.at(k)}, {s("t"), s("第%1题").arg(i + 1)}});
        // sort1 steps by ten (0, 10, 20, …) and sets the question order in the paper.
        d.exec(s("insert into kx_examquestion(gid,examid,questionid,sort1) values(:g,:e,:q,:s)"),
               {{s("g"), NewId()}, {s("e"), paper}, {s("q"), gid}, {s("s"), i * 10}});
        qids << gid;
        qkind << k;
    }
    // One score row per kind, 2 points each. Their sort comes after the questions: with 50
    // questions they get 500, 510, 520 and 530.
    for (int k = 0; k < 4; ++k)
        d.exec(s("insert into kx_examscore(gid,exid,kind,qlevel,fz,sl,sort1) values(:g,:e,:k,1,2,1,:s)"),
               {{s("g"), NewId()}, {s("e"), paper}, {s("k"), kinds.at(k)}, {s("s"), questions * 10 + k * 10}});
    const QString test = NewId();
    d.exec(s("insert into kx_testset(gid,tname,tksfs,tbegintime,tendtime,tkssc,isfinish) values(:g,'期末考试',1,"
             "'2026-05-04 10:00:00','2026-05-04 11:00:00',60,1)"),
           {{s("g"), test}});
    QSqlQuery xs(d.db());
    // Both inserts are prepared once and run for every row, with values bound in placeholder
    // order: six for an attempt, twelve for an answer.
    xs.prepare(s("insert into kx_testxs(gid,testid,loginname,truename,examid,kssj,jssj,isfinish,ispj,pjr,score1) "
                 "values(?,?,?,?,?,'2026-05-04 10:00:00','2026-05-04 10:50:00',0,0,'T',?)"));
    QSqlQuery his(d.db());
    his.prepare(s("insert into kx_question_his(gid,qgid,kind,title,testxsid,examid,testid,sort1,isright,score1,score2,lrr) "
                  "values(?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (int a = 0; a < attempts; ++a) {
        const QString x = NewId();
        // Each attempt draws an ability from 0.1 up to 0.95.
        const double ability = std::uniform_real_distribution<double>(0.1, 0.95)(rng);
        int total = 0;
        for (int i = 0; i < questions; ++i) {
            // The chance of a right answer is ability × (0.5 + (i % 10) / 20), so the factor runs
            // from 0.5 to 0.95 along each ten questions. For example, ability 0.8 on question i =
            // 7 gives 0.8 × 0.85 = 0.68. This gives the items different difficulties for the
            // analysis to separate.
            const bool right = std::uniform_real_distribution<double>(0, 1)(rng) < ability * (0.5 + (i % 10) / 20.0);
            // A right answer is worth 2 points, matching the score rows, so the total is twice the
            // number right.
            total += right ? 2 : 0;
            his.addBindValue(NewId());
            his.addBindValue(qids.at(i));
            his.addBindValue(kinds.at(qkind.at(i)));
            his.addBindValue(s("第%1题").arg(i + 1));
            his.addBindValue(x);
            his.addBindValue(paper);
            his.addBindValue(test);
            his.addBindValue(i * 10);
            his.addBindValue(right ? s("正确") : s("错误"));
            his.addBindValue(right ? 2 : 0);
            his.addBindValue(right ? 2 : 0);
            his.addBindValue(s("U"));
            if (!his.exec())
                throw DbError::from(his.lastError());
        }
        // The attempt row is written after its answers, because its score is the total summed over
        // them.
        xs.addBindValue(x);
        xs.addBindValue(test);
        xs.addBindValue(s("s%1").arg(a));
        xs.addBindValue(s("学生%1").arg(a));
        xs.addBindValue(paper);
        xs.addBindValue(total);
        if (!xs.exec())
            throw DbError::from(xs.lastError());
    }
    tx.commit();
    return test;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    // At least 3 attempts and 1 question; bad arguments fall back to those minimums.
    const int attempts = argc > 1 ? std::max(3, QString::fromLocal8Bit(argv[1]).toInt()) : 2000;
    const int questions = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 50;
    try {
        QTemporaryDir dir;
        dir.setAutoRemove(qEnvironmentVariableIsEmpty("LV_BENCH_KEEP"));
        // LORVANE_HOME is set to the temporary directory before any form is built.
        qputenv("LORVANE_HOME", dir.path().toLocal8Bit());
        const QString path = dir.path() + s("/db.sqlite");
        QString error;
        if (!BankSetup::createLocalBank(path, BankSetup::DefaultAdminPassword, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        MainData().open(ConnectionSettings::local(path));
        QElapsedTimer fill;
        fill.start();
        const QString test = fillBank(attempts, questions);
        std::printf("SQLite bank %s: %d attempts x %d questions filled in %.1f s\n", qPrintable(path), attempts, questions,
                    double(fill.elapsed()) / 1000);

        // The measured open builds and destroys the form; the best of five runs is kept.
        const Timing open = bestOf(5, [] { Tfrmscorebrow form; });
        QList<ItemFigures> fast, slow;
        const Timing one = bestOf(5, [&] { fast = ScoreReport::itemAnalysis(test); });
        // The per-question loop is slower, so it runs three times instead of five.
        const Timing loop = bestOf(3, [&] { slow = ScoreReport::itemAnalysisPerQuestion(test); });
        // The two results are compared field by field. Discrimination only has to agree within
        // 1e-9, because the two computations may sum floating values in different orders.
        bool same = fast.size() == slow.size();
        for (qsizetype i = 0; same && i < fast.size(); ++i)
            same = fast.at(i).qgid == slow.at(i).qgid && fast.at(i).title == slow.at(i).title
                && fast.at(i).attempts == slow.at(i).attempts && fast.at(i).fullMarks == slow.at(i).fullMarks
                && fast.at(i).flagged == slow.at(i).flagged && qAbs(fast.at(i).discrimination - slow.at(i).discrimination) < 1e-9;
        std::printf("                                       wall       processor\n");
        std::printf("open 成绩查询 (list + chart)        %8.1f ms  %8.1f ms\n", open.wall, open.cpu);
        std::printf("item analysis, one pass             %8.1f ms  %8.1f ms\n", one.wall, one.cpu);
        std::printf("item analysis, query per question   %8.1f ms  %8.1f ms\n", loop.wall, loop.cpu);
        std::printf("open + analysis                     %8.1f ms  %8.1f ms   (goal: under 100 ms)\n", open.wall + one.wall,
                    open.cpu + one.cpu);
        std::printf("ratio loop / one pass               %8.1fx  %8.1fx   (goal: at least 10x)   figures %s\n",
                    loop.wall / one.wall, loop.cpu / one.cpu, same ? "agree" : "DIFFER");
        // Closes the first bank before the realistic one is opened.
        TMainData::reset();

        // The realistic bank: many tests. LV_BENCH_SCHOOL names a bank kept from an earlier run
        // (LV_BENCH_KEEP=1) to measure again without filling it.
        const int tests = argc > 3 ? std::max(1, QString::fromLocal8Bit(argv[3]).toInt()) : 100;
        QString schoolPath = qEnvironmentVariable("LV_BENCH_SCHOOL");
        // Without LV_BENCH_SCHOOL a new bank is made and filled. With it, the named file is opened
        // as it is, and it must already hold data kept from an earlier run.
        if (schoolPath.isEmpty()) {
            schoolPath = dir.path() + s("/school.sqlite");
            if (!BankSetup::createLocalBank(schoolPath, BankSetup::DefaultAdminPassword, &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
            MainData().open(ConnectionSettings::local(schoolPath));
            fill.restart();
            bench::fillRealisticBank({5000, tests, 300, 50});
            std::printf("\nrealistic bank %s: %d tests x 300 attempts x 50 questions filled in %.1f s\n", qPrintable(schoolPath), tests,
                        double(fill.elapsed()) / 1000);
        } else {
            MainData().open(ConnectionSettings::local(schoolPath));
            std::printf("\nrealistic bank %s\n", qPrintable(schoolPath));
        }
        // Opening right after the bank is opened (the connection's cache empty), then what opening
        // does step by step, the window itself again, the spread its chart page reads when shown,
        // and the analysis of the test the analysis page offers first.
        QString first;
        // A single run, not a best-of, so it catches the open right after the bank is opened. It
        // also reads the test the form offers first in cbTest, which the first item analysis uses.
        const Timing firstOpen = timed([&] {
            Tfrmscorebrow form;
            first = form.findChild<QComboBox *>(s("cbTest"))->currentData().toString();
        });
        const Timing firstItems = timed([&] { ScoreReport::itemAnalysis(first); });
        const Timing page = bestOf(5, [] { ScoreReport::attempts(QString(), QString(), 0, 500); });
        const Timing offered = bestOf(5, [] { ScoreReport::tests(QString(), QString()); });
        const Timing schoolOpen = bestOf(5, [] { Tfrmscorebrow form; });
        const Timing spread = bestOf(5, [] { ScoreReport::spread(QString(), QString()); });
        QList<ItemFigures> figures;
        const Timing schoolItems = bestOf(5, [&] { figures = ScoreReport::itemAnalysis(first); });
        std::printf("                                       wall       processor    goal 100 ms\n");
        std::printf("  first page of the list            %8.1f ms  %8.1f ms\n", page.wall, page.cpu);
        std::printf("  tests offered for analysis        %8.1f ms  %8.1f ms\n", offered.wall, offered.cpu);
        std::printf("open 成绩查询 (list, tests)         %8.1f ms  %8.1f ms\n", schoolOpen.wall, schoolOpen.cpu);
        std::printf("item analysis of the first test     %8.1f ms  %8.1f ms   (%lld questions)\n", schoolItems.wall, schoolItems.cpu,
                    qlonglong(figures.size()));
        // The ratio is the sum divided by the 100 ms goal: 63 ms prints 0.63.
        std::printf("open + analysis                     %8.1f ms  %8.1f ms   ratio %.2f (processor %.2f)\n",
                    schoolOpen.wall + schoolItems.wall, schoolOpen.cpu + schoolItems.cpu, (schoolOpen.wall + schoolItems.wall) / 100,
                    (schoolOpen.cpu + schoolItems.cpu) / 100);
        std::printf("  the same, first after opening     %8.1f ms  %8.1f ms   ratio %.2f (processor %.2f)\n",
                    firstOpen.wall + firstItems.wall, firstOpen.cpu + firstItems.cpu, (firstOpen.wall + firstItems.wall) / 100,
                    (firstOpen.cpu + firstItems.cpu) / 100);
        std::printf("spread of every attempt (成绩分布) %8.1f ms  %8.1f ms\n", spread.wall, spread.cpu);
        TMainData::reset();
        // The exit code is 1 when the two analyses of the first bank differ, even though every
        // line has been printed.
        return same ? 0 : 1;
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.describe(QString())));
        return 1;
    }
}
