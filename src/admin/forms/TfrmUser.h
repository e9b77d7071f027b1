#pragma once
#include "admin/UserAccounts.h"
#include "core/forms/RecordEditor.h"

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
class TfrmUser final : public QWidget, private RecordEditor::Module
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmUser)
public:
    explicit TfrmUser(QWidget *parent = nullptr);

    enum class State { Browse, Edit, Insert };
    State state() const;
    // Moves to the account with that id (for the windows that open the module on a user).
    void selectUser(const QString &id);

private:
    void buildUi();
    void reloadRoles();
    void reloadCatalogs();
    void showGrants();
    UserRecord recordFromFields() const;

    void loadRows(QList<QStringList> &texts, QStringList &keys) override;
    void showRecord(int row) override;
    bool detailsEdited(bool isNew) const override;
    Outcome storeDetails(bool isNew, QString &key) override;
    Outcome removeRecord(const QString &key) override;
    Outcome mayAdd() override;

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

    RecordEditor *m_editor = nullptr;
    QList<UserRecord> m_list;
    UserRecord m_current;
};

} // namespace lv
