/*
 * Reads and changes the catalog tree in kx_catalog and derives each node's code bh and level
 * ilevel from its place in the tree. computeCodes builds each code by appending four-digit groups
 * to the parent's code, numbering nodes by natural caption order. RenumberCatalog writes, in one
 * transaction, only the rows whose code or level differ. New nodes are inserted with blank code
 * fields until the next renumbering, so deletion finds descendants through pid. Deletion is
 * refused while any question sits in the subtree.
 */
#include "bank/CatalogTree.h"

#include "core/Common.h"
#include "core/MainData.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace lv {

QList<CatalogTreeNode> CatalogTree::loadAll()
{
    return LoadCatalogNodes();
}

QList<CatalogCode> CatalogTree::computeCodes(const QList<CatalogTreeNode> &nodes)
{
    const CatalogShape shape(nodes);
    QHash<QString, QString> code;
    // Siblings are numbered in the order of their captions as a reader sorts them (第一章,
    // 第二章, ..., 第10章), then of their ids, so every list ordered by code shows them so.
    QHash<QString, QString> captions;
    for (const CatalogTreeNode &n : nodes)
        captions.insert(n.id, n.caption);
    QStringList ordered = shape.ids();
    std::stable_sort(ordered.begin(), ordered.end(), [&captions](const QString &a, const QString &b) {
        const QString &ca = captions[a];
        const QString &cb = captions[b];
        if (ca != cb)
            return NaturalLess(ca, cb);
        return a < b;
    });
    // Parents are numbered in the pass before their children, so a child's prefix always exists.
    for (int depth = 0; depth <= shape.maxDepth(); ++depth) {
        // The counter restarts only at each depth, not for each parent, so a suffix is unique
        // across the whole level. For example, two roots get 0001 and 0002, and their children
        // draw from one shared counter in caption order.
        int counter = 1;
        for (const QString &id : std::as_const(ordered)) {
            if (shape.depthOf(id) != depth)
                continue;
            const QString prefix = depth == 0 ? QString() : code.value(shape.parentOf(id));
            code.insert(id, prefix + ZeroPad(counter, 4));
            ++counter;
        }
    }
    QList<CatalogCode> result;
    result.reserve(shape.ids().size());
    for (const QString &id : shape.ids())
        result.append({id, code.value(id), shape.depthOf(id)});
    return result;
}

int CatalogTree::RenumberCatalog()
{
    const QList<CatalogTreeNode> nodes = loadAll();
    // The pointers stay valid because nodes is a const local that outlives every use of byId.
    QHash<QString, const CatalogTreeNode *> byId;
    for (const CatalogTreeNode &n : nodes)
        byId.insert(n.id, &n);
    const QList<CatalogCode> codes = computeCodes(nodes);

    TMainData &data = MainData();
    WriteTransaction tx(data);
    QSqlQuery update(data.db());
    const QString sql = QStringLiteral("update kx_catalog set bh=:bh,ilevel=:ilevel where id=:id");
    // The update is prepared once and re-bound for each changed row.
    if (!update.prepare(sql))
        throw DbError::from(update.lastError(), sql);
    int changed = 0;
    for (const CatalogCode &c : codes) {
        const QString level = QString::number(c.depth);
        const CatalogTreeNode *old = byId.value(c.id);
        // Rows that already hold their code are left alone; the stored result is the same.
        if (old && old->bh == c.bh && old->ilevel == level)
            continue;
        update.bindValue(QStringLiteral(":bh"), c.bh);
        update.bindValue(QStringLiteral(":ilevel"), level);
        update.bindValue(QStringLiteral(":id"), c.id);
        if (!update.exec())
            throw DbError::from(update.lastError(), sql);
        ++changed;
    }
    tx.commit();
    // Returns the number of rows written, which is 0 when every code was already right.
    return changed;
}

QString CatalogTree::addNode(const QString &pid, const QString &caption)
{
    const QString id = NewId();
    // Code, level and isselect start as a single space; the next RenumberCatalog fills in the code
    // and level.
    const QString blank = QStringLiteral(" ");
    MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) "
                                   "values(:id,:pid,:caption,:bh,:ilevel,:isselect)"),
                    {{QStringLiteral("id"), id},
                     {QStringLiteral("pid"), pid},
                     {QStringLiteral("caption"), caption},
                     {QStringLiteral("bh"), blank},
                     {QStringLiteral("ilevel"), blank},
                     {QStringLiteral("isselect"), blank}});
    return id;
}

void CatalogTree::renameNode(const QString &id, const QString &caption)
{
    MainData().execOnRow(QStringLiteral("update kx_catalog set caption=:caption where id=:id"),
                    {{QStringLiteral("caption"), caption}, {QStringLiteral("id"), id}});
}

CatalogDeletion CatalogTree::deleteWithDescendants(const QString &id)
{
    // Descendants are found through pid: nodes added since the last renumbering have no code yet.
    const QStringList doomed = CatalogShape(loadAll()).subtree(id);
    // An id that is not in the tree deletes nothing and returns a default result.
    if (doomed.isEmpty())
        return {};
    TMainData &data = MainData();
    WriteTransaction tx(data);
    // Counted inside the transaction, so a question saved meanwhile under the subtree is seen.
    QSqlQuery count(data.db());
    const QString countSql = QStringLiteral("select count(*) from kx_question where catalogid=:id");
    if (!count.prepare(countSql))
        throw DbError::from(count.lastError(), countSql);
    qint64 questions = 0;
    for (const QString &doomedId : doomed) {
        count.bindValue(QStringLiteral(":id"), doomedId);
        if (!count.exec() || !count.next())
            throw DbError::from(count.lastError(), countSql);
        // The question counts are summed over every node in the subtree.
        questions += count.value(0).toLongLong();
    }
    // Returning here leaves the transaction uncommitted, so nothing is deleted.
    if (questions > 0)
        return {0, QStringLiteral("该类目（含子类目）下还有%1道题目，请先把这些题目移到其他类目或删除，再删除类目")
                       .arg(questions)};
    QSqlQuery del(data.db());
    const QString sql = QStringLiteral("delete from kx_catalog where id=:id");
    if (!del.prepare(sql))
        throw DbError::from(del.lastError(), sql);
    for (const QString &doomedId : doomed) {
        del.bindValue(QStringLiteral(":id"), doomedId);
        if (!del.exec())
            throw DbError::from(del.lastError(), sql);
    }
    tx.commit();
    // Returns the number of nodes deleted; the refusal case above returns 0 with a message.
    return {int(doomed.size()), {}};
}

QList<CatalogPickRow> CatalogTree::pickerRows()
{
    QList<CatalogPickRow> rows;
    for (const CatalogListRow &r : MainData().FillCatalogList())
        rows.append({r.id, r.storedCaption, IndentCaption(ToIntDef0(r.ilevel), r.storedCaption)});
    return rows;
}

QString CatalogTree::codeOf(const QString &id)
{
    return MainData().scalar(QStringLiteral("select bh from kx_catalog where id=:id"), {{QStringLiteral("id"), id}}).toString();
}

QString CatalogTree::captionOf(const QString &id)
{
    return MainData()
        .scalar(QStringLiteral("select caption from kx_catalog where id=:id"), {{QStringLiteral("id"), id}})
        .toString();
}

} // namespace lv
