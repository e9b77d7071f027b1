/*
 * Builds the users page: the account list, the detail fields with a role combo and a two-button
 * data-scope group, the grid of granted catalogs and the catalog tree. RecordEditor drives the
 * page through the Module callbacks, which call UserAccounts. m_list holds the loaded accounts in
 * grid order and m_current the one shown. recordFromFields combines the typed fields with
 * m_current.id into the record that is compared and saved. Grants are written at once from the
 * context menus, outside the editor's save, and need a saved account. Roles and catalogs are
 * loaded once, at construction.
 */
#include "admin/forms/TfrmUser.h"

#include "admin/RoleRights.h"
#include "core/forms/widgets/CatalogTreeFill.h"
#include "core/forms/TextTableModel.h"
#include "core/Prompter.h"
#include "core/forms/GuiSupport.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lv {
namespace {

// Item data roles for the catalog tree. Only IdRole is read back, when a catalog is granted.
enum CatalogRole { IdRole = Qt::UserRole, PidRole, BhRole };

} // namespace

TfrmUser::TfrmUser(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TfrmUser"));
    setWindowTitle(tr("用户管理"));
    buildUi();
    guarded([&] {
        // Roles must be in the combo before the first row is shown; otherwise findData could not
        // match that row's roleid.
        reloadRoles();
        reloadCatalogs();
        m_editor->reload();
    });
}

void TfrmUser::buildUi()
{
    auto *outer = new QHBoxLayout(this);

    m_userModel = new TextTableModel({tr("登录名"), tr("真实姓名")}, this);
    m_users = makeReadOnlyGrid(this, QStringLiteral("DBG"), m_userModel);
    m_users->setAccessibleName(tr("用户列表"));
    outer->addWidget(m_users, 2);

    auto *details = new QGroupBox(tr("详细信息"), this);
    details->setObjectName(QStringLiteral("GroupBox1"));
    auto *detailLayout = new QVBoxLayout(details);
    auto *form = new QFormLayout;
    m_name = addLineField(form, details, QStringLiteral("DBEdit1"), tr("登录名"), 50);
    m_trueName = addLineField(form, details, QStringLiteral("DBEdit2"), tr("真实姓名"), 50);
    m_role = new QComboBox(details);
    m_role->setObjectName(QStringLiteral("DBLookupComboBox1"));
    form->addRow(captionFor(m_role, tr("所属角色")), m_role);
    m_approveNum = addLineField(form, details, QStringLiteral("DBEdit3"), tr("审核级别"), 9);

    m_allDataBox = new QGroupBox(tr("类目权限"), details);
    m_allDataBox->setObjectName(QStringLiteral("DBRadioGroup1"));
    m_allDataBox->setAccessibleName(tr("类目权限"));
    auto *radioLayout = new QHBoxLayout(m_allDataBox);
    m_allData = new QButtonGroup(m_allDataBox);
    auto *all = new QRadioButton(tr("所有"), m_allDataBox);
    all->setObjectName(QStringLiteral("rbAllData"));
    auto *part = new QRadioButton(tr("部分"), m_allDataBox);
    part->setObjectName(QStringLiteral("rbPartData"));
    // The button ids 0 and 1 equal the stored isalldata texts, so checkedId converts directly to
    // that text and back.
    m_allData->addButton(all, 0);
    m_allData->addButton(part, 1);
    radioLayout->addWidget(all);
    radioLayout->addWidget(part);
    radioLayout->addStretch();
    form->addRow(m_allDataBox);
    detailLayout->addLayout(form);

    m_grantModel = new TextTableModel({tr("类目")}, this);
    m_grants = makeReadOnlyGrid(details, QStringLiteral("DBGCATA"), m_grantModel);
    m_grants->setAccessibleName(tr("已分配类目"));
    m_grants->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *grantMenu = new QMenu(this);
    grantMenu->setObjectName(QStringLiteral("PopupMenu1"));
    // Withdrawing a grant bypasses the record editor and takes effect immediately.
    QAction *withdraw = grantMenu->addAction(tr("移出"));
    withdraw->setObjectName(QStringLiteral("MenuItem1"));
    connect(withdraw, &QAction::triggered, this, [this] { guarded([&] { MenuItem1Click(); }); });
    connect(m_grants, &QWidget::customContextMenuRequested, this,
            [this, grantMenu](const QPoint &pos) { grantMenu->popup(m_grants->viewport()->mapToGlobal(pos)); });
    detailLayout->addWidget(captionFor(m_grants, tr("已分配类目（右键移出）"), details));
    detailLayout->addWidget(m_grants, 1);
    outer->addWidget(details, 3);

    auto *rights = new QGroupBox(tr("分类权限"), this);
    rights->setObjectName(QStringLiteral("GroupBox2"));
    auto *rightsLayout = new QVBoxLayout(rights);
    m_tree = new QTreeWidget(rights);
    m_tree->setObjectName(QStringLiteral("DBTL"));
    m_tree->setAccessibleName(tr("类目树"));
    m_tree->setColumnCount(1);
    m_tree->setHeaderLabels({tr("标题")});
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *treeMenu = new QMenu(this);
    treeMenu->setObjectName(QStringLiteral("PopupMenu2"));
    QAction *grant = treeMenu->addAction(tr("增加"));
    grant->setObjectName(QStringLiteral("N1"));
    connect(grant, &QAction::triggered, this, [this] { guarded([&] { N1Click(); }); });
    connect(m_tree, &QWidget::customContextMenuRequested, this,
            [this, treeMenu](const QPoint &pos) { treeMenu->popup(m_tree->viewport()->mapToGlobal(pos)); });
    rightsLayout->addWidget(captionFor(m_tree, tr("右键“增加”把类目分配给当前用户"), rights));
    rightsLayout->addWidget(m_tree, 1);
    outer->addWidget(rights, 3);

    auto *actions = new QGroupBox(tr("操作"), this);
    actions->setObjectName(QStringLiteral("GroupBox3"));
    auto *actionLayout = new QVBoxLayout(actions);
    addPanelButton(actionLayout, actions, QStringLiteral("BBadd"), tr("新增"), [this] { BBaddClick(); });
    addPanelButton(actionLayout, actions, QStringLiteral("BBsave"), tr("保存"), [this] { BBsaveClick(); });
    addPanelButton(actionLayout, actions, QStringLiteral("BBdel"), tr("删除"), [this] { BBdelClick(); });
    addPanelButton(actionLayout, actions, QStringLiteral("BBrefresh"), tr("重置密码"), [this] { BBrefreshClick(); });
    actionLayout->addStretch();
    outer->addWidget(actions, 0);

    m_editor = new RecordEditor(m_users, m_userModel, *this, this);
    m_editor->watchDetails(details);
}

// Insert while a new record is open, Edit once the fields differ from the stored row, and Browse
// otherwise.
TfrmUser::State TfrmUser::state() const
{
    if (m_editor->isNew())
        return State::Insert;
    return m_editor->hasEdits() ? State::Edit : State::Browse;
}

void TfrmUser::loadRows(QList<QStringList> &texts, QStringList &keys)
{
    m_list = UserAccounts::loadUsers();
    for (const UserRecord &u : std::as_const(m_list)) {
        texts << QStringList{u.name, u.truename};
        keys << u.id;
    }
}

bool TfrmUser::detailsEdited(bool isNew) const
{
    const UserRecord typed = recordFromFields();
    // A new record counts as edited as soon as any field holds text or a choice.
    if (isNew)
        return !typed.name.isEmpty() || !typed.truename.isEmpty() || !typed.roleid.isEmpty() || !typed.approvenum.isEmpty()
            || !typed.isalldata.isEmpty();
    // approvenum is compared trimmed on both sides, because recordFromFields trims the typed
    // value. For example, a stored " 2" shown unchanged is not an edit.
    return typed.name != m_current.name || typed.truename != m_current.truename || typed.roleid != m_current.roleid
        || typed.approvenum != m_current.approvenum.trimmed() || typed.isalldata != m_current.isalldata;
}

Outcome TfrmUser::storeDetails(bool isNew, QString &key)
{
    UserRecord user = recordFromFields();
    if (isNew)
        user.id.clear();
    const QString refusal = UserAccounts::save(user);
    if (!refusal.isEmpty())
        return Outcome::failed(refusal);
    // The editor receives the account id, new or existing, as the key.
    key = user.id;
    return Outcome::done();
}

Outcome TfrmUser::removeRecord(const QString &key)
{
    const QString refusal = UserAccounts::remove(key);
    return refusal.isEmpty() ? Outcome::done() : Outcome::failed(refusal);
}

Outcome TfrmUser::mayAdd()
{
    // A new account gets the installation's initial password; without one nobody could log in to it.
    if (UserAccounts::initialPassword().isEmpty())
        return Outcome::failed(UserAccounts::missingInitialPasswordMessage());
    return Outcome::done();
}

void TfrmUser::selectUser(const QString &id)
{
    guarded([&] { m_editor->reload(id); });
}

void TfrmUser::reloadRoles()
{
    m_role->clear();
    for (const RoleRow &r : RoleRights::loadRoles())
        m_role->addItem(r.rolename, r.id);
    // No role is selected until a row is shown; showRecord then sets it.
    m_role->setCurrentIndex(-1);
}

void TfrmUser::reloadCatalogs()
{
    fillCatalogTree(m_tree, UserAccounts::loadCatalogs(), [](const CatalogTreeNode &n, int) {
        auto *item = new QTreeWidgetItem({n.caption});
        item->setData(0, IdRole, n.id);
        item->setData(0, PidRole, n.pid);
        item->setData(0, BhRole, n.bh);
        return item;
    });
    m_tree->expandToDepth(0);
}

void TfrmUser::showRecord(int row)
{
    const UserRecord user = row < 0 ? UserRecord() : m_list.at(row);
    m_current = user;
    m_name->setText(user.name);
    m_trueName->setText(user.truename);
    // A roleid that is not in the combo makes findData return -1, which leaves the combo empty;
    // recordFromFields then yields an empty roleid.
    m_role->setCurrentIndex(user.roleid.isEmpty() ? -1 : m_role->findData(user.roleid));
    m_approveNum->setText(user.approvenum);
    // Neither choice is ticked for a row that holds neither value.
    m_allData->setExclusive(false);
    // Unticking works only while the group is non-exclusive, because an exclusive QButtonGroup
    // ignores setChecked(false) on its checked button.
    for (QAbstractButton *b : m_allData->buttons())
        b->setChecked(false);
    if (user.isalldata == QStringLiteral("0") || user.isalldata == QStringLiteral("1"))
        m_allData->button(user.isalldata.toInt())->setChecked(true);
    m_allData->setExclusive(true);
    // Grants are looked up by m_current.id, so they load only after m_current is set. A row
    // without an id shows no grants.
    showGrants();
}

void TfrmUser::showGrants()
{
    QList<QStringList> rows;
    QStringList keys;
    for (const GrantRow &g : UserAccounts::grantsOf(m_current.id)) {
        rows << QStringList{g.caption};
        keys << g.id;
    }
    m_grantModel->setRows(rows, keys);
}

UserRecord TfrmUser::recordFromFields() const
{
    UserRecord u;
    u.id = m_current.id;
    u.name = m_name->text();
    u.truename = m_trueName->text();
    // Reading currentData only for a real selection means no choice gives an empty roleid.
    u.roleid = m_role->currentIndex() < 0 ? QString() : m_role->currentData().toString();
    u.approvenum = m_approveNum->text().trimmed();
    const int choice = m_allData->checkedId();
    // checkedId is -1 when neither button is ticked, which gives the empty text that validate
    // refuses; otherwise the text is "0" or "1".
    u.isalldata = choice < 0 ? QString() : QString::number(choice);
    return u;
}

void TfrmUser::BBaddClick()
{
    // Focus moves to the login name only when add() reports success.
    if (m_editor->add())
        m_name->setFocus();
}

void TfrmUser::BBsaveClick()
{
    m_editor->save();
}

void TfrmUser::BBdelClick()
{
    m_editor->remove();
}

void TfrmUser::BBrefreshClick()
{
    // An unsaved account has no password to reset.
    if (m_current.id.isEmpty())
        return;
    // This is checked before asking, so the user is never asked to confirm a reset that would be
    // refused.
    if (UserAccounts::initialPassword().isEmpty()) {
        ShowInfo(UserAccounts::missingInitialPasswordMessage());
        return;
    }
    if (AskOkCancel(tr("确实要重置") + m_current.truename + tr("的密码吗？")) != mrOk)
        return;
    const QString refusal = UserAccounts::resetPassword(m_current.id);
    ShowInfo(refusal.isEmpty() ? tr("密码重置成功！") : refusal);
}

void TfrmUser::N1Click()
{
    const QList<QTreeWidgetItem *> selected = m_tree->selectedItems();
    if (selected.isEmpty()) {
        ShowInfo(tr("请选择一个类目"));
        return;
    }
    // Only the first selected item is used; the tree allows a single selection. grant itself
    // refuses an unsaved account.
    const QString refusal = UserAccounts::grant(m_current.id, selected.first()->data(0, IdRole).toString());
    if (!refusal.isEmpty()) {
        ShowInfo(refusal);
        return;
    }
    ShowInfo(tr("新增成功"));
    // The grant grid is reloaded from the database, so the new row appears with its grant id.
    showGrants();
}

void TfrmUser::MenuItem1Click()
{
    const QModelIndex current = m_grants->currentIndex();
    if (!current.isValid())
        return;
    // The model key is the grant row's id, and it is read before the confirmation dialog appears.
    const QString grantId = m_grantModel->key(current.row());
    // The confirmation names the catalog caption taken from column 0.
    if (ConfirmDelete(m_grantModel->index(current.row(), 0).data().toString()) != mrOk)
        return;
    UserAccounts::withdraw(grantId);
    ShowInfo(tr("移出成功"));
    showGrants();
}

} // namespace lv
