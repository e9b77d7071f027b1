#pragma once
#include "bank/QuestionQuery.h"

#include <QList>

#include <functional>

class QPushButton;
class QWidget;

namespace lv {

// 导出Moodle XML and 导入Moodle XML for a question list: the export writes every question the
// list's filter finds, the import files questions without a category under the filter's catalog
// and then reloads the list.
QList<QPushButton *> makeMoodleButtons(QWidget *parent, std::function<QuestionQueryFilter()> filter,
                                       std::function<void()> reload);

void exportMoodle(const QuestionQueryFilter &filter);
// True when something was imported.
bool importMoodle(const QString &defaultCatalogId);

} // namespace lv
