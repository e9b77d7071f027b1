#pragma once
#include <QStringList>

namespace lv {

// The installation tool: lays out a program directory, creates the local bank, writes the
// protected settings and prepares a server bank. Returns the process exit code.
int runSetup(const QStringList &arguments);

} // namespace lv
