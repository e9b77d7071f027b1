/*
 * Copies messages from the program's own logging categories into a size-limited log file and still
 * passes every message on to the handler that was installed before. One process-wide LogState
 * holds the path, size limit, number of kept files and the previous handler. install() must run
 * first: it sets these values and puts handler() in place, and uninstall() puts the previous
 * handler back. The mutex covers rotating the files and appending to them, so lines from several
 * threads are neither interleaved nor lost while the files are renamed.
 */
#include "core/Log.h"

#include "core/Clock.h"
#include "core/FileModes.h"
#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {

// The "lorvane." prefix of these category names is what lets handler() pick their messages out for
// the log file.
Q_LOGGING_CATEGORY(lcDatabase, "lorvane.db")
Q_LOGGING_CATEGORY(lcFiles, "lorvane.files")

namespace {

// Shared by install(), uninstall() and every call of handler(); path, maxBytes and keep are only
// changed or used with mutex held.
struct LogState
{
    QMutex mutex;
    QString path;
    qint64 maxBytes = 0;
    int keep = 0;
    QtMessageHandler previous = nullptr;
    bool installed = false;
};

// A function-local static, so the state exists before the first message arrives, whatever the
// order of static initialisation.
LogState &state()
{
    static LogState s;
    return s;
}

// Shifts the numbered files up by one, oldest first so no rename lands on a file still needed:
// with keep 3 it removes .3, renames .2 to .3 and .1 to .2, then the live log to .1.
void rotate(const LogState &s)
{
    QFile::remove(s.path + u'.' + QString::number(s.keep));
    for (int i = s.keep - 1; i >= 1; --i)
        QFile::rename(s.path + u'.' + QString::number(i), s.path + u'.' + QString::number(i + 1));
    QFile::rename(s.path, s.path + QStringLiteral(".1"));
}

// Called by Qt for every message; it ignores other categories and never throws, so a failure to
// write only loses the line.
void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogState &s = state();
    const QtMessageHandler previous = s.previous;
    if (context.category && QByteArray(context.category).startsWith("lorvane.")) {
        // Indexed by QtMsgType (debug 0 to info 4); qBound keeps any other value inside the array.
        static const char *const levels[] = {"debug", "warning", "critical", "fatal", "info"};
        const QByteArray line = Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8() + ' '
            + levels[qBound(0, int(type), 4)] + ' ' + context.category + ": " + message.toUtf8() + '\n';
        const QMutexLocker lock(&s.mutex);
        // Rotates before a write would pass the limit: with maxBytes 1048576, a 1048500-byte log
        // and a 100-byte line, the log becomes .1 first.
        if (QFileInfo(s.path).size() + line.size() > s.maxBytes && QFileInfo::exists(s.path))
            rotate(s);
        // A new log is its owner's alone, like the bank whose statements it records.
        const int fd = ::open(QFile::encodeName(s.path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
        QFile file;
        // The handle passes to QFile, which closes it; when the open fails the descriptor is
        // closed here instead.
        if (fd >= 0 && file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle))
            file.write(line);
        else if (fd >= 0)
            ::close(fd);
    }
    // Read before the lock, so the previous handler runs outside the mutex.
    if (previous)
        previous(type, context, message);
}

} // namespace

QString LogFile::defaultPath()
{
    return ExeDir() + QStringLiteral("log/lorvane.log");
}

// Calling it again only changes the path and limits; the handler is installed once, so the saved
// previous handler is never replaced by handler() itself.
void LogFile::install(const QString &path, qint64 maxBytes, int keep)
{
    LogState &s = state();
    {
        const QMutexLocker lock(&s.mutex);
        s.path = path;
        s.maxBytes = maxBytes;
        // At least one older file is always kept.
        s.keep = qMax(1, keep);
    }
    FileModes::makePrivateDir(QFileInfo(path).absolutePath());
    if (!s.installed) {
        s.previous = qInstallMessageHandler(handler);
        s.installed = true;
    }
}

void LogFile::uninstall()
{
    LogState &s = state();
    if (!s.installed)
        return;
    qInstallMessageHandler(s.previous);
    s.previous = nullptr;
    s.installed = false;
}

} // namespace lv
