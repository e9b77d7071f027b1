/*
 * Edits the list of roles in a one-column editable grid and, for the current role, which main-menu
 * items it may see, shown as a column of check boxes. The navigator buttons drive the grid: 插入
 * appends an unnamed row tracked in m_pendingRow, committing a cell edit stores the name through
 * storeName, and a row left without a stored name is dropped. Changing the current row, showing
 * the page and storing a name each reload the ticks from RoleRights::menuNames. 保存 writes the
 * ticked boxes' object names for the current role. A row that has no key yet has no role id, so it
 * shows no ticks and cannot be saved.
 */
#include "admin/forms/Tfrmroleright.h"

#include "core/forms/TextTableModel.h"
#include "core/DbError.h"
#include "core/MainData.h"
#include "core/MenuCatalog.h"
#include "core/Prompter.h"
#include "core/forms/GuiSupport.h"

#include <QAbstractItemDelegate>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace lv {

Tfrmroleright::Tfrmroleright(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Tfrmroleright"));
    setWindowTitle(tr("角色权限设定"));
    buildUi();
    buildCheckBoxes();
    // The check boxes must exist before the first reload, since loadChecks ticks the boxes in
    // m_checks.
    guarded([&] { reloadRoles(); });
}

void Tfrmroleright::buildUi()
{
    auto *outer = new QHBoxLayout(this);

    auto *roles = new QGroupBox(tr("角色"), this);
    roles->setObjectName(QStringLiteral("GroupBox1"));
    auto *roleLayout = new QVBoxLayout(roles);
    auto *nav = new QWidget(roles);
    nav->setObjectName(QStringLiteral("DBNavigator1"));
    auto *navLayout = new QHBoxLayout(nav);
    navLayout->setContentsMargins(0, 0, 0, 0);
    auto addNav = [&](const char *name, const QString &text, const QString &tip, void (Tfrmroleright::*slot)()) {
        auto *b = new QToolButton(nav);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        // Taking the focus ends an open cell editor, so post and cancel see the typed name.
        b->setFocusPolicy(Qt::StrongFocus);
        // The member pointer is captured by value, so each button calls its own navigator step
        // inside guarded.
        connect(b, &QToolButton::clicked, this, [this, slot] { guarded([&] { (this->*slot)(); }); });
        navLayout->addWidget(b);
    };
    addNav("nbInsert", QStringLiteral("+"), tr("插入"), &Tfrmroleright::navInsert);
    addNav("nbDelete", QStringLiteral("−"), tr("删除"), &Tfrmroleright::navDelete);
    addNav("nbEdit", QStringLiteral("✎"), tr("编辑"), &Tfrmroleright::navEdit);
    addNav("nbPost", QStringLiteral("✓"), tr("保存"), &Tfrmroleright::navPost);
    addNav("nbCancel", QStringLiteral("✗"), tr("取消"), &Tfrmroleright::navCancel);
    addNav("nbRefresh", QStringLiteral("↻"), tr("刷新"), &Tfrmroleright::navRefresh);
    navLayout->addStretch();
    roleLayout->addWidget(nav);

    m_model = new TextTableModel({tr("角色名称")}, this);
    // A committed edit in the name column goes to storeName, and storeName's result is returned to
    // the model.
    m_model->setEditable(0, [this](int row, int, const QString &text) { return storeName(row, text); });
    m_grid = new QTableView(roles);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setAccessibleName(tr("角色"));
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing any key on a row starts editing its name, as do a double click and the edit key.
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->verticalHeader()->setVisible(false);
    roleLayout->addWidget(m_grid, 1);
    outer->addWidget(roles, 2);

    auto *right = new QVBoxLayout;
    m_box = new QGroupBox(tr("菜单权限设定"), this);
    m_box->setObjectName(QStringLiteral("GB"));
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ScrollBox1"));
    scroll->setWidget(m_box);
    // The scroll area does not resize the box, so the box keeps the size buildCheckBoxes gave it
    // and scrolls when it does not fit.
    scroll->setWidgetResizable(false);
    right->addWidget(scroll, 1);
    auto *save = new QPushButton(tr("保存"), this);
    save->setObjectName(QStringLiteral("BBsave"));
    connect(save, &QPushButton::clicked, this, [this] { guarded([&] { BBsaveClick(); }); });
    right->addWidget(save, 0, Qt::AlignRight);
    outer->addLayout(right, 3);

    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                // The row that 插入 added and that never got a name is dropped when left.
                if (m_pendingRow >= 0 && previous.isValid() && previous.row() == m_pendingRow
                    && (!current.isValid() || current.row() != m_pendingRow)) {
                    const int row = m_pendingRow;
                    // m_pendingRow is cleared before the removal, so a row change caused by the
                    // removal itself does not try to remove the row again.
                    m_pendingRow = -1;
                    m_model->removeRowAt(row);
                }
                // The ticks are reloaded for the new current row after any pending row has been
                // dropped.
                guarded([&] { loadChecks(); });
            });
}

void Tfrmroleright::buildCheckBoxes()
{
    // k counts the boxes so that each gets its own 20-pixel line below a 20-pixel top margin, and
    // tag indents a box in 20-pixel steps. For example, the third entry (k=2) with tag 1 sits at
    // x=20, y=60.
    int k = 0;
    int width = 0;
    for (const MenuEntry &e : MenuEntries()) {
        auto *box = new QCheckBox(e.caption, m_box);
        box->setObjectName(e.name);
        box->adjustSize();
        box->setGeometry(e.tag * 20, 20 + 20 * k, box->sizeHint().width(), 20);
        width = qMax(width, e.tag * 20 + box->sizeHint().width());
        m_checks << box;
        ++k;
    }
    // The box is at least 240 wide and 20 wider than the widest entry. It is tall enough for k
    // lines plus margins: five entries give 20+100+10 = 130 pixels.
    m_box->setMinimumSize(qMax(width + 20, 240), 20 + 20 * k + 10);
    m_box->resize(m_box->minimumSize());
}

QString Tfrmroleright::currentRoleId() const
{
    const QModelIndex current = m_grid->currentIndex();
    // A pending row yields an empty id, so its ticks show cleared and 保存 refuses it.
    if (!current.isValid() || current.row() == m_pendingRow)
        return {};
    return m_model->key(current.row());
}

void Tfrmroleright::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The ticks are read again each time the page is shown, not only when the row changes.
    guarded([&] { loadChecks(); });
}

void Tfrmroleright::reloadRoles(const QString &selectId)
{
    // The reload replaces every row, including an unnamed inserted one, so the pending index is
    // forgotten first.
    m_pendingRow = -1;
    m_roles = RoleRights::loadRoles();
    QList<QStringList> rows;
    QStringList keys;
    for (const RoleRow &r : m_roles) {
        rows << QStringList{r.rolename};
        keys << r.id;
    }
    // Selection signals are blocked while the rows are replaced and the current row is set. This
    // keeps the row-change handler from removing a row or reloading ticks part-way; loadChecks
    // runs once at the end instead.
    const QSignalBlocker block(m_grid->selectionModel());
    m_model->setRows(rows, keys);
    // An empty id selects the first row. A negative result, as for an id no longer listed, also
    // falls back to row 0.
    int row = selectId.isEmpty() ? 0 : m_model->rowOfKey(selectId);
    if (row < 0)
        row = 0;
    if (!m_roles.isEmpty())
        m_grid->setCurrentIndex(m_model->index(row, 0));
    loadChecks();
}

void Tfrmroleright::loadChecks()
{
    const QString roleId = currentRoleId();
    // Menu names are matched to box object names without regard to case. With no stored role every
    // box is cleared.
    const QStringList names = roleId.isEmpty() ? QStringList() : RoleRights::menuNames(roleId);
    for (QCheckBox *box : std::as_const(m_checks))
        box->setChecked(names.contains(box->objectName(), Qt::CaseInsensitive));
}

bool Tfrmroleright::storeName(int row, const QString &name)
{
    bool stored = false;
    guarded([&] {
        // A pending row goes to saveRole with an empty id. The id that role holds after the call
        // becomes that row's key.
        RoleRow role{row == m_pendingRow ? QString() : m_model->key(row), name};
        const QString refusal = RoleRights::saveRole(role);
        // On a refusal the message is shown and false is returned, leaving the row unstored and
        // still pending.
        if (!refusal.isEmpty()) {
            ShowInfo(refusal);
            return;
        }
        if (row == m_pendingRow) {
            m_pendingRow = -1;
            m_model->setRowKey(row, role.id);
        }
        stored = true;
    });
    // A role's name edit reloads the ticks from the stored rows, as moving to another role does.
    if (stored)
        guarded([&] { loadChecks(); });
    return stored;
}

void Tfrmroleright::navInsert()
{
    // Pressing 插入 again while a row is still pending reuses that row instead of appending another.
    if (m_pendingRow < 0) {
        m_model->appendRow({QString()}, QString());
        m_pendingRow = m_model->rowCount() - 1;
    }
    const QModelIndex cell = m_model->index(m_pendingRow, 0);
    m_grid->setCurrentIndex(cell);
    // The new row has no id yet, so this clears every tick.
    loadChecks();
    m_grid->edit(cell);
}

void Tfrmroleright::navDelete()
{
    const QModelIndex current = m_grid->currentIndex();
    if (!current.isValid())
        return;
    // The confirmation names the row's displayed text. Any answer other than mrOk leaves the row
    // as it is.
    if (ConfirmDelete(m_model->index(current.row(), 0).data().toString()) != mrOk)
        return;
    // An unstored row exists only in the grid, so it is simply dropped.
    if (current.row() == m_pendingRow) {
        navCancel();
        return;
    }
    // Its rights rows and the users that point at it stay as they are.
    RoleRights::deleteRole(m_model->key(current.row()));
    // Reloading without an id selects the first row.
    reloadRoles();
}

void Tfrmroleright::navEdit()
{
    const QModelIndex current = m_grid->currentIndex();
    if (current.isValid())
        m_grid->edit(current);
}

void Tfrmroleright::navPost()
{
    const QModelIndex current = m_grid->currentIndex();
    if (!current.isValid())
        return;
    // Finish a cell editor that is still open; committing it stores the name.
    if (QWidget *editor = m_grid->indexWidget(current)) {
        // The editor is committed first and then closed. The commit reaches storeName through the
        // model, so nothing more is done here.
        emit m_grid->itemDelegate()->commitData(editor);
        emit m_grid->itemDelegate()->closeEditor(editor);
        return;
    }
    // With no editor open, a pending row is stored with whatever text it holds, which is empty if
    // nothing was typed.
    if (current.row() == m_pendingRow)
        storeName(current.row(), m_model->text(current.row(), 0));
}

void Tfrmroleright::navCancel()
{
    // RevertModelCache closes the editor without writing its text to the model.
    if (QWidget *editor = m_grid->indexWidget(m_grid->currentIndex()))
        emit m_grid->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    if (m_pendingRow >= 0) {
        // Signals are blocked so that removing the row does not run the row-change handler; the
        // ticks are reloaded below instead.
        const QSignalBlocker block(m_grid->selectionModel());
        m_model->removeRowAt(m_pendingRow);
        m_pendingRow = -1;
        if (m_model->rowCount() > 0)
            m_grid->setCurrentIndex(m_model->index(m_model->rowCount() - 1, 0));
        loadChecks();
    }
}

void Tfrmroleright::navRefresh()
{
    // The current role stays selected if it still exists. A pending row gives an empty id, so the
    // first row is selected in that case.
    reloadRoles(currentRoleId());
}

void Tfrmroleright::BBsaveClick()
{
    const QString roleId = currentRoleId();
    // A pending row or an empty grid has no stored role, so nothing is saved.
    if (roleId.isEmpty()) {
        ShowInfo(tr("请先选择一个已保存的角色"));
        return;
    }
    QStringList names;
    for (QCheckBox *box : std::as_const(m_checks))
        if (box->isChecked())
            names << box->objectName();
    try {
        RoleRights::saveMenuNames(roleId, names);
        ShowInfo(tr("保存成功！"));
    } catch (const DbError &e) {
        ShowInfo(e.describe(tr("数据库连接出错:")));
    }
}

} // namespace lv
