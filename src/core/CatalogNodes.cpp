/*
 * Builds the parent, children and depth view of the catalog tree from kx_catalog rows, and loads
 * those rows. The constructor first clears parents that point at themselves or at no loaded node,
 * then breaks pid cycles, then fills the parent, children and depth maps in one pass over the
 * sorted ids. subtree walks the children map breadth-first.
 */
#include "core/CatalogNodes.h"

#include "core/MainData.h"

#include <QSqlQuery>

#include <algorithm>

namespace lv {

CatalogShape::CatalogShape(const QList<CatalogTreeNode> &nodes)
{
    QHash<QString, QString> raw;
    for (const CatalogTreeNode &n : nodes) {
        m_ids << n.id;
        raw.insert(n.id, n.pid);
    }
    std::sort(m_ids.begin(), m_ids.end());
    for (auto it = raw.begin(); it != raw.end(); ++it) {
        // Clearing these before the cycle search means every remaining pid names a real node, so
        // each walk below ends either at an empty pid or on a node it has already seen.
        if (it.value() == it.key() || !raw.contains(it.value()))
            it.value().clear();
    }

    // Break every pid cycle at its smallest id, which then stands at the top level.
    enum : char { Unseen, OnPath, Done };
    QHash<QString, char> state;
    for (const QString &start : std::as_const(m_ids)) {
        QStringList path;
        QString cur = start;
        while (!cur.isEmpty() && state.value(cur, Unseen) == Unseen) {
            state.insert(cur, OnPath);
            path << cur;
            cur = raw.value(cur);
        }
        // Landing on a node still OnPath means the walk came back onto its own path: with path A,
        // B, C and C's pid B, the cycle is B, C, and B, the smaller id, loses its parent.
        if (!cur.isEmpty() && state.value(cur) == OnPath) {
            const QStringList cycle = path.mid(path.indexOf(cur));
            raw[*std::min_element(cycle.cbegin(), cycle.cend())].clear();
        }
        for (const QString &id : std::as_const(path))
            state.insert(id, Done);
    }

    for (const QString &id : std::as_const(m_ids)) {
        const QString parent = raw.value(id);
        m_parent.insert(id, parent);
        m_children[parent] << id; // m_ids is sorted, so children come in id order
        if (m_depth.contains(id))
            continue;
        QStringList chain;
        QString cur = id;
        while (!cur.isEmpty() && !m_depth.contains(cur)) {
            chain << cur;
            cur = raw.value(cur);
        }
        // Depth counts from the first ancestor whose depth is already known, or from -1 above a
        // top-level node, so each node is walked once: a fresh chain root, X, Y gets 0, 1, 2.
        int depth = cur.isEmpty() ? -1 : m_depth.value(cur);
        for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
            m_depth.insert(*it, ++depth);
            m_maxDepth = std::max(m_maxDepth, depth);
        }
    }
}

QStringList CatalogShape::subtree(const QString &id) const
{
    if (!contains(id))
        return {};
    QStringList result{id};
    // The list grows while it is being read, which gives breadth-first order.
    for (qsizetype i = 0; i < result.size(); ++i)
        result << m_children.value(result.at(i));
    return result;
}

QList<CatalogTreeNode> LoadCatalogNodes()
{
    QList<CatalogTreeNode> nodes;
    QSqlQuery q = MainData().query(QStringLiteral("select id,pid,caption,bh,ilevel from kx_catalog order by id"));
    while (q.next())
        nodes.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                      q.value(4).toString()});
    // The engines agree on the order of hexadecimal ids, but the editor relies on it: sort here.
    std::sort(nodes.begin(), nodes.end(), [](const CatalogTreeNode &a, const CatalogTreeNode &b) { return a.id < b.id; });
    return nodes;
}

} // namespace lv
