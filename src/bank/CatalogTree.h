#pragma once
#include "core/CatalogNodes.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace lv {

// A catalog's code holds four digits per level in a column of 50 characters, so a tree that is
// filled from outside (Moodle categories) stops at this many levels.
inline constexpr int CatalogMaxLevels = 12;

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

    // Every node, in ascending id order (LoadCatalogNodes).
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
