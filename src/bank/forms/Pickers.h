#pragma once
#include "bank/QuestionQuery.h"
#include "core/Common.h"

#include <QString>

class QWidget;

namespace lv {

// 类目选择: opens the catalog picker with initialId preselected. On 确定 sets PickedCatalogId
// and PickedCatalogCaption and returns true; 取消 returns false and changes nothing.
bool PickCatalog(QWidget *parent = nullptr);
bool PickCatalogFrom(const QString &initialId, QWidget *parent = nullptr);

// 题目查询 (quick picker): questions in the bank, narrowed by the filter. On 确定 gives the chosen
// question.
bool PickQuestion(const QuestionPickFilter &filter, QString *gid, QString *title, QWidget *parent = nullptr);

// 类似题: the similar-question viewer for one question.
void ShowSimilar(const QString &gid, QWidget *parent = nullptr);

// 查看明细: the question detail dialog; true when it closed with OK (the caller reloads).
bool ShowQuestionDetail(const QString &gid, QWidget *parent = nullptr);

} // namespace lv
