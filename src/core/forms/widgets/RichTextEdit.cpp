#include "core/forms/widgets/RichTextEdit.h"

#include "core/documents/RichDocument.h"

#include <QImage>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>

namespace lv {

namespace {


} // namespace

RichTextEdit::RichTextEdit(QWidget *parent)
    : QTextEdit(parent)
{
    setAcceptRichText(true);
    setUndoRedoEnabled(true);
}

QString RichTextEdit::mimeType()
{
    return QStringLiteral("application/x-lorvane-richtext");
}

void RichTextEdit::loadStored(const QByteArray &stored)
{
    RichDocument::loadStored(*document(), stored);
    document()->clearUndoRedoStacks();
    setUnmodified();
}

QByteArray RichTextEdit::stored() const
{
    return RichDocument::toStored(*document());
}

QString RichTextEdit::plain() const
{
    return RichDocument::plainText(*document());
}

bool RichTextEdit::isModified() const
{
    return document()->isModified();
}

void RichTextEdit::setUnmodified()
{
    document()->setModified(false);
}

void RichTextEdit::clearContent()
{
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    setTextCursor(cursor);
}

void RichTextEdit::insertPicture(const QImage &image)
{
    if (image.isNull())
        return;
    const QString name = RichDocument::addImage(*document(), image);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(image.width());
    format.setHeight(image.height());
    textCursor().insertImage(format);
}

QMimeData *RichTextEdit::selectionMimeData() const
{
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return nullptr;
    // A fragment copies the names of pictures, not the pictures: give the piece the pictures of
    // this document so that the stored form embeds them.
    QTextDocument piece;
    QTextCursor(&piece).insertFragment(cursor.selection());
    for (const QString &name : RichDocument::imageNames(piece)) {
        const QImage image = RichDocument::imageOf(*document(), name);
        if (!image.isNull())
            piece.addResource(QTextDocument::ImageResource, QUrl(name), image);
    }
    const QByteArray stored = RichDocument::toStored(piece);
    auto *mime = new QMimeData;
    mime->setData(mimeType(), stored);
    mime->setHtml(QString::fromUtf8(stored));
    mime->setText(RichDocument::plainText(piece));
    return mime;
}

QMimeData *RichTextEdit::createMimeDataFromSelection() const
{
    QMimeData *mime = selectionMimeData();
    return mime ? mime : QTextEdit::createMimeDataFromSelection();
}

bool RichTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasFormat(mimeType()) || source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

void RichTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source)
        return;
    QByteArray stored;
    if (source->hasFormat(mimeType()))
        stored = source->data(mimeType());
    else if (source->hasHtml())
        stored = source->html().toUtf8();
    if (!stored.isEmpty()) {
        QTextDocument piece;
        RichDocument::loadStored(piece, stored);
        QTextCursor cursor = textCursor();
        cursor.beginEditBlock();
        // Pictures embedded as data URIs keep their names; the document needs them as resources.
        for (const QString &name : RichDocument::imageNames(piece)) {
            const QImage image = RichDocument::imageOf(piece, name);
            if (!image.isNull())
                document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
        }
        RichDocument::insertDocument(cursor, piece);
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        return;
    }
    if (source->hasImage()) {
        insertPicture(qvariant_cast<QImage>(source->imageData()));
        ensureCursorVisible();
        return;
    }
    QTextEdit::insertFromMimeData(source);
}

} // namespace lv
