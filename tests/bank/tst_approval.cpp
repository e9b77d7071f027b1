/*
 * Checks the multi-level approval of questions on each engine the fixtures offer, skipping an
 * engine whose bank cannot be made. Questions are saved under a chosen current user and approval
 * level, then Approval::Approve moves them up. stateOf reads back the stored level, the status and
 * the number of approval rows. Each test sets MainData().SysApproveNum and the CurrentUser globals
 * before every step, so the order of the actAs calls decides who approves what.
 */
#include "Fixtures.h"
#include "ScriptedPrompter.h"
#include "bank/Approval.h"
#include "bank/QuestionEntry.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"

#include <QSqlQuery>
#include <QTest>

#include <algorithm>

using namespace lv;

namespace {

// Snapshot of a question's approval: approvenum and sta as stored text, approvals as the count of
// its kx_approve rows.
struct State
{
    QString approvenum;
    QString sta;
    int approvals;
};

// Reads only the first row for the gid, so the question must exist.
State stateOf(const QString &gid)
{
    QSqlQuery q = MainData().query(QStringLiteral("select approvenum,sta from kx_question where gid=:gid"),
                                   {{QStringLiteral("gid"), gid}});
    q.next();
    const QString num = q.value(0).toString();
    const QString sta = q.value(1).toString();
    const int n = MainData().scalar(QStringLiteral("select count(*) from kx_approve where gid=:gid"), {{QStringLiteral("gid"), gid}}).toInt();
    return {num, sta, n};
}

// Sets the global current user that later Approval calls act as, until the next actAs.
void actAs(const QString &id, int level)
{
    CurrentUser.Id = id;
    CurrentUser.ApproveNum = level;
}

// The level passed to ApplySavingRules is the saver's approval level and decides where the
// question waits: 0 waits at level 1, 1 waits at level 2.
QString saveNew(int level)
{
    QuestionRecord q = QuestionRules::NewQuestion();
    QuestionRules::ApplySavingRules(q, QStringLiteral("1+1=?"), QString(), level);
    QuestionStore::Save(q);
    return q.gid;
}

} // namespace

class TestApproval final : public QObject
{
    Q_OBJECT
private slots:
    void twoLevels_data() { addEngineRows(); }
    void twoLevels()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        // Two approval levels are needed before a question enters the bank.
        MainData().SysApproveNum = 2;
        actAs(QStringLiteral("AUTHOR"), 0);
        const QString gid = saveNew(0);
        State s = stateOf(gid);
        // A fresh save at level 0 stores approvenum 0 and sta 1, meaning it is waiting.
        QCOMPARE(s.approvenum, QStringLiteral("0"));
        QCOMPARE(s.sta, QStringLiteral("1"));

        actAs(QStringLiteral("FIRST"), 1);
        // Below the last level the button offers approval; at the last level it offers entry into
        // the bank.
        QCOMPARE(Approval::ButtonCaption(), QStringLiteral("审核通过"));
        QCOMPARE(QuestionStore::ApprovalRows(1).size(), 1);
        // An Outcome tests true on success and carries its message; the rule returns the message
        // instead of showing it through the prompter.
        const Outcome approved = Approval::Approve(gid);
        QVERIFY(approved);
        QCOMPARE(approved.message, QStringLiteral("审核通过"));
        QVERIFY(prompter.messages.isEmpty()); // the window shows it, not the rule
        s = stateOf(gid);
        QCOMPARE(s.approvenum, QStringLiteral("1"));
        QCOMPARE(s.sta, QStringLiteral("1"));
        QCOMPARE(s.approvals, 1);
        // Each approval writes one row holding the approver's id, the level as kind and the time,
        // which must be within ten minutes of now.
        QSqlQuery row = MainData().query(QStringLiteral("select approveid,kind,lrsj from kx_approve where gid=:gid"),
                                         {{QStringLiteral("gid"), gid}});
        QVERIFY(row.next());
        QCOMPARE(row.value(0).toString(), QStringLiteral("FIRST"));
        QCOMPARE(row.value(1).toInt(), 1);
        const QDateTime when = TMainData::readTime(row.value(2));
        QVERIFY(when.isValid());
        QVERIFY(qAbs(when.secsTo(QDateTime::currentDateTime())) < 600);
        // Once approved at level 1, the question leaves the level-1 list.
        QVERIFY(QuestionStore::ApprovalRows(1).isEmpty());

        actAs(QStringLiteral("SECOND"), 2);
        QCOMPARE(Approval::ButtonCaption(), QStringLiteral("入库"));
        QCOMPARE(QuestionStore::ApprovalRows(2).size(), 1);
        QVERIFY(Approval::Approve(gid));
        s = stateOf(gid);
        QCOMPARE(s.approvenum, QStringLiteral("2"));
        // The last level sets approvenum to SysApproveNum and sta to 0, which puts the question in
        // the bank.
        QCOMPARE(s.sta, QStringLiteral("0"));
        QCOMPARE(s.approvals, 2);
        QVERIFY(QuestionStore::ApprovalRows(2).isEmpty());
    }

    void saveInApprovalForm_data() { addEngineRows(); }
    void saveInApprovalForm()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        MainData().SysApproveNum = 2;
        actAs(QStringLiteral("SECOND"), 2);
        // A level-2 approver saving without approving: waits for a third level.
        const QString gid = saveNew(CurrentUser.ApproveNum);
        const State s = stateOf(gid);
        QCOMPARE(s.approvenum, QStringLiteral("2"));
        QCOMPARE(s.sta, QStringLiteral("1"));
        QCOMPARE(s.approvals, 0);
        QVERIFY(QuestionStore::ApprovalRows(2).isEmpty());
    }

    void staleListsApproveNothing_data() { addEngineRows(); }
    void staleListsApproveNothing()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        MainData().SysApproveNum = 2;
        actAs(QStringLiteral("AUTHOR"), 0);
        const QString gid = saveNew(0);
        actAs(QStringLiteral("FIRST"), 1);
        QVERIFY(Approval::Approve(gid));
        actAs(QStringLiteral("SECOND"), 2);
        QVERIFY(Approval::Approve(gid));
        QCOMPARE(stateOf(gid).sta, QStringLiteral("0"));
        // A level-1 approver whose list still shows the question cannot pull it out of the bank.
        actAs(QStringLiteral("FIRST"), 1);
        // Both refusals here leave the state untouched, showing that Approve acts only when the
        // stored level is exactly one below the approver's level.
        const Outcome stale = Approval::Approve(gid);
        QVERIFY(!stale);
        QVERIFY(stale.message.startsWith(QStringLiteral("数据库保存出错:")));
        QCOMPARE(stateOf(gid).approvenum, QStringLiteral("2"));
        QCOMPARE(stateOf(gid).sta, QStringLiteral("0"));
        QCOMPARE(stateOf(gid).approvals, 2);
        // Nor can a level-2 approver skip level 1 after the author saved it again.
        MainData().exec(QStringLiteral("update kx_question set approvenum='0',sta='1' where gid=:g"), {{QStringLiteral("g"), gid}});
        actAs(QStringLiteral("SECOND"), 2);
        QVERIFY(!Approval::Approve(gid));
        QCOMPARE(stateOf(gid).sta, QStringLiteral("1"));
        QCOMPARE(stateOf(gid).approvals, 2);
    }

    void rowInUseElsewhere_data() { addEngineRows(); }
    // Another workstation holds the question's row (the server) or the bank file (local) in an
    // unfinished transaction: the approval gives up after the short time limit with a message
    // that says so, keeps nothing, and goes through once the other side is done.
    void rowInUseElsewhere()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        MainData().SysApproveNum = 1;
        actAs(QStringLiteral("AUTHOR"), 0);
        const QString gid = saveNew(0);
        const ConnectionSettings s = MainData().settings();
        const QString name = QStringLiteral("other-workstation");
        {
            // A second named connection to the same bank, built from the main connection's
            // settings, stands for another workstation.
            QSqlDatabase other = QSqlDatabase::addDatabase(bank.isServer() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
            if (bank.isServer()) {
                other.setHostName(s.host);
                other.setPort(s.port);
                other.setUserName(s.login);
                other.setPassword(s.password);
                other.setDatabaseName(s.database);
            } else {
                other.setDatabaseName(s.sqlitePath);
            }
            QVERIFY(other.open());
            QSqlQuery hold(other);
            // On SQLite BEGIN IMMEDIATE takes the write lock at once; on the server the no-op
            // update that follows locks the question's row.
            QVERIFY(hold.exec(bank.isServer() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")));
            QVERIFY(hold.exec(QStringLiteral("update kx_question set title=title where gid='%1'").arg(gid)));
            actAs(QStringLiteral("FIRST"), 1);
            const Outcome held = Approval::Approve(gid);
            QVERIFY(!held);
            // The message must contain the in-use text so the user learns why the approval failed.
            QVERIFY2(held.message.contains(DbError::inUseText()), qPrintable(held.message));
            // Rolling back releases the lock. The failed attempt left no row and no level, and the
            // retry, with a single level, puts the question straight into the bank.
            QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
            QCOMPARE(stateOf(gid).approvals, 0);
            QCOMPARE(stateOf(gid).approvenum, QStringLiteral("0"));
            QVERIFY(Approval::Approve(gid));
            QCOMPARE(stateOf(gid).sta, QStringLiteral("0"));
            QCOMPARE(stateOf(gid).approvals, 1);
            // The connection is closed and its handle leaves scope before removeDatabase, as Qt
            // requires for a connection to be removed cleanly.
            other.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    // The approval list read a page at a time gives the whole list, in its order, and nothing of
    // another level.
    void listReadInPages_data() { addEngineRows(); }
    void listReadInPages()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        MainData().SysApproveNum = 2;
        actAs(QStringLiteral("admin"), 1);
        QStringList waiting;
        for (int i = 0; i < 5; ++i)
            waiting << saveNew(0);
        // Saved at level 1, this question waits at level 2 and must not appear in the level-1
        // list.
        saveNew(1); // waits at the second level
        QStringList whole;
        for (const QuestionListRow &r : QuestionStore::ApprovalRows(1))
            whole << r.gid;
        QCOMPARE(whole.size(), 5);
        QStringList paged;
        // Pages of two from offsets 0, 2, 4 and 6 hold 2, 2, 1 and 0 rows: at offset 6, 5 - 6 is
        // bounded up to 0.
        for (int from = 0; from < 8; from += 2) {
            const QList<QuestionListRow> page = QuestionStore::ApprovalRows(1, from, 2);
            QCOMPARE(page.size(), qBound(0, 5 - from, 2));
            for (const QuestionListRow &r : page)
                paged << r.gid;
        }
        // The pages joined together equal the whole list in its order, and as a set they are
        // exactly the five level-0 saves.
        QCOMPARE(paged, whole);
        std::sort(waiting.begin(), waiting.end());
        std::sort(paged.begin(), paged.end());
        QCOMPARE(paged, waiting);
    }

    void missingQuestion_data() { addEngineRows(); }
    void missingQuestion()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        MainData().SysApproveNum = 1;
        actAs(QStringLiteral("FIRST"), 1);
        // An unknown gid fails with the save-error prefix, shows no prompt and writes no approval
        // row.
        const Outcome missing = Approval::Approve(QStringLiteral("NO-SUCH-QUESTION"));
        QVERIFY(!missing);
        QVERIFY(missing.message.startsWith(QStringLiteral("数据库保存出错:")));
        QVERIFY(prompter.messages.isEmpty());
        QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_approve")).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestApproval)
#include "tst_approval.moc"
