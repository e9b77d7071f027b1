/*
 * Checks the administration rules against a test bank, mostly once per database engine through
 * addEngineRows: replacing a role's menu rights, clearing the bank from a table list, changing
 * passwords, creating and resetting accounts, refusing bad accounts and deleting users. Small
 * helpers count rows, seed one teacher, catalog and question, write the GBK list file and install
 * a trigger named lv_fail that refuses chosen statements. Tests that use failOn make the database
 * refuse a write partway through and then check that nothing was half saved and that CurrentUser
 * still holds its old values.
 */
#include "admin/BankClearer.h"
#include "admin/PasswordChange.h"
#include "admin/RoleRights.h"
#include "admin/UserAccounts.h"
#include "core/BankSetup.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/MenuCatalog.h"
#include "core/Passwords.h"
#include "core/Settings.h"
#include "core/TextCodec.h"

#include "Fixtures.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace lv;

namespace {

// Builds "select count(*) from <table>" and appends " where <where>" only when a condition is
// given, binding params by name; for example countRows("kx_user", "name='li'") runs "select
// count(*) from kx_user where name='li'". Table and condition are pasted in as text, so only
// test-written strings belong there.
int countRows(const QString &table, const QString &where = {}, const QVariantMap &params = {})
{
    return MainData().scalar(QStringLiteral("select count(*) from ") + table + (where.isEmpty() ? QString() : QStringLiteral(" where ") + where),
                             params)
        .toInt();
}

// Makes every statement of the given kind on a table fail, the way a server refuses a write.
void ddl(const QString &sql)
{
    // Run unprepared: PostgreSQL cannot prepare DDL.
    QSqlQuery q(MainData().db());
    // QFAIL returns only from this helper, so a statement that fails to run marks the test failed
    // without stopping the caller at once.
    if (!q.exec(sql))
        QFAIL(qPrintable(q.lastError().text()));
}

// Makes every statement of the given kind on a table fail, the way a server refuses a write.
void failOn(const QString &table, const QString &event, const QString &when = QStringLiteral("1=1"))
{
    // SQLite takes the condition as the trigger's WHEN clause and aborts with raise(abort).
    // PostgreSQL has no per-row WHEN in this form, so the trigger function tests the condition
    // itself and otherwise returns old for deletes and new for the rest, letting unmatched rows
    // through. For example, failOn("kx_rolemenu", "insert", "new.controlname='w1'") refuses only
    // the row for w1. Both engines use the name lv_fail, so each bank can take only one such
    // trigger.
    if (MainData().engine() == Engine::SQLite) {
        ddl(QStringLiteral("create trigger lv_fail before %1 on %2 when %3 begin select raise(abort,'refused by test'); end")
                .arg(event, table, when));
    } else {
        ddl(QStringLiteral("create function lv_fail() returns trigger language plpgsql as $$ begin "
                           "if %1 then raise exception 'refused by test'; end if; "
                           "if tg_op = 'DELETE' then return old; end if; return new; end $$")
                .arg(when));
        ddl(QStringLiteral("create trigger lv_fail before %1 on %2 for each row execute function lv_fail()").arg(event, table));
    }
}

// Truncates and rewrites alltable.txt in the executable's directory, encoded with toGbk, so each
// test sets the whole list.
void writeList(const QString &text)
{
    QFile f(ExeDir() + QStringLiteral("alltable.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(toGbk(text));
}

// Seeds one teacher, one top-level catalog C1 and one question filed under C1. The clearing tests
// then expect exactly these single rows to survive a refused clear.
void fillBank()
{
    TMainData &data = MainData();
    data.exec(QStringLiteral("insert into kx_teacher(id,teachername) values('T1','张老师')"));
    data.exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel) values('C1','-1','语文','0001','0')"));
    data.exec(QStringLiteral("insert into kx_question(gid,catalogid,title,sta) values('Q1','C1','题','0')"));
}

// Builds a record that save accepts: an integer approval level of "1" and isalldata "0".
// refusedAccounts overrides single fields to reach each refusal.
UserRecord newUser(const QString &name)
{
    UserRecord u;
    u.name = name;
    u.truename = name + QStringLiteral("老师");
    u.approvenum = QStringLiteral("1");
    u.isalldata = QStringLiteral("0");
    return u;
}

// The triggers that keep the title index of a SQLite bank.
int titleTriggers()
{
    // Reads sqlite_master, so this works only on SQLite; the glob counts triggers whose names
    // begin with kx_question_ft_.
    return MainData()
        .scalar(QStringLiteral("select count(*) from sqlite_master where type='trigger' and name glob 'kx_question_ft_*'"))
        .toInt();
}

} // namespace

class tst_AdminRules final : public QObject
{
    Q_OBJECT

private slots:
    void roleRightsReplaceStoredRows_data() { addEngineRows(); }
    void roleRightsReplaceStoredRows()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        RoleRow role{QString(), QStringLiteral("教师")};
        QCOMPARE(RoleRights::saveRole(role), QString());
        // An empty id asks saveRole to create the role: it returns an empty message on success and
        // fills in a 32-character id.
        QCOMPARE(role.id.size(), 32);
        QVERIFY(RoleRights::menuNames(role.id).isEmpty());

        const QStringList three = {QStringLiteral("aa"), QStringLiteral("Tfrmquestioninput"), QStringLiteral("N5")};
        RoleRights::saveMenuNames(role.id, three);
        QCOMPARE(countRows(QStringLiteral("kx_rolemenu"), QStringLiteral("roleid=:r"), {{QStringLiteral("r"), role.id}}), 3);
        // Saving the same three names a second time must still leave three rows, because the
        // stored rights are replaced rather than appended.
        RoleRights::saveMenuNames(role.id, three);
        QStringList stored = RoleRights::menuNames(role.id);
        stored.sort();
        QStringList expected = three;
        expected.sort();
        QCOMPARE(stored, expected);

        // A refused insert half-way leaves the role's previous rights untouched.
        failOn(QStringLiteral("kx_rolemenu"), QStringLiteral("insert"), QStringLiteral("new.controlname='w1'"));
        // N7 goes in first and is then undone when the w1 row is refused; the DbError has to come
        // with a rollback that leaves the earlier three names in place.
        QVERIFY_THROWS_EXCEPTION(DbError, RoleRights::saveMenuNames(role.id, {QStringLiteral("N7"), QStringLiteral("w1")}));
        stored = RoleRights::menuNames(role.id);
        stored.sort();
        QCOMPARE(stored, expected);
        // Other roles keep their rows as well.
        QVERIFY(countRows(QStringLiteral("kx_rolemenu"), QStringLiteral("roleid<>:r"), {{QStringLiteral("r"), role.id}}) > 0);
    }

    void clearingEmptiesListedTablesOnly_data() { addEngineRows(); }
    void clearingEmptiesListedTablesOnly()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        fillBank();
        // The account count is taken before clearing, so the check after the clear does not depend
        // on how many accounts a fresh bank holds.
        const int users = countRows(QStringLiteral("kx_user"));
        const auto outcome = BankClearer::clear();
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QCOMPARE(outcome.message, QStringLiteral("清库完成！"));
        for (const char *table : {"kx_teacher", "kx_catalog", "kx_question", "kx_questionkind"})
            QCOMPARE(countRows(QString::fromLatin1(table)), 0);
        QCOMPARE(countRows(QStringLiteral("kx_user")), users);
        QVERIFY(countRows(QStringLiteral("kx_rolemenu")) > 0);
        QCOMPARE(countRows(QStringLiteral("kx_sysset")), 1);
        // Accounts, role rights and the single kx_sysset row survive the clear, so the
        // administrator can still log in.
        QVERIFY(loginAs(BankSetup::AdminLogin, QStringLiteral("123456")));
        if (!bank.isServer()) {
            // The title index is emptied with its questions and kept again afterwards.
            QCOMPARE(titleTriggers(), 3);
            QSqlQuery check(MainData().db());
            // The 'integrity-check' insert is the full-text command that compares the index with
            // its content table. It succeeds only if the index was emptied along with the
            // questions, and the count of 0 then confirms the index is empty.
            QVERIFY2(check.exec(QStringLiteral("insert into kx_question_ft(kx_question_ft) values('integrity-check')")),
                     qPrintable(check.lastError().text()));
            QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question_ft")).toInt(), 0);
        }
    }

    void clearingRefusesBadListAndDeletesNothing_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("list"); // empty: no list file at all
        QTest::addColumn<QString>("named");
        // Every list here is bad in one line while kx_teacher, a valid table, comes first. A clear
        // that deleted line by line before checking the whole list would empty kx_teacher, so the
        // check that one teacher remains catches it. The cases mix CRLF and LF line ends and use
        // upper case in KX_USER.
        const QList<std::pair<const char *, QString>> cases = {
            {"no such table", QStringLiteral("kx_teacher\r\nkx_catalog\r\nkx_nothere\r\n")},
            {"statement in a line", QStringLiteral("kx_teacher\nkx_catalog; delete from kx_user\n")},
            {"quoted name", QStringLiteral("kx_teacher\n\"kx_catalog\"\n")},
            {"not a bank table", QStringLiteral("kx_teacher\nsqlite_master\n")},
            {"accounts table", QStringLiteral("kx_teacher\nKX_USER\n")},
            {"rights table", QStringLiteral("kx_teacher\nkx_rolemenu\n")},
            {"missing file", QString()},
        };
        // Each row is tagged engine/case, for example "sqlite/quoted name".
        for (const char *engine : {"sqlite", "postgres"})
            for (const auto &[name, list] : cases)
                QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(QLatin1StringView(engine), QLatin1StringView(name))))
                    << QString::fromLatin1(engine) << list;
    }
    void clearingRefusesBadListAndDeletesNothing()
    {
        QFETCH(QString, engine);
        QFETCH(QString, list);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        fillBank();
        // An empty list stands for no file at all. remove must succeed, so the bank is expected to
        // come with a list file already in place.
        if (list.isEmpty())
            QVERIFY(QFile::remove(BankClearer::listPath()));
        else
            writeList(list);
        const auto outcome = BankClearer::clear();
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.message.startsWith(QStringLiteral("清库出错:")), qPrintable(outcome.message));
        QCOMPARE(countRows(QStringLiteral("kx_teacher")), 1);
        QCOMPARE(countRows(QStringLiteral("kx_catalog")), 1);
        QCOMPARE(countRows(QStringLiteral("kx_user")), 1);
        // The role rights stay at one row per menu entry, as in the untouched bank.
        QCOMPARE(countRows(QStringLiteral("kx_rolemenu")), int(MenuEntries().size()));
    }

    void clearingIsAllOrNothing_data() { addEngineRows(); }
    void clearingIsAllOrNothing()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        fillBank();
        writeList(QStringLiteral("kx_teacher\nkx_question\nkx_catalog\n"));
        // The list itself is valid; only the delete on kx_catalog, the last table named, is
        // refused. The earlier deletes of teachers and questions must therefore be undone too, and
        // the title triggers must still be present.
        failOn(QStringLiteral("kx_catalog"), QStringLiteral("delete"));
        const auto outcome = BankClearer::clear();
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.message.startsWith(QStringLiteral("清库出错:")), qPrintable(outcome.message));
        QCOMPARE(countRows(QStringLiteral("kx_teacher")), 1);
        QCOMPARE(countRows(QStringLiteral("kx_question")), 1);
        QCOMPARE(countRows(QStringLiteral("kx_catalog")), 1);
        if (!bank.isServer())
            QCOMPARE(titleTriggers(), 3);
    }

    void passwordChange_data() { addEngineRows(); }
    void passwordChange()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        QVERIFY(loginAs(BankSetup::AdminLogin, QStringLiteral("123456")));
        const QString before = CurrentUser.StoredPwd;
        // The stored value is read back from the kx_user row, so the checks compare the database
        // with CurrentUser.StoredPwd and not just with each other.
        auto storedPwd = [] {
            return MainData().scalar(QStringLiteral("select pwd from kx_user where id=:id"), {{QStringLiteral("id"), CurrentUser.Id}}).toString();
        };

        // A wrong old password, or two new passwords that differ, only produce a message; neither
        // the row nor the password held for this login changes.
        QCOMPARE(PasswordChange::change(QStringLiteral("654321"), QStringLiteral("a"), QStringLiteral("a")), QStringLiteral("原密码不对！"));
        QCOMPARE(PasswordChange::change(QStringLiteral("123456"), QStringLiteral("a"), QStringLiteral("b")),
                 QStringLiteral("两次输入的新密码不一致！"));
        QCOMPARE(storedPwd(), before);
        QCOMPARE(CurrentUser.StoredPwd, before);

        QCOMPARE(PasswordChange::change(QStringLiteral("123456"), QStringLiteral("新密码1"), QStringLiteral("新密码1")),
                 QStringLiteral("密码修改成功！"));
        // After a change the row and CurrentUser.StoredPwd agree, which is why the next change has
        // to be given 新密码1 as the old password.
        QCOMPARE(storedPwd(), CurrentUser.StoredPwd);
        // The second change in one login takes the first new password as the old one.
        QCOMPARE(PasswordChange::change(QStringLiteral("新密码1"), QString(), QString()), QStringLiteral("密码修改成功！"));
        QVERIFY(!loginAs(BankSetup::AdminLogin, QStringLiteral("新密码1")));
        // An empty new password is accepted: afterwards the previous password no longer logs in,
        // and an empty one does.
        QVERIFY(loginAs(BankSetup::AdminLogin, QString()));

        // A refused update leaves the password held for this login as it was.
        failOn(QStringLiteral("kx_user"), QStringLiteral("update"));
        const QString held = CurrentUser.StoredPwd;
        // The trigger refuses every update on kx_user. The password held for this login must be
        // updated only after the write succeeds, so the held value is unchanged after the DbError.
        QVERIFY_THROWS_EXCEPTION(DbError, PasswordChange::change(QString(), QStringLiteral("x"), QStringLiteral("x")));
        QCOMPARE(CurrentUser.StoredPwd, held);
    }

    void changesToVanishedRowsAreNotReportedAsSaved_data() { addEngineRows(); }
    void changesToVanishedRowsAreNotReportedAsSaved()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        QVERIFY(loginAs(BankSetup::AdminLogin, QStringLiteral("123456")));
        const QString held = CurrentUser.StoredPwd;
        // Another workstation deletes the account while it is logged in here.
        MainData().exec(QStringLiteral("delete from kx_user where id=:id"), {{QStringLiteral("id"), CurrentUser.Id}});
        // The update now matches no row; both the change and the reset must throw DbError instead
        // of reporting success, and the held password stays as it was.
        QVERIFY_THROWS_EXCEPTION(DbError, PasswordChange::change(QStringLiteral("123456"), QStringLiteral("n"), QStringLiteral("n")));
        QCOMPARE(CurrentUser.StoredPwd, held);
        QVERIFY_THROWS_EXCEPTION(DbError, UserAccounts::resetPassword(CurrentUser.Id));
    }

    void newAccountAndReset_data() { addEngineRows(); }
    void newAccountAndReset()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        UserRecord user = newUser(QStringLiteral("wang"));
        QCOMPARE(UserAccounts::save(user), QString());
        QCOMPARE(user.id.size(), 32);
        QVERIFY(loginAs(QStringLiteral("wang"), QStringLiteral("123456")));
        // The new account logs in with the configured initial password, and the approval level "1"
        // arrives as the integer 1.
        QCOMPARE(CurrentUser.ApproveNum, 1);

        MainData().exec(QStringLiteral("update kx_user set pwd=:pwd where id=:id"),
                        {{QStringLiteral("pwd"), HashPassword(QStringLiteral("own"))}, {QStringLiteral("id"), user.id}});
        // The password is overwritten with a hash of "own" directly, so the successful login
        // afterwards proves that the reset put the initial password back.
        QCOMPARE(UserAccounts::resetPassword(user.id), QString());
        QVERIFY(loginAs(QStringLiteral("wang"), QStringLiteral("123456")));

        // Without an initial password nobody is given an account or a reset they cannot use.
        MainData().exec(QStringLiteral("update kx_user set pwd=:pwd where id=:id"),
                        {{QStringLiteral("pwd"), HashPassword(QStringLiteral("own"))}, {QStringLiteral("id"), user.id}});
        // With conf/initpwd blanked, the reset must be refused and leave "own" working, and a new
        // account must be refused too, with no id filled in and no row written.
        WriteIni(QStringLiteral("conf"), QStringLiteral("initpwd"), QString());
        QCOMPARE(UserAccounts::resetPassword(user.id), UserAccounts::missingInitialPasswordMessage());
        QVERIFY(loginAs(QStringLiteral("wang"), QStringLiteral("own")));
        UserRecord other = newUser(QStringLiteral("li"));
        QCOMPARE(UserAccounts::save(other), UserAccounts::missingInitialPasswordMessage());
        QVERIFY(other.id.isEmpty());
        QCOMPARE(countRows(QStringLiteral("kx_user"), QStringLiteral("name='li'")), 0);
    }

    void refusedAccounts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("approvenum");
        QTest::addColumn<QString>("isalldata");
        QTest::addColumn<QString>("message");
        const QString level = QStringLiteral("审核级别必须填写整数！");
        // The level must be a whole number, so an empty string, a number written in characters and
        // 1.5 are all refused with the same message.
        QTest::newRow("empty level") << "zhao" << "" << "0" << level;
        QTest::newRow("level in words") << "zhao" << "一" << "0" << level;
        QTest::newRow("fraction") << "zhao" << "1.5" << "0" << level;
        QTest::newRow("no catalog choice") << "zhao" << "0" << "" << QStringLiteral("请选择类目权限（所有或部分）！");
        // A name of only spaces counts as no name.
        QTest::newRow("no login name") << "  " << "0" << "0" << QStringLiteral("请输入登录名！");
        QTest::newRow("name taken") << "admin" << "0" << "0" << QStringLiteral("登录名“admin”已经存在！");
    }
    void refusedAccounts()
    {
        QFETCH(QString, name);
        QFETCH(QString, approvenum);
        QFETCH(QString, isalldata);
        QFETCH(QString, message);
        TestBank bank;
        BANK_OR_SKIP(bank);
        UserRecord u = newUser(name);
        u.approvenum = approvenum;
        u.isalldata = isalldata;
        QCOMPARE(UserAccounts::save(u), message);
        // A refused save writes nothing, and the only account left is the one the fresh bank
        // started with.
        QCOMPARE(countRows(QStringLiteral("kx_user")), 1);
    }

    void userDeleteKeepsGrants()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel) values('C1','-1','语文','0001','0')"));
        UserRecord u = newUser(QStringLiteral("sun"));
        QCOMPARE(UserAccounts::save(u), QString());
        QCOMPARE(UserAccounts::grant(u.id, QStringLiteral("C1")), QString());
        QCOMPARE(UserAccounts::grantsOf(u.id).size(), 1);
        UserAccounts::remove(u.id);
        QCOMPARE(countRows(QStringLiteral("kx_user"), QStringLiteral("id=:id"), {{QStringLiteral("id"), u.id}}), 0);
        // Removing the user deletes the account row but leaves its grant row, keyed by fid, in
        // kx_userdataright; grantsOf still returns nothing for that id.
        QCOMPARE(countRows(QStringLiteral("kx_userdataright"), QStringLiteral("fid=:id"), {{QStringLiteral("id"), u.id}}), 1);
        QVERIFY(UserAccounts::grantsOf(u.id).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_AdminRules)
#include "tst_adminrules.moc"
