/*
 * A QTextEdit adds formula editing and its own clipboard handling. Formulas are edited through a
 * Ctrl+M action, the context menu, or a double-click on a formula picture; each path ends in
 * editFormula and then insertFormula. Copying builds a separate document from the selection,
 * registers this document's pictures in it, and puts its RichDocument stored form on the
 * clipboard. Pasting prefers that form, then RTF read through RtfReader, then HTML, then a bare
 * image, then QTextEdit's own handling. Loading, saving and plain text all go through RichDocument
 * on the editor's document.
 */
#include "core/forms/widgets/RichTextEdit.h"

#include "core/forms/widgets/FormulaDialog.h"

#include "core/Prompter.h"
#include "core/documents/RichDocument.h"
#include "core/documents/RtfReader.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QImage>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>

namespace lv {

namespace {

// Word, WPS and LibreOffice put rich text on the clipboard as RTF too; it carries the pictures
// (metafile formulas among them) inside, where their HTML only names files.
QByteArray rtfOf(const QMimeData *source)
{
    // Formats are tried in this order, and the first whose data starts with "{\rtf" wins. A format
    // that is present but holds something else is skipped. An empty result means no RTF.
    for (const QString &type : {QStringLiteral("text/rtf"), QStringLiteral("application/rtf"),
                                QStringLiteral("text/richtext"), QStringLiteral("application/x-qt-windows-mime;value=\"Rich Text Format\"")}) {
        if (source->hasFormat(type)) {
            const QByteArray data = source->data(type);
            if (data.trimmed().startsWith("{\\rtf"))
                return data;
        }
    }
    return {};
}

} // namespace

RichTextEdit::RichTextEdit(QWidget *parent)
    : QTextEdit(parent)
{
    setAcceptRichText(true);
    setUndoRedoEnabled(true);
    m_formulaAction = new QAction(QStringLiteral("插入公式"), this);
    m_formulaAction->setObjectName(QStringLiteral("actFormula"));
    m_formulaAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    // Each editor owns its action. With a widget context, Ctrl+M acts only in the focused editor,
    // so several editors on one form do not clash.
    m_formulaAction->setShortcutContext(Qt::WidgetShortcut);
    addAction(m_formulaAction);
    connect(m_formulaAction, &QAction::triggered, this, &RichTextEdit::editFormula);
}

QTextCursor RichTextEdit::formulaCursor(int position) const
{
    // Looks at the character after the cursor, then the one before. Example: a formula picture at
    // 4 and the cursor at 5 finds nothing at 5, then finds 4 and selects [4, 5). At the document
    // start, -1 is skipped.
    for (const int at : {position, position - 1}) {
        if (at < 0 || Formulas::at(*document(), at).isNull())
            continue;
        QTextCursor cursor(document());
        cursor.setPosition(at);
        // A formula is one image character, so the selection spans exactly one position.
        cursor.setPosition(at + 1, QTextCursor::KeepAnchor);
        return cursor;
    }
    return {};
}

void RichTextEdit::editFormula()
{
    if (isReadOnly())
        return;
    QTextCursor cursor = textCursor();
    Formula formula;
    // Only a one-character selection can be an existing formula.
    if (cursor.hasSelection() && cursor.selectionEnd() - cursor.selectionStart() == 1)
        formula = Formulas::at(*document(), cursor.selectionStart());
    // With no selection, a formula touching the cursor is taken, and the cursor becomes its
    // selection.
    if (formula.isNull() && !cursor.hasSelection()) {
        const QTextCursor around = formulaCursor(cursor.position());
        if (!around.isNull()) {
            cursor = around;
            formula = Formulas::at(*document(), cursor.selectionStart());
        }
    }
    // Any other selection is read as LaTeX. Multi-paragraph selections carry U+2029 between
    // paragraphs, which becomes a space.
    if (formula.isNull() && cursor.hasSelection()) {
        // LaTeX typed into the text and selected, with or without its $$ or \( \) marks.
        QString tex = cursor.selectedText();
        tex.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
        tex = tex.trimmed();
        formula = Formulas::ofMarkup(tex);
        if (formula.isNull()) {
            // Fallback for text ofMarkup did not take: one pair of outer $ is stripped. For
            // example, "$x^2$" (5 characters) becomes "x^2". "$$" alone is too short and is kept.
            if (tex.size() > 2 && tex.startsWith(QLatin1Char('$')) && tex.endsWith(QLatin1Char('$')))
                tex = tex.mid(1, tex.size() - 2);
            formula.tex = tex.trimmed();
        }
    }
    FormulaDialog dialog(formula, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The cursor chosen above, either the formula found or the selected text, must be current so
    // that insertFormula replaces it.
    setTextCursor(cursor);
    QString error;
    if (!insertFormula(dialog.formula(), &error))
        ShowInfo(error);
}

bool RichTextEdit::insertFormula(const Formula &formula, QString *error)
{
    QSizeF shown;
    // Always rendered at ratio 2.0. shown receives the size it is displayed at. A null image
    // returns false with whatever reason picture left in *error.
    const QImage image = Formulas::picture(formula, 2.0, &shown, error);
    if (image.isNull())
        return false;
    QTextCursor cursor = textCursor();
    // Removing the selection and inserting the picture form one undo step.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const QTextImageFormat format = Formulas::imageFormat(*document(), formula, image, shown);
    if (formula.display) {
        // Alone in a centred paragraph; text around it keeps its own paragraphs.
        if (cursor.block().length() > 1 && !cursor.atBlockStart())
            cursor.insertBlock();
        QTextBlockFormat centred = cursor.blockFormat();
        centred.setAlignment(Qt::AlignHCenter);
        cursor.setBlockFormat(centred);
        cursor.insertImage(format);
        // Text after the picture is split into a left-aligned paragraph. Stepping back one
        // character leaves the cursor right after the picture rather than at the start of that
        // paragraph.
        if (!cursor.atBlockEnd()) {
            cursor.insertBlock();
            QTextBlockFormat left = cursor.blockFormat();
            left.setAlignment(Qt::AlignLeft);
            cursor.setBlockFormat(left);
            cursor.movePosition(QTextCursor::PreviousCharacter);
        }
    } else {
        cursor.insertImage(format);
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
    return true;
}

void RichTextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    // The standard menu belongs to the caller, hence the delete after exec. The formula action is
    // offered only when the text can be edited.
    QMenu *menu = createStandardContextMenu(event->pos());
    if (!isReadOnly()) {
        menu->addSeparator();
        menu->addAction(m_formulaAction);
    }
    menu->exec(event->globalPos());
    delete menu;
}

void RichTextEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The event position is in viewport coordinates; adding the scroll offsets gives document
    // coordinates for hitTest. With ExactHit, hitTest gives -1 off any character.
    const QPointF point = event->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int position = document()->documentLayout()->hitTest(point, Qt::ExactHit);
    if (!isReadOnly() && position >= 0 && !Formulas::at(*document(), position).isNull()) {
        QTextCursor formula(document());
        formula.setPosition(position);
        formula.setPosition(position + 1, QTextCursor::KeepAnchor);
        {
            // Selecting the picture lets editFormula find it as a one-character selection.
            setTextCursor(formula);
            event->accept();
            editFormula();
            return;
        }
    }
    // Anything that is not an editable formula keeps QTextEdit's double-click, such as word
    // selection.
    QTextEdit::mouseDoubleClickEvent(event);
}

QString RichTextEdit::mimeType()
{
    return QStringLiteral("application/x-lorvane-richtext");
}

void RichTextEdit::loadStored(const QByteArray &stored)
{
    RichDocument::loadStored(*document(), stored);
    // Clearing the undo stacks stops undo from stepping back into the previous content.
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
    // The selection is emptied through the editor's cursor so the deletion lands on the undo
    // stack.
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
    // The picture is registered in the document under the returned name. Width and height are set
    // in the image's pixels.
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
    // Null here makes createMimeDataFromSelection fall back to QTextEdit.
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
    // The same bytes are offered as HTML to other programs. insertFromMimeData reads HTML as
    // stored form in the same way.
    mime->setHtml(QString::fromUtf8(stored));
    mime->setText(RichDocument::plainText(piece));
    return mime;
}

QMimeData *RichTextEdit::createMimeDataFromSelection() const
{
    QMimeData *mime = selectionMimeData();
    // Only reached with no selection, when QTextEdit's own handling applies.
    return mime ? mime : QTextEdit::createMimeDataFromSelection();
}

bool RichTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasFormat(mimeType()) || !rtfOf(source).isEmpty() || source->hasImage()
           || QTextEdit::canInsertFromMimeData(source);
}

void RichTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source)
        return;
    QByteArray stored;
    // Sources are tried in a fixed order, and only the first one present is used.
    if (source->hasFormat(mimeType())) {
        stored = source->data(mimeType());
    } else if (const QByteArray rtf = rtfOf(source); !rtf.isEmpty()) {
        QTextDocument piece;
        QTextCursor pieceCursor(&piece);
        QString note;
        // A non-empty note from the reader is shown to the user. The converted piece is still
        // pasted.
        RtfReader::read(rtf, pieceCursor, nullptr, &note);
        stored = RichDocument::toStored(piece);
        if (!note.isEmpty())
            ShowInfo(note);
    } else if (source->hasHtml()) {
        stored = source->html().toUtf8();
    }
    // Every textual source has become stored bytes by here and is loaded into a scratch document
    // first.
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
        // Inside the edit block, so the whole paste undoes in one step.
        RichDocument::insertDocument(cursor, piece);
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        return;
    }
    // A bare image is pasted only when the source has no text form this editor reads.
    if (source->hasImage()) {
        insertPicture(qvariant_cast<QImage>(source->imageData()));
        ensureCursorVisible();
        return;
    }
    QTextEdit::insertFromMimeData(source);
}

} // namespace lv
