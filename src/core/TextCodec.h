#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>


namespace lv {

// The one conversion between the program's text and the code pages of outside files.
//
// Files the system shares with other programs (settings, CSV, plain lists, RTF) are in the GBK
// code page. GB18030 is used for the conversion: it agrees with GBK on every GBK character and
// still keeps the rare character that GBK lacks instead of losing it.
QByteArray toGbk(const QString &text);
// Bytes that form no GBK character are skipped, as a lenient reader would.
QString fromGbk(const QByteArray &bytes);

// Text in the plain GBK code page (936) that Excel on Chinese Windows reads a CSV file in. A
// character that page lacks would be four GB18030 bytes there, shown as garbage, so it is written
// in a readable stand-in: superscript and subscript digits as ^2 and _2, the empty set as Φ, any
// other as '?'.
QByteArray toPlainGbk(const QString &text);

// Cuts text to at most maxBytes bytes of its GBK form without splitting a character.
QString cutToGbkBytes(const QString &text, int maxBytes);

// Decodes text of a Windows code page (936, 950, 1252, 65001, ...) as other programs' files name
// them. The converters stay open for the decoder's life, so a reader decoding many short runs
// opens each code page once. A byte the code page does not know becomes U+FFFD on a multi-byte
// page and the byte's Latin-1 character on a single-byte one; a page the system cannot convert
// reads as Latin-1.
class CodePageDecoder
{
public:
    CodePageDecoder() = default;
    CodePageDecoder(const CodePageDecoder &) = delete;
    CodePageDecoder &operator=(const CodePageDecoder &) = delete;
    ~CodePageDecoder();

    QString decode(const QByteArray &bytes, int codePage);

private:
    QHash<int, void *> m_converters;
};

} // namespace lv
