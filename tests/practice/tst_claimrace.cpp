/*
 * Checks that when many graders try at once to claim the same handed-in attempts for grading, each
 * attempt ends up with exactly one owner. handedInAttempts builds one paper, the graders, a test
 * that lists all of them, and the enrolled attempts. Two races use that setup: 20 threads, each on
 * its own PostgreSQL connection, and one helper process per grader on a local bank file. Each
 * racer goes through the attempts in a rotated order and reports the claims it won. checkOneOwner
 * then requires one winner per attempt, and that winner must match the stored pjr.
 */
#include "Fixtures.h"
#include "PracticeFixture.h"
#include "practice/Grading.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutex>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <latch>
#include <memory>

using namespace lv;
using fx::str;

namespace {

// Handed-in attempts of one test that every grader may grade.
QStringList handedInAttempts(int count, QStringList &graders, int graderCount)
{
    const QString paper = fx::recordPaper(str("卷"), {fx::addQuestion(1, str("A"))}, {{1, 5}});
    for (int g = 0; g < graderCount; ++g)
        graders << fx::addStaff(str("t%1").arg(g), str("老师%1").arg(g));
    // Every grader is listed on the test, so any of them may claim any attempt and only the race
    // decides who owns it.
    const TestRow test = fx::addTest(str("竞争"), 1, QDateTime(QDate(2026, 5, 4), QTime(10, 0)), 60, {paper}, graders);
    QStringList attempts;
    for (int i = 0; i < count; ++i) {
        const QString xs = fx::enroll(test.gid, str("s%1").arg(i));
        MainData().exec(str("update kx_testxs set examid=:e, isfinish=0 where gid=:g"), {{str("e"), paper}, {str("g"), xs}});
        attempts << xs;
    }
    return attempts;
}

// Every attempt has exactly one owner, the one grader whose claim succeeded.
void checkOneOwner(const QStringList &attempts, const QMultiHash<QString, QString> &winners)
{
    for (const QString &xs : attempts) {
        const QStringList won = winners.values(xs);
        QCOMPARE(won.size(), 1);
        // The stored pjr must equal the grader whose claim returned true, so a later claimer that
        // overwrote the owner fails here even if only one call returned true.
        QCOMPARE(MainData().scalar(str("select pjr from kx_testxs where gid=:g"), {{str("g"), xs}}).toString(), won.first());
    }
}

} // namespace

class TestClaimRace final : public QObject
{
    Q_OBJECT
private slots:
    // 20 graders on 20 connections claim the same attempts at the same moment.
    void postgresConnections()
    {
        if (!PgBank::available())
            QSKIP("no PostgreSQL test server (run the test command)");
        TestBank bank(str("postgres"));
        BANK_OR_SKIP(bank);
        QStringList graders;
        const QStringList attempts = handedInAttempts(5, graders, 20);
        const ConnectionSettings cs = MainData().settings();
        // Each thread opens its own connection and then waits until all 20 have arrived, so the
        // claims start together instead of being spread out by the time each connection takes to
        // open.
        std::latch ready(20);
        QMutex mutex;
        QMultiHash<QString, QString> winners;
        QStringList errors;
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < 20; ++t) {
            threads.emplace_back(QThread::create([&, t] {
                const QString name = str("claim%1").arg(t);
                {
                    QSqlDatabase db = QSqlDatabase::addDatabase(str("QPSQL"), name);
                    db.setHostName(cs.host);
                    db.setPort(cs.port);
                    db.setUserName(cs.login);
                    db.setPassword(cs.password);
                    db.setDatabaseName(cs.database);
                    // The open result is acted on only after the latch. A connection that fails to
                    // open still counts down, so the other threads are not left waiting forever,
                    // and its error is collected below.
                    const bool open = db.open();
                    ready.arrive_and_wait();
                    try {
                        if (!open)
                            throw DbError(db.lastError().text());
                        // Each grader goes through the attempts in his own order.
                        for (int i = 0; i < attempts.size(); ++i) {
                            // Thread t starts at attempt t mod 5. Threads 0, 5, 10 and 15 all
                            // begin on the first attempt, so each attempt is first contested by
                            // four graders at once, and every thread still tries all five
                            // attempts.
                            const QString &xs = attempts.at((i + t) % attempts.size());
                            if (Grading::claim(db, xs, graders.at(t))) {
                                // winners and errors are shared by all threads and are only
                                // touched while holding the mutex.
                                QMutexLocker lock(&mutex);
                                winners.insert(xs, graders.at(t));
                            }
                        }
                    } catch (const DbError &e) {
                        QMutexLocker lock(&mutex);
                        errors << e.text();
                    }
                    db.close();
                }
                // The inner block ends db's lifetime first, because Qt's removeDatabase warns when
                // a handle to the connection is still alive.
                QSqlDatabase::removeDatabase(name);
            }));
            threads.back()->start();
        }
        for (auto &th : threads)
            th->wait();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        checkOneOwner(attempts, winners);
    }

    // Several grading programs on one local bank file.
    void sqliteProcesses()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        QStringList graders;
        const QStringList attempts = handedInAttempts(5, graders, 6);
        const QString helper = QCoreApplication::applicationDirPath() + str("/lv_claimhelper");
        QVERIFY2(QFileInfo::exists(helper), qPrintable(helper));
        // The same absolute start time, 1.5 s ahead in milliseconds since the epoch, goes to every
        // helper even though the helpers are launched one after another.
        const qint64 startAt = QDateTime::currentMSecsSinceEpoch() + 1500;
        std::vector<std::unique_ptr<QProcess>> procs;
        for (int p = 0; p < graders.size(); ++p) {
            // Each helper gets the bank path, its grader, the start time, and then the attempts
            // rotated by its index, as in the thread race.
            QStringList args{bank.dir().bankPath(), graders.at(p), QString::number(startAt)};
            for (int i = 0; i < attempts.size(); ++i)
                args << attempts.at((i + p) % attempts.size());
            procs.emplace_back(std::make_unique<QProcess>());
            procs.back()->start(helper, args);
        }
        QMultiHash<QString, QString> winners;
        for (int p = 0; p < graders.size(); ++p) {
            QVERIFY(procs.at(p)->waitForFinished(30000));
            QVERIFY2(procs.at(p)->exitCode() == 0, procs.at(p)->readAllStandardError().constData());
            // Every non-empty line a helper prints is taken as an attempt it won for its grader.
            for (const QByteArray &line : procs.at(p)->readAllStandardOutput().split('\n'))
                if (!line.trimmed().isEmpty())
                    winners.insert(QString::fromLatin1(line.trimmed()), graders.at(p));
        }
        checkOneOwner(attempts, winners);
        // The owner may claim again (he comes back to his attempt); nobody else may.
        const QString xs = attempts.first();
        const QString owner = winners.value(xs);
        // After the race the owner can claim the same attempt again but no other grader can, so a
        // claim depends on who holds the attempt, not just on whether someone does.
        QVERIFY(Grading::claim(xs, owner));
        for (const QString &g : graders)
            if (g != owner)
                QVERIFY(!Grading::claim(xs, g));
    }
};

QTEST_GUILESS_MAIN(TestClaimRace)
#include "tst_claimrace.moc"
