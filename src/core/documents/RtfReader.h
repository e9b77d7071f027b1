#pragma once

#include <QByteArray>
#include <QString>

class QTextCursor;

namespace lv {

// Reads RTF into a document at a cursor, so a file can also be appended to
// what an editor already holds. Reads everything RtfWriter writes and takes
// whatever it can from RTF written elsewhere (Word, WPS, LibreOffice).
//
// The result is false when the data is not RTF (nothing is inserted) or is
// damaged (unbalanced braces, cut short); in the latter case what could be
// read is inserted anyway. On return the cursor stands after the insertion.
class RtfReader
{
public:
    RtfReader() = delete;

    // Pictures are kept whatever their format: PNG, JPEG, bitmaps, and Windows metafiles (the
    // formulas of Word's equation editors) drawn through Metafile. One that cannot be shown
    // leaves unshownPicture() in its place, and *note then tells the teacher how many there are.
    static bool read(const QByteArray &rtf, QTextCursor &cursor, QString *error = nullptr, QString *note = nullptr);
    static bool readFile(const QString &path, QTextCursor &cursor, QString *error = nullptr, QString *note = nullptr);

    // The visible mark left where a picture could not be shown.
    static QString unshownPicture();
};

} // namespace lv
