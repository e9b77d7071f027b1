/*
 * Builds the main window: a top bar with help, support, site and quit buttons and the user and
 * clock labels, and below it a client area that hosts at most one module widget, with a support
 * card shown while no module is open. Menu items come from MenuEntries; a module item calls
 * OpenModule, which must get the current module closed through closeModule before it creates the
 * next one from ModuleRegistry. Each show made by the program, not by the window system, closes
 * the module, shows the card and applies the current role's menu rights. A one-second timer drives
 * tick, which updates the clock and reports the compare engine's failure flag file.
 */
#include "core/forms/TfrmMain.h"

#include "core/Clock.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/EngineContract.h"
#include "core/MainData.h"
#include "core/MenuCatalog.h"
#include "core/Processes.h"
#include "core/Prompter.h"
#include "core/RoleMenu.h"
#include "core/Settings.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/ModuleRegistry.h"
#include "core/forms/TfrmLogin.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace lv {

TfrmMain::TfrmMain(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("TfrmMain"));
    setWindowTitle(tr("墨川智能题库系统"));
    // Fills the registry that OpenModule looks module names up in.
    registerAllModules();
    buildMenu();

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("moduleHost"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *panel1 = new QFrame(central);
    panel1->setObjectName(QStringLiteral("Panel1"));
    // placeCard subtracts this same 59 when centring the card below the bar.
    panel1->setFixedHeight(59);
    panel1->setFrameShape(QFrame::StyledPanel);
    auto *bar = new QHBoxLayout(panel1);
    auto *help = new QPushButton(tr("获取帮助"), panel1);
    help->setObjectName(QStringLiteral("BitBtn1"));
    auto *support = new QPushButton(tr("联系客服"), panel1);
    support->setObjectName(QStringLiteral("BitBtn4"));
    auto *site = new QPushButton(tr("官方网站"), panel1);
    site->setObjectName(QStringLiteral("BitBtn3"));
    auto *panel2 = new QWidget(panel1);
    panel2->setObjectName(QStringLiteral("Panel2"));
    auto *panel2Layout = new QHBoxLayout(panel2);
    panel2Layout->setContentsMargins(0, 0, 0, 0);
    auto *quit = new QPushButton(tr("系统关闭"), panel2);
    quit->setObjectName(QStringLiteral("BitBtn2"));
    panel2Layout->addWidget(quit);
    m_user = new QLabel(panel1);
    m_user->setObjectName(QStringLiteral("pnluser"));
    m_time = new QLabel(panel1);
    m_time->setObjectName(QStringLiteral("pnltime"));
    for (QLabel *l : {m_user, m_time})
        l->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    bar->addWidget(help);
    bar->addWidget(support);
    bar->addWidget(site);
    bar->addWidget(panel2);
    bar->addStretch();
    bar->addWidget(m_user);
    bar->addSpacing(24);
    bar->addWidget(m_time);
    layout->addWidget(panel1);

    m_client = new QWidget(central);
    m_client->setObjectName(QStringLiteral("client"));
    auto *clientLayout = new QVBoxLayout(m_client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_client, 1);
    setCentralWidget(central);

    // The card is a child of the client area but is not in its layout, so it stays where placeCard
    // moves it; OpenModule hides it and showEvent shows it again.
    m_card = new QFrame(m_client);
    m_card->setObjectName(QStringLiteral("Panel3"));
    m_card->setFixedSize(369, 673);
    auto *cardLayout = new QVBoxLayout(m_card);
    auto *cardCaption = new QLabel(tr("如需客服帮助，请扫描以下二维码加qq群"), m_card);
    cardCaption->setAlignment(Qt::AlignCenter);
    auto *cardPicture = new QLabel(m_card);
    cardPicture->setObjectName(QStringLiteral("Image1"));
    cardPicture->setScaledContents(true);
    // A missing picture leaves an empty label; the caption is still shown.
    cardPicture->setPixmap(QPixmap(ExeDir() + QStringLiteral("support.png")));
    cardLayout->addWidget(cardCaption);
    cardLayout->addWidget(cardPicture, 1);

    // The address is built at click time, so it points at the help page of whichever module is
    // hosted then.
    connect(help, &QPushButton::clicked, this, [this] { OpenWebPage(helpAddress()); });
    connect(site, &QPushButton::clicked, this,
            [] { OpenWebPage(ReadIni(QStringLiteral("web"), QStringLiteral("site"))); });
    connect(support, &QPushButton::clicked, this, [] { ShowHelpDialog(); });
    // Closing the window lets the hosted module finish its work (and ask about unsaved changes) first.
    connect(quit, &QPushButton::clicked, this, &QWidget::close);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TfrmMain::tick);
    m_timer->start();

    currentSkinName();
    SkinForm(this);
    resize(1024, 768);
    // After the resize to 1024x768: left = round((1024 - 369 - 8) / 2) = round(323.5) = 324, top =
    // round((768 - 59 - 673) / 2) = 18.
    placeCard(true);
    // The first tick fills the clock label at once instead of a second later.
    tick();
}

TfrmMain::~TfrmMain()
{
    // Forced, so the module is deleted even when it refuses to close.
    closeModule(true);
}

void TfrmMain::buildMenu()
{
    QMenu *group = nullptr;
    // Each non-group entry goes into the menu of the last Group entry before it. Names are stored
    // lower-cased, so menuAction finds them in any case; groups go into m_actions too, so
    // applyMenuRights can hide a whole menu.
    for (const MenuEntry &e : MenuEntries()) {
        if (e.kind == MenuEntry::Group) {
            group = menuBar()->addMenu(e.caption);
            group->setObjectName(e.name);
            group->menuAction()->setObjectName(e.name);
            m_groups.insert(e.name.toLower(), group);
            m_actions.insert(e.name.toLower(), group->menuAction());
            continue;
        }
        QAction *action = group->addAction(e.caption);
        action->setObjectName(e.name);
        action->setStatusTip(e.hint);
        m_actions.insert(e.name.toLower(), action);
        const QString name = e.name;
        switch (e.kind) {
        case MenuEntry::Module:
            connect(action, &QAction::triggered, this, [this, name] {
                KillProcess(QStringLiteral("seekpane"));
                OpenModule(name);
            });
            break;
        case MenuEntry::SwitchUser:
            // Only the login window is shown again; this window stays as it is until a login shows
            // it, and then showEvent resets it for the new user.
            connect(action, &QAction::triggered, this, [] {
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (auto *login = qobject_cast<TfrmLogin *>(w)) {
                        login->show();
                        login->raise();
                        login->activateWindow();
                    }
                }
            });
            break;
        case MenuEntry::Style: {
            action->setCheckable(true);
            // A style entry keeps its skin name in hint, the same value applyMenuRights compares
            // with the stored style.
            const QString skin = e.hint;
            connect(action, &QAction::triggered, this, [this, skin] { chooseStyle(skin); });
            break;
        }
        case MenuEntry::Group:
            break;
        }
    }
}

QAction *TfrmMain::menuAction(const QString &name) const
{
    return m_actions.value(name.toLower());
}

bool TfrmMain::closeModule(bool force)
{
    if (!m_module)
        return true;
    QWidget *old = m_module;
    // close() is false when the module's closeEvent ignores the close; unless forced, the module
    // then stays hosted.
    if (!old->close() && !force)
        return false;
    m_module = nullptr;
    delete old;
    return true;
}

bool TfrmMain::OpenModule(const QString &name)
{
    // When the current module refuses to close, it stays and no new module is created.
    if (!closeModule())
        return false;
    QWidget *module = nullptr;
    if (!guarded([&] { module = ModuleRegistry::create(name, m_client); }))
        return false;
    if (!module) {
        ShowInfo(tr("找不到功能模块 %1，请确认程序版本完整").arg(name));
        return false;
    }
    // The Qt::Widget flag embeds a module built as its own window as a plain child of the client
    // area.
    module->setParent(m_client, Qt::Widget);
    m_client->layout()->addWidget(module);
    // closeModule deletes the module itself once close() succeeds; deleting on close as well would
    // free it twice.
    module->setAttribute(Qt::WA_DeleteOnClose, false);
    SkinForm(module);
    m_card->hide();
    module->show();
    m_module = module;
    setWindowTitle(module->windowTitle() + QStringLiteral("------------------------") + u'(' + AppVersion + u')');
    return true;
}

void TfrmMain::applyMenuRights()
{
    const QString style = ReadIni(QStringLiteral("style"), QStringLiteral("style"));
    QSet<QString> allowed;
    // The role's allowed names are lower-cased so that matching ignores case, as m_actions does.
    for (const QString &name : RoleMenuNames(CurrentUser.RoleId))
        allowed.insert(name.toLower());
    for (const MenuEntry &e : MenuEntries()) {
        QAction *action = menuAction(e.name);
        const bool visible = allowed.contains(e.name.toLower());
        action->setVisible(visible);
        if (action->isCheckable())
            action->setChecked(visible && e.hint.compare(style, Qt::CaseInsensitive) == 0);
    }
}

void TfrmMain::showEvent(QShowEvent *event)
{
    // Spontaneous shows come from the window system, such as a restore after minimising; only the
    // program's own show, after a login, resets the module, card, rights and greeting.
    if (!event->spontaneous()) {
        closeModule();
        m_card->show();
        guarded([this] { applyMenuRights(); });
        m_user->setText(tr("欢迎") + CurrentUser.TrueName + tr("使用本系统！"));
    }
    QMainWindow::showEvent(event);
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // A module still at its long work closes itself when the work ends; the program stays open.
    if (!closeModule()) {
        // Ignoring the event keeps the window and the program open.
        event->ignore();
        return;
    }
    event->accept();
    // Quits the whole application, so the hidden login window ends too.
    QApplication::quit();
}

void TfrmMain::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        KillProcess(QStringLiteral("seekpane"));
    QMainWindow::changeEvent(event);
}

void TfrmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    placeCard(false);
}

void TfrmMain::placeCard(bool centred)
{
    // Measured on the window, as the client area is laid out only after this resize.
    const int left = qRound((width() - m_card->width() - 8) / 2.0);
    // On later resizes the card sits 20 from the top. Width 1280 gives left = round(451.5) = 452;
    // a window narrower than the card plus 8 gives a negative left, held at 0.
    const int top = centred ? qRound((height() - 59 - m_card->height()) / 2.0) : 20;
    m_card->move(qMax(0, left), qMax(0, top));
}

void TfrmMain::chooseStyle(const QString &skin)
{
    AskOkCancel(tr("改变设置必须重新启动软件才能生效！"));
    KillProcess(QStringLiteral("seekpane"));
    WriteIni(QStringLiteral("style"), QStringLiteral("style"), skin);
    for (const MenuEntry &e : MenuEntries())
        if (e.kind == MenuEntry::Style)
            menuAction(e.name)->setChecked(e.hint == skin);
}

void TfrmMain::tick()
{
    // The timer is stopped for the tick's length so that no second tick starts before this one
    // ends, even while the message below waits.
    m_timer->stop();
    const QDateTime now = Clock::now();
    // The date and time, three spaces, then the weekday's short name in Chinese.
    m_time->setText(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("   ")
                    + QLocale(QLocale::Chinese, QLocale::China).toString(now.date(), QStringLiteral("ddd")));
    const QString flag = ExeDir() + CompareEngine::failureFileName();
    if (QFile::exists(flag)) {
        // Removing the flag before the message reports each failure file once.
        QFile::remove(flag);
        ShowInfo(tr("智能对比程序出错，请先关闭智能比对程序，然后进入智能对比模块，点击运行驱动补丁按钮尝试解决"));
    }
    m_timer->start();
}

QString TfrmMain::helpAddress() const
{
    QString address = ReadIni(QStringLiteral("web"), QStringLiteral("site"));
    // Trailing slashes are dropped so the join adds exactly one: a site "S/" or "S//" with a
    // module titled T gives "S/softhlp/T.html"; with no module the site alone is returned.
    while (address.endsWith(u'/'))
        address.chop(1);
    if (m_module)
        address += QStringLiteral("/softhlp/") + m_module->windowTitle() + QStringLiteral(".html");
    return address;
}

} // namespace lv
