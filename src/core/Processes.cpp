/*
 * Finds, ends and starts processes on Linux by reading /proc. findAll scans each numeric entry
 * except this program's own pid and asks matches whether its executable fits the wanted name.
 * FindProcess takes the first hit; KillProcess signals them all, then polls each with alive.
 */
#include "core/Processes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace lv {
namespace {

QString stripExe(QString name)
{
    if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

bool matches(qint64 pid, const QString &wanted)
{
    const QString procDir = QStringLiteral("/proc/%1/").arg(pid);
    QString exe = QFileInfo(procDir + QStringLiteral("exe")).symLinkTarget();
    // The kernel marks a replaced or removed executable with this 10-character suffix.
    if (exe.endsWith(QStringLiteral(" (deleted)")))
        exe.chop(10);
    const QString want = stripExe(wanted);
    if (!exe.isEmpty()) {
        // Either the full path or the bare file name may match: "Foo.exe" fits /usr/bin/foo, since
        // both sides lose ".exe" and case is ignored.
        if (stripExe(exe).compare(want, Qt::CaseInsensitive) == 0
            || stripExe(QFileInfo(exe).fileName()).compare(want, Qt::CaseInsensitive) == 0)
            return true;
    }
    // Processes of other users hide their exe link; their command name is still readable.
    QFile comm(procDir + QStringLiteral("comm"));
    if (exe.isEmpty() && comm.open(QIODevice::ReadOnly)) {
        const QString name = QString::fromLocal8Bit(comm.readAll()).trimmed();
        // The kernel keeps only the first 15 characters of a command name, so the wanted name is
        // cut to match.
        return stripExe(name).compare(want.left(15), Qt::CaseInsensitive) == 0;
    }
    return false;
}

QList<qint64> findAll(const QString &name)
{
    QList<qint64> result;
    const qint64 self = getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (ok && pid != self && matches(pid, name))
            result << pid;
    }
    return result;
}

bool alive(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0)
        return false;
    // A zombie child still answers signal 0; its state says it is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray s = stat.readAll();
        // The state letter follows the ") " that closes the command name; the last ")" is used
        // because the name itself may hold one.
        const qsizetype close = s.lastIndexOf(')');
        if (close > 0 && close + 2 < s.size() && s.at(close + 2) == 'Z')
            return false;
    }
    return true;
}

} // namespace

qint64 FindProcess(const QString &name)
{
    const QList<qint64> pids = findAll(name);
    return pids.isEmpty() ? 0 : pids.first();
}

int KillProcess(const QString &name)
{
    const QList<qint64> pids = findAll(name);
    for (qint64 pid : pids)
        ::kill(pid_t(pid), SIGTERM);
    QElapsedTimer t;
    t.start();
    // One 1500 ms budget covers all processes, not each one: once it is spent, any still alive get
    // SIGKILL without further waiting.
    for (qint64 pid : pids) {
        while (alive(pid) && t.elapsed() < 1500)
            QThread::msleep(20);
        if (alive(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
    return int(pids.size());
}

bool RunProgram(const QString &program, const QStringList &arguments, const QString &workingDir)
{
    return QProcess::startDetached(program, arguments, workingDir);
}

} // namespace lv
