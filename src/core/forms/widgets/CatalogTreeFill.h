#pragma once
#include "core/CatalogNodes.h"

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

namespace lv {

// Fills a tree widget with catalog nodes hung as CatalogShape hangs them: parents found through
// pid, a node on a pid cycle or under a missing parent at the top, siblings in id order. Every
// window that shows the catalog tree fills it here, so rows that name each other as parent (an
// imported bank, an interrupted edit) never hang a window. makeItem builds one node's item.
void fillCatalogTree(QTreeWidget *tree, const QList<CatalogTreeNode> &nodes,
                     const std::function<QTreeWidgetItem *(const CatalogTreeNode &node, int depth)> &makeItem);

} // namespace lv
