/*
 * Builds the tree breadth-first from CatalogShape's child lists: each level's items are made
 * through makeItem and hung under their parent's item. Top-level items are gathered and added in
 * one call while repainting is off.
 */
#include "core/forms/widgets/CatalogTreeFill.h"

#include <QHash>
#include <QTreeWidget>

namespace lv {

void fillCatalogTree(QTreeWidget *tree, const QList<CatalogTreeNode> &nodes,
                     const std::function<QTreeWidgetItem *(const CatalogTreeNode &node, int depth)> &makeItem)
{
    const CatalogShape shape(nodes);
    // Points into nodes, which outlives the call. For a repeated id, insert keeps the last node.
    QHash<QString, const CatalogTreeNode *> byId;
    for (const CatalogTreeNode &n : nodes)
        byId.insert(n.id, &n);

    tree->setUpdatesEnabled(false);
    tree->clear();
    // Parents before children: walk down from the top level.
    QList<QPair<QString, QTreeWidgetItem *>> pending{{QString(), nullptr}};
    QList<QTreeWidgetItem *> top;
    // pending grows inside the loop, so it is walked by index. The loop ends once a pass queues no
    // more children.
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const auto [parentId, parentItem] = pending.at(i);
        for (const QString &id : shape.childrenOf(parentId)) {
            QTreeWidgetItem *item = makeItem(*byId.value(id), shape.depthOf(id));
            if (parentItem)
                parentItem->addChild(item);
            else
                top << item;
            pending.append({id, item});
        }
    }
    // The items arrive already holding their subtrees.
    tree->addTopLevelItems(top);
    tree->setUpdatesEnabled(true);
}

} // namespace lv
