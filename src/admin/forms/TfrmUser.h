#pragma once
#include "admin/UserAccounts.h"

#include <QList>
#include <QWidget>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTableView;
class QTreeWidget;

namespace lv {

class TextTableModel;

// 用户管理: accounts, their role and approval level, and the catalogs a limited account may see.
class TfrmUser final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmUser)
public:
    explicit TfrmUser(QWidget *parent = nullptr);

    enum class State { Browse, Edit, Insert };
    State state() const { return m_state; }
    // Moves to the account with that id (for the windows that open the module on a user).
    void selectUser(const QString &id);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildUi();
    void reloadUsers(const QString &selectId = {});
    void reloadRoles();
    void reloadCatalogs();
    void showUser(const UserRecord &user, State state);
    void showGrants();
    void fieldEdited();
    UserRecord recordFromFields() const;
    void rowChanged(const QModelIndex &current, const QModelIndex &previous);
    // True when the details differ from the shown account, or a started new one has anything typed.
    bool hasEdits() const;
    // Stores the details as 保存 does; false (after the message) when they are refused.
    bool storeUser(UserRecord &user);

    void BBaddClick();
    void BBsaveClick();
    void BBdelClick();
    void BBrefreshClick();
    void N1Click();
    void MenuItem1Click();

    QTableView *m_users = nullptr;
    TextTableModel *m_userModel = nullptr;
    QTableView *m_grants = nullptr;
    TextTableModel *m_grantModel = nullptr;
    QTreeWidget *m_tree = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_trueName = nullptr;
    QComboBox *m_role = nullptr;
    QLineEdit *m_approveNum = nullptr;
    QGroupBox *m_allDataBox = nullptr;
    QButtonGroup *m_allData = nullptr;

    QList<UserRecord> m_list;
    UserRecord m_current;
    State m_state = State::Browse;
    bool m_filling = false;
};

} // namespace lv
