#include "bank/forms/Tfrmquestionapp.h"

#include "bank/Approval.h"
#include "core/Prompter.h"
#include "core/forms/GuiSupport.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace lv {

Tfrmquestionapp::Tfrmquestionapp(QWidget *parent)
    : Tfrmquestioninput(Mode::Approval, {}, parent)
{
    setObjectName(QStringLiteral("Tfrmquestionapp"));
    setWindowTitle(QStringLiteral("题目审核"));
    findChild<QPushButton *>(QStringLiteral("BitBtn1"))->hide();
    m_approve = new QPushButton(Approval::ButtonCaption(), this);
    m_approve->setObjectName(QStringLiteral("BitBtn4"));
    buttonBar()->addWidget(m_approve);
    connect(m_approve, &QPushButton::clicked, this, &Tfrmquestionapp::onApprove);
}

void Tfrmquestionapp::onApprove()
{
    // Changes made to the question before approving it are kept, not dropped.
    const QString gid = currentGid();
    const bool wasNew = isNewQuestion();
    if (!postPending())
        return;
    if (gid.isEmpty() || (wasNew && isNewQuestion())) {
        ShowInfo(QStringLiteral("没有可审核的题目"));
        return;
    }
    if (Approval::Approve(gid))
        guarded([this] { reloadList(); });
}

} // namespace lv
