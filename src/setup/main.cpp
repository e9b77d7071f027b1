#include "core/Log.h"
#include "setup/SetupTool.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lvsetup"));
    // Files whose modes lvsetup narrows are named in the program directory's log.
    lv::LogFile::install();
    return lv::runSetup(QCoreApplication::arguments());
}
