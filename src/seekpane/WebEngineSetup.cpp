/*
 * Sets environment variables and the shared OpenGL attribute, all of which must happen before
 * QApplication is built.
 */
#include "seekpane/WebEngineSetup.h"

#include <QCoreApplication>

#include <unistd.h>

namespace lv::seekpane {

void PrepareWebEngine()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace lv::seekpane
