/*
 * Builds the login window and carries out the startup and login steps around it. OpenBankAtStart()
 * reports settings problems and opens the data module. With an owner and outside server mode, it
 * also starts a BankPageCheck whose report of damage marks the pages damaged and shows help. The
 * form fills in the remembered user and password. login() authenticates, writes the remembered
 * values, and creates the main window once, reusing it on each later login while the form hides.
 * Closing the form quits the application.
 */
#include "core/forms/TfrmLogin.h"

#include "core/BankPageCheck.h"
#include "core/CurrentUser.h"
#include "core/Login.h"
#include "core/MainData.h"
#include "core/Processes.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "core/forms/AppFont.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/TfrmMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace lv {

bool OpenBankAtStart(QObject *owner)
{
    // Each settings problem gets its own message before the bank is opened.
    for (const QString &problem : SettingsProblems())
        ShowInfo(problem);
    // With an owner, DataModuleCreate gets Pages::Later and the page check is started below;
    // without one it gets Pages::Now. A failed creation also shows the help dialog.
    if (!ShowOutcome(MainData().DataModuleCreate(owner ? TMainData::Pages::Later : TMainData::Pages::Now))) {
        ShowHelpDialog();
        return false;
    }
    // Only outside server mode is the file at sqlitePath checked.
    if (owner && !MainData().ServerMode) {
        auto *check = new BankPageCheck(MainData().settings().sqlitePath, owner);
        // The handler runs with owner as its context, so it is dropped if owner goes first. An
        // empty damage text means nothing was found.
        QObject::connect(check, &BankPageCheck::finished, owner, [](const QString &damage) {
            if (damage.isEmpty())
                return;
            MainData().pagesDamaged();
            ShowInfo(QStringLiteral("数据库连接出错:") + damage);
            ShowHelpDialog();
        });
        check->start();
    }
    return true;
}

TfrmLogin::TfrmLogin(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TfrmLogin"));
    setWindowTitle(tr("登录"));
    // closeEvent() also quits explicitly, so closing this form ends the program even while the
    // main window is open.
    setAttribute(Qt::WA_QuitOnClose, true);

    auto *title = new QLabel(tr("墨川智能题库系统"), this);
    title->setObjectName(QStringLiteral("lbtitle"));
    // A style sheet of its own: the skin's font size would override a plain font.
    title->setStyleSheet(QStringLiteral("font-size: 18pt; font-weight: bold;"));
    title->setAlignment(Qt::AlignCenter);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("eName"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("ePassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_rememberUser = new QCheckBox(tr("记住用户名"), this);
    m_rememberUser->setObjectName(QStringLiteral("cbuser"));
    m_rememberPassword = new QCheckBox(tr("记住密码"), this);
    m_rememberPassword->setObjectName(QStringLiteral("cbpwd"));
    m_first = new QLabel(this);
    m_first->setObjectName(QStringLiteral("lbfirst"));
    m_first->setStyleSheet(QStringLiteral("color: red;"));
    m_first->setCursor(Qt::PointingHandCursor);
    m_first->setWordWrap(true);
    m_login = new QPushButton(tr("登录"), this);
    m_login->setObjectName(QStringLiteral("bbLogin"));
    m_login->setDefault(true);
    m_login->setAutoDefault(true);
    m_close = new QPushButton(tr("关闭"), this);
    m_close->setObjectName(QStringLiteral("bbClose"));

    auto *form = new QFormLayout;
    form->addRow(captionFor(m_name, tr("用户名"), this), m_name);
    form->addRow(captionFor(m_password, tr("密码"), this), m_password);
    auto *checks = new QHBoxLayout;
    checks->addWidget(m_rememberUser);
    checks->addWidget(m_rememberPassword);
    checks->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_login);
    buttons->addWidget(m_close);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 20, 28, 16);
    layout->addWidget(title);
    layout->addSpacing(12);
    layout->addLayout(form);
    layout->addLayout(checks);
    layout->addWidget(m_first);
    layout->addLayout(buttons);
    setFixedSize(420, 300);

    connect(m_login, &QPushButton::clicked, this, [this] { login(); });
    connect(m_close, &QPushButton::clicked, this, [] { QApplication::quit(); });
    // Enter in either box logs in, as the default button of the form.
    connect(m_first, &QLabel::linkActivated, this, [this] { showHint(); });

    // Runs before the data module exists: touches only sys.ini.
    SkinForm(this);
    const QString user = ReadIni(QStringLiteral("conf"), QStringLiteral("user"));
    if (!user.isEmpty()) {
        m_rememberUser->setChecked(true);
        m_name->setText(user);
    }
    // The plain entry is only tested for presence. The password itself is read with the user
    // protection scope, the same scope login() writes it with.
    if (!ReadIni(QStringLiteral("conf"), QStringLiteral("pwd")).isEmpty()) {
        m_rememberPassword->setChecked(true);
        m_password->setText(ReadProtectedIni(QStringLiteral("conf"), QStringLiteral("pwd"), ProtectScope::User));
    }
    m_firstText = ReadIni(QStringLiteral("hint"), QStringLiteral("first"));
    // An empty first-login hint in the ini falls back to the built-in text.
    if (m_firstText.isEmpty())
        m_firstText = tr("首次登陆用户名为admin，密码为安装时设定的初始密码");
    // The hint is a link so that a click (or the keyboard) shows the help text.
    m_first->setText(QStringLiteral("<a href=\"#help\" style=\"color:red; text-decoration:none;\">%1</a>")
                         .arg(m_firstText.toHtmlEscaped()));
    // The label holds HTML, so screen readers get the plain hint text instead.
    m_first->setAccessibleName(m_firstText);

    // Without a primary screen the window stays where it was placed.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmLogin::~TfrmLogin()
{
    // m_main is created without a parent in login(), so this form deletes it.
    delete m_main;
}

void TfrmLogin::showHint()
{
    ShowInfo(ReadIni(QStringLiteral("hint"), QStringLiteral("help")));
}

void TfrmLogin::showEvent(QShowEvent *event)
{
    // The initial account only exists in a freshly installed local bank.
    m_first->setVisible(!MainData().ServerMode);
    QWidget::showEvent(event);
    (m_name->text().isEmpty() ? m_name : m_password)->setFocus();
}

void TfrmLogin::keyPressEvent(QKeyEvent *event)
{
    // Return or Enter anywhere on the form logs in; other keys get the default handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        login();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmLogin::closeEvent(QCloseEvent *event)
{
    QApplication::quit();
    event->accept();
}

bool TfrmLogin::login()
{
    // Three cases follow: a refusal without a database error is only shown; a database error also
    // shows the help dialog; success continues.
    const auto outcome = LoginService::authenticate(m_name->text(), m_password->text());
    if (!outcome.ok && !outcome.databaseError) {
        ShowOutcome(outcome);
        return false;
    }
    if (!outcome.ok) {
        // A switch of account that lost the previous account's connection too leaves nobody
        // logged in: only this form stays.
        if (m_main && CurrentUser.Id.isEmpty())
            m_main->hide();
        ShowOutcome(outcome);
        ShowHelpDialog();
        return false;
    }
    if (m_rememberUser->isChecked())
        WriteIni(QStringLiteral("conf"), QStringLiteral("user"), m_name->text());
    // With the box unchecked, the password box is cleared.
    if (m_rememberPassword->isChecked())
        WriteProtectedIni(QStringLiteral("conf"), QStringLiteral("pwd"), m_password->text(), ProtectScope::User);
    else
        m_password->clear(); // 切换账号 on a shared computer must not offer this password to the next person
    // The account's font is applied before the main window is created or shown, so the window
    // opens with it.
    ApplyAccountFont();
    if (!m_main)
        m_main = new TfrmMain; // a window of its own, owned by the login form
    // A main window kept from an earlier login is hidden first, so that showMaximized() shows it
    // afresh and maximized.
    m_main->hide();
    m_main->showMaximized();
    hide();
    KillProcess(QStringLiteral("seekpane"));
    // loggedIn is emitted only after the main window is up and this form is hidden.
    emit loggedIn();
    return true;
}

} // namespace lv
