#include "bank/CompareEngine.h"

#include "core/Base64.h"
#include "core/SealedValues.h"
#include "core/Settings.h"
#include "core/TextCodec.h"

#include "core/Processes.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace lv::CompareEngine {

QString programName()
{
    return QStringLiteral("dupscan");
}

QStringList downloadFiles()
{
    return {programName(), QStringLiteral("lexicon.txt"), QStringLiteral("skipwords.txt"), driverRepairName(),
            QStringLiteral("dbdrvsetup")};
}

QStringList requiredFiles()
{
    return {programName(), QStringLiteral("a.txt"), QStringLiteral("lexicon.txt"), QStringLiteral("skipwords.txt")};
}

QString driverRepairName()
{
    return QStringLiteral("dbfix.sh");
}

QString installedDir()
{
    QString dir = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

QStringList installedFiles()
{
    return {programName(), QStringLiteral("lexicon.txt"), QStringLiteral("skipwords.txt"), driverRepairName()};
}

bool isInstalledFile(const QString &dir, const QString &fileName, const QString &installed)
{
    const QString own = QFileInfo(installed + fileName).canonicalFilePath();
    return !own.isEmpty() && QFileInfo(dir + fileName).canonicalFilePath() == own;
}

bool hasInstalledEngine(const QString &dir, const QString &installed)
{
    return isInstalledFile(dir, programName(), installed);
}

bool linkInstalledEngine(const QString &dir, const QString &installed, QStringList *done, QString *error)
{
    const QString from = QFileInfo(installed).canonicalFilePath() + u'/';
    if (from.size() < 2 || QFileInfo(dir).canonicalFilePath() + u'/' == from || !QFileInfo::exists(from + programName()))
        return true;
    for (const QString &name : installedFiles()) {
        const QString source = from + name;
        const QString target = dir + name;
        if (!QFileInfo::exists(source))
            continue;
        const QFileInfo current(target);
        if (current.isSymLink() && current.symLinkTarget() == source)
            continue;
        if ((current.exists() || current.isSymLink()) && !QFile::remove(target)) {
            if (error)
                *error = QStringLiteral("无法替换 %1").arg(target);
            return false;
        }
        if (!QFile::link(source, target)) {
            if (error)
                *error = QStringLiteral("无法建立链接 %1 -> %2").arg(target, source);
            return false;
        }
        if (done)
            *done << name;
    }
    if (QFileInfo::exists(dir + QStringLiteral("a.txt")))
        return true;
    if (!writeSettingsFile(dir, currentSettings(), error))
        return false;
    if (done)
        *done << QStringLiteral("a.txt");
    return true;
}

QString digestKey(const QString &fileName)
{
    if (fileName == programName())
        return QStringLiteral("dupscansha");
    if (fileName == driverRepairName())
        return QStringLiteral("dbfixsha");
    if (fileName == QStringLiteral("dbdrvsetup"))
        return QStringLiteral("dbdrvsha");
    return {};
}

QString sha256Hex(const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

Digest checkDigest(const QString &fileName, const QByteArray &content)
{
    const QString key = digestKey(fileName);
    if (key.isEmpty())
        return Digest::Ok;
    const QString expected = ReadIni(QStringLiteral("cmp"), key).trimmed();
    if (expected.isEmpty())
        return Digest::NotConfigured;
    return expected.compare(sha256Hex(content), Qt::CaseInsensitive) == 0 ? Digest::Ok : Digest::Mismatch;
}

QString digestMessage(const QString &fileName, Digest result)
{
    if (result == Digest::NotConfigured)
        return QStringLiteral("%1 未设置校验值（系统设置 [cmp] %2），不能保存或运行此文件").arg(fileName, digestKey(fileName));
    return QStringLiteral("%1 校验失败，文件可能已被篡改，不能保存或运行此文件").arg(fileName);
}

QByteArray Settings::encode() const
{
    QStringList lines;
    if (server) {
        QString sealed = protectText(password, ProtectScope::Machine);
        sealed.remove(u'\r');
        sealed.remove(u'\n');
        lines << QStringLiteral("1") << address << login << sealed;
    } else {
        lines << QStringLiteral("2");
    }
    return toGbk(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

bool Settings::decode(const QByteArray &bytes, Settings *settings, QString *error)
{
    *settings = Settings();
    if (bytes.size() > 64 * 1024) {
        *error = QStringLiteral("a.txt 过大");
        return false;
    }
    QStringList lines = fromGbk(bytes).split(u'\n');
    for (QString &l : lines)
        l = l.trimmed();
    const QString mode = lines.value(0);
    if (mode == QStringLiteral("2"))
        return true;
    if (mode != QStringLiteral("1") || lines.value(1).isEmpty()) {
        *error = QStringLiteral("a.txt 内容无效");
        return false;
    }
    settings->server = true;
    settings->address = lines.value(1);
    settings->login = lines.value(2);
    const QString sealed = lines.value(3);
    if (!sealed.isEmpty()) {
        bool broken = false;
        settings->password = unprotectText(sealed, ProtectScope::Machine, &broken);
        if (broken) {
            *error = brokenSealText(QStringLiteral("a.txt "));
            return false;
        }
        if (settings->password.isEmpty()) {
            *error = QStringLiteral("a.txt 中的密码无法解密");
            return false;
        }
    }
    return true;
}

ConnectionSettings Settings::connection(const QString &programDir) const
{
    if (!server)
        return ConnectionSettings::local(programDir + QStringLiteral("db/db.sqlite"));
    return ConnectionSettings::atServer(address, login, password);
}

Settings currentSettings()
{
    const ConnectionSettings c = ConnectionSettings::fromIni();
    Settings s;
    s.server = c.server;
    if (s.server) {
        s.address = DecodeBase64(ReadIni(QStringLiteral("db"), QStringLiteral("ip"))).trimmed();
        s.login = c.login;
        s.password = c.password;
    }
    return s;
}

bool writeSettingsFile(const QString &dir, const Settings &settings, QString *error)
{
    QSaveFile f(dir + QStringLiteral("a.txt"));
    if (!f.open(QIODevice::WriteOnly) || f.write(settings.encode()) < 0 || !f.commit()) {
        *error = f.errorString();
        return false;
    }
    return true;
}

bool readSettingsFile(const QString &dir, Settings *settings, QString *error)
{
    // Opened without waiting and read only when it is a regular file: a pipe or a device in its
    // place would block the engine for good.
    const QByteArray path = QFile::encodeName(dir + QStringLiteral("a.txt"));
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("找不到 a.txt");
        return false;
    }
    struct stat st = {};
    QFile f;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("a.txt 不是普通文件");
        return false;
    }
    return Settings::decode(f.read(64 * 1024 + 1), settings, error);
}

qint64 runningEngine(const QString &dir)
{
    QLockFile lock(dir + QStringLiteral("dupscan.lock"));
    qint64 pid = 0;
    QString host, app;
    if (!lock.getLockInfo(&pid, &host, &app) || pid <= 0)
        return 0;
    QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (exe.endsWith(QStringLiteral(" (deleted)")))
        exe.chop(10);
    if (QFileInfo(exe).fileName() != programName())
        return 0;
    // A process that has ended but not been reaped yet still has its exe link.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray s = stat.readAll();
        const qsizetype close = s.lastIndexOf(')');
        if (close > 0 && close + 2 < s.size() && s.at(close + 2) == 'Z')
            return 0;
    }
    return pid;
}

bool startEngine(const QString &dir)
{
    return RunProgram(dir + programName(), {dir}, dir);
}

void stopEngine(const QString &dir)
{
    const qint64 pid = runningEngine(dir);
    if (pid <= 0)
        return;
    ::kill(pid_t(pid), SIGTERM);
    QElapsedTimer t;
    t.start();
    while (runningEngine(dir) == pid && t.elapsed() < 5000)
        QThread::msleep(25);
    if (runningEngine(dir) == pid)
        ::kill(pid_t(pid), SIGKILL);
}

bool writeFailureFile(const QString &dir, const QString &reason)
{
    QSaveFile f(dir + QStringLiteral("b.txt"));
    return f.open(QIODevice::WriteOnly) && f.write(toGbk(reason + QStringLiteral("\r\n"))) >= 0 && f.commit();
}

} // namespace lv::CompareEngine
