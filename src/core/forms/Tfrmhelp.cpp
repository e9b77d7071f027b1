/*
 * Builds the help dialog: the support card from support.png beside the executable, or a text that
 * tells the user to contact the administrator when the picture can't be loaded, above a close
 * button that accepts the dialog.
 */
#include "core/forms/Tfrmhelp.h"

#include "core/Settings.h"
#include "core/forms/GuiSupport.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

Tfrmhelp::Tfrmhelp(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Tfrmhelp"));
    setWindowTitle(tr("帮助"));
    auto *layout = new QVBoxLayout(this);
    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setAlignment(Qt::AlignCenter);
    const QPixmap card(ExeDir() + QStringLiteral("support.png"));
    if (card.isNull())
        picture->setText(tr("请联系系统管理员获取帮助。"));
    else
        picture->setPixmap(card);
    layout->addWidget(picture, 1);
    auto *close = new QPushButton(tr("关闭"), this);
    close->setObjectName(QStringLiteral("BitBtn1"));
    // As the default button it also answers Enter.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    SkinForm(this);
}

} // namespace lv
