/*
 * Exercises LoginService::authenticate and the loginAs fixture against a fresh bank for each
 * engine row, then checks what CurrentUser holds afterward. The helpers in the anonymous namespace
 * write kx_user, kx_catalog and kx_userdataright rows directly through MainData, so each test
 * builds only the accounts and catalog nodes it needs. The tests cover refused and ambiguous
 * credentials and a database-side failure that must leave the logged-in user intact. They also
 * cover the rewrite of a Base64-stored password into hashed form on the first good login, and how
 * granted catalog nodes expand into the quoted id list behind catalogCondition.
 */
#include "Fixtures.h"

#include "core/Base64.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/Login.h"
#include "core/MainData.h"
#include "core/Passwords.h"

#include <QTest>

using namespace lv;

namespace {

// The password is stored exactly as passed, so the caller chooses between a HashPassword value and
// an older EncodeBase64 one. The true name is the login name plus a fixed suffix, which the
// authenticate test later compares with CurrentUser.TrueName. Passing invalid QVariants for
// isAllData and approve stores nulls, and the broken-row case relies on that.
void addUser(const QString &id, const QString &name, const QString &pwd, const QVariant &isAllData = 0,
             const QVariant &approve = 0)
{
    MainData().exec(QStringLiteral("insert into kx_user(id,name,truename,pwd,roleid,approvenum,isalldata,attr) "
                                   "values(:id,:n,:t,:p,'R',:a,:d,'')"),
                    {{QStringLiteral("id"), id}, {QStringLiteral("n"), name}, {QStringLiteral("t"), name + QStringLiteral("老师")},
                     {QStringLiteral("p"), pwd}, {QStringLiteral("a"), approve}, {QStringLiteral("d"), isAllData}});
}

// The caption repeats the id, and every node sits at the root. Only bh relates nodes to each
// other: a child's code extends its parent's, as 0101 and 0102 extend 01.
void addCatalog(const QString &id, const QString &bh)
{
    MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel) values(:id,'',:id,:bh,'0')"),
                    {{QStringLiteral("id"), id}, {QStringLiteral("bh"), bh}});
}

// Links user id f to catalog id d under a new NewId key.
void grant(const QString &user, const QString &catalog)
{
    MainData().exec(QStringLiteral("insert into kx_userdataright(id,fid,did) values(:id,:f,:d)"),
                    {{QStringLiteral("id"), NewId()}, {QStringLiteral("f"), user}, {QStringLiteral("d"), catalog}});
}

} // namespace

// Each _data slot adds the engine rows, so every test below runs once per engine, and
// QFETCH(engine) picks the bank.
class TestLogin : public QObject
{
    Q_OBJECT

private slots:
    void authenticate_data() { addEngineRows(); }
    void authenticate();
    void olderPasswordIsUpgraded_data() { addEngineRows(); }
    void olderPasswordIsUpgraded();
    void catalogIdList_data() { addEngineRows(); }
    void catalogIdList();
};

void TestLogin::authenticate()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    QVERIFY(loginAs(QStringLiteral("admin"), QStringLiteral("123456")));
    QCOMPARE(CurrentUser.LoginName, QStringLiteral("admin"));
    QCOMPARE(CurrentUser.TrueName, QStringLiteral("系统管理员"));
    QVERIFY(!CurrentUser.RoleId.isEmpty());
    QCOMPARE(LevelNames, QStringList({QStringLiteral("简单"), QStringLiteral("一般"), QStringLiteral("难")}));

    // Tells a plain credential refusal apart from a database failure: both leave ok false, but
    // only the latter sets databaseError.
    const auto refusedAsWrong = [](const QString &name, const QString &password) {
        const auto o = LoginService::authenticate(name, password);
        return !o.ok && !o.databaseError;
    };
    auto wrong = LoginService::authenticate(QStringLiteral("admin"), QStringLiteral("654321"));
    QVERIFY(!wrong.ok && !wrong.databaseError);
    QCOMPARE(wrong.message, QStringLiteral("用户名密码错误"));
    QVERIFY(refusedAsWrong(QStringLiteral("nobody"), QStringLiteral("123456")));
    // Name matching is case-sensitive, so ADMIN does not reach the admin row.
    QVERIFY(refusedAsWrong(QStringLiteral("ADMIN"), QStringLiteral("123456")));

    // Two accounts with the same name and password cannot be told apart: refused.
    addUser(QStringLiteral("U1"), QStringLiteral("twin"), HashPassword(QStringLiteral("pw")));
    addUser(QStringLiteral("U2"), QStringLiteral("twin"), HashPassword(QStringLiteral("pw")));
    // Both rows match name and password, so authenticate refuses instead of picking one, and
    // reports it like a wrong password.
    QVERIFY(refusedAsWrong(QStringLiteral("twin"), QStringLiteral("pw")));
    // Same name, different passwords: each logs in as himself.
    addUser(QStringLiteral("U3"), QStringLiteral("pair"), HashPassword(QStringLiteral("one")));
    addUser(QStringLiteral("U4"), QStringLiteral("pair"), HashPassword(QStringLiteral("two")));
    // Here the password decides between the two pair rows: the password two matches only U4.
    QVERIFY(loginAs(QStringLiteral("pair"), QStringLiteral("two")));
    QCOMPARE(CurrentUser.Id, QStringLiteral("U4"));

    // A row whose level is no number cannot log in: a database-side error.
    addUser(QStringLiteral("U5"), QStringLiteral("broken"), HashPassword(QStringLiteral("x")), QVariant(), QVariant());
    const auto broken = LoginService::authenticate(QStringLiteral("broken"), QStringLiteral("x"));
    QVERIFY(!broken.ok && broken.databaseError);
    QVERIFY(broken.message.startsWith(QStringLiteral("数据库连接出错:")));
    // 切换账号 that fails keeps the account that was logged in, whole.
    QCOMPARE(CurrentUser.Id, QStringLiteral("U4"));
    QCOMPARE(CurrentUser.TrueName, QStringLiteral("pair老师"));
}

void TestLogin::olderPasswordIsUpgraded()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    addUser(QStringLiteral("OLD"), QStringLiteral("laowang"), EncodeBase64(QStringLiteral("旧密码")));
    // A prefix of the real password is refused, and the stored Base64 value must stay untouched
    // after the failed attempt.
    QVERIFY(!loginAs(QStringLiteral("laowang"), QStringLiteral("旧密")));
    QCOMPARE(MainData().scalar(QStringLiteral("select pwd from kx_user where id='OLD'")).toString(),
             EncodeBase64(QStringLiteral("旧密码")));
    QVERIFY(loginAs(QStringLiteral("laowang"), QStringLiteral("旧密码")));
    // After the good login the row holds a hashed value, and CurrentUser.StoredPwd mirrors exactly
    // what was written.
    const QString stored = MainData().scalar(QStringLiteral("select pwd from kx_user where id='OLD'")).toString();
    QVERIFY(IsHashedPassword(stored));
    QCOMPARE(CurrentUser.StoredPwd, stored);
    // A second login proves the upgraded hash still accepts the same password.
    QVERIFY(loginAs(QStringLiteral("laowang"), QStringLiteral("旧密码")));
}

void TestLogin::catalogIdList()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    addCatalog(QStringLiteral("A"), QStringLiteral("01"));
    addCatalog(QStringLiteral("A1"), QStringLiteral("0101"));
    addCatalog(QStringLiteral("A2"), QStringLiteral("0102"));
    addCatalog(QStringLiteral("B"), QStringLiteral("02"));
    addCatalog(QStringLiteral("N"), QStringLiteral(" "));
    // ALL has isalldata 0, while PART and NONE have 1. Only the latter are restricted to granted
    // catalogs, so ALL's grant of B has no effect.
    addUser(QStringLiteral("ALL"), QStringLiteral("all"), HashPassword(QStringLiteral("p")), 0);
    addUser(QStringLiteral("PART"), QStringLiteral("part"), HashPassword(QStringLiteral("p")), 1);
    addUser(QStringLiteral("NONE"), QStringLiteral("none"), HashPassword(QStringLiteral("p")), 1);
    grant(QStringLiteral("ALL"), QStringLiteral("B"));
    grant(QStringLiteral("PART"), QStringLiteral("A"));
    grant(QStringLiteral("PART"), QStringLiteral("A1"));

    QVERIFY(loginAs(QStringLiteral("all"), QStringLiteral("p")));
    // An unrestricted user gets both an empty id list and an empty condition.
    QCOMPARE(CurrentUser.CatalogIdList, QString());
    QCOMPARE(CurrentUser.catalogCondition(QStringLiteral("catalogid")), QString());

    QVERIFY(loginAs(QStringLiteral("part"), QStringLiteral("p")));
    QStringList ids = CurrentUser.CatalogIdList.split(u',');
    ids.sort();
    // PART's grants expand by bh prefix: A (01) brings in A1 (0101) and A2 (0102). A1, reached
    // both directly and through A, still appears once, giving three quoted ids.
    QCOMPARE(ids, QStringList({QStringLiteral("'A'"), QStringLiteral("'A1'"), QStringLiteral("'A2'")}));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_catalog where ")
                               + CurrentUser.catalogCondition(QStringLiteral("id"))).toInt(), 3);

    QVERIFY(loginAs(QStringLiteral("none"), QStringLiteral("p")));
    QCOMPARE(CurrentUser.CatalogIdList, QString());
    // With no grants the id list is empty, yet the condition still filters and matches zero rows,
    // not all of them.
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_catalog where ")
                               + CurrentUser.catalogCondition(QStringLiteral("id"))).toInt(), 0);

    // A node without a code yet covers only itself, not every other uncoded node; an id taken
    // from someone else's bank cannot break out of its quotes.
    addCatalog(QStringLiteral("N2"), QStringLiteral(" "));
    addCatalog(QStringLiteral("x') or ('1'='1"), QStringLiteral("03"));
    grant(QStringLiteral("NONE"), QStringLiteral("N"));
    grant(QStringLiteral("NONE"), QStringLiteral("x') or ('1'='1"));
    QVERIFY(loginAs(QStringLiteral("none"), QStringLiteral("p")));
    // The count of 2 is N plus the odd-id node itself. N2 shares N's blank bh but is not drawn in,
    // and the quoted odd id is matched only as a literal.
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_catalog where ")
                               + CurrentUser.catalogCondition(QStringLiteral("id"))).toInt(), 2);
}

QTEST_GUILESS_MAIN(TestLogin)
#include "tst_login.moc"
