#pragma once
#include "core/AnswerKinds.h"

#include <QList>
#include <QString>

namespace lv {

// What an answer taken from selected text does to the question.
struct AnswerChange
{
    // The kx_question column to set ("adx", "adxt", "apd", "awbjq"), "awb" when the selected rich
    // content has to move into the model answer, empty when nothing is set (kind unknown).
    QString column;
    QString value;
    // The message shown instead when the text is no valid answer; nothing is changed then.
    QString refusal;

    bool accepted() const { return refusal.isEmpty(); }
    bool movesRichText() const { return column == QLatin1String("awb"); }
};

inline constexpr int MaxExactAnswerLength = 500;

// The answer of a question of baseKind (1..5, 0 unknown) from the text selected in the source
// editor: 单选 the first letter (A-D, case ignored), 多选 upper-case letters A-F as six flags, 判断
// 对/错 at the start, 精确文本 the trimmed text, 模糊文本 the rich content itself.
AnswerChange AnswerFromText(int baseKind, const QString &selectedText);

} // namespace lv
