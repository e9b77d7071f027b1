#pragma once
#include <QDialog>

class QLineEdit;
class QCheckBox;
class QLabel;
class QPushButton;

namespace lv {

class TfrmMain;

// What the program says before its login window: each problem of the settings file first, so a
// damaged file is never passed over in silence, then the bank the file names is opened, or why
// not is shown with the help card. The login window opens either way. True when the bank is open.
// With an owner, a local bank's page-by-page check (seconds on a large bank) runs beside the
// program while the owner lives: a damaged page closes the bank and is shown when found.
bool OpenBankAtStart(QObject *owner = nullptr);

// 登录: the first window of the program; closing it ends the program. After a login it hides
// and shows the main window; 切换账号 shows it again.
class TfrmLogin final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmLogin)
public:
    explicit TfrmLogin(QWidget *parent = nullptr);
    ~TfrmLogin() override;

    TfrmMain *mainWindow() const { return m_main; }
    // Runs the login with the texts in the boxes; true when the main window was opened.
    bool login();

signals:
    void loggedIn();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showHint();

    QLineEdit *m_name;
    QLineEdit *m_password;
    QCheckBox *m_rememberUser;
    QCheckBox *m_rememberPassword;
    QLabel *m_first;
    QPushButton *m_login;
    QPushButton *m_close;
    QString m_firstText;
    TfrmMain *m_main = nullptr; // owned
};

} // namespace lv
