// lvmath: typesets formulas for lorvane (see MathPage). Started by lorvane as needed and ended
// when its standard input closes.
#include "mathpane/MathPage.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A page nobody sees would otherwise have its timers slowed to one a second.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --disable-background-timer-throttling --disable-renderer-backgrounding --disable-gpu";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1"); // Chromium refuses to start sandboxed as root
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);

    lv::mathpane::MathPage page;
    QObject::connect(&page, &lv::mathpane::MathPage::answered, [](const QByteArray &line) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, n);
        // A line longer than any request may be is dropped rather than kept growing.
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            page.request(pending.left(end));
            pending.remove(0, end + 1);
        }
        if (pending.size() > 1024 * 1024)
            pending.clear();
    });
    return app.exec();
}
