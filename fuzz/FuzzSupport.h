#pragma once
// Start-up shared by the fuzz targets: an application object on the offscreen platform and a
// private program directory, so the readers run as they do in the program without touching the
// user's files.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdlib>

namespace lvfuzz {

// Files the readers need are written per input: on a memory file system where there is one, so
// the fuzzer spends its time in the reader and not waiting for the disk.
inline QString workDir()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/lvfuzz-XXXXXX")
                                                                         : QDir::tempPath() + QStringLiteral("/lvfuzz-XXXXXX"));
    return dir.path() + QLatin1Char('/');
}

// gui: a QGuiApplication (documents, images, layout); otherwise a QCoreApplication.
inline void start(int *argc, char ***argv, bool gui)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("LORVANE_HOME", workDir().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", workDir().toLocal8Bit().constData(), 1);
    // Never destroyed: the process ends when the fuzzer is done.
    static QCoreApplication *app = gui ? new QGuiApplication(*argc, *argv) : new QCoreApplication(*argc, *argv);
    Q_UNUSED(app);
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace lvfuzz
