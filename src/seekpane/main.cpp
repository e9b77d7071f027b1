/*
 * Starts the helper. It prepares the browser engine, builds the window with a reporter that prints
 * to stderr and opens a warning box, and ends the event loop with code 0 when the window reports
 * that the question window changed.
 */
#include "seekpane/TForm1.h"
#include "seekpane/WebEngineSetup.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char *argv[])
{
    lv::seekpane::PrepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("seekpane"));

    // Errors are shown without blocking, so the search still runs and the watch still ticks.
    const auto report = [](const QString &message) {
        std::fprintf(stderr, "seekpane: %s\n", message.toLocal8Bit().constData());
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("题库管理V1.0"), message, QMessageBox::Ok);
        // Each box deletes itself when closed, so repeated reports do not build up.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
        box->show();
    };
    lv::seekpane::TForm1 form(report);
    QObject::connect(&form, &lv::seekpane::TForm1::finished, &app, [] { QCoreApplication::exit(0); });
    form.show();
    return QApplication::exec();
}
