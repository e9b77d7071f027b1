/*
 * Turns text selected in the source editor into a column and value for the question, or into a
 * refusal message, depending on the question's base kind.
 */
#include "bank/AnswerEncoding.h"

#include "core/Common.h"

namespace lv {

AnswerChange AnswerFromText(int baseKind, const QString &selectedText)
{
    const QString t = selectedText.trimmed();
    AnswerChange change;
    switch (baseKind) {
    case 1: {
        // Only the first character counts: " b) xyz" trims to "b) xyz" and gives B.
        const QString letter = t.left(1).toUpper();
        // The page offers A-F, but an answer taken from text is accepted only as A-D.
        if (letter.isEmpty() || !QStringLiteral("ABCD").contains(letter))
            change.refusal = QStringLiteral("答案必须是ABCD中的任意一个");
        else
            change = {QStringLiteral("adx"), letter, {}};
        break;
    }
    case 2:
        if (!IsAnswerLetters(t))
            change.refusal = QStringLiteral("答案中含有不是ABCDEF中的字母");
        else
            change = {QStringLiteral("adxt"), LettersToFlags(t), {}};
        break;
    case 3:
        // Text such as "对的" is accepted, and only its first character, 对, is kept.
        if (t.startsWith(u'对') || t.startsWith(u'错'))
            change = {QStringLiteral("apd"), t.left(1), {}};
        else
            change.refusal = QStringLiteral("答案只能是对或者错");
        break;
    case 4:
        if (t.size() > MaxExactAnswerLength)
            change.refusal = QStringLiteral("填空答案不能超过%1个字符").arg(MaxExactAnswerLength);
        else
            change = {QStringLiteral("awbjq"), t, {}};
        break;
    case 5:
        // Only the column is set and the value stays empty; movesRichText reports this case.
        change.column = QStringLiteral("awb");
        break;
    // Kind 0 or any other number leaves the column empty with no refusal, so accepted() holds but
    // nothing is set.
    default:
        break;
    }
    return change;
}

} // namespace lv
