/*
 * A panel with a hint label and one start button that runs a single bank backup through a
 * LongTask. The task gets the label as its status and the button among its idle widgets.
 * BitBtn1Click reads the connection settings, runs a server or local backup on a worker, and then
 * reports the result in the label. A local backup is also reported through ShowOutcome. On success
 * the folder is opened.
 */
#include "transfer/forms/Tfrmbackup.h"

#include "core/MainData.h"
#include "core/Prompter.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/LongTask.h"
#include "transfer/BankBackup.h"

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

    LongTask::Parts parts;
    parts.status = m_hint;
    parts.idle = {m_start};
    // The task offers no stop. A server backup still gets progress.goOn as a way to end early.
    parts.stoppable = false;
    m_task = new LongTask(this, parts);
}

void Tfrmbackup::BitBtn1Click()
{
    // A second click while a backup runs does nothing.
    if (!m_start->isEnabled() || m_task->busy())
        return;
    // The backup uses a connection (or a pg_dump) of its own, on a worker: the program goes on.
    const ConnectionSettings settings = MainData().settings();
    const OutcomeWith<MadeFile> r = m_task->runOnWorker([&settings](WorkProgress &progress) {
        const auto hint = [&progress](const QString &text) { progress.say(text); };
        return settings.server ? BankBackup::backupServer(settings, QString(), hint, [&progress] { return progress.goOn(); })
                               : BankBackup::backupLocal(settings, hint);
    });
    const bool server = settings.server;
    if (server) {
        // The server backup reports in the label only, its error text included.
        m_hint->setText(r.ok ? r.message + QStringLiteral(": ") + r.path : r.message);
        if (r.ok)
            ShowInExplorer(r.path);
        return;
    }
    // A local backup puts only the path, or the error, in the label, and ShowOutcome's answer
    // decides whether the folder is opened.
    m_hint->setText(r.ok ? r.path : r.message);
    if (ShowOutcome(r))
        ShowInExplorer(r.path);
}

} // namespace lv
