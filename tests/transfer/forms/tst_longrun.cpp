// A long run of one program (lv_longrun_child): after each piece of work another program sees
// every import and save, the bank's journal files stay where they belong, and a kill at the end
// loses nothing.
#include "Fixtures.h"

#include "core/Common.h"
#include "core/MainData.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace lv;

namespace {

// A bank file of another school with `count` single-choice questions whose gids start with prefix.
QString makeFile(const QString &path, const QString &prefix, int count)
{
    OtherBankFile file(path);
    file.exec(QStringLiteral("BEGIN"));
    file.exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values('C1','','外校数学','0001','0',' ')"));
    const QString single = file.kindId(QStringLiteral("单选题"));
    for (int i = 0; i < count; ++i)
        file.exec(QStringLiteral("insert into kx_question(gid,catalogid,kind,qlevel,title,adx,sta,count1) values(?,'C1',?,'2',?,'B','0',0)"),
                  {prefix + QString::number(i), single, QStringLiteral("外校题") + prefix + QString::number(i)});
    file.exec(QStringLiteral("COMMIT"));
    return path;
}

struct Seen
{
    int questions = -1;
    int teachers = -1;
    QString error;
};

// The bank as another program sees it: its own connection, opened and closed again.
Seen lookFromOutside(bool server, const QString &target)
{
    Seen seen;
    const QString conn = QStringLiteral("outside");
    {
        QSqlDatabase db;
        if (server) {
            db = ConnectionSettings::testServer(target).serverConnection(conn, target);
        } else {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
            db.setDatabaseName(target);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        }
        if (!db.open()) {
            seen.error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("select (select count(*) from kx_question), (select count(*) from kx_teacher)")) && q.next()) {
                seen.questions = q.value(0).toInt();
                seen.teachers = q.value(1).toInt();
            } else {
                seen.error = q.lastError().text();
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    return seen;
}

} // namespace

class TestLongRun : public QObject
{
    Q_OBJECT

private slots:
    void workingDay_data() { addEngineRows(); }
    void workingDay();
};

void TestLongRun::workingDay()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    const bool server = bank.isServer();
    const QString target = server ? MainData().settings().database : bank.dir().bankPath();
    const QString fileA = makeFile(bank.dir().path() + QStringLiteral("a.sqlite"), QStringLiteral("A"), 12);
    const QString fileB = makeFile(bank.dir().path() + QStringLiteral("b.sqlite"), QStringLiteral("B"), 16);
    // The program under watch is the only one holding the bank open.
    TMainData::reset();

    QProcess child;
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/lv_longrun_child"), {engine, target, fileA, fileB});
    QVERIFY(child.waitForStarted());
    const QStringList steps{QStringLiteral("open"), QStringLiteral("backup"), QStringLiteral("merge-a"), QStringLiteral("dialog"),
                            QStringLiteral("self"), QStringLiteral("teacher"), QStringLiteral("merge-b")};
    Seen last;
    for (const QString &name : steps) {
        QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, 30000);
        const QString line = QString::fromUtf8(child.readLine()).trimmed();
        const QStringList parts = line.split(u' ');
        QVERIFY2(parts.size() == 4 && parts.at(0) == QStringLiteral("step") && parts.at(1) == name,
                 qPrintable(line + QString::fromUtf8(child.readAllStandardError())));
        const Seen seen = lookFromOutside(server, target);
        QVERIFY2(seen.error.isEmpty(), qPrintable(seen.error));
        QCOMPARE(seen.questions, parts.at(2).toInt());
        QCOMPARE(seen.teachers, parts.at(3).toInt());
        if (!server) {
            // Closing the outside connection must not have taken the journal from under the program.
            QVERIFY2(QFile::exists(target + QStringLiteral("-wal")), qPrintable(name));
            QVERIFY2(QFile::exists(target + QStringLiteral("-shm")), qPrintable(name));
        }
        last = seen;
        child.write("next\n");
    }
    QCOMPARE(last.questions, 28);
    child.kill();
    QVERIFY(child.waitForFinished());
    // The server ends the killed session on its own; nothing committed is lost either way.
    const Seen after = lookFromOutside(server, target);
    QVERIFY2(after.error.isEmpty(), qPrintable(after.error));
    QCOMPARE(after.questions, last.questions);
    QCOMPARE(after.teachers, last.teachers);
}

QTEST_GUILESS_MAIN(TestLongRun)
#include "tst_longrun.moc"
