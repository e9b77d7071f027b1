#pragma once
#include "core/Outcome.h"

#include <QString>

namespace lv {

// The approval step of the approval form.
namespace Approval {

// True when the current user's level is the last one, so approving puts the question into the
// bank ("入库" rather than "审核通过").
bool IsFinalLevel();
// The caption of the approval button for the current user.
QString ButtonCaption();
// Why the approval list of the current user is empty, or empty text when questions are listed:
// approval switched off, no approval level, a level beyond the configured ones, nothing waiting.
QString EmptyListReason(int listedRows);

// Approves a question at the current user's level, in one transaction: the question gets
// approvenum = the user's level and sta "0" at the last level ("1" before), and kx_approve a row
// naming the approver. The message is "审核通过", or after a rollback "数据库保存出错:" with the
// error.
Outcome Approve(const QString &gid);

} // namespace Approval

} // namespace lv
