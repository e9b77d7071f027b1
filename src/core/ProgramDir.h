#pragma once
#include <QString>
#include <QStringList>

namespace lv {

// Folder of the running program with a trailing slash, or the folder LORVANE_HOME names.
QString ExeDir();
// The settings file sys.ini in that folder, shared by every program of the system.
QString SysIniPath();

QString ReadIni(const QString &section, const QString &key);
// What is wrong with sys.ini (encoding, undecodable values), to be said once at start.
QStringList SettingsProblems();
bool WriteIni(const QString &section, const QString &key, const QString &value);

} // namespace lv
