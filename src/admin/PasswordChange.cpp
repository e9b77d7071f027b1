#include "admin/PasswordChange.h"

#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/Passwords.h"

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
    MainData().execOnRow(QStringLiteral("update kx_user set pwd=:pwd where id=:id"),
                         {{QStringLiteral("pwd"), stored}, {QStringLiteral("id"), CurrentUser.Id}});
    CurrentUser.StoredPwd = stored;
    return QStringLiteral("密码修改成功！");
}

} // namespace lv
