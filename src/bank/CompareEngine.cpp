/*
 * Lists the compare engine's files, links the installed engine into a program directory, checks
 * program files against SHA-256 values kept in the [cmp] section of sys.ini, and starts or stops
 * the engine process. digestKey maps a program file to its ini key, and checkDigest reads the
 * expected value under that key and compares it with the file's hash. linkInstalledEngine compares
 * canonical paths to tell whether the two folders are one. It then puts a symbolic link in place
 * of each engine file and writes a.txt from currentSettings only when a.txt is absent. stopEngine
 * sends SIGTERM, polls for up to five seconds, then sends SIGKILL.
 */
#include "bank/CompareEngine.h"

#include "core/Base64.h"
#include "core/Processes.h"
#include "core/Settings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace lv::CompareEngine {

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
    // canonicalFilePath resolves links, so isInstalledFile and linkInstalledEngine compare real
    // locations rather than spellings of the same path.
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
    // canonicalFilePath is empty for a file that does not exist, so without this check a file
    // missing from both folders would count as installed.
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
    // A missing installed folder gives an empty canonical path, so from is just "/" with size 1,
    // and the call succeeds having changed nothing.
    if (from.size() < 2 || QFileInfo(dir).canonicalFilePath() + u'/' == from || !QFileInfo::exists(from + programName()))
        return true;
    for (const QString &name : installedFiles()) {
        const QString source = from + name;
        const QString target = dir + name;
        if (!QFileInfo::exists(source))
            continue;
        const QFileInfo current(target);
        // A link that already points at the installed file is left alone, so repeated calls change
        // nothing and add nothing to done.
        if (current.isSymLink() && current.symLinkTarget() == source)
            continue;
        // exists() follows links and is false for a dangling link, so isSymLink is checked too and
        // such a link is removed before relinking.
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
    // An existing a.txt is kept, so settings already written for this directory are not
    // overwritten.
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
    // Only the three program files have keys; the empty key of every other file makes checkDigest
    // answer Ok without reading sys.ini.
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
    // Surrounding whitespace in sys.ini is ignored. An empty value counts as NotConfigured and
    // refuses the file rather than letting it pass.
    const QString expected = ReadIni(QStringLiteral("cmp"), key).trimmed();
    if (expected.isEmpty())
        return Digest::NotConfigured;
    // toHex gives lowercase digits, so an uppercase value in sys.ini still matches.
    return expected.compare(sha256Hex(content), Qt::CaseInsensitive) == 0 ? Digest::Ok : Digest::Mismatch;
}

QString digestMessage(const QString &fileName, Digest result)
{
    // Every result other than NotConfigured gets the tampering text, including Ok, so callers ask
    // for a message only after a failed check.
    if (result == Digest::NotConfigured)
        return QStringLiteral("%1 未设置校验值（系统设置 [cmp] %2），不能保存或运行此文件").arg(fileName, digestKey(fileName));
    return QStringLiteral("%1 校验失败，文件可能已被篡改，不能保存或运行此文件").arg(fileName);
}

Settings currentSettings()
{
    const ConnectionSettings c = ConnectionSettings::fromIni();
    Settings s;
    s.server = c.server;
    // Address and credentials are filled only in server mode; otherwise the default Settings go
    // out with server false.
    if (s.server) {
        s.address = DecodeBase64(ReadIni(QStringLiteral("db"), QStringLiteral("ip"))).trimmed();
        s.login = c.login;
        s.password = c.password;
    }
    return s;
}

bool startEngine(const QString &dir)
{
    // The directory is both the engine's only argument and its working directory.
    return RunProgram(dir + programName(), {dir}, dir);
}

void stopEngine(const QString &dir)
{
    const qint64 pid = runningEngine(dir);
    // Zero or a negative pid means no engine is running there.
    if (pid <= 0)
        return;
    ::kill(pid_t(pid), SIGTERM);
    QElapsedTimer t;
    t.start();
    // Polls every 25 ms; the loop also ends as soon as runningEngine reports no process or a
    // different one.
    while (runningEngine(dir) == pid && t.elapsed() < 5000)
        QThread::msleep(25);
    // Kills only when the same pid is still the directory's engine after the wait.
    if (runningEngine(dir) == pid)
        ::kill(pid_t(pid), SIGKILL);
}

} // namespace lv::CompareEngine
