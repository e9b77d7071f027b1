/*
 * Converts between a QTextDocument and its stored bytes, and handles the images a document refers
 * to. toStored writes HTML and replaces each resource-backed image reference with a data URI.
 * loadStored reads HTML or plain text back through setContent, then registers each data URI as a
 * QImage resource, so later lookups by imageOf succeed without a GUI. imageNames, imageOf and
 * addImage are the shared image helpers. insertDocument uses them to copy a piece's images into
 * the target before inserting the piece's fragment. setContent also removes the empty blocks that
 * HTML loading adds after tables.
 */
#include "RichDocument.h"

#include "Formula.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextTable>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <functional>

namespace lv {

namespace {


// Compared case-insensitively, as URI schemes are.
bool isDataUri(const QString &name)
{
    return name.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

// QTextDocument::setHtml() puts an empty paragraph after a table that is
// followed by a paragraph, so every load would add a blank line after each
// table. A blank line that was really there is written by toHtml() as an
// explicitly empty paragraph, which setHtml() puts in that same block;
// anything else in the block right after a table is the importer's own.
void removeBlocksAddedAfterTables(QTextDocument &doc, const QString &html)
{
    // Walks the whole frame tree, including tables nested in cells, and collects every table.
    QList<QTextTable *> tables;
    QList<QTextFrame *> pending{doc.rootFrame()};
    while (!pending.isEmpty()) {
        QTextFrame *frame = pending.takeLast();
        if (auto *table = qobject_cast<QTextTable *>(frame))
            tables.append(table);
        pending += frame->childFrames();
    }
    if (tables.isEmpty())
        return;
    // Closing tags come in the order the tables end.
    std::sort(tables.begin(), tables.end(), [](QTextTable *a, QTextTable *b) {
        return a->lastPosition() < b->lastPosition();
    });
    QList<int> extraBlocks;
    qsizetype from = 0;
    for (QTextTable *table : std::as_const(tables)) {
        // Each table, taken in the order it ends, is paired with the next closing tag in the HTML.
        // If the HTML runs out of closing tags, the remaining tables are left alone.
        const qsizetype close = html.indexOf(QLatin1String("</table>"), from, Qt::CaseInsensitive);
        if (close < 0)
            break;
        // 8 is the length of the closing tag, so the search and the look-ahead continue after it.
        from = close + 8;
        qsizetype next = from;
        while (next < html.size() && html.at(next).isSpace())
            ++next;
        const QStringView rest = QStringView(html).mid(next);
        // Nothing to remove in three cases: the table is followed by text or by nothing, by a
        // closing tag, or by a paragraph whose opening tag marks it as intentionally empty.
        if (!rest.startsWith(QLatin1Char('<')) || rest.startsWith(QLatin1String("</"))
            || rest.left(rest.indexOf(QLatin1Char('>')) + 1).contains(QLatin1String("-qt-paragraph-type:empty")))
            continue;
        // The block after the table is removed only when three things hold: it is empty (length 1,
        // just its separator), another block follows, and that block lies inside the same parent
        // frame. A table is therefore never left as the last thing in its frame.
        const QTextBlock after = doc.findBlock(table->lastPosition() + 1);
        if (after.isValid() && after.length() == 1 && after.next().isValid()
            && after.next().position() < table->parentFrame()->lastPosition())
            extraBlocks.append(after.position());
    }
    // From the end, so earlier positions stay valid.
    std::sort(extraBlocks.begin(), extraBlocks.end(), std::greater<int>());
    for (const int position : std::as_const(extraBlocks)) {
        // The empty block has length 1, so position + 1 is the start of the following block. Its
        // formats are saved first, because deleting the separator merges the two blocks under the
        // empty block's formats.
        const QTextBlock next = doc.findBlock(position + 1);
        const QTextBlockFormat blockFormat = next.blockFormat();
        const QTextCharFormat charFormat = next.charFormat();
        QTextCursor cursor(&doc);
        cursor.setPosition(position);
        cursor.deleteChar();
        cursor.setBlockFormat(blockFormat);
        cursor.setBlockCharFormat(charFormat);
    }
}

// Sets the content without decoding any image: enough for reading the text.
void setContent(QTextDocument &doc, const QByteArray &stored)
{
    // Clears first, so a document that stays empty (blank input) holds no old content.
    doc.clear();
    const QString text = QString::fromUtf8(stored);
    qsizetype i = 0;
    // Leading white space is skipped only to choose between HTML and plain text. Plain text keeps
    // it.
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    // Only white space: the document stays empty.
    if (i == text.size())
        return;
    if (text.at(i) != QLatin1Char('<')) {
        doc.setPlainText(text);
        return;
    }
    doc.setHtml(text);
    // Only a document with child frames can contain a table that needs repair.
    if (!doc.rootFrame()->childFrames().isEmpty()) {
        // Undo is switched off during the repair, so it is not recorded as an edit, and is then
        // restored to its previous setting.
        const bool undo = doc.isUndoRedoEnabled();
        doc.setUndoRedoEnabled(false);
        removeBlocksAddedAfterTables(doc, text);
        doc.setUndoRedoEnabled(undo);
    }
}

} // namespace

QByteArray RichDocument::toStored(const QTextDocument &doc)
{
    if (doc.isEmpty())
        return {};
    QString html = doc.toHtml();
    // toHtml() writes an image as src="<escaped name>"; text never contains a
    // bare '"', so the attribute cannot be confused with content.
    for (const QString &name : imageNames(doc)) {
        // Data URIs are already self-contained.
        if (isDataUri(name))
            continue;
        const QImage image = imageOf(doc, name);
        // An image that cannot be found keeps its name as it is in the HTML.
        if (image.isNull())
            continue;
        // A name that Formulas recognises as a formula is embedded through Formulas::dataUri.
        // Every other image becomes a plain PNG data URI.
        const Formula formula = Formulas::ofImageName(name);
        // The name is escaped the way toHtml() writes it, so the search matches the attribute
        // text. Every occurrence of the image is replaced.
        html.replace(QLatin1String("src=\"") + name.toHtmlEscaped() + QLatin1Char('"'),
                     QLatin1String("src=\"") + (formula.isNull() ? dataUri(image) : Formulas::dataUri(formula, image))
                         + QLatin1Char('"'));
    }
    return html.toUtf8();
}

void RichDocument::loadStored(QTextDocument &doc, const QByteArray &stored)
{
    setContent(doc, stored);
    // Qt would decode data URIs on demand, but into a QPixmap, which needs a
    // GUI application; registering QImage resources works everywhere.
    for (const QString &name : imageNames(doc)) {
        // Other names are either resources already or file paths that imageOf reads on demand.
        if (!isDataUri(name))
            continue;
        const QImage image = imageOfDataUri(name);
        // A data URI that does not decode stays only as a name, and the image shows as missing.
        if (!image.isNull())
            doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
    }
}

QString RichDocument::plainText(const QTextDocument &doc)
{
    // Each image is U+FFFC in the plain text and is removed. Any U+2029 that is left becomes a
    // newline.
    QString text = doc.toPlainText();
    text.remove(QChar::ObjectReplacementCharacter);
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

QString RichDocument::plainTextOfStored(const QByteArray &stored)
{
    // A throwaway document is enough: setContent decodes no images, and plain text does not need
    // them.
    QTextDocument doc;
    setContent(doc, stored);
    return plainText(doc);
}

bool RichDocument::isEmptyText(const QTextDocument &doc)
{
    // An image is U+FFFC in the plain text, which is not white space.
    const QString text = doc.toPlainText();
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

bool RichDocument::isEmptyStored(const QByteArray &stored)
{
    // Blank bytes need no parsing.
    if (stored.trimmed().isEmpty())
        return true;
    QTextDocument doc;
    setContent(doc, stored);
    return isEmptyText(doc);
}

void RichDocument::insertDocument(QTextCursor &cursor, const QTextDocument &piece)
{
    QTextDocument *target = cursor.document();
    // A cursor without a document does nothing.
    if (!target)
        return;
    // The images are added to the target under the same names before insertion, so the names in
    // the inserted formats resolve there. Data URIs need no resource.
    for (const QString &name : imageNames(piece)) {
        if (isDataUri(name))
            continue;
        const QImage image = imageOf(piece, name);
        if (!image.isNull())
            target->addResource(QTextDocument::ImageResource, QUrl(name), image);
    }
    cursor.insertFragment(QTextDocumentFragment(&piece));
}

QString RichDocument::addImage(QTextDocument &doc, const QImage &image)
{
    // The name is a SHA-1 over the size and the ARGB32 pixels. Equal pixels stored in different
    // QImage formats therefore share a name, and the size prefix keeps a 2×8 and a 4×4 image with
    // the same bytes apart.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    hash.addData(QByteArray::number(argb.width()) + 'x' + QByteArray::number(argb.height()));
    // Hashes width × 4 bytes per row, so any bytes past the pixels at the end of a scan line are
    // not hashed.
    for (int y = 0; y < argb.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(argb.constScanLine(y)),
                                    qsizetype(argb.width()) * 4));
    // The result has the form lvimg: followed by 40 hex digits and .png.
    const QString name = QLatin1String("lvimg:") + QString::fromLatin1(hash.result().toHex())
                         + QLatin1String(".png");
    // Adding under a name that already exists replaces that resource. By construction it holds the
    // same pixels.
    doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
    return name;
}

QImage RichDocument::imageOf(const QTextDocument &doc, const QString &name)
{
    if (name.isEmpty())
        return {};
    if (isDataUri(name))
        return imageOfDataUri(name);
    // The resource can be held in three forms, depending on who added it: a QImage, a QPixmap, or
    // encoded bytes.
    const QVariant resource = doc.resource(QTextDocument::ImageResource, QUrl(name));
    switch (resource.typeId()) {
    case QMetaType::QImage:
        return resource.value<QImage>();
    case QMetaType::QPixmap:
        return resource.value<QPixmap>().toImage();
    case QMetaType::QByteArray:
        return QImage::fromData(resource.toByteArray());
    default:
        break;
    }
    // A plain path, as HTML pasted from elsewhere may carry.
    const QUrl url(name);
    // A file: URL gives its local path. Anything else is tried as a path exactly as given.
    const QString path = url.isLocalFile() ? url.toLocalFile() : name;
    if (QFileInfo(path).isFile())
        return QImage(path);
    return {};
}

QString RichDocument::dataUri(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    // PNG is written into memory through the buffer.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QLatin1String("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

QImage RichDocument::imageOfDataUri(const QString &uri)
{
    if (!isDataUri(uri))
        return {};
    // Everything before the first comma is the media type and its parameters. For
    // data:image/png;base64,AAAA the header is image/png;base64.
    const qsizetype comma = uri.indexOf(QLatin1Char(','));
    if (comma < 0)
        return {};
    const QStringView header = QStringView(uri).mid(5, comma - 5);
    // Base64 and percent-encoded payloads are plain ASCII.
    const QByteArray payload = QStringView(uri).mid(comma + 1).toLatin1();
    // Without ;base64 the payload is read as percent-encoded bytes.
    const QByteArray bytes = header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)
                                 ? QByteArray::fromBase64(payload)
                                 : QByteArray::fromPercentEncoding(payload);
    // QImage detects the format from the bytes themselves. The declared media type is not used.
    return QImage::fromData(bytes);
}

QStringList RichDocument::imageNames(const QTextDocument &doc)
{
    QStringList names;
    // Iterates every block in document order, including blocks inside table cells.
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QString name = format.toImageFormat().name();
            // The contains check keeps each name once, at its first position.
            if (!name.isEmpty() && !names.contains(name))
                names.append(name);
        }
    }
    return names;
}

} // namespace lv
