#pragma once

#include <QString>

namespace lv {

// Formulas of the stored rich text as TeX, for places that hold text rather than pictures.
// A stored formula is a picture whose data URI carries its LaTeX ("data:image/png;lvtex=...;
// [lvmode=display;]base64,...").

// TeX as written in text: "\(...\)" inline, "$$...$$" on its own line.
QString FormulaMarkup(const QString &tex, bool display);

// The stored HTML with each formula picture replaced by its TeX markup (HTML-escaped), every
// other picture left as it is: for readers that typeset TeX themselves, such as Moodle's TeX
// and MathJax filters.
QString FormulaImagesAsTex(const QString &html);

} // namespace lv
