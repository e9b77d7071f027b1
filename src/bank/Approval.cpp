/*
 * Derives the approval button caption and the reason an approval list is empty from the system's
 * approval level count and the current user's level. It also performs one approval step inside a
 * transaction. Each approval moves a question up one level, and the user whose level equals the
 * system count finishes it.
 */
#include "bank/Approval.h"

#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/Processes.h"

namespace lv {

namespace Approval {

bool IsFinalLevel()
{
    // With the system count at 3, only a level-3 user is final. A system count of 0 matches a user
    // at level 0.
    return MainData().SysApproveNum == CurrentUser.ApproveNum;
}

QString ButtonCaption()
{
    return IsFinalLevel() ? QStringLiteral("入库") : QStringLiteral("审核通过");
}

QString EmptyListReason(int listedRows)
{
    const int levels = MainData().SysApproveNum;
    const int mine = CurrentUser.ApproveNum;
    // The checks run in this order, so with approval off that reason is given even to a user who
    // has a level.
    if (levels <= 0)
        return QStringLiteral("系统未启用审核（系统设置中的审核级数为0），题目保存后直接入库，无需审核；"
                              "如需审核，请在“系统设置”中设置审核级数");
    if (mine <= 0)
        return QStringLiteral("您的审核级别为0，没有需要您审核的题目；如需审核，请管理员在“用户管理”中设置您的审核级别");
    if (mine > levels)
        return QStringLiteral("您的审核级别（%1）超过系统设置的审核级数（%2），没有需要您审核的题目；"
                              "请管理员在“用户管理”或“系统设置”中调整")
            .arg(mine)
            .arg(levels);
    if (listedRows == 0)
        return QStringLiteral("目前没有等待您审核（第%1级）的题目").arg(mine);
    return {};
}

Outcome Approve(const QString &gid)
{
    // The seekpane process is ended before the write starts.
    KillProcess(QStringLiteral("seekpane"));
    TMainData &data = MainData();
    try {
        WriteTransaction transaction(data);
        const QSqlQuery &update = data.OpenSql(
            QStringLiteral("update kx_question set approvenum=:num,sta=:sta "
                           "where gid=:gid and approvenum=:prev and sta='1'"),
            {{QStringLiteral("num"), QString::number(CurrentUser.ApproveNum)},
             {QStringLiteral("sta"), IsFinalLevel() ? QStringLiteral("0") : QStringLiteral("1")},
             {QStringLiteral("gid"), gid},
             {QStringLiteral("prev"), QString::number(CurrentUser.ApproveNum - 1)}});
        // Only a question still waiting at the level below ours is approved: another workstation
        // may have approved, saved or deleted it since our list was read.
        if (update.numRowsAffected() != 1)
            throw DbError(QStringLiteral("题目不存在，或已被他人审核或修改，请刷新后再审核"));
        data.ExecSql(QStringLiteral("insert into kx_approve(id,gid,approveid,kind) values(:id,:gid,:approveid,1)"),
                     {{QStringLiteral("id"), NewId()},
                      {QStringLiteral("gid"), gid},
                      {QStringLiteral("approveid"), CurrentUser.Id}});
        // The commit comes only after the kx_approve row is inserted. A thrown error skips it, so
        // neither write is kept.
        transaction.commit();
    } catch (const DbError &e) {
        return Outcome::failed(e.describe(QStringLiteral("数据库保存出错:")));
    }
    return Outcome::done(QStringLiteral("审核通过"));
}

} // namespace Approval

} // namespace lv
