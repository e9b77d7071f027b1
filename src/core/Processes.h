#pragma once
#include <QString>
#include <QStringList>

namespace lv {

// Process id of the first running process whose executable name or path equals name (ignoring
// case, and ignoring a ".exe" ending on either side); 0 when none.
qint64 FindProcess(const QString &name);
// Ends every such process (SIGTERM, then SIGKILL after a short wait); returns how many matched.
int KillProcess(const QString &name);
// Starts a program without waiting; false when it cannot be started.
bool RunProgram(const QString &program, const QStringList &arguments = {}, const QString &workingDir = {});

} // namespace lv
