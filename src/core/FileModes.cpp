/*
 * Keeps the program's files private to their owner. New directories are made with mode 0700 and
 * new files with 0600. Existing files that group or others can reach are narrowed to the owner,
 * and each change is logged. narrowProgramFiles applies this to machine.key and to the files
 * directly inside db, temple/db and log.
 */
#include "core/FileModes.h"

#include "core/Log.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::FileModes {

bool makePrivateDir(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).absolutePath();
    // Missing ancestors are made first, each with 0700, and ancestors that already exist are left
    // as they are. The recursion ends at the root, whose parent is itself.
    if (parent != clean && !makePrivateDir(parent))
        return false;
    // A directory another process created in the meantime still counts as success.
    return ::mkdir(QFile::encodeName(clean).constData(), S_IRWXU) == 0 || QFileInfo(clean).isDir();
}

bool makePrivateFile(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL only ever creates a new file. An existing file keeps its content and only has its
    // mode narrowed.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno == EEXIST && narrow(path))
        return true;
    if (error)
        *error = QStringLiteral("无法建立文件 %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

bool narrow(const QString &path)
{
    struct stat st = {};
    const QByteArray name = QFile::encodeName(path);
    // lstat does not follow a symbolic link. A link, a missing path, a non-regular file or an
    // already private file needs nothing, so the result is true.
    if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0)
        return true;
    // This keeps the owner's bits, adds owner read and write, and drops the rest: 0644 becomes
    // 0600 and 0755 becomes 0700.
    const mode_t mode = st.st_mode & (S_IRUSR | S_IWUSR | S_IXUSR);
    if (::chmod(name.constData(), mode | S_IRUSR | S_IWUSR) != 0) {
        qCWarning(lcFiles, "无法收紧 %s 的权限 (%o): %s", name.constData(), unsigned(st.st_mode & 0777), std::strerror(errno));
        return false;
    }
    qCWarning(lcFiles, "%s 可被其他用户访问 (%o)，已改为仅所有者可读写", name.constData(), unsigned(st.st_mode & 0777));
    return true;
}

void narrowProgramFiles(const QString &programDir)
{
    const QDir dir(programDir);
    narrow(dir.filePath(QStringLiteral("machine.key")));
    for (const char *sub : {"db", "temple/db", "log"}) {
        const QDir folder(dir.filePath(QString::fromLatin1(sub)));
        // Only files directly in each folder are checked, not subfolders. A missing folder gives
        // an empty list.
        for (const QFileInfo &f : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
            narrow(f.absoluteFilePath());
    }
}

} // namespace lv::FileModes
