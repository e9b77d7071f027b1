#pragma once
#include <QString>
#include <QStringList>

namespace lv {

// A settings file with the semantics of the Windows profile functions: section and key names
// compare ignoring case, values are GBK text (UTF-8 when the file starts with a UTF-8 byte-order
// mark and is valid UTF-8), lines end in CR LF, LF or a lone CR, a missing file, section or key
// reads as empty, and every access opens and closes the file. Writing changes only the lines of
// the key written and keeps every other byte. A base64 value longer than 76 characters spans
// several physical lines; reading joins them again with CR LF, so such values survive a round
// trip. A line that is not understood (a section header without "]", text without "=") is
// ignored as a line: it is never read as part of another key or section.
class IniFile
{
public:
    explicit IniFile(QString path);

    QString read(const QString &section, const QString &key) const;
    // Returns false when the file cannot be written.
    bool write(const QString &section, const QString &key, const QString &value) const;
    QStringList sections() const;
    // What a reader of the file should be told, once: a file too large to be settings, a UTF-8
    // mark on a file that is not UTF-8, and each key whose value holds bytes that the file's
    // encoding cannot read (the value reads with them left out). Empty when all is well.
    QStringList problems() const;
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

} // namespace lv
