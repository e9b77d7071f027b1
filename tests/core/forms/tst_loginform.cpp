/*
 * Checks the login window and what the program says at start. The login tests cover remembered
 * user names and protected passwords, logging in by Enter or button, a wrong password, switching
 * accounts, the first-login hint for each database engine, and a database that cannot be reached.
 * The start tests damage the settings file or the bank on disk, then check that OpenBankAtStart
 * shows each problem once, in order, and leaves the bank file unchanged. TMainData::reset ends the
 * start tests so the next run does not find the bank still open.
 */
#include "Fixtures.h"
#include "ScriptedPrompter.h"

#include "core/BankPageCheck.h"
#include "core/CurrentUser.h"
#include "core/DbError.h"
#include "core/MainData.h"
#include "core/Settings.h"
#include "core/forms/TfrmLogin.h"
#include "core/forms/TfrmMain.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace lv;

class TestLoginForm : public QObject
{
    Q_OBJECT

private slots:
    void rememberedValues();
    void enterLogsIn();
    void wrongPassword();
    void rememberingIsOptIn();
    void firstLoginHint_data() { addEngineRows(); }
    void firstLoginHint();
    void databaseGoneAtLogin();
    void startSaysWhatIsWrong_data();
    void startSaysWhatIsWrong();
    void pagesCheckedBesideTheWindow_data();
    void pagesCheckedBesideTheWindow();
};

void TestLoginForm::rememberedValues()
{
    TempProgramDir dir;
    // An empty skin setting is replaced with the default when the form is built.
    WriteIni(QStringLiteral("style"), QStringLiteral("style"), QString());
    WriteIni(QStringLiteral("conf"), QStringLiteral("user"), QStringLiteral("张老师"));
    {
        TfrmLogin form;
        QCOMPARE(ReadIni(QStringLiteral("style"), QStringLiteral("style")), QStringLiteral("windows.skn"));
        // A stored user name checks the remember-user box and fills the name field.
        QVERIFY(form.findChild<QCheckBox *>(QStringLiteral("cbuser"))->isChecked());
        QCOMPARE(form.findChild<QLineEdit *>(QStringLiteral("eName"))->text(), QStringLiteral("张老师"));
        // With no stored password the password box stays unchecked and empty.
        QVERIFY(!form.findChild<QCheckBox *>(QStringLiteral("cbpwd"))->isChecked());
        QCOMPARE(form.findChild<QLineEdit *>(QStringLiteral("ePassword"))->text(), QString());
        QCOMPARE(form.findChild<QLineEdit *>(QStringLiteral("ePassword"))->accessibleName(), QStringLiteral("密码"));
        QCOMPARE(form.findChild<QPushButton *>(QStringLiteral("bbLogin"))->text(), QStringLiteral("登录"));
    }
    // A password stored in the protected, per-user form is what the next login window reads back.
    WriteProtectedIni(QStringLiteral("conf"), QStringLiteral("pwd"), QStringLiteral("秘密"), ProtectScope::User);
    TfrmLogin again;
    QVERIFY(again.findChild<QCheckBox *>(QStringLiteral("cbpwd"))->isChecked());
    QCOMPARE(again.findChild<QLineEdit *>(QStringLiteral("ePassword"))->text(), QStringLiteral("秘密"));
}

void TestLoginForm::enterLogsIn()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    TfrmLogin form;
    form.show();
    auto *name = form.findChild<QLineEdit *>(QStringLiteral("eName"));
    auto *password = form.findChild<QLineEdit *>(QStringLiteral("ePassword"));
    QTest::keyClicks(name, QStringLiteral("admin"));
    QTest::keyClicks(password, QStringLiteral("123456"));
    int logins = 0;
    // Counts logins, so a Return handled twice would show as two.
    connect(&form, &TfrmLogin::loggedIn, this, [&logins] { ++logins; });
    // Return in the password field logs in without a click on the button.
    QTest::keyClick(password, Qt::Key_Return);
    QVERIFY2(prompter.infos.isEmpty(), qPrintable(prompter.infos.join(u'|')));
    QCOMPARE(logins, 1); // one Enter is one login
    QVERIFY(form.mainWindow());
    QVERIFY(form.mainWindow()->isVisible());
    // After login the main window is shown and the login window is hidden.
    QVERIFY(!form.isVisible());
    QCOMPARE(CurrentUser.LoginName, QStringLiteral("admin"));
    QCOMPARE(form.mainWindow()->findChild<QLabel *>(QStringLiteral("pnluser"))->text(), QStringLiteral("欢迎系统管理员使用本系统！"));

    // 切换账号 shows the form again without the password of the one who logged in.
    form.mainWindow()->findChild<QAction *>(QStringLiteral("N5"))->trigger();
    QVERIFY(form.isVisible());
    QCOMPARE(name->text(), QStringLiteral("admin"));
    QCOMPARE(password->text(), QString());
}

void TestLoginForm::wrongPassword()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    TfrmLogin form;
    form.show();
    form.findChild<QLineEdit *>(QStringLiteral("eName"))->setText(QStringLiteral("admin"));
    form.findChild<QLineEdit *>(QStringLiteral("ePassword"))->setText(QStringLiteral("bad"));
    QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("bbLogin")), Qt::LeftButton);
    QCOMPARE(prompter.infos, QStringList{QStringLiteral("用户名密码错误")});
    // A wrong password shows one message and builds no main window; the form stays open with the
    // name kept.
    QVERIFY(!form.mainWindow());
    QVERIFY(form.isVisible());
    QCOMPARE(form.findChild<QLineEdit *>(QStringLiteral("eName"))->text(), QStringLiteral("admin"));
}

void TestLoginForm::rememberingIsOptIn()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    WriteIni(QStringLiteral("conf"), QStringLiteral("user"), QStringLiteral("earlier"));
    {
        TfrmLogin form;
        // With remember-user unchecked, the earlier stored name stays as it was and no password is
        // written.
        form.findChild<QCheckBox *>(QStringLiteral("cbuser"))->setChecked(false);
        form.findChild<QLineEdit *>(QStringLiteral("eName"))->setText(QStringLiteral("admin"));
        form.findChild<QLineEdit *>(QStringLiteral("ePassword"))->setText(QStringLiteral("123456"));
        QVERIFY(form.login());
        QCOMPARE(ReadIni(QStringLiteral("conf"), QStringLiteral("user")), QStringLiteral("earlier"));
        QCOMPARE(ReadIni(QStringLiteral("conf"), QStringLiteral("pwd")), QString());
    }
    TfrmLogin form;
    form.findChild<QCheckBox *>(QStringLiteral("cbuser"))->setChecked(true);
    form.findChild<QCheckBox *>(QStringLiteral("cbpwd"))->setChecked(true);
    form.findChild<QLineEdit *>(QStringLiteral("eName"))->setText(QStringLiteral("admin"));
    form.findChild<QLineEdit *>(QStringLiteral("ePassword"))->setText(QStringLiteral("123456"));
    QVERIFY(form.login());
    QCOMPARE(ReadIni(QStringLiteral("conf"), QStringLiteral("user")), QStringLiteral("admin"));
    // The plain setting must not contain the password; only the protected read gives it back.
    QVERIFY(!ReadIni(QStringLiteral("conf"), QStringLiteral("pwd")).contains(QStringLiteral("123456")));
    QCOMPARE(ReadProtectedIni(QStringLiteral("conf"), QStringLiteral("pwd"), ProtectScope::User), QStringLiteral("123456"));
}

void TestLoginForm::firstLoginHint()
{
    QFETCH(QString, engine);
    // One row per database engine.
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    WriteIni(QStringLiteral("hint"), QStringLiteral("help"), QStringLiteral("请找教务处"));
    TfrmLogin form;
    form.show();
    auto *hint = form.findChild<QLabel *>(QStringLiteral("lbfirst"));
    // The first-login hint is shown only when the bank is SQLite.
    QCOMPARE(hint->isVisible(), engine == QStringLiteral("sqlite"));
    // Clicking the help link shows the help text from the settings file.
    emit hint->linkActivated(QStringLiteral("#help"));
    QCOMPARE(prompter.lastInfo(), QStringLiteral("请找教务处"));
}

void TestLoginForm::databaseGoneAtLogin()
{
    // A program folder made with false, where login finds no working database.
    TempProgramDir dir(false);
    ScriptedPrompter prompter;
    TfrmLogin form;
    MainData().DataModuleCreate();
    form.show();
    // Messages from opening are dropped, so only those from the login are counted.
    prompter.clear();
    form.findChild<QLineEdit *>(QStringLiteral("eName"))->setText(QStringLiteral("admin"));
    form.findChild<QLineEdit *>(QStringLiteral("ePassword"))->setText(QStringLiteral("123456"));
    QVERIFY(!form.login());
    // Two messages: the connection error, then the help card.
    QCOMPARE(prompter.messages.size(), 2);
    QVERIFY(prompter.messages.at(0).startsWith(QStringLiteral("数据库连接出错:")));
    QCOMPARE(prompter.messages.at(1), QStringLiteral("<help>"));
    QVERIFY(form.isVisible());
}

void TestLoginForm::startSaysWhatIsWrong_data()
{
    QTest::addColumn<bool>("markedUtf8");
    QTest::addColumn<bool>("damagedBank");
    QTest::addColumn<QStringList>("said");
    QTest::newRow("sound") << false << false << QStringList();
    // Marked as UTF-8 but written in GBK: said first, and the bank it names still opens.
    QTest::newRow("settings not as marked") << true << false << QStringList{"开头标明为 UTF-8"};
    QTest::newRow("damaged bank") << false << true << QStringList{"数据库", "<help>"};
    QTest::newRow("both") << true << true << QStringList{"开头标明为 UTF-8", "数据库", "<help>"};
}

// The start of the program says what is wrong with the settings file and the bank before the
// login window, each once, and writes nothing into a damaged bank.
void TestLoginForm::startSaysWhatIsWrong()
{
    QFETCH(bool, markedUtf8);
    QFETCH(bool, damagedBank);
    QFETCH(QStringList, said);
    TempProgramDir dir;
    QVERIFY(dir.isValid());
    if (markedUtf8) {
        QFile ini(dir.path() + QStringLiteral("sys.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        ini.close();
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Keeps the existing settings and appends a note section whose value is not valid UTF-8.
        ini.write("\xEF\xBB\xBF" + text + "\r\n[note]\r\ntext=\xC7\xEB\xD5\xD2\xBD\xCC\xCE\xF1\xB4\xA6\r\n");
        ini.close();
    }
    QByteArray bankBytes;
    if (damagedBank) {
        QFile bank(dir.bankPath());
        QVERIFY(bank.open(QIODevice::ReadWrite));
        bankBytes = bank.readAll();
        // Changing the first header byte makes the file no longer an SQLite database.
        bankBytes[0] = 'X'; // no longer "SQLite format 3"
        bank.seek(0);
        bank.write(bankBytes);
        bank.close();
    }
    ScriptedPrompter prompter;
    // The bank opens unless it was damaged.
    QCOMPARE(OpenBankAtStart(), !damagedBank);
    QCOMPARE(prompter.messages.size(), said.size());
    // Messages come in the order given, and each must contain its fragment.
    for (int i = 0; i < said.size(); ++i)
        QVERIFY2(prompter.messages.at(i).contains(said.at(i)), qPrintable(prompter.messages.at(i)));
    if (markedUtf8) // read as GBK, so the value is not lost
        QCOMPARE(ReadIni(QStringLiteral("note"), QStringLiteral("text")), QStringLiteral("请找教务处"));
    if (damagedBank) {
        QFile bank(dir.bankPath());
        QVERIFY(bank.open(QIODevice::ReadOnly));
        // The damaged bank must be byte for byte as it was, since nothing may be written into it.
        QCOMPARE(bank.readAll(), bankBytes);
    }
    // Closes the bank, so the next row starts without an open bank.
    TMainData::reset();
}

void TestLoginForm::pagesCheckedBesideTheWindow_data()
{
    QTest::addColumn<bool>("damagedPage");
    QTest::newRow("sound bank") << false;
    QTest::newRow("damaged question page") << true;
}

// The program opens its bank with the quick checks and reads it page by page beside the login
// window: a damaged page closes the bank when it is found, is shown once, and the bank stays
// closed (a later access checks the pages again); nothing is written to the file.
void TestLoginForm::pagesCheckedBesideTheWindow()
{
    QFETCH(bool, damagedPage);
    TempProgramDir dir;
    QVERIFY(dir.isValid());
    if (damagedPage) {
        // Everything into the main file first, then the question table's first page scrambled.
        int root = 0, pageSize = 0;
        {
            // A separate connection under its own name, so the program's own connection is not
            // touched.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("damage"));
            db.setDatabaseName(dir.bankPath());
            QVERIFY(db.open());
            QSqlQuery q(db);
            // Moves all pages from the write-ahead log into the main file, so the page found next
            // is really in the file.
            QVERIFY(q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
            QVERIFY(q.exec(QStringLiteral("PRAGMA page_size")) && q.next());
            pageSize = q.value(0).toInt();
            QVERIFY(q.exec(QStringLiteral("select rootpage from sqlite_master where name='kx_question'")) && q.next());
            root = q.value(0).toInt();
            db.close();
        }
        // Removed only after the block ends, when no query or database handle on it is left.
        QSqlDatabase::removeDatabase(QStringLiteral("damage"));
        QFile bank(dir.bankPath());
        QVERIFY(root > 0 && bank.open(QIODevice::ReadWrite));
        // Pages are numbered from 1, so page n starts at (n - 1) * pageSize; with root 5 and size
        // 4096 the write starts at 16387.
        QVERIFY(bank.seek(qint64(root - 1) * pageSize + 3));
        // Overwrites 60 bytes inside the question table's first page, past its first 3 bytes.
        QCOMPARE(bank.write(QByteArray(60, char(0x7f))), qint64(60));
    }
    QFile file(dir.bankPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Kept to show later that the check wrote nothing to the file.
    const QByteArray before = file.readAll();
    file.close();

    ScriptedPrompter prompter;
    {
        QObject window;
        // The quick checks pass even with a damaged page, so the bank opens and the page check
        // runs on its own as a child of the window.
        QVERIFY(OpenBankAtStart(&window));
        QVERIFY(MainData().isOpen());
        auto *check = window.findChild<BankPageCheck *>();
        QVERIFY(check);
        // Waits until the page-by-page check has run to the end.
        QTRY_VERIFY(check->isFinished());
        if (damagedPage) {
            QCOMPARE(prompter.messages.size(), 2); // the reason, then the help card
            QVERIFY2(prompter.messages.first().contains(QStringLiteral("已损坏")), qPrintable(prompter.messages.first()));
            QCOMPARE(prompter.messages.last(), QStringLiteral("<help>"));
            // A damaged page closes the bank, and later queries throw DbError.
            QVERIFY(!MainData().isOpen());
            QVERIFY_THROWS_EXCEPTION(DbError, MainData().query(QStringLiteral("select count(*) from kx_user")));
        } else {
            QVERIFY2(prompter.messages.isEmpty(), qPrintable(prompter.messages.join(u'|')));
            QVERIFY(MainData().isOpen());
        }
    }
    // Closes the bank before the file is compared, after the window and its check are gone.
    TMainData::reset();
    if (damagedPage) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }
}

QTEST_MAIN(TestLoginForm)
#include "tst_loginform.moc"
