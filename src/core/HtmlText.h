#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace lv {

// The text of a stored rich-text column without building a document: markup, pictures, the
// head and style sheets are dropped, character references decoded, paragraphs, line breaks and
// table cells end in '\n'. Stored bytes that do not start with '<' are plain text and come back
// as they are. Fast enough to read a whole bank; it gives the same words in the same order as
// the editor's plain text, though blanks may differ.
QString StoredPlainText(QByteArrayView stored);

// Whether a stored text is HTML (it starts with '<') rather than plain text.
bool IsStoredHtml(QByteArrayView stored);
// Plain text as a stored HTML document, a paragraph a line.
QByteArray StoredHtmlOfPlain(const QString &text);
// Plain text as an HTML fragment: escaped, its line ends as line breaks.
QString EscapedHtmlLines(const QString &plain);
// A stored text as HTML (plain text converted, nothing: an empty document) with an HTML fragment
// added at the end of its body.
QByteArray AppendToStoredHtml(const QByteArray &stored, const QString &fragment);
// Text XML 1.0 can carry: control characters other than tab and line breaks, unpaired
// surrogates and U+FFFE/U+FFFF left out.
QString XmlSafeText(const QString &text);

} // namespace lv
