/*
 * Locates the program folder and reads and writes the shared sys.ini there, opening a new IniFile
 * on its path for every call.
 */
#include "core/ProgramDir.h"

#include "core/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace lv {

QString ExeDir()
{
    QString dir = qEnvironmentVariable("LORVANE_HOME");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    // cleanPath drops a trailing slash, which is then put back: "/opt/lv/" becomes "/opt/lv" and
    // then "/opt/lv/" again.
    dir = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

QString SysIniPath()
{
    return ExeDir() + QStringLiteral("sys.ini");
}

QString ReadIni(const QString &section, const QString &key)
{
    return IniFile(SysIniPath()).read(section, key);
}

QStringList SettingsProblems()
{
    return IniFile(SysIniPath()).problems();
}

bool WriteIni(const QString &section, const QString &key, const QString &value)
{
    return IniFile(SysIniPath()).write(section, key, value);
}

} // namespace lv
