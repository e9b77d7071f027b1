#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace lv {

// A piece of one source line: the line's index, how many characters at its start belong to a
// label ("1.", "答案：", "【解析】") rather than to the content, and how many characters the
// piece takes from there (-1: to the end of the line).
struct LineRef
{
    int line = -1;
    int skip = 0;
    int take = -1;
    bool operator==(const LineRef &other) const = default;
};

// One question cut out of a worksheet.
struct SplitQuestion
{
    int number = 0;        // the number printed on the sheet, 0 when it had none
    int baseKind = 0;      // 1 单选, 2 多选, 3 判断, 4 填空, 5 问答
    QList<LineRef> body;   // the stem and the option lines, the number label skipped
    QStringList options;   // option texts in the order A, B, ...
    QString answer;        // letters "A".."ABCDEF", "对"/"错", or the answer text; empty when none
    QList<LineRef> answerLines;   // where the answer stands (the rich answer of a 问答 question)
    QList<LineRef> analysisLines; // the analysis, labels skipped
    QString note;          // what the teacher should look at ("未找到答案", ...)
};

struct WorksheetSplit
{
    QList<SplitQuestion> questions;
    QList<int> headingLines;  // section heads ("一、选择题") and the head of an answer section
    QList<int> unplacedLines; // lines with content that belong to no question
};

// Cuts a pasted or opened worksheet into questions. lines are the paragraphs of the source in
// order; a picture stands in a line as U+FFFC. Numbering "1." "1、" "1．" "（1）" "第1题", options
// "A." "A、" "A．" "(A)" on one or several lines, answers and analyses after each question
// ("答案：" "【答案】" "解析：" "【解析】") or in an answer section at the end ("参考答案" with "1.B
// 2.C" or "1-5 BCADB"), full-width and half-width forms. Every line with content ends up in a
// question, among the headings or among the unplaced lines.
WorksheetSplit SplitWorksheet(const QStringList &lines);

// Full-width letters, digits and signs to half-width, the ideographic space to a blank.
QString HalfWidth(const QString &text);

// Base kind names for the preview: 单选 多选 判断 填空 问答.
QString BaseKindName(int baseKind);

} // namespace lv
