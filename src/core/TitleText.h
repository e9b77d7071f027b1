#pragma once
#include <QString>

namespace lv {

// A text as a question title may hold it: the title index takes no control characters (NUL
// among them), which become blanks, nor halves of surrogate pairs, which become U+FFFD. Every
// write of a title passes through it (QuestionTitle does).
QString TitleText(const QString &text);

// An SQLite expression giving the text of the expression as TitleText gives it (titles copied
// between banks by one statement), through a function every bank connection registers.
QString titleTextSql(const QString &expression);

} // namespace lv
