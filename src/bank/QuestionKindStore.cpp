/*
 * Reads and writes the kx_questionkind rows, and maps the five base kinds to their positions in a
 * choice list. Both save and remove call MainData().LoadKinds() after writing, so the shared kind
 * lists reflect each change.
 */
#include "bank/QuestionKindStore.h"

#include "core/Common.h"
#include "core/MainData.h"

#include <QSqlQuery>

namespace lv {

QStringList QuestionKindStore::baseKindNames()
{
    QStringList names;
    // The base kinds are the codes "1" to "5", named through KindTypeName, so position i holds the
    // name of kind i + 1.
    for (int k = 1; k <= 5; ++k)
        names << KindTypeName(QString::number(k));
    return names;
}

QString QuestionKindStore::baseKindOfIndex(int index)
{
    // Example: index 2 gives "3"; -1 or 5 give "0".
    return index >= 0 && index < 5 ? QString::number(index + 1) : QStringLiteral("0");
}

int QuestionKindStore::indexOfBaseKind(const QString &kind)
{
    bool ok = false;
    // Trimmed first, so " 3" gives 2; text that is not a number gives -1.
    const int k = kind.trimmed().toInt(&ok);
    return ok && k >= 1 && k <= 5 ? k - 1 : -1;
}

QList<QuestionKindRow> QuestionKindStore::load()
{
    QList<QuestionKindRow> rows;
    QSqlQuery q = MainData().query(QStringLiteral("select id,name,kind,sort from kx_questionkind order by sort asc, id asc"));
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
    return rows;
}

QString QuestionKindStore::save(QuestionKindRow row)
{
    // An empty id marks a row never saved: it gets a NewId() here, which is also the value
    // returned.
    const bool isNew = row.id.isEmpty();
    if (isNew)
        row.id = NewId();
    const QVariantMap params{{QStringLiteral("id"), row.id},
                             {QStringLiteral("name"), row.name},
                             {QStringLiteral("kind"), row.kind},
                             {QStringLiteral("sort"), row.sort}};
    if (isNew)
        MainData().exec(QStringLiteral("insert into kx_questionkind(id,name,kind,sort) values(:id,:name,:kind,:sort)"), params);
    else
        MainData().execOnRow(QStringLiteral("update kx_questionkind set name=:name,kind=:kind,sort=:sort where id=:id"), params);
    // Rebuilt only after the write, so the reloaded lists include this row.
    MainData().LoadKinds();
    return row.id;
}

void QuestionKindStore::remove(const QString &id)
{
    MainData().exec(QStringLiteral("delete from kx_questionkind where id=:id"), {{QStringLiteral("id"), id}});
    MainData().LoadKinds();
}

} // namespace lv
