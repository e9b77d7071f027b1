#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class QTextCursor;
class QTextDocument;

namespace lv {

// The stored form of rich text (question bodies, answers, analyses, papers):
// UTF-8 bytes of QTextDocument::toHtml() with every image embedded as a
// data:image/png;base64 URI, so a row of the database is self-contained.
class RichDocument
{
public:
    RichDocument() = delete;

    // Empty document -> empty (null) bytes, so empty columns stay NULL.
    static QByteArray toStored(const QTextDocument &doc);
    // Replaces the content of doc. Bytes that do not start with '<' are taken
    // as plain text (columns filled by imports hold plain text).
    static void loadStored(QTextDocument &doc, const QByteArray &stored);

    // Text without image placeholders, paragraphs separated by '\n'.
    static QString plainText(const QTextDocument &doc);
    // Every image named in the document, in document order, each name once.
    static QStringList imageNames(const QTextDocument &doc);
    static QString plainTextOfStored(const QByteArray &stored);

    // True when nothing would be seen: only white space and no image.
    static bool isEmptyText(const QTextDocument &doc);
    static bool isEmptyStored(const QByteArray &stored);

    // Inserts the whole of piece at cursor, carrying its image resources over
    // (QTextDocumentFragment copies the image names, not the images).
    static void insertDocument(QTextCursor &cursor, const QTextDocument &piece);

    // Adds image as a resource of doc under a name derived from its pixels
    // (equal images share a name, different ones never collide when pieces
    // are put together) and returns that name for a QTextImageFormat.
    static QString addImage(QTextDocument &doc, const QImage &image);

    // The image an image format named `name` shows in doc: a document
    // resource (QImage, QPixmap or encoded bytes), a data URI, or a file.
    // Null when it cannot be found.
    static QImage imageOf(const QTextDocument &doc, const QString &name);

    static QString dataUri(const QImage &image);
    static QImage imageOfDataUri(const QString &uri);
};

} // namespace lv
