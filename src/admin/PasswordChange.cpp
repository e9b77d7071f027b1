#include "admin/PasswordChange.h"

#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/Passwords.h"
#include "core/ServerRights.h"

namespace lv {

QString PasswordChange::change(const QString &oldPassword, const QString &newPassword, const QString &confirmation)
{
    if (!VerifyPassword(oldPassword, CurrentUser.StoredPwd))
        return QStringLiteral("原密码不对！");
    if (newPassword != confirmation)
        return QStringLiteral("两次输入的新密码不一致！");
    const QString stored = HashPassword(confirmation);
    if (stored.isEmpty())
        return QStringLiteral("密码加密失败，密码未修改！");
    TMainData &d = MainData();
    const ServerRights::Session session = ServerRights::session(d);
    if (session == ServerRights::Session::Student) {
        // A student may not write accounts: the server changes his own, and only his own.
        ServerRights::setOwnPassword(d, stored, confirmation);
    } else {
        WriteTransaction tx(d);
        d.execOnRow(QStringLiteral("update kx_user set pwd=:pwd where id=:id"),
                    {{QStringLiteral("pwd"), stored}, {QStringLiteral("id"), CurrentUser.Id}});
        ServerRights::setIdentity(d, CurrentUser.Id, confirmation);
        tx.commit();
    }
    // On a workstation the connection is the account's own server login, whose password this was.
    if (session == ServerRights::Session::Student || session == ServerRights::Session::Staff)
        d.loginPasswordChanged(confirmation);
    CurrentUser.StoredPwd = stored;
    return QStringLiteral("密码修改成功！");
}

} // namespace lv
