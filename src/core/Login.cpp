#include "core/Login.h"

#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/SqlText.h"
#include "core/MainData.h"
#include "core/Passwords.h"
#include "core/ServerRights.h"

#include <QSqlQuery>

namespace lv {
namespace {

int strictInt(const QVariant &v, const char *column)
{
    bool ok = false;
    const int n = v.isNull() ? 0 : v.toString().trimmed().toInt(&ok);
    if (!ok)
        throw DbError(QStringLiteral("'%1' is not a valid integer value (%2)").arg(v.toString(), QLatin1StringView(column)),
                      QStringLiteral("EConvertError"));
    return n;
}

using LoginOutcome = OutcomeWith<LoginService::Refusal>;

LoginOutcome wrongPassword()
{
    return LoginOutcome::failed(QStringLiteral("用户名密码错误"));
}

LoginOutcome databaseError(const QString &message)
{
    return LoginOutcome::failed(message, {true});
}

} // namespace

OutcomeWith<LoginService::Refusal> LoginService::authenticate(const QString &name, const QString &password)
{
    // Once the data module has gone over to the new account's server login, any failure takes it
    // back to the login it had, so the account still logged in keeps its own connection. When
    // that login no longer connects either, nobody stays logged in.
    TMainData &data = MainData();
    const ConnectionSettings before = data.settings();
    const CurrentUserInfo previousUser = CurrentUser;
    bool switched = false;
    const auto switchBack = [&](LoginOutcome outcome) {
        if (!switched)
            return outcome;
        switched = false;
        try {
            data.switchLogin(before.login, before.password);
        } catch (const DbError &e) {
            data.close();
            CurrentUser = CurrentUserInfo();
            return databaseError(e.describe(QStringLiteral("切换账号失败，原账号也无法再连接数据库，请重新登录:")));
        }
        return outcome;
    };
    try {
        const ServerRights::Session session = ServerRights::session(data);
        const bool byServer = session != ServerRights::Session::Owner && session != ServerRights::Session::Unknown;
        int matches = 0;
        QString serverLogin;
        if (byServer) {
            // A workstation without the bank owner's login: the server itself checks the password,
            // and the data module goes on as the account's own login, with the account's rights.
            for (const QString &role : ServerRights::loginRoles(data, name)) {
                if (data.serverAccepts(role, password)) {
                    ++matches;
                    serverLogin = role;
                }
            }
            if (matches != 1)
                return wrongPassword();
            data.switchLogin(serverLogin, password);
            switched = true;
            matches = 0;
        }
        QSqlQuery q = data.query(
            QStringLiteral("select id,name,truename,roleid,approvenum,isalldata,pwd from kx_user where ")
                + (byServer ? QStringLiteral("id=lv_me()") : QStringLiteral("name=:name")),
            byServer ? QVariantMap{} : QVariantMap{{QStringLiteral("name"), name}});
        CurrentUserInfo found;
        while (q.next()) {
            const QString stored = q.value(6).toString();
            if (!byServer && !VerifyPassword(password, stored))
                continue;
            ++matches;
            found.Id = q.value(0).toString();
            found.LoginName = q.value(1).toString();
            found.TrueName = q.value(2).toString();
            found.RoleId = q.value(3).toString();
            found.ApproveNum = strictInt(q.value(4), "approvenum");
            found.IsAllData = strictInt(q.value(5), "isalldata");
            found.StoredPwd = stored;
        }
        if (matches != 1)
            return switchBack(wrongPassword());
        if (data.ServerMode && !byServer) {
            // The account's server login follows the password typed here, so the account can log
            // in on a workstation too (accounts of a bank made before the server kept
            // rights get their login this way). A login that may not manage accounts leaves it.
            try {
                ServerRights::setIdentity(data, found.Id, password);
            } catch (const DbError &) {
            }
        }
        if (!byServer && !IsHashedPassword(found.StoredPwd)) {
            const QString hashed = HashPassword(password);
            data.exec(QStringLiteral("update kx_user set pwd=:pwd where id=:id"),
                      {{QStringLiteral("pwd"), hashed}, {QStringLiteral("id"), found.Id}});
            found.StoredPwd = hashed;
        }
        // The whole account, rights included, is known before it replaces the current one, so a
        // failed switch of account never leaves the previous user's window with the new user's values.
        found.CatalogIdList = catalogIdListFor(found.Id, found.IsAllData);
        CurrentUser = found;
        InitLevels();
        return LoginOutcome::done({});
    } catch (const DbError &e) {
        CurrentUser = previousUser;
        return switchBack(databaseError(e.describe(QStringLiteral("数据库连接出错:"))));
    }
}

void LoginService::buildCatalogIdList()
{
    CurrentUser.CatalogIdList = catalogIdListFor(CurrentUser.Id, CurrentUser.IsAllData);
}

QString LoginService::catalogIdListFor(const QString &userId, int isAllData)
{
    if (isAllData == 0)
        return {};
    TMainData &data = MainData();
    QSqlQuery granted = data.query(
        QStringLiteral("select b.id,b.bh from kx_catalog b,kx_userdataright c where b.id=c.did and c.fid=:id"),
        {{QStringLiteral("id"), userId}});
    QStringList ids;
    auto add = [&ids](const QString &id) {
        // Ids of imported banks come from someone else's file: quote them as SQL text.
        const QString quoted = SqlText(id);
        if (!ids.contains(quoted))
            ids << quoted;
    };
    while (granted.next()) {
        const QString bh = granted.value(1).toString();
        // A node without a code yet (or with a broken one) covers only itself: its blank code
        // would otherwise match every other uncoded node, or everything.
        if (bh.trimmed().isEmpty()) {
            add(granted.value(0).toString());
            continue;
        }
        QSqlQuery below = data.query(QStringLiteral("select id from kx_catalog where bh like :bh escape '\\'"),
                                     {{QStringLiteral("bh"), TMainData::prefixPattern(bh)}});
        while (below.next())
            add(below.value(0).toString());
    }
    return ids.join(u',');
}

} // namespace lv
