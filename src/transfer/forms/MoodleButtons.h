#pragma once
#include "bank/QuestionQuery.h"
#include "transfer/ExchangeTransfer.h"

#include <QList>

#include <functional>

class QPushButton;
class QWidget;

namespace lv {

// The exchange buttons of a question list: 导出Moodle XML, 导出GIFT and 导出Aiken write every
// question the list's filter finds; 导入Moodle XML and 导入GIFT/Aiken file questions under the
// filter's catalog and then reload the list.
QList<QPushButton *> makeMoodleButtons(QWidget *parent, std::function<QuestionQueryFilter()> filter,
                                       std::function<void()> reload);

void exportQuestionsAs(const QuestionQueryFilter &filter, ExchangeFormat format);
void exportMoodle(const QuestionQueryFilter &filter);
// True when something was imported. The file's questions are previewed first and only those the
// teacher confirms are stored. A text file is read as GIFT when it has answers in braces,
// otherwise as Aiken.
bool importQuestionsFrom(const QString &defaultCatalogId, bool xml);
bool importMoodle(const QString &defaultCatalogId);
// The closing message; when questions were left out or kept in part, their list is shown and
// offered for saving.
void showImportReport(const OutcomeWith<ExchangeImportCounts> &r);

} // namespace lv
