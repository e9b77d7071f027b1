#pragma once
#include <QByteArrayView>
#include <QString>

namespace lv {

// The text of a stored rich-text column without building a document: markup, pictures, the
// head and style sheets are dropped, character references decoded, paragraphs, line breaks and
// table cells end in '\n'. Stored bytes that do not start with '<' are plain text and come back
// as they are. Fast enough to read a whole bank; it gives the same words in the same order as
// the editor's plain text, though blanks may differ.
QString StoredPlainText(QByteArrayView stored);

} // namespace lv
