/*
 * Implements the files the main program and the compare engine share in the program directory.
 * Settings travel as GBK lines in a.txt, with the password sealed by protectText on writing and
 * unsealed on reading. decode turns away oversized or malformed content. runningEngine checks the
 * process named in the lock file against /proc, so a stale lock or a reused process id does not
 * count as a running engine.
 */
#include "core/EngineContract.h"

#include "core/SealedValues.h"
#include "core/ServerRights.h"
#include "core/Settings.h"
#include "core/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::CompareEngine {

QString programName()
{
    return QStringLiteral("dupscan");
}

QString lockFileName()
{
    return QStringLiteral("dupscan.lock");
}

QString failureFileName()
{
    return QStringLiteral("b.txt");
}

QByteArray Settings::encode() const
{
    QStringList lines;
    if (server) {
        // Line breaks are removed from the sealed value so it fits on the single fourth line that
        // decode reads.
        QString sealed = protectText(password, ProtectScope::Machine);
        sealed.remove(u'\r');
        sealed.remove(u'\n');
        lines << QStringLiteral("1") << address << login << sealed;
    } else {
        lines << QStringLiteral("2");
    }
    // Lines end in CR LF; decode splits on LF and trims, which drops the CR.
    return toGbk(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

bool Settings::decode(const QByteArray &bytes, Settings *settings, QString *error)
{
    *settings = Settings();
    // readSettingsFile reads one byte past this limit, so a larger file fails here instead of
    // being cut short.
    if (bytes.size() > 64 * 1024) {
        *error = QStringLiteral("a.txt 过大");
        return false;
    }
    QStringList lines = fromGbk(bytes).split(u'\n');
    for (QString &l : lines)
        l = l.trimmed();
    // lines.value gives an empty string for a missing line, so a short file cannot index past the
    // end. Mode "1" needs an address, but the login and the password line may be empty.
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
        // A sealed value that is damaged and one that unseals to nothing give different messages.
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

QString refusal(const Settings &settings)
{
    if (!settings.server)
        return {};
    // The empty program directory is never used, because the server branch ignores it. Only a
    // login equal to that database's gate role is refused.
    const ConnectionSettings c = settings.connection(QString());
    if (c.login != ServerRights::groupRole(c.database, QStringLiteral("gate")))
        return {};
    return QStringLiteral("本机是工作站，只有工作站登录，不能运行%1。请在管理员的计算机（执行 lvsetup --server 的计算机）上开启比对")
        .arg(programName());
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
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("找不到 a.txt");
        return false;
    }
    struct stat st = {};
    QFile f;
    // Before QFile owns the descriptor it has to be closed here. After a successful open,
    // AutoCloseHandle closes it with f.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("a.txt 不是普通文件");
        return false;
    }
    // It reads at most 64 KiB plus one byte, which is enough for decode's size check to see an
    // oversized file.
    return Settings::decode(f.read(64 * 1024 + 1), settings, error);
}

qint64 runningEngine(const QString &dir)
{
    QLockFile lock(dir + lockFileName());
    qint64 pid = 0;
    QString host, app;
    // A missing lock file, unreadable lock info or no pid means no engine.
    if (!lock.getLockInfo(&pid, &host, &app) || pid <= 0)
        return 0;
    QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    // The link of a process whose binary was replaced ends in " (deleted)", which is 10
    // characters. Cutting them leaves the real name.
    if (exe.endsWith(QStringLiteral(" (deleted)")))
        exe.chop(10);
    // A pid that now belongs to another program does not count.
    if (QFileInfo(exe).fileName() != programName())
        return 0;
    // A process that has ended but not been reaped yet still has its exe link.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray s = stat.readAll();
        // The command name in parentheses may itself hold ")" or blanks, so the last ")" is used;
        // the state letter follows it after one blank. In "123 (dupscan) Z", ")" is at 12 and Z at
        // 14.
        const qsizetype close = s.lastIndexOf(')');
        if (close > 0 && close + 2 < s.size() && s.at(close + 2) == 'Z')
            return 0;
    }
    return pid;
}

bool writeFailureFile(const QString &dir, const QString &reason)
{
    QSaveFile f(dir + failureFileName());
    // The reason is written in GBK and ends in CR LF, like a.txt.
    return f.open(QIODevice::WriteOnly) && f.write(toGbk(reason + QStringLiteral("\r\n"))) >= 0 && f.commit();
}

} // namespace lv::CompareEngine
