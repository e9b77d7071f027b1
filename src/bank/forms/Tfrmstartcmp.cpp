/*
 * Manages an external comparison engine kept beside the executable. The widget can start and stop
 * the engine, reveal it for manual starting, run a driver repair script, or download its files.
 * showState enables the buttons from which files exist, and reflectRunning updates the toggle
 * caption whenever the widget is shown or activated. A download removes the old files, then
 * fetchAll fetches each file from the configured address, checks its digest, writes it, and
 * finally writes a settings file. m_failure carries the last error text from passesCheck or
 * fetchAll to the message shown by download.
 */
#include "bank/forms/Tfrmstartcmp.h"

#include "bank/CompareEngine.h"
#include "bank/forms/EngineDownload.h"
#include "core/Processes.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "core/forms/GuiSupport.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace lv {

namespace {

// With autoDefault off, none of these buttons becomes the default button that Enter presses when
// the widget sits in a dialog.
QPushButton *button(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

Tfrmstartcmp::Tfrmstartcmp(QWidget *parent)
    : QWidget(parent)
    , m_download(new EngineDownload(this))
{
    setObjectName(QStringLiteral("Tfrmstartcmp"));
    setWindowTitle(tr("智能比对"));

    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("pnlhint"));
    m_hint->setWordWrap(true);

    m_panel1 = new QWidget(this);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    m_toggle = button(QStringLiteral("BitBtn1"), tr("系统开启"), m_panel1);
    auto *manual = button(QStringLiteral("BitBtn2"), tr("人工开启"), m_panel1);
    auto *repair = button(QStringLiteral("BitBtn3"), tr("运行驱动补丁"), m_panel1);
    auto *row1 = new QHBoxLayout(m_panel1);
    row1->addWidget(m_toggle);
    row1->addWidget(manual);
    row1->addWidget(repair);
    row1->addStretch(1);

    m_panel2 = new QWidget(this);
    m_panel2->setObjectName(QStringLiteral("Panel2"));
    // The button is also kept in m_fetch, because showState enables it apart from the rest of
    // Panel2.
    auto *fetch = m_fetch = button(QStringLiteral("BitBtn6"), tr("下载"), m_panel2);
    m_progressText = new QLabel(m_panel2);
    m_progressText->setObjectName(QStringLiteral("Label1"));
    m_bar = new QProgressBar(m_panel2);
    m_bar->setObjectName(QStringLiteral("pb"));
    m_bar->setValue(0);
    m_bar->setAccessibleName(tr("下载进度"));
    auto *row2 = new QHBoxLayout(m_panel2);
    row2->addWidget(fetch);
    row2->addWidget(m_progressText);
    row2->addWidget(m_bar, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_hint);
    layout->addWidget(m_panel1);
    layout->addWidget(m_panel2);
    layout->addStretch(1);

    connect(m_toggle, &QPushButton::clicked, this, &Tfrmstartcmp::toggleEngine);
    connect(manual, &QPushButton::clicked, this, [] { ShowInExplorer(ExeDir() + CompareEngine::programName()); });
    // At most EngineDownload::MaxFileBytes are read for the check. The script runs through /bin/sh
    // only if the check passes; a failed check has already shown its own message.
    connect(repair, &QPushButton::clicked, this, [this] {
        const QString name = CompareEngine::driverRepairName();
        QFile f(ExeDir() + name);
        if (!f.open(QIODevice::ReadOnly)) {
            ShowInfo(tr("找不到%1").arg(name));
            return;
        }
        if (passesCheck(name, f.read(EngineDownload::MaxFileBytes)) && !RunProgram(QStringLiteral("/bin/sh"), {f.fileName()}, ExeDir()))
            ShowInfo(tr("无法运行%1").arg(name));
    });
    connect(fetch, &QPushButton::clicked, this, &Tfrmstartcmp::download);
    connect(m_download, &EngineDownload::started, this, [this](qint64 size) {
        // QProgressBar ranges are int, so a size of 3,000,000,000 bytes is clamped to
        // 2,147,483,647.
        m_bar->setRange(0, int(qMin<qint64>(size, INT_MAX)));
        m_bar->setValue(0);
    });
    connect(m_download, &EngineDownload::progress, this,
            [this](qint64 received) { m_bar->setValue(int(qMin<qint64>(received, m_bar->maximum()))); });

    showState();
}

void Tfrmstartcmp::showState()
{
    bool complete = true;
    // The check is complete only when every required file exists. Panel1's three buttons are
    // usable only then.
    for (const QString &f : CompareEngine::requiredFiles())
        complete = complete && QFileInfo::exists(ExeDir() + f);
    m_hint->setText(complete ? tr("您可以点击系统开启使用此功能，如果系统无法正常开启，请点击人工开启后双击main.exe开启此功能,或者重新下载")
                             : tr("您需要下载对比系统才能使用此功能，请点击下方的下载按钮"));
    EnableButtons(complete, m_panel1);
    // The engine installed with the program is the one that runs: nothing is downloaded over it.
    const bool installed = CompareEngine::hasInstalledEngine(ExeDir());
    m_fetch->setEnabled(!installed);
    m_fetch->setToolTip(installed ? tr("已使用随程序安装的对比系统") : QString());
}

// Only the "running" caption is set here. The caption goes back to 开启比对 only in toggleEngine,
// after a stop.
void Tfrmstartcmp::reflectRunning()
{
    if (CompareEngine::runningEngine(ExeDir()) > 0)
        m_toggle->setText(tr("关闭比对"));
}

void Tfrmstartcmp::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Re-checking on activation picks up an engine that was started outside this window while it
    // was in the background.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        reflectRunning();
}

void Tfrmstartcmp::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    reflectRunning();
}

// Returns true for the installed files without a digest check. On failure, the message is kept in
// m_failure and shown.
bool Tfrmstartcmp::passesCheck(const QString &name, const QByteArray &content)
{
    // The files installed with the program are trusted as the program itself is.
    if (CompareEngine::isInstalledFile(ExeDir(), name))
        return true;
    const CompareEngine::Digest result = CompareEngine::checkDigest(name, content);
    if (result == CompareEngine::Digest::Ok)
        return true;
    m_failure = CompareEngine::digestMessage(name, result);
    ShowInfo(m_failure);
    return false;
}

void Tfrmstartcmp::toggleEngine()
{
    const QString dir = ExeDir();
    if (CompareEngine::runningEngine(dir) > 0) {
        CompareEngine::stopEngine(dir);
        m_toggle->setText(tr("开启比对"));
        return;
    }
    // A non-empty refusal from the current settings is shown, and the engine is not started.
    if (const QString refused = CompareEngine::refusal(CompareEngine::currentSettings()); !refused.isEmpty()) {
        ShowInfo(refused);
        return;
    }
    QFile f(dir + CompareEngine::programName());
    if (!f.open(QIODevice::ReadOnly)) {
        ShowInfo(tr("找不到%1").arg(CompareEngine::programName()));
        return;
    }
    if (!passesCheck(CompareEngine::programName(), f.read(EngineDownload::MaxFileBytes)))
        return;
    if (!CompareEngine::startEngine(dir)) {
        ShowInfo(tr("无法启动%1").arg(CompareEngine::programName()));
        return;
    }
    m_toggle->setText(tr("关闭比对"));
}

void Tfrmstartcmp::download()
{
    // Both panels stay disabled for the whole download and are enabled again at the end, whatever
    // the outcome.
    EnableButtons(false, m_panel1);
    EnableButtons(false, m_panel2);
    const QString dir = ExeDir();
    bool removed = true;
    for (const QString &name : {CompareEngine::programName(), QStringLiteral("lexicon.txt"), QStringLiteral("skipwords.txt")}) {
        const QString path = dir + name;
        // Removal stops at the first file that cannot be deleted; that file is revealed for manual
        // deletion and nothing is fetched.
        if (QFileInfo::exists(path) && !QFile::remove(path)) {
            const QString shown = name == QStringLiteral("skipwords.txt") ? QStringLiteral("skipwords") : name;
            ShowInfo(tr("无法删除%1，系统将自动定位到这个文件，请手工删除").arg(shown));
            ShowInExplorer(path);
            removed = false;
            break;
        }
    }
    if (removed) {
        if (fetchAll()) {
            m_progressText->setText(tr("下载完成"));
            ShowInfo(tr("下载完成"));
        } else {
            ShowInfo(tr("文件下载出错:") + m_failure);
        }
    }
    EnableButtons(true, m_panel1);
    EnableButtons(true, m_panel2);
}

bool Tfrmstartcmp::fetchAll()
{
    const QString dir = ExeDir();
    // Trailing slashes are chopped before the path is added. For example, "host/path//" becomes
    // "host/path", and a file is then fetched from "host/path/download/" plus its name.
    QString base = ReadIni(QStringLiteral("cmp"), QStringLiteral("url")).trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    static const QStringList ordinals{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四"),
                                      QStringLiteral("五")};
    const QStringList files = CompareEngine::downloadFiles();
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString &name = files.at(i);
        // ordinals.value(i) returns an empty string past the fifth file, so a sixth file would
        // show no ordinal.
        m_progressText->setText(tr("正在下载第%1个文件，共%2个").arg(ordinals.value(i)).arg(files.size()));
        // The bar falls back to 0..100 until the started signal sets the real size for this file.
        m_bar->setRange(0, 100);
        m_bar->setValue(0);
        QByteArray content;
        const bool ok = m_download->fetch(base + QStringLiteral("/download/") + name, &content);
        m_bar->setValue(0);
        if (!ok) {
            m_failure = m_download->errorClass() + u':' + m_download->errorText();
            return false;
        }
        // The digest is checked before anything is written, so content that fails the check never
        // replaces a file on disk.
        const CompareEngine::Digest check = CompareEngine::checkDigest(name, content);
        if (check != CompareEngine::Digest::Ok) {
            m_failure = QStringLiteral("EDigestError:") + CompareEngine::digestMessage(name, check);
            return false;
        }
        QSaveFile out(dir + name);
        // QSaveFile writes to a temporary file and replaces the target only on commit. A failed
        // write leaves the previous state, which is no file, because download removed it.
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit()) {
            m_failure = QStringLiteral("EFileError:") + name + QStringLiteral(": ") + out.errorString();
            return false;
        }
        // Files that have a digest key are given execute permission for owner, group and others.
        if (!CompareEngine::digestKey(name).isEmpty())
            QFile::setPermissions(dir + name, QFile::permissions(dir + name) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    }
    QString error;
    // The settings file is written only after every file arrived intact. Its error is reported
    // with the fixed "EFileError:a.txt: " prefix.
    if (!CompareEngine::writeSettingsFile(dir, CompareEngine::currentSettings(), &error)) {
        m_failure = QStringLiteral("EFileError:a.txt: ") + error;
        return false;
    }
    return true;
}

} // namespace lv
