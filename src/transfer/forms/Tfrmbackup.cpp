#include "transfer/forms/Tfrmbackup.h"

#include "core/MainData.h"
#include "core/Prompter.h"
#include "core/forms/GuiSupport.h"
#include "transfer/BankBackup.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

Tfrmbackup::Tfrmbackup(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Tfrmbackup"));
    setWindowTitle(tr("题库备份"));
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    m_hint = new QLabel(panel);
    m_hint->setObjectName(QStringLiteral("lblhint"));
    m_hint->setWordWrap(true);
    m_hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_start = new QPushButton(tr("开始备份"), panel);
    m_start->setObjectName(QStringLiteral("BitBtn1"));
    connect(m_start, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    auto *row = new QHBoxLayout(panel);
    row->addWidget(m_hint, 1);
    row->addWidget(m_start);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addStretch();
}

void Tfrmbackup::BitBtn1Click()
{
    if (!m_start->isEnabled())
        return;
    m_start->setEnabled(false);
    const auto hint = [this](const QString &text) {
        m_hint->setText(text);
        m_hint->repaint();
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool server = MainData().ServerMode;
    const OutcomeWith<MadeFile> r = server ? BankBackup::backupServer(QString(), hint) : BankBackup::backupLocal(hint);
    QApplication::restoreOverrideCursor();
    m_start->setEnabled(true);
    if (server) {
        // The server backup reports in the label only, its error text included.
        m_hint->setText(r.ok ? r.message + QStringLiteral(": ") + r.path : r.message);
        if (r.ok)
            ShowInExplorer(r.path);
        return;
    }
    m_hint->setText(r.ok ? r.path : r.message);
    if (ShowOutcome(r))
        ShowInExplorer(r.path);
}

} // namespace lv
