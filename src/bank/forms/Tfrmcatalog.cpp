/*
 * Manages the catalog tree: a tree view filled from CatalogTree, with hidden pid, id and bh
 * columns and each node's depth stored under the caption, beside a detail panel and add, save and
 * delete buttons. Clicking a node loads it into the panel. 新增同级 and 新增下级 switch to New mode and
 * set the parent, and save either adds under that parent or renames the current node, then
 * reloads. The clicked node's parent id and caption are kept apart from m_parentId, so a sibling
 * can still be added after 新增下级 changed it. Deleting resets the panel when it pointed at a removed
 * node, and closing renumbers the catalog.
 */
#include "bank/forms/Tfrmcatalog.h"

#include "bank/CatalogTree.h"
#include "core/forms/widgets/CatalogTreeFill.h"
#include "core/Prompter.h"
#include "core/forms/GuiSupport.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lv {
namespace {

// Column order matches the string list each item is built from in reload; only the caption column
// is shown.
enum Column { ColCaption, ColPid, ColId, ColBh };

QPushButton *button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

Tfrmcatalog::Tfrmcatalog(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Tfrmcatalog"));
    setWindowTitle(tr("分类管理"));

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("DBTL"));
    m_tree->setColumnCount(4);
    m_tree->setHeaderLabels({tr("标题"), QStringLiteral("pid"), QStringLiteral("id"), QStringLiteral("bh")});
    for (int c : {ColPid, ColId, ColBh})
        m_tree->setColumnHidden(c, true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setUniformRowHeights(true);
    m_tree->setAccessibleName(tr("分类"));
    // Only a click loads the detail panel; moving the selection with the keyboard leaves the panel
    // as it was.
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { nodeClicked(item); });

    auto *detail = new QGroupBox(tr("详细信息"), this);
    auto *form = new QFormLayout(detail);
    m_grade = new QLineEdit(detail);
    m_grade->setObjectName(QStringLiteral("edtgrade"));
    m_grade->setReadOnly(true);
    form->addRow(captionFor(m_grade, tr("分类级别"), detail), m_grade);
    m_parentName = new QLineEdit(detail);
    m_parentName->setObjectName(QStringLiteral("edtparentname"));
    m_parentName->setReadOnly(true);
    form->addRow(captionFor(m_parentName, tr("父类"), detail), m_parentName);
    m_caption = new QLineEdit(detail);
    m_caption->setObjectName(QStringLiteral("edtcaption"));
    m_caption->setMaxLength(50);
    form->addRow(captionFor(m_caption, tr("标题"), detail), m_caption);

    auto *actions = new QGroupBox(tr("数据操作"), this);
    auto *buttons = new QHBoxLayout(actions);
    auto *add = button(QStringLiteral("BBADD"), tr("新增同级"), actions);
    auto *child = button(QStringLiteral("BBNEWCHILD"), tr("新增下级"), actions);
    auto *saveButton = button(QStringLiteral("BBsave"), tr("保存"), actions);
    auto *del = button(QStringLiteral("BitBtn1"), tr("删除"), actions);
    for (QPushButton *b : {add, child, saveButton, del})
        buttons->addWidget(b);
    connect(add, &QPushButton::clicked, this, [this] { addSibling(); });
    connect(child, &QPushButton::clicked, this, [this] { addChild(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { guarded([this] { save(); }); });
    connect(del, &QPushButton::clicked, this, [this] { guarded([this] { remove(); }); });

    auto *right = new QVBoxLayout;
    right->addWidget(detail);
    right->addWidget(actions);
    right->addStretch(1);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_tree, 2);
    layout->addLayout(right, 1);

    guarded([this] { reload(); });
}

void Tfrmcatalog::reload(const QString &selectId)
{
    // Each item keeps its depth under the caption column, 0 at top level, for depthOf to read.
    fillCatalogTree(m_tree, CatalogTree::loadAll(), [](const CatalogTreeNode &n, int depth) {
        auto *item = new QTreeWidgetItem({n.caption, n.pid, n.id, n.bh});
        item->setData(ColCaption, Qt::UserRole, depth);
        return item;
    });
    m_tree->expandAll();
    // An empty id, or one no longer in the tree, leaves no item current.
    if (QTreeWidgetItem *item = itemOf(selectId)) {
        m_tree->setCurrentItem(item);
        m_tree->scrollToItem(item);
    }
}

QTreeWidgetItem *Tfrmcatalog::itemOf(const QString &id) const
{
    if (id.isEmpty())
        return nullptr;
    // Exact, recursive match on the hidden id column; value(0) gives nullptr when nothing matched.
    const QList<QTreeWidgetItem *> found = m_tree->findItems(id, Qt::MatchExactly | Qt::MatchRecursive, ColId);
    return found.value(0);
}

int Tfrmcatalog::depthOf(const QString &id) const
{
    const QTreeWidgetItem *item = itemOf(id);
    // A missing id and a top-level node both give 0, so callers that care check itemOf first.
    return item ? item->data(ColCaption, Qt::UserRole).toInt() : 0;
}

void Tfrmcatalog::nodeClicked(QTreeWidgetItem *item)
{
    if (!item)
        return;
    m_mode = Mode::Existing;
    m_clicked = true;
    m_currentId = item->text(ColId);
    // Grade is depth + 1: a top-level node shows 1.
    m_grade->setText(QString::number(depthOf(m_currentId) + 1));
    m_caption->setText(item->text(ColCaption));
    QTreeWidgetItem *parent = item->parent();
    m_clickedParentId = parent ? parent->text(ColId) : QString();
    m_clickedParentCaption = parent ? parent->text(ColCaption) : QString();
    m_parentId = m_clickedParentId;
    m_parentName->setText(m_clickedParentCaption);
}

void Tfrmcatalog::addSibling()
{
    m_mode = Mode::New;
    m_caption->clear();
    if (!m_clicked) {
        m_grade->setText(QStringLiteral("1"));
        m_parentId.clear();
        m_parentName->clear();
    } else {
        m_parentId = m_clickedParentId;
        m_parentName->setText(m_clickedParentCaption);
        // A sibling's grade is its parent's depth + 2, e.g. a parent at depth 1 (grade 2) gives 3.
        // No parent, or a parent no longer in the tree, gives 1.
        m_grade->setText(QString::number(m_parentId.isEmpty() || !itemOf(m_parentId) ? 1 : depthOf(m_parentId) + 2));
    }
    m_caption->setFocus();
}

void Tfrmcatalog::addChild()
{
    QTreeWidgetItem *current = itemOf(m_currentId);
    // An empty caption also refuses, so after 新增同级 has cleared it, 新增下级 asks for a parent again.
    if (m_caption->text().isEmpty() || !current) {
        ShowInfo(tr("请先选择一个上级"));
        return;
    }
    m_mode = Mode::New;
    // The child's grade is the current node's depth + 2, e.g. depth 0 (grade 1) gives 2.
    m_grade->setText(QString::number(depthOf(m_currentId) + 2));
    m_parentId = m_currentId;
    m_parentName->setText(current->text(ColCaption));
    m_caption->clear();
    m_caption->setFocus();
}

void Tfrmcatalog::save()
{
    if (m_mode == Mode::New) {
        // The new node's id becomes current and the mode turns back to Existing, so a second 保存
        // renames that node instead of adding another.
        m_currentId = CatalogTree::addNode(m_parentId, m_caption->text());
        m_mode = Mode::Existing;
    } else {
        // Nothing clicked and nothing added yet: there is no node to rename.
        if (m_currentId.isEmpty() || !itemOf(m_currentId)) {
            ShowInfo(tr("请先选择一个类目或点击新增"));
            return;
        }
        CatalogTree::renameNode(m_currentId, m_caption->text());
    }
    ShowInfo(tr("保存成功"));
    reload(m_currentId);
}

void Tfrmcatalog::remove()
{
    // Deletion takes the tree's selected row, not m_currentId, so it can differ from the node the
    // panel shows.
    const QList<QTreeWidgetItem *> selected = m_tree->selectedItems();
    if (selected.isEmpty()) {
        ShowInfo(tr("没有选中数据"));
        return;
    }
    const QString id = selected.first()->text(ColId);
    if (AskOkCancel(tr("您确实要删除这条数据吗，删除这个节点会删除这个节点下所有数据（包含子节点）")) != mrOk)
        return;
    const CatalogDeletion deletion = CatalogTree::deleteWithDescendants(id);
    // CatalogTree may refuse the deletion; its reason is shown and nothing is reloaded.
    if (!deletion.ok()) {
        ShowInfo(deletion.refusal);
        return;
    }
    reload();
    // Empty ids count as present, since a top-level node has no parent id.
    const auto gone = [this](const QString &nodeId) { return !nodeId.isEmpty() && !itemOf(nodeId); };
    // A deleted node can no longer be renamed, nor receive a new child or sibling.
    if (gone(m_currentId) || gone(m_parentId) || gone(m_clickedParentId)) {
        m_mode = Mode::Existing;
        m_clicked = false;
        m_currentId.clear();
        m_parentId.clear();
        m_clickedParentId.clear();
        m_clickedParentCaption.clear();
        m_grade->clear();
        m_parentName->clear();
        m_caption->clear();
    }
}

void Tfrmcatalog::closeEvent(QCloseEvent *event)
{
    // Renumbering runs at each close, and the close is accepted whether or not it succeeds.
    guarded([] { CatalogTree::RenumberCatalog(); });
    event->accept();
}

} // namespace lv
