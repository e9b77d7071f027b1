#include "Fixtures.h"
#include "PracticeFixture.h"
#include "admin/UserAccounts.h"
#include "core/AnswerKinds.h"
#include "core/ChoiceOptions.h"
#include "practice/Grading.h"
#include "practice/Judging.h"
#include "practice/TestSetup.h"
#include "practice/TestSitting.h"

#include <QSet>
#include <QTest>

using namespace lv;
using fx::str;

class TestTestSitting final : public QObject
{
    Q_OBJECT
private slots:
    // Each student gets one of the test's three papers at random, keeps it when he starts again,
    // and cannot change an answer once the attempt is handed in.
    void papersAndHandIn_data() { addEngineRows(); }
    void papersAndHandIn()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        QStringList papers;
        for (int p = 0; p < 3; ++p)
            papers << fx::recordPaper(str("卷%1").arg(p), {fx::addQuestion(1, str("A")), fx::addQuestion(3, str("对"))}, {{1, 2}, {3, 1}});
        const QDateTime begin(QDate(2026, 5, 4), QTime(10, 0));
        const TestRow test = fx::addTest(str("三卷"), 1, begin, 60, papers);
        QSet<QString> given;
        QString first;
        for (int i = 0; i < 12; ++i) {
            fx::enroll(test.gid, str("s%1").arg(i));
            const QList<OpenTest> open = TestSitting::openTests(str("s%1").arg(i), begin);
            QCOMPARE(open.size(), 1);
            const QString paper = TestSitting::buildPaper(open.first(), str("U"), begin);
            QVERIFY(papers.contains(paper));
            given.insert(paper);
            // A second build (another program of the same student) keeps the paper and adds no rows.
            QCOMPARE(TestSitting::buildPaper(open.first(), str("U"), begin.addSecs(5)), paper);
            QCOMPARE(TestSitting::answerRows(open.first().xsgid).size(), 2);
            if (i == 0)
                first = open.first().xsgid;
        }
        QVERIFY(given.size() >= 2);
        QCOMPARE(TestSitting::openTests(str("s0"), begin.addSecs(3600)).size(), 0); // ended

        QList<AnswerRow> rows = TestSitting::answerRows(first);
        QCOMPARE(rows.first().sort1, 0);
        QCOMPARE(rows.first().isright, QString());
        AnswerRow row = rows.first();
        row.hisadx = str("A");
        TestSitting::saveAnswer(row, first, 1, 2, {});
        QCOMPARE(row.isright, str("正确"));
        QCOMPARE(scoreText(row.score1), str("2"));
        TestSitting::handIn(first, begin.addSecs(60));
        row.hisadx = str("B");
        QVERIFY_THROWS_EXCEPTION(DbError, TestSitting::saveAnswer(row, first, 1, 2, {}));
        QCOMPARE(TestSitting::answerRows(first).first().hisadx, str("A"));
        TestSitting::handIn(first, begin.addSecs(120));
        QCOMPARE(TMainData::readTime(MainData().scalar(str("select jssj from kx_testxs where gid=:g"), {{str("g"), first}})),
                 begin.addSecs(60));
    }

    // Claims no grader could finish are given up: a grader taken off the test, an account
    // deleted, or an administrator releasing one. Graded attempts keep their grader.
    void claimsReleased_data() { addEngineRows(); }
    void claimsReleased()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        const QString t1 = fx::addStaff(str("t1"), str("甲")), t2 = fx::addStaff(str("t2"), str("乙")),
                      t3 = fx::addStaff(str("t3"), str("丙"));
        TestRow test = fx::addTest(str("评卷"), 1, QDateTime(QDate(2026, 5, 4), QTime(10, 0)), 60, {}, {t1, t2});
        QStringList xs;
        for (int i = 0; i < 3; ++i)
            xs << fx::enroll(test.gid, str("s%1").arg(i));
        MainData().exec(str("update kx_testxs set ispj=1, isfinish=0, examid='E'"));
        const auto graderOf = [](const QString &gid) {
            return MainData().scalar(str("select pjr from kx_testxs where gid=:g"), {{str("g"), gid}}).toString();
        };
        QVERIFY(Grading::claim(xs.at(0), t1));
        QVERIFY(Grading::claim(xs.at(1), t2));
        QVERIFY(Grading::claim(xs.at(2), t1));
        Grading::complete(xs.at(2), t1);

        // t1 is unticked in the test's graders: his open claim goes, his graded attempt stays his.
        QCOMPARE(TestSetup::save(test, {}, {t2}), QString());
        QCOMPARE(graderOf(xs.at(0)), QString());
        QCOMPARE(graderOf(xs.at(1)), t2);
        QCOMPARE(graderOf(xs.at(2)), t1);
        QVERIFY(Grading::claim(xs.at(0), t2));

        // t2's account is deleted: both his claims go, and t3 can take them.
        QCOMPARE(TestSetup::save(test, {}, {t2, t3}), QString());
        UserAccounts::remove(t2);
        QCOMPARE(graderOf(xs.at(0)), QString());
        QCOMPARE(graderOf(xs.at(1)), QString());
        QVERIFY(Grading::claim(xs.at(1), t3));

        // An administrator releases t3's claim by hand; a graded attempt has none to release.
        QVERIFY(Grading::releaseClaim(xs.at(1)));
        QVERIFY(!Grading::releaseClaim(xs.at(1)));
        QVERIFY(!Grading::releaseClaim(xs.at(2)));
        QCOMPARE(graderOf(xs.at(2)), t1);
        QVERIFY(Grading::claim(xs.at(1), t3));
    }

    // Extra minutes for one student keep an ended test open to him alone, and move his end (and, in
    // a come-any-time test, the end of his duration) by as much.
    void extraTimeForOneStudent_data() { addEngineRows(); }
    void extraTimeForOneStudent()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        const QDateTime begin(QDate(2026, 5, 4), QTime(9, 0));
        const TestRow fixed = fx::addTest(str("定时"), 1, begin, 60, {});
        const QString slow = fx::enroll(fixed.gid, str("s1"));
        fx::enroll(fixed.gid, str("s2"));
        QCOMPARE(TestSetup::setExtraTime(slow, 30), QString());
        QVERIFY(!TestSetup::setExtraTime(slow, TestSetup::MaxExtraMinutes + 1).isEmpty());
        const QDateTime after = begin.addSecs(80 * 60); // 20 minutes past the end
        QVERIFY(TestSitting::openTests(str("s2"), after).isEmpty());
        const QList<OpenTest> open = TestSitting::openTests(str("s1"), after);
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.first().endFrom(begin), begin.addSecs(90 * 60));
        QVERIFY(TestSitting::openTests(str("s1"), begin.addSecs(91 * 60)).isEmpty());

        const TestRow any = fx::addTest(str("随来随考"), 2, begin, 45, {}, {}, {}, begin.addDays(1));
        const QString own = fx::enroll(any.gid, str("s3"));
        QCOMPARE(TestSetup::setExtraTime(own, 15), QString());
        const QDateTime start = begin.addSecs(3600);
        QCOMPARE(TestSitting::openTests(str("s3"), start).first().endFrom(start), start.addSecs(60 * 60));
    }

    // A test set to shuffle gives every student each section's questions in an order of his own;
    // the sections keep their places, and each answer is judged against its own question's key.
    void questionOrderPerStudent_data() { addEngineRows(); }
    void questionOrderPerStudent()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        QStringList singles;
        for (const char *key : {"A", "B", "C", "D"})
            singles << fx::addQuestion(1, str(key));
        const QStringList essays{fx::addQuestion(5, str("要点")), fx::addQuestion(5, str("要点二"))};
        const QString paper = fx::recordPaper(str("卷"), singles + essays, {{1, 2}, {5, 10}});
        const QDateTime begin(QDate(2026, 5, 4), QTime(10, 0));
        TestRow test = fx::addTest(str("随机题序"), 1, begin, 60, {paper});
        test.shuffled = true;
        QVERIFY(TestSetup::save(test, {paper}, {}).isEmpty());
        QVERIFY(TestSetup::listTests(true, begin).first().shuffled);
        QSet<QString> orders;
        for (int i = 0; i < 8; ++i) {
            const QString login = str("s%1").arg(i);
            fx::enroll(test.gid, login);
            const OpenTest open = TestSitting::openTests(login, begin).first();
            QCOMPARE(TestSitting::buildPaper(open, str("U"), begin), paper);
            QStringList order;
            QList<int> kinds;
            for (const AnswerRow &r : TestSitting::answerRows(open.xsgid)) {
                order << MainData().scalar(str("select qgid from kx_question_his where gid=:g"), {{str("g"), r.gid}}).toString();
                kinds << MainData().KindTypeOf(r.kind);
            }
            QCOMPARE(kinds, (QList<int>{1, 1, 1, 1, 5, 5}));
            QCOMPARE(QSet<QString>(order.begin(), order.begin() + 4), QSet<QString>(singles.begin(), singles.end()));
            orders.insert(order.join(u','));
            // The first question shown is answered with its own key: right, whichever it is.
            AnswerRow first = TestSitting::answerRows(open.xsgid).first();
            first.hisadx = first.adx;
            TestSitting::saveAnswer(first, open.xsgid, 1, 2, {});
            QCOMPARE(first.isright, JudgedRight);
        }
        QVERIFY(orders.size() > 1);
    }

    // A test set to shuffle shows every student the options of each choice question in an order of
    // his own, kept by the bank across a restart of the program. The letter he picks is judged as
    // the option it stands for and stored in the question's own letters; his review shows his
    // letters and the key in them. A question whose options cannot be taken apart keeps its order.
    void optionOrderPerStudent_data() { addEngineRows(); }
    void optionOrderPerStudent()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        const auto withBody = [](const QString &gid, const QByteArray &body) {
            MainData().exec(str("update kx_question set question=:q where gid=:g"), {{str("q"), body}, {str("g"), gid}});
            return gid;
        };
        const QByteArray unsplit = "<p>看图选择（选项在图中）</p>";
        const QStringList questions{
            withBody(fx::addQuestion(1, str("C")), "<p>哪个是质数？</p><p>A. 4</p><p>B. 6</p><p>C. 7</p><p>D. 9</p>"),
            withBody(fx::addQuestion(1, str("B")), unsplit),
            withBody(fx::addQuestion(2, str("101000")), "哪些是偶数？\nA. 2  B. 3\nC. 4  D. 5")};
        const QString paper = fx::recordPaper(str("卷"), questions, {{1, 2}, {2, 4}});
        const QDateTime begin(QDate(2026, 5, 4), QTime(10, 0));
        TestRow test = fx::addTest(str("随机选项"), 1, begin, 60, {paper});
        test.shuffled = true;
        QVERIFY(TestSetup::save(test, {paper}, {}).isEmpty());

        // The shown options of a row, and the shown letter of one of them.
        const auto shownOptions = [](const AnswerRow &r) {
            QStringList texts;
            for (const QByteArray &o : ChoiceOptions::split(r.question).options)
                texts << QString::fromUtf8(o).trimmed();
            return texts;
        };
        const auto letterOf = [&](const AnswerRow &r, const char *text) {
            return QString(ChoiceOptions::Letters.at(shownOptions(r).indexOf(str(text))));
        };
        const auto rowWith = [](const QList<AnswerRow> &rows, const char *text) {
            for (const AnswerRow &r : rows)
                if (r.question.contains(text))
                    return r;
            return AnswerRow();
        };
        const auto stored = [](const AnswerRow &r, const char *column) {
            return MainData().scalar(str("select %1 from kx_question_his where gid=:g").arg(str(column)), {{str("g"), r.gid}}).toString();
        };
        QSet<QString> singleOrders, multipleOrders;
        QString firstXs;
        QList<AnswerRow> firstRows;
        for (int i = 0; i < 8; ++i) {
            const QString login = str("s%1").arg(i);
            fx::enroll(test.gid, login);
            const OpenTest open = TestSitting::openTests(login, begin).first();
            QCOMPARE(TestSitting::buildPaper(open, str("U"), begin), paper);
            const QList<AnswerRow> rows = TestSitting::answerRows(open.xsgid);
            AnswerRow single = rowWith(rows, "质数");
            const QStringList options = shownOptions(single);
            QCOMPARE(QSet<QString>(options.begin(), options.end()), QSet<QString>({"4", "6", "7", "9"}));
            singleOrders.insert(options.join(u','));
            QCOMPARE(single.adx, letterOf(single, "7"));
            if (i == 0) {
                single.hisadx = letterOf(single, "9");
                TestSitting::saveAnswer(single, open.xsgid, 1, 2, {});
                QCOMPARE(single.isright, JudgedWrong);
                QCOMPARE(stored(single, "hisadx"), str("D"));
            }
            single.hisadx = letterOf(single, "7");
            TestSitting::saveAnswer(single, open.xsgid, 1, 2, {});
            QCOMPARE(single.isright, JudgedRight);
            QCOMPARE(single.hisadx, letterOf(single, "7"));
            QCOMPARE(stored(single, "hisadx"), str("C"));

            AnswerRow multiple = rowWith(rows, "偶数");
            multipleOrders.insert(shownOptions(multiple).join(u','));
            std::array<bool, 6> ticks{};
            ticks[std::size_t(shownOptions(multiple).indexOf(str("2")))] = true;
            ticks[std::size_t(shownOptions(multiple).indexOf(str("4")))] = true;
            QCOMPARE(multiple.adxt, ticksToFlags(ticks));
            multiple.hisadxt = ticksToFlags(ticks);
            TestSitting::saveAnswer(multiple, open.xsgid, 2, 4, {});
            QCOMPARE(multiple.isright, JudgedRight);
            QCOMPARE(stored(multiple, "hisadxt"), str("101000"));

            AnswerRow whole = rowWith(rows, "看图");
            QCOMPARE(whole.question, unsplit);
            QCOMPARE(whole.optionOrder, QString());
            whole.hisadx = str("B");
            TestSitting::saveAnswer(whole, open.xsgid, 1, 2, {});
            QCOMPARE(whole.isright, JudgedRight);
            if (i == 0) {
                firstXs = open.xsgid;
                firstRows = TestSitting::answerRows(firstXs);
            }
        }
        QVERIFY(singleOrders.size() > 1);
        QVERIFY(multipleOrders.size() > 1);

        // A program started again shows the first student the same order and his answers in it.
        const ConnectionSettings settings = MainData().settings();
        TMainData::reset();
        MainData().open(settings);
        const QList<AnswerRow> again = TestSitting::answerRows(firstXs);
        QCOMPARE(again.size(), firstRows.size());
        for (qsizetype k = 0; k < again.size(); ++k) {
            QCOMPARE(again.at(k).question, firstRows.at(k).question);
            QCOMPARE(again.at(k).hisadx, firstRows.at(k).hisadx);
            QCOMPARE(again.at(k).hisadxt, firstRows.at(k).hisadxt);
        }

        // Graded, after the test's end: his letters and the key in them.
        TestSitting::handIn(firstXs, begin.addSecs(600));
        MainData().exec(str("update kx_testxs set ispj=0 where gid=:g"), {{str("g"), firstXs}});
        const QList<AnswerRow> review = TestSitting::reviewRows(firstXs, str("s0"), begin.addSecs(7200));
        const AnswerRow single = rowWith(review, "质数");
        QCOMPARE(single.question, rowWith(firstRows, "质数").question);
        QCOMPARE(single.adx, letterOf(single, "7"));
        QCOMPARE(single.hisadx, letterOf(single, "7"));
        const AnswerRow multiple = rowWith(review, "偶数");
        QCOMPARE(multiple.hisadxt, multiple.adxt);
        QString even = letterOf(multiple, "2") + letterOf(multiple, "4");
        std::sort(even.begin(), even.end());
        QCOMPARE(FlagsToLetters(multiple.adxt), even);
    }
};

QTEST_GUILESS_MAIN(TestTestSitting)
#include "tst_testsitting.moc"
