// The yardstick of startup_bench: a Qt widgets program that shows one window with a line of text.
#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("你好"));
    label.show();
    return QApplication::exec();
}
