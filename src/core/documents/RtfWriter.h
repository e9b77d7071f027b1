#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;
class QTextDocument;

namespace lv {

// Writes a QTextDocument as RTF that Word, WPS and LibreOffice open: text,
// character formats, paragraphs, tables and PNG pictures. Papers made of
// several pieces are first put into one document (RichDocument::insertDocument).
class RtfWriter
{
public:
    RtfWriter() = default;

    bool write(const QTextDocument &doc, QIODevice *device);
    QString errorString() const { return m_error; }

    static QByteArray toRtf(const QTextDocument &doc);
    static bool writeFile(const QTextDocument &doc, const QString &path, QString *error = nullptr);

private:
    QString m_error;
};

} // namespace lv
