/*
 * Lets the user pick an offline package file and import its bank through BankImport inside a
 * LongTask. Choosing a file opens it once to check that it can be read. The import button opens
 * the same path again, runs importPackage on the task while reporting progress as "item n of
 * total", and closes the file afterwards whatever the outcome. BankImport is called only through
 * static functions, so the open file is state shared outside this window. Both buttons are handed
 * to the LongTask as its idle widgets.
 */
#include "transfer/forms/Tfrmexpimport.h"

#include "core/Prompter.h"
#include "core/Settings.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/LongTask.h"
#include "transfer/BankImport.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

Tfrmexpimport::Tfrmexpimport(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Tfrmexpimport"));
    setWindowTitle(tr("外部数据导入"));
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    m_path = new QLabel(panel);
    m_path->setObjectName(QStringLiteral("lblhint"));
    m_status = new QLabel(panel);
    m_status->setObjectName(QStringLiteral("lbl"));
    m_status->setStyleSheet(QStringLiteral("color: red"));
    m_open = new QPushButton(tr("打开文件"), panel);
    m_open->setObjectName(QStringLiteral("BitBtn1"));
    m_import = new QPushButton(tr("开始导入"), panel);
    m_import->setObjectName(QStringLiteral("BitBtn2"));
    connect(m_open, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(m_import, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    auto *row = new QHBoxLayout(panel);
    row->addWidget(m_open);
    row->addWidget(m_import);
    row->addWidget(m_path, 1);
    row->addWidget(m_status, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addStretch();

    LongTask::Parts parts;
    parts.status = m_status;
    // The task fills in the counts; for example, done 3 and total 10 read "正在处理第3条，共10条".
    parts.stepText = [](qint64 done, qint64 total) { return tr("正在处理第%1条，共%2条").arg(done).arg(total); };
    parts.idle = {m_open, m_import};
    // The package goes in whole or not at all.
    parts.stoppable = false;
    m_task = new LongTask(this, parts);
}

Tfrmexpimport::~Tfrmexpimport()
{
    // Closes whatever file BankImport still holds, so closing the window after choosing a file
    // leaves nothing open.
    BankImport::closeFile();
}

void Tfrmexpimport::BitBtn1Click()
{
    const QString path = Prompter::instance().openFileName(tr("打开文件"), ExeDir() + QStringLiteral("exp"),
                                                           tr("备份文件 (*.sqlite *.db)"));
    // An empty path means the dialog was cancelled; the previously chosen file stays as it was.
    if (path.isEmpty())
        return;
    // The path is shown before the open is tried and cleared again on a DbError. An empty label is
    // what BitBtn2Click treats as "no file chosen".
    m_path->setText(path);
    try {
        BankImport::openPackageFile(path);
    } catch (const DbError &e) {
        m_path->clear();
        ShowInfo(e.text());
    }
}

void Tfrmexpimport::BitBtn2Click()
{
    // The label's text doubles as the chosen file; nothing else records it.
    if (m_path->text().isEmpty()) {
        ShowInfo(tr("请选择导入文件"));
        return;
    }
    // A second click while the task is still running does nothing.
    if (m_task->busy())
        return;
    // The import button stays off for the whole run and is turned back on at every way out below.
    m_import->setEnabled(false);
    // importPackage writes the failing item's gid here through the pointer; it is shown only when
    // the outcome is not ok.
    QString failedGid;
    try {
        // The package's file is read again from the start for every import.
        BankImport::openPackageFile(m_path->text());
    } catch (const DbError &e) {
        m_import->setEnabled(true);
        ShowInfo(e.text());
        return;
    }
    // The lambdas capture by reference, so failedGid and progress are read after run has returned
    // its Outcome.
    const Outcome r = m_task->run([&failedGid](WorkProgress &progress) {
        return BankImport::importPackage([&progress](int done, int total) { return progress.step(done, total); },
                                         &failedGid);
    });
    // The file is closed on success and on failure alike, so the next import has to open it again.
    BankImport::closeFile();
    m_import->setEnabled(true);
    // A successful import shows nothing; a failed one shows the outcome and then the gid that
    // failed.
    if (!r.ok) {
        ShowOutcome(r);
        ShowInfo(failedGid);
    }
}

} // namespace lv
