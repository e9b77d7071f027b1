#pragma once
#include <QString>

class QTextCursor;
class QWidget;

namespace lv {

// 打开Word文档: asks for a document (.docx, and what else the converter reads); the empty text
// when the teacher cancels.
QString AskWordDocument();

// Reads the document at path in at the cursor, showing the converter's stage in a progress
// dialog the teacher can cancel, then what could not be read or shown. False when nothing was
// read (the reason shown).
bool ReadWordDocument(const QString &path, QTextCursor &cursor, QWidget *parent);

} // namespace lv
