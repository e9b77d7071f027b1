#pragma once
#include "transfer/ExchangeQuestion.h"

#include <functional>

namespace lv::ExchangeFormulas {

// What the TeX of one question may make: its formulas, and the characters of their TeX. A file
// is outside input; formulas past these stay text and are noted.
inline constexpr int MaxPerQuestion = 200;
inline constexpr qsizetype MaxTexPerQuestion = 64 * 1024;

// Turns TeX written in the texts of a file's questions (stem, options, analysis, model answer) as
// Moodle's TeX and MathJax filters read it ("\(...\)" inline, "\[...\]" and "$$...$$" display) into
// the bank's formulas, typeset as the editor inserts them. Texts without such TeX stay as they
// are; a lone "$" is text. TeX that cannot be typeset stays visible as text and is named in the
// question's notes. Accepted answers and answer feedback are plain text and keep their TeX.
void typeset(ExchangeFile *file);
// The same, telling progress after each question how many of all are done; when it returns false
// the questions left keep their TeX as text.
using Progress = std::function<bool(qsizetype done, qsizetype total)>;
void typesetWithProgress(ExchangeFile *file, const Progress &progress);

} // namespace lv::ExchangeFormulas
