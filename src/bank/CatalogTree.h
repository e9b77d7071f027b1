#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace lv {

// A catalog's code holds four digits per level in a column of 50 characters, so a tree that is
// filled from outside (Moodle categories) stops at this many levels.
inline constexpr int CatalogMaxLevels = 12;

// One row of kx_catalog as the editor and the renumbering see it.
struct CatalogTreeNode
{
    QString id;
    QString pid;
    QString caption;
    QString bh;
    QString ilevel;
};

// The code a renumbering gives one node.
struct CatalogCode
{
    QString id;
    QString bh;
    int depth = 0;
};

// One row of the catalog picker: caption already indented by the node's level.
struct CatalogPickRow
{
    QString id;
    QString caption;      // as stored
    QString shownCaption; // indented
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

// What deleting a node did: the rows deleted, or why nothing was deleted.
struct CatalogDeletion
{
    int deleted = 0;
    QString refusal;
    bool ok() const { return refusal.isEmpty(); }
};

// The catalog tree kept in kx_catalog: codes, saving, deleting.
class CatalogTree
{
public:
    CatalogTree() = delete;

    // Every node, in ascending id order.
    static QList<CatalogTreeNode> loadAll();

    // The codes of the whole tree: depth by depth, one counter per depth running over the whole
    // tree in ascending id order, each segment four digits (ZeroPad). Result in ascending id order.
    static QList<CatalogCode> computeCodes(const QList<CatalogTreeNode> &nodes);

    // Recomputes bh and ilevel of every node and stores them, in one transaction. Returns the
    // number of rows whose code or level changed. Throws DbError (nothing is stored then).
    static int RenumberCatalog();

    // A new node with bh, ilevel and isselect " " until the next renumbering; returns its id.
    static QString addNode(const QString &pid, const QString &caption);
    static void renameNode(const QString &id, const QString &caption);
    // Deletes the node and everything below it (found through pid) in one transaction. A subtree
    // that still holds questions is not deleted: its questions would be lost to every teacher
    // limited to a branch; the refusal names their number.
    static CatalogDeletion deleteWithDescendants(const QString &id);

    // Catalog picker rows: ordered by bh, limited to the logged-in user's catalogs.
    static QList<CatalogPickRow> pickerRows();

    // bh of a node; empty when there is no such node.
    static QString codeOf(const QString &id);
    static QString captionOf(const QString &id);
};

} // namespace lv
