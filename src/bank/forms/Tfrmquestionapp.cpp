#include "bank/forms/Tfrmquestionapp.h"

#include "bank/Approval.h"
#include "core/Prompter.h"
#include "core/forms/GuiSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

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

    // An empty list says why it is empty, so that an approver is not left with a blank screen.
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("lbnotice"));
    m_notice->setWordWrap(true);
    m_notice->setStyleSheet(QStringLiteral("color:#c00000;"));
    buttonBar()->insertWidget(0, m_notice, 1);
    QAbstractItemModel *list = findChild<QTableView *>(QStringLiteral("DBGridEh1"))->model();
    const auto refresh = [this, list] {
        const QString reason = Approval::EmptyListReason(list->rowCount());
        m_notice->setText(reason);
        m_notice->setVisible(!reason.isEmpty());
    };
    connect(list, &QAbstractItemModel::modelReset, this, refresh);
    connect(list, &QAbstractItemModel::rowsRemoved, this, refresh);
    refresh();
}

void Tfrmquestionapp::onApprove()
{
    // Only a question of the approval list can be approved: one started in this window (the
    // list was empty, or it was cut from the source text) has not been entered by anyone else.
    const QString gid = currentGid();
    if (gid.isEmpty() || isNewQuestion()) {
        ShowInfo(QStringLiteral("没有可审核的题目"));
        return;
    }
    // Changes made to the question before approving it are kept, not dropped.
    if (!postPending())
        return;
    if (ShowOutcome(Approval::Approve(gid)))
        guarded([this] { reloadList(); });
}

} // namespace lv
