#pragma once
#include "admin/RoleRights.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QTableView;

namespace lv {

class TextTableModel;

// 角色权限设定: the roles and, for each, the main-menu items its users see.
class Tfrmroleright final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmroleright)
public:
    explicit Tfrmroleright(QWidget *parent = nullptr);

    // The role of the current grid row; empty for a row that is not stored yet.
    QString currentRoleId() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
    void buildCheckBoxes();
    void reloadRoles(const QString &selectId = {});
    void loadChecks();
    bool storeName(int row, const QString &name);

    void navInsert();
    void navDelete();
    void navEdit();
    void navPost();
    void navCancel();
    void navRefresh();
    void BBsaveClick();

    QTableView *m_grid = nullptr;
    TextTableModel *m_model = nullptr;
    QGroupBox *m_box = nullptr;
    QList<QCheckBox *> m_checks;
    QList<RoleRow> m_roles;
    // The row appended by 插入 and not yet stored.
    int m_pendingRow = -1;
};

} // namespace lv
