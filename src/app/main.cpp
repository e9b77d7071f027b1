#include "bank/CompareEngine.h"
#include "core/FileModes.h"
#include "core/ForeignBank.h"
#include "core/Log.h"
#include "core/MainData.h"
#include "core/Processes.h"
#include "core/Prompter.h"
#include "core/SearchIndex.h"
#include "core/Settings.h"
#include "core/forms/AppFont.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/KeyboardAccess.h"
#include "core/forms/TfrmLogin.h"
#include "core/forms/WidgetPrompter.h"
#include "transfer/BankBackup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <future>

int main(int argc, char *argv[])
{
    // Window geometry is read through X11 by both programs, so they run on xcb (XWayland on a
    // Wayland desktop).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lorvane"));
    QApplication::setApplicationDisplayName(lv::AppTitle());
    // The layouts a bank is checked against are made by running the creation script on a private
    // in-memory database: made on the other processor while the login window is built, they are
    // ready when the bank opens.
    auto layouts = std::async(std::launch::async, [] {
        lv::ForeignBank::bankTables();
        lv::SearchIndex::tables();
    });

    QTranslator qtbase;
    if (qtbase.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtbase);
    lv::SetupAppFont();
    lv::InstallKeyboardAccess();

    // Failed statements are written to log/lorvane.log beside the program.
    lv::LogFile::install();
    lv::FileModes::narrowProgramFiles(lv::ExeDir());
    // An upgrade of the installed programs reaches the program directory's engine links here.
    QString error;
    if (!lv::CompareEngine::linkInstalledEngine(lv::ExeDir(), lv::CompareEngine::installedDir(), nullptr, &error))
        qCWarning(lv::lcDatabase) << error;

    lv::WidgetPrompter prompter;
    lv::Prompter::install(&prompter);

    int rc = 0;
    {
        lv::TfrmLogin login;
        // Message boxes and dialogs carry the skin as well as the forms.
        app.setStyleSheet(lv::skinStyleSheet());
        // A backup or restore killed half-way left a copy as large as the bank.
        lv::BankBackup::removeLeftovers(lv::ExeDir() + QStringLiteral("db/"));
        layouts.wait();
        // The bank's page-by-page check runs beside the login window.
        lv::OpenBankAtStart(&login);
        login.show();
        rc = QApplication::exec();
    }
    lv::KillProcess(QStringLiteral("seekpane"));
    lv::TMainData::reset();
    lv::Prompter::install(nullptr);
    return rc;
}
