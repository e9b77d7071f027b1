#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace lv {

// One row of kx_questionkind.
struct QuestionKindRow
{
    QString id;
    QString name;
    QString kind; // base kind "1".."5", "0" when saved without one
    QString sort;
};

// The question kinds: named kinds that each point to one of the five base kinds.
class QuestionKindStore
{
public:
    QuestionKindStore() = delete;

    // The five base kind names in base-kind order (单选 … 模糊文本).
    static QStringList baseKindNames();
    // Base kind text of a position in baseKindNames(): index + 1, "0" for no choice (-1).
    static QString baseKindOfIndex(int index);
    // Position of a stored base kind in baseKindNames(); -1 when it is not 1..5.
    static int indexOfBaseKind(const QString &kind);

    // Every kind in ascending sort order, compared as text ("10" before "2").
    static QList<QuestionKindRow> load();
    // Inserts the row when its id is empty (giving it a new id) or updates it otherwise; returns
    // the id. The shared kind lists are rebuilt afterwards.
    static QString save(QuestionKindRow row);
    // Deletes the kind; questions of that kind keep its id. The shared lists are rebuilt.
    static void remove(const QString &id);
};

} // namespace lv
