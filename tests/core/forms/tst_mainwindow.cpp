/*
 * Drives the main window through a real login against a test bank: which menu items a role shows,
 * hosting one module at a time, switching accounts, the style items, the clock label, the
 * error-flag file and the ending of a process named seekpane. Every test logs in with TfrmLogin
 * and reaches the window through login.mainWindow(). A ScriptedPrompter in scope collects the
 * questions and infos shown and hands scripted answers to the questions. Two probe modules are
 * registered once for the whole run and count their closes in one shared static, so a test that
 * counts closes resets it first.
 */
#include "Fixtures.h"
#include "ScriptedPrompter.h"

#include "core/Clock.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/MenuCatalog.h"
#include "core/Processes.h"
#include "core/Settings.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/ModuleRegistry.h"
#include "core/forms/TfrmLogin.h"
#include "core/forms/TfrmMain.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace lv;

namespace {

// A module that records its close.
class ProbeModule final : public QWidget
{
public:
    // The caption becomes the module's window title, which the main window puts at the front of
    // its own title, so the tests can check that title by caption.
    explicit ProbeModule(QWidget *parent, const QString &caption)
        : QWidget(parent)
    {
        setWindowTitle(caption);
    }
    // Shared by both probe modules and every test; moduleHost sets it to 0 before counting.
    static int closes;

protected:
    // Counts each close event the module receives, including the one the main window sends when
    // another module replaces it or the window itself closes; the base handler still runs, so the
    // event keeps its default handling.
    void closeEvent(QCloseEvent *e) override
    {
        ++closes;
        QWidget::closeEvent(e);
    }
};
int ProbeModule::closes = 0;

// Adds one role row and one kx_rolemenu row per item, each with a fresh NewId(). Items are stored
// as written, so roleLimitsMenu can grant "AA" and "tfrmQuestionInput" and still see the catalog's
// "aa" and "Tfrmquestioninput" shown.
void makeRole(const QString &roleId, const QStringList &items)
{
    MainData().exec(QStringLiteral("insert into kx_role(id,rolename) values(:id,'角色')"), {{QStringLiteral("id"), roleId}});
    for (const QString &item : items)
        MainData().exec(QStringLiteral("insert into kx_rolemenu(id,roleid,controlname) values(:id,:r,:c)"),
                        {{QStringLiteral("id"), NewId()}, {QStringLiteral("r"), roleId}, {QStringLiteral("c"), item}});
}

// Makes a user whose name and true name are both name, with the password that logIn later passes
// as "123" and no approvals; the role id must match one made by makeRole.
void makeUser(const QString &name, const QString &roleId)
{
    MainData().exec(QStringLiteral("insert into kx_user(id,name,truename,pwd,roleid,approvenum,isalldata,attr) "
                                   "values(:id,:n,:n,:p,:r,0,0,'')"),
                    {{QStringLiteral("id"), NewId()}, {QStringLiteral("n"), name}, {QStringLiteral("p"), QStringLiteral("MTIz")},
                     {QStringLiteral("r"), roleId}}); // base64 of "123"
}

// Keeps the names of visible actions in MenuEntries() order, so the lists the tests compare are in
// catalog order; menuAction's result is used unchecked, so every catalog entry needs an action in
// the window.
QStringList visibleItems(TfrmMain &w)
{
    QStringList names;
    for (const MenuEntry &e : MenuEntries()) {
        QAction *a = w.menuAction(e.name);
        if (a->isVisible())
            names << e.name;
    }
    return names;
}

// Fills the login form's eName and ePassword edits by object name and presses login from code; the
// returned flag is the form's own verdict, and on success login.mainWindow() is the window the
// tests use.
bool logIn(TfrmLogin &login, const QString &name, const QString &password)
{
    login.findChild<QLineEdit *>(QStringLiteral("eName"))->setText(name);
    login.findChild<QLineEdit *>(QStringLiteral("ePassword"))->setText(password);
    return login.login();
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void adminSeesEveryItem();
    void roleLimitsMenu();
    void moduleHost();
    void everyMenuModuleOpens();
    void switchAccount();
    void styleItems();
    void clockAndErrorFlag();
    void seekpaneEnded();
};

// The names registered here in mixed case are later opened as "tfrmprobea" and "TfrmProbeB", so
// module lookup by name does not depend on case.
void TestMainWindow::initTestCase()
{
    ModuleRegistry::add(QStringLiteral("TfrmProbeA"), [](QWidget *p) { return new ProbeModule(p, QStringLiteral("模块甲")); });
    ModuleRegistry::add(QStringLiteral("TfrmProbeB"), [](QWidget *p) { return new ProbeModule(p, QStringLiteral("模块乙")); });
}

void TestMainWindow::adminSeesEveryItem()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    TfrmLogin login;
    QVERIFY(logIn(login, QStringLiteral("admin"), QStringLiteral("123456")));
    TfrmMain &w = *login.mainWindow();
    // Every catalog entry is visible for admin, so the count equals the catalog size.
    QCOMPARE(visibleItems(w).size(), int(MenuEntries().size()));
    QCOMPARE(w.windowTitle(), QStringLiteral("墨川智能题库系统"));
    QVERIFY(w.menuAction(QStringLiteral("w1"))->isChecked()); // the fresh skin is the standard one
    QVERIFY(!w.menuAction(QStringLiteral("N9"))->isChecked());
}

void TestMainWindow::roleLimitsMenu()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    // R1 grants a group and two items, while R2 grants only Tfrmcatalog without any group, which
    // is the case checked at the end.
    makeRole(QStringLiteral("R1"), {QStringLiteral("AA"), QStringLiteral("tfrmQuestionInput"), QStringLiteral("Tfrmcatalog")});
    makeRole(QStringLiteral("R2"), {QStringLiteral("Tfrmcatalog")});
    makeUser(QStringLiteral("t1"), QStringLiteral("R1"));
    makeUser(QStringLiteral("t2"), QStringLiteral("R2"));
    TfrmLogin login;
    QVERIFY(logIn(login, QStringLiteral("t1"), QStringLiteral("123")));
    QCOMPARE(visibleItems(*login.mainWindow()),
             QStringList({QStringLiteral("aa"), QStringLiteral("Tfrmcatalog"), QStringLiteral("Tfrmquestioninput")}));
    // N5 is not granted to R1, so it stays hidden.
    QVERIFY(!login.mainWindow()->menuAction(QStringLiteral("N5"))->isVisible());
    // An item without its group stays out of reach: the group is hidden.
    QVERIFY(logIn(login, QStringLiteral("t2"), QStringLiteral("123")));
    // Logging in again on the same form recomputes the menu for t2's role.
    QVERIFY(!login.mainWindow()->menuAction(QStringLiteral("aa"))->isVisible());
}

void TestMainWindow::moduleHost()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    TfrmLogin login;
    QVERIFY(logIn(login, QStringLiteral("admin"), QStringLiteral("123456")));
    TfrmMain &w = *login.mainWindow();
    ProbeModule::closes = 0;
    // Asked for in lower case; the probe registered as TfrmProbeA opens.
    QVERIFY(w.OpenModule(QStringLiteral("tfrmprobea")));
    QPointer<QWidget> first = w.hostedModule();
    QVERIFY(first);
    // The title is the hosted module's caption, a run of dashes and the version in brackets.
    QCOMPARE(w.windowTitle(), QStringLiteral("模块甲------------------------(v1.0.0.4)"));
    // The help address is built from the hosted module's caption.
    QCOMPARE(w.helpAddress(), QStringLiteral("http://www.lorvane.com/softhlp/模块甲.html"));
    // With no browser to start, 获取帮助 and the site button say so instead of doing nothing.
    SetUrlOpener([](const QUrl &) { return false; });
    w.findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    QCOMPARE(prompter.lastInfo(),
             QStringLiteral("无法启动浏览器，请在浏览器中手动打开：http://www.lorvane.com/softhlp/模块甲.html"));
    // With the web/site setting emptied, BitBtn3 reports that no address is set instead of trying
    // to open one.
    WriteIni(QStringLiteral("web"), QStringLiteral("site"), QString());
    w.findChild<QPushButton *>(QStringLiteral("BitBtn3"))->click();
    QCOMPARE(prompter.lastInfo(), QStringLiteral("没有设置网址，无法打开网页"));
    SetUrlOpener(nullptr);
    QVERIFY(w.OpenModule(QStringLiteral("TfrmProbeB")));
    // The QPointer turning null proves the first module was deleted, and the count of 1 proves it
    // got a close event first.
    QVERIFY(!first); // closed and deleted before the next one came
    QCOMPARE(ProbeModule::closes, 1);
    QCOMPARE(w.windowTitle(), QStringLiteral("模块乙------------------------(v1.0.0.4)"));
    QVERIFY(w.hostedModule()->isVisible());
    // 系统关闭 closes the window, and with it the hosted module, before the program ends.
    w.findChild<QPushButton *>(QStringLiteral("BitBtn2"))->click();
    // The second close comes from BitBtn2 closing the window along with its module.
    QCOMPARE(ProbeModule::closes, 2);
    QVERIFY(!w.hostedModule());
    // An unknown name fails, is named in the info, and leaves nothing hosted.
    QVERIFY(!w.OpenModule(QStringLiteral("TfrmNoSuchThing")));
    QVERIFY(prompter.lastInfo().contains(QStringLiteral("TfrmNoSuchThing")));
    QVERIFY(!w.hostedModule());
}

void TestMainWindow::everyMenuModuleOpens()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    TfrmLogin login;
    QVERIFY(logIn(login, QStringLiteral("admin"), QStringLiteral("123456")));
    TfrmMain &w = *login.mainWindow();
    int opened = 0;
    for (const MenuEntry &e : MenuEntries()) {
        // Only module entries with a registered factory are opened; other entries, and module
        // names with no factory, are passed over.
        if (e.kind != MenuEntry::Module || !ModuleRegistry::contains(e.name))
            continue;
        // Triggering the menu action is the path a user takes, so this also checks each action is
        // wired to its module.
        w.menuAction(e.name)->trigger();
        QVERIFY2(w.hostedModule(), qPrintable(e.name));
        QVERIFY2(!w.hostedModule()->windowTitle().isEmpty(), qPrintable(e.name));
        QVERIFY(w.windowTitle().startsWith(w.hostedModule()->windowTitle() + QStringLiteral("------------------------")));
        // A screen reader can name every input control of every module.
        const QList<QWidget *> inputs = w.hostedModule()->findChildren<QWidget *>();
        for (QWidget *input : inputs) {
            const bool isInput = qobject_cast<QLineEdit *>(input) || qobject_cast<QComboBox *>(input)
                || qobject_cast<QTextEdit *>(input) || qobject_cast<QPlainTextEdit *>(input)
                || qobject_cast<QAbstractSpinBox *>(input);
            // A line edit inside a combo box is skipped, since the combo box carries the name;
            // widgets with no parent widget are skipped too.
            if (isInput && input->parentWidget() && !qobject_cast<QComboBox *>(input->parentWidget()))
                QVERIFY2(!input->accessibleName().isEmpty(),
                         qPrintable(e.name + QStringLiteral(": ") + input->objectName() + u' ' + QString::fromLatin1(input->metaObject()->className())));
        }
        ++opened;
    }
    // The count is only logged; zero openable modules does not fail the test.
    qInfo("%d modules opened from the menu", opened);
}

void TestMainWindow::switchAccount()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    makeRole(QStringLiteral("R1"), {QStringLiteral("aa"), QStringLiteral("Tfrmquestioninput")});
    makeUser(QStringLiteral("t1"), QStringLiteral("R1"));
    TfrmLogin login;
    QVERIFY(logIn(login, QStringLiteral("admin"), QStringLiteral("123456")));
    TfrmMain &w = *login.mainWindow();
    QVERIFY(w.OpenModule(QStringLiteral("TfrmProbeA")));
    // N5 brings the login form back up while the main window stays.
    w.menuAction(QStringLiteral("N5"))->trigger();
    QVERIFY(login.isVisible());
    QVERIFY(logIn(login, QStringLiteral("t1"), QStringLiteral("123")));
    // The second login reuses the same main window rather than making another.
    QCOMPARE(login.mainWindow(), &w);
    // Changing user drops the hosted module and applies t1's role to the menu.
    QVERIFY(!w.hostedModule());
    QCOMPARE(visibleItems(w), QStringList({QStringLiteral("aa"), QStringLiteral("Tfrmquestioninput")}));
    // The greeting label names the new user.
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("pnluser"))->text(), QStringLiteral("欢迎t1使用本系统！"));
}

void TestMainWindow::styleItems()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    TfrmLogin login;
    QVERIFY(logIn(login, QStringLiteral("admin"), QStringLiteral("123456")));
    // One Cancel is scripted for the restart question N9 asks.
    prompter.answer({mrCancel});
    login.mainWindow()->menuAction(QStringLiteral("N9"))->trigger();
    QCOMPARE(prompter.questions, QStringList{QStringLiteral("改变设置必须重新启动软件才能生效！")});
    // The chosen skin is written to the settings even though the question was answered with
    // Cancel.
    QCOMPARE(ReadIni(QStringLiteral("style"), QStringLiteral("style")), QStringLiteral("MacOS2.skn"));
    login.mainWindow()->menuAction(QStringLiteral("u1"))->trigger();
    // u1 writes its own skin name over the previous one.
    QCOMPARE(ReadIni(QStringLiteral("style"), QStringLiteral("style")), QStringLiteral("Ubuntu.skn"));
}

void TestMainWindow::clockAndErrorFlag()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    TfrmLogin login;
    QVERIFY(logIn(login, QStringLiteral("admin"), QStringLiteral("123456")));
    TfrmMain &w = *login.mainWindow();
    // A fixed clock makes the label text predictable; tick() refreshes it at once instead of
    // waiting for the window's timer.
    Clock::setFixed(QDateTime(QDate(2026, 12, 16), QTime(8, 5, 9)));
    w.tick();
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("pnltime"))->text(), QStringLiteral("2026-12-16 08:05:09   周三"));
    // The flag file b.txt next to the executable is picked up by the window's timer, which removes
    // it and shows one info; the test polls for up to three seconds.
    QFile flag(ExeDir() + QStringLiteral("b.txt"));
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();
    // The window's own timer notices the flag within a second.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(ExeDir() + QStringLiteral("b.txt")), 3000);
    QCOMPARE(prompter.infos.filter(QStringLiteral("智能对比程序出错")).size(), 1);
    // With the file already gone, a further tick adds no second info.
    w.tick();
    QCOMPARE(prompter.infos.filter(QStringLiteral("智能对比程序出错")).size(), 1);
}

void TestMainWindow::seekpaneEnded()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    TfrmLogin login;
    QVERIFY(logIn(login, QStringLiteral("admin"), QStringLiteral("123456")));
    TfrmMain &w = *login.mainWindow();
    QTemporaryDir dir;
    // Copies /bin/sleep under the name seekpane so a process of that name runs for 60 seconds; the
    // test needs /bin/sleep to exist.
    const QString exe = dir.filePath(QStringLiteral("seekpane"));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), exe));
    QProcess helper;
    helper.start(exe, {QStringLiteral("60")});
    QVERIFY(helper.waitForStarted());
    // Tfrmcatalog is registered with a probe so opening it from the menu is cheap; the
    // registration stays for the rest of the run.
    ModuleRegistry::add(QStringLiteral("Tfrmcatalog"), [](QWidget *p) { return new ProbeModule(p, QStringLiteral("分类管理")); });
    w.menuAction(QStringLiteral("Tfrmcatalog"))->trigger();
    // Opening a module from the menu must end the seekpane process within five seconds, far short
    // of its 60.
    QVERIFY(helper.waitForFinished(5000));

    helper.start(exe, {QStringLiteral("60")});
    QVERIFY(helper.waitForStarted());
    // Minimising the main window must end a fresh seekpane process the same way.
    w.setWindowState(Qt::WindowMinimized);
    QVERIFY(helper.waitForFinished(5000));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
