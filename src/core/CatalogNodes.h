#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace lv {

// One row of kx_catalog as the editor and the renumbering see it.
struct CatalogTreeNode
{
    QString id;
    QString pid;
    QString caption;
    QString bh;
    QString ilevel;
};

// The shape of the tree as pid draws it: which node hangs under which, and how deep. A pid that
// names no node (empty, "-1", a deleted parent) makes a top-level node; so does the node with
// the smallest id on a pid cycle, so that every node has a finite depth.
class CatalogShape
{
public:
    explicit CatalogShape(const QList<CatalogTreeNode> &nodes);

    // Parent id as the tree shows it; empty for a top-level node.
    QString parentOf(const QString &id) const { return m_parent.value(id); }
    int depthOf(const QString &id) const { return m_depth.value(id, 0); }
    bool contains(const QString &id) const { return m_depth.contains(id); }
    QStringList childrenOf(const QString &id) const { return m_children.value(id); }
    // Ids in ascending order.
    const QStringList &ids() const { return m_ids; }
    int maxDepth() const { return m_maxDepth; }
    // The node and every node below it, the node first.
    QStringList subtree(const QString &id) const;

private:
    QStringList m_ids;
    QHash<QString, QString> m_parent;
    QHash<QString, QStringList> m_children; // children in ascending id order
    QHash<QString, int> m_depth;
    int m_maxDepth = 0;
};

// Every node of kx_catalog, in ascending id order.
QList<CatalogTreeNode> LoadCatalogNodes();

} // namespace lv
