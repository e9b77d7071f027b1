/*
 * Builds the password-change page: a group box with three masked line edits and a default save
 * button, placed at the top centre and kept between 360 and 480 pixels wide. Pressing save passes
 * the three texts unchanged to PasswordChange::change and shows the message it returns through
 * ShowInfo, so the checking and storing are left to that call.
 */
#include "admin/forms/Tfrmchangepwd.h"

#include "admin/PasswordChange.h"
#include "core/Prompter.h"
#include "core/forms/GuiSupport.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

Tfrmchangepwd::Tfrmchangepwd(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Tfrmchangepwd"));
    setWindowTitle(tr("修改密码"));
    auto *outer = new QVBoxLayout(this);
    auto *box = new QGroupBox(tr("修改密码"), this);
    box->setObjectName(QStringLiteral("GroupBox1"));
    auto *form = new QFormLayout(box);
    // Each edit echoes as a password field and gets its caption label from captionFor. The lambda
    // returns the edit so the constructor can keep the pointer.
    auto addEdit = [&](const char *name, const QString &caption) {
        auto *edit = new QLineEdit(box);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setEchoMode(QLineEdit::Password);
        form->addRow(captionFor(edit, caption), edit);
        return edit;
    };
    m_old = addEdit("edtold", tr("原密码"));
    m_new = addEdit("edtnew", tr("新密码"));
    m_confirm = addEdit("edtnewcon", tr("确认新密码"));
    auto *save = new QPushButton(tr("保存"), box);
    save->setObjectName(QStringLiteral("BBsave"));
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, [this] { guarded([&] { BBsaveClick(); }); });
    form->addRow(save);
    box->setMinimumWidth(360);
    box->setMaximumWidth(480);
    outer->addWidget(box, 0, Qt::AlignHCenter | Qt::AlignTop);
    outer->addStretch();
}

void Tfrmchangepwd::BBsaveClick()
{
    // The page checks none of the texts and clears no field. The message shown is whatever change
    // returns, whether it reports success or a refusal.
    ShowInfo(PasswordChange::change(m_old->text(), m_new->text(), m_confirm->text()));
}

} // namespace lv
