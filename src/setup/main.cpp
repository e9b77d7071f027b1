#include "setup/SetupTool.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lvsetup"));
    return lv::runSetup(QCoreApplication::arguments());
}
