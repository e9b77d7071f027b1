#pragma once
#include <QList>
#include <QString>

namespace lv {

struct TeacherRow
{
    QString id;
    QString teachername;
    QString phonenumber;
    QString memo;
};

// The teacher list (kx_teacher) whose names the question modules offer as authors.
class TeacherBook
{
public:
    static QList<TeacherRow> load();
    // A row without id becomes a new teacher. Returns why it was refused, or the empty text.
    static QString save(TeacherRow &teacher);
    static void remove(const QString &id);
};

} // namespace lv
