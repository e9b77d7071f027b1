/*
 * Loads, stores and deletes the teacher rows in kx_teacher. Rows come back sorted by name, then
 * id. save inserts a row that has no id under a fresh NewId and writes that id back into the
 * caller's TeacherRow; a row with an id is updated in place.
 */
#include "admin/TeacherBook.h"

#include "core/Common.h"
#include "core/MainData.h"

#include <QSqlQuery>

namespace lv {

QList<TeacherRow> TeacherBook::load()
{
    QList<TeacherRow> rows;
    QSqlQuery q = MainData().query(QStringLiteral("select id,teachername,phonenumber,memo from kx_teacher order by teachername,id"));
    while (q.next())
        rows << TeacherRow{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
    return rows;
}

QString TeacherBook::save(TeacherRow &teacher)
{
    // The name is what the question modules offer; an empty one would be an empty choice there.
    if (teacher.teachername.trimmed().isEmpty())
        return QStringLiteral("请输入老师名称！");
    // One parameter map serves both statements; the branches differ only in where the id entry
    // comes from.
    QVariantMap values = {{QStringLiteral("teachername"), teacher.teachername},
                          {QStringLiteral("phonenumber"), teacher.phonenumber},
                          {QStringLiteral("memo"), teacher.memo}};
    if (teacher.id.isEmpty()) {
        const QString id = NewId();
        values.insert(QStringLiteral("id"), id);
        MainData().exec(QStringLiteral("insert into kx_teacher(id,teachername,phonenumber,memo) "
                                       "values(:id,:teachername,:phonenumber,:memo)"),
                        values);
        // Later saves of the same object update this row instead of inserting another.
        teacher.id = id;
    } else {
        values.insert(QStringLiteral("id"), teacher.id);
        MainData().execOnRow(QStringLiteral("update kx_teacher set teachername=:teachername,phonenumber=:phonenumber,"
                                       "memo=:memo where id=:id"),
                        values);
    }
    return {};
}

void TeacherBook::remove(const QString &id)
{
    MainData().exec(QStringLiteral("delete from kx_teacher where id=:id"), {{QStringLiteral("id"), id}});
}

} // namespace lv
