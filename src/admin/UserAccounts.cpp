/*
 * Backs the users module: it lists accounts and their catalog grants, checks and stores accounts,
 * and deletes accounts or resets their passwords. save and remove first refuse any change that
 * would leave no administrator, meaning a staff account (attr null or empty) whose role has the
 * TfrmUser menu right. A new account and a password reset both need the initial password from the
 * machine-scoped protected ini. Each of them writes the account row and its ServerRights identity
 * in one write transaction. Refusals come back as text; database errors are not caught here.
 */
#include "admin/UserAccounts.h"

#include "core/Common.h"
#include "core/MainData.h"
#include "core/Passwords.h"
#include "core/ServerRights.h"
#include "core/Settings.h"
#include "practice/Grading.h"

#include <QSqlQuery>

namespace lv {

QList<UserRecord> UserAccounts::loadUsers()
{
    QList<UserRecord> users;
    QSqlQuery q = MainData().query(
        QStringLiteral("select id,name,truename,roleid,approvenum,isalldata from kx_user order by name,id"));
    while (q.next()) {
        UserRecord u;
        u.id = q.value(0).toString();
        u.name = q.value(1).toString();
        u.truename = q.value(2).toString();
        u.roleid = q.value(3).toString();
        // A NULL column becomes the empty text, which validate rejects. An account stored without
        // a level or a data scope must therefore be completed before it can be saved again.
        u.approvenum = q.value(4).isNull() ? QString() : q.value(4).toString();
        u.isalldata = q.value(5).isNull() ? QString() : q.value(5).toString();
        users << u;
    }
    return users;
}

QList<CatalogTreeNode> UserAccounts::loadCatalogs()
{
    return LoadCatalogNodes();
}

QList<GrantRow> UserAccounts::grantsOf(const QString &userId)
{
    QList<GrantRow> grants;
    // A user without id (new, not yet saved) has no grants to show.
    if (userId.isEmpty())
        return grants;
    // The join with kx_user drops grants whose account no longer exists. Rows come back in the
    // catalogs' bh order.
    QSqlQuery q = MainData().query(
        QStringLiteral("select b.caption,c.fid,c.id from kx_user a,kx_catalog b,kx_userdataright c "
                       "where a.id=c.fid and b.id=c.did and c.fid=:fid order by b.bh,c.id"),
        {{QStringLiteral("fid"), userId}});
    while (q.next())
        grants << GrantRow{q.value(2).toString(), q.value(0).toString()};
    return grants;
}

QString UserAccounts::initialPassword()
{
    return ReadProtectedIni(QStringLiteral("conf"), QStringLiteral("initpwd"), ProtectScope::Machine);
}

QString UserAccounts::missingInitialPasswordMessage()
{
    return QStringLiteral("未设定初始密码，请先用安装工具设定初始密码（lvsetup --initpwd）");
}

QString UserAccounts::validate(const UserRecord &user)
{
    if (user.name.trimmed().isEmpty())
        return QStringLiteral("请输入登录名！");
    bool ok = false;
    // Only ok is used here. For example, " 3 " passes once trimmed, while "3.5" or "" fails.
    user.approvenum.trimmed().toInt(&ok);
    // Login reads the level as a whole number; a row without one could never log in.
    if (!ok)
        return QStringLiteral("审核级别必须填写整数！");
    if (user.isalldata != QStringLiteral("0") && user.isalldata != QStringLiteral("1"))
        return QStringLiteral("请选择类目权限（所有或部分）！");
    // Login accepts exactly one matching account; two accounts of one name and one password
    // would lock each other out.
    QString sql = QStringLiteral("select count(*) from kx_user where name=:name");
    QVariantMap params = {{QStringLiteral("name"), user.name}};
    // For an existing account its own row is excluded, so saving it with an unchanged name does
    // not count as a duplicate.
    if (!user.id.isEmpty()) {
        sql += QStringLiteral(" and id<>:id");
        params.insert(QStringLiteral("id"), user.id);
    }
    const QVariant same = MainData().scalar(sql, params);
    if (same.toInt() > 0)
        return QStringLiteral("登录名“%1”已经存在！").arg(user.name);
    return {};
}

namespace {

// Staff accounts whose role opens 用户管理, other than the one named: nobody else can mend
// accounts, roles or rights once the last of them is gone.
int administratorsBesides(const QString &userId)
{
    return MainData()
        .scalar(QStringLiteral("select count(*) from kx_user u where (u.attr is null or u.attr='') and u.id<>:id "
                               "and exists(select 1 from kx_rolemenu m where m.roleid=u.roleid and m.controlname='TfrmUser')"),
                {{QStringLiteral("id"), userId}})
        .toInt();
}

bool isAdministratorRole(const QString &roleId)
{
    // True as soon as the role has at least one TfrmUser row in kx_rolemenu; the role's users play
    // no part.
    return MainData()
               .scalar(QStringLiteral("select count(*) from kx_rolemenu where roleid=:r and controlname='TfrmUser'"),
                       {{QStringLiteral("r"), roleId}})
               .toInt()
        > 0;
}

bool isAdministrator(const QString &userId)
{
    return MainData()
               .scalar(QStringLiteral("select count(*) from kx_user u where u.id=:id and (u.attr is null or u.attr='') "
                                      "and exists(select 1 from kx_rolemenu m where m.roleid=u.roleid and m.controlname='TfrmUser')"),
                       {{QStringLiteral("id"), userId}})
               .toInt()
        > 0;
}

} // namespace

QString UserAccounts::lastAdministratorMessage()
{
    return QStringLiteral("这是题库中最后一个能进入“用户管理”的管理员账号，保存或删除后将没有人能管理账号和权限，操作已取消");
}

QString UserAccounts::save(UserRecord &user)
{
    const QString refusal = validate(user);
    if (!refusal.isEmpty())
        return refusal;
    // The save is refused only when all four conditions hold, for example when the one remaining
    // administrator is moved to a role without TfrmUser. An administrator who keeps an
    // administrator role passes, and so does one of two administrators.
    if (!user.id.isEmpty() && isAdministrator(user.id) && !isAdministratorRole(user.roleid) && administratorsBesides(user.id) == 0)
        return lastAdministratorMessage();
    const QVariantMap values = {{QStringLiteral("name"), user.name},
                                {QStringLiteral("truename"), user.truename},
                                {QStringLiteral("roleid"), user.roleid},
                                {QStringLiteral("approvenum"), user.approvenum.trimmed().toInt()},
                                {QStringLiteral("isalldata"), user.isalldata.toInt()}};
    if (user.id.isEmpty()) {
        // This is checked before the transaction opens, so a missing initial password writes
        // nothing.
        const QString initial = initialPassword();
        if (initial.isEmpty())
            return missingInitialPasswordMessage();
        QVariantMap insert = values;
        const QString id = NewId();
        insert.insert(QStringLiteral("id"), id);
        // Only the hash goes into kx_user; the plain initial text is handed to
        // ServerRights::setIdentity below.
        insert.insert(QStringLiteral("pwd"), HashPassword(initial));
        // The account and its server login are made together or not at all.
        TMainData &d = MainData();
        WriteTransaction tx(d);
        d.exec(QStringLiteral("insert into kx_user(id,name,truename,pwd,roleid,approvenum,isalldata) "
                              "values(:id,:name,:truename,:pwd,:roleid,:approvenum,:isalldata)"),
               insert);
        ServerRights::setIdentity(d, id, initial);
        tx.commit();
        // The caller sees the id only after commit. If anything before it throws, user.id stays
        // empty and a retry inserts again.
        user.id = id;
    } else {
        QVariantMap update = values;
        update.insert(QStringLiteral("id"), user.id);
        MainData().execOnRow(QStringLiteral("update kx_user set name=:name,truename=:truename,roleid=:roleid,"
                                       "approvenum=:approvenum,isalldata=:isalldata where id=:id"),
                        update);
    }
    return {};
}

QString UserAccounts::remove(const QString &userId)
{
    // Deleting takes the account out of the count whatever its role, so no role check is needed
    // here, unlike in save.
    if (isAdministrator(userId) && administratorsBesides(userId) == 0)
        return lastAdministratorMessage();
    TMainData &d = MainData();
    WriteTransaction tx(d);
    d.exec(QStringLiteral("delete from kx_user where id=:id"), {{QStringLiteral("id"), userId}});
    ServerRights::dropIdentity(d, userId);
    // The attempts the account had claimed for grading go back to the other graders.
    Grading::releaseClaimsOf(userId);
    tx.commit();
    return {};
}

QString UserAccounts::resetPassword(const QString &userId)
{
    const QString initial = initialPassword();
    if (initial.isEmpty())
        return missingInitialPasswordMessage();
    TMainData &d = MainData();
    WriteTransaction tx(d);
    // As in save, the new hash and the server identity are written in the same transaction.
    d.execOnRow(QStringLiteral("update kx_user set pwd=:pwd where id=:id"),
                {{QStringLiteral("pwd"), HashPassword(initial)}, {QStringLiteral("id"), userId}});
    ServerRights::setIdentity(d, userId, initial);
    tx.commit();
    return {};
}

QString UserAccounts::grant(const QString &userId, const QString &catalogId)
{
    if (catalogId.isEmpty())
        return QStringLiteral("请选择一个类目");
    // A grant needs the account's id, which an unsaved account does not have yet.
    if (userId.isEmpty())
        return QStringLiteral("请先保存用户，再分配类目");
    MainData().ExecSql(QStringLiteral("insert into kx_userdataright(id,fid,did) values(:id,:fid,:did)"),
                       {{QStringLiteral("id"), NewId()}, {QStringLiteral("fid"), userId}, {QStringLiteral("did"), catalogId}});
    return {};
}

void UserAccounts::withdraw(const QString &grantId)
{
    MainData().exec(QStringLiteral("delete from kx_userdataright where id=:id"), {{QStringLiteral("id"), grantId}});
}

} // namespace lv
