#pragma once
#include <QString>
#include <QStringList>

namespace lv {

// A settings file with the semantics of the Windows profile functions: section and key names
// compare ignoring case, values are GBK text, lines end in CR LF or LF, a missing file, section
// or key reads as empty, and every access opens and closes the file. Writing keeps every line it
// does not understand. A base64 value longer than 76 characters spans several physical lines;
// reading joins them again with CR LF, so such values survive a round trip.
class IniFile
{
public:
    explicit IniFile(QString path);

    QString read(const QString &section, const QString &key) const;
    // Returns false when the file cannot be written.
    bool write(const QString &section, const QString &key, const QString &value) const;
    QStringList sections() const;
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

} // namespace lv
