#pragma once
#include "core/documents/Formula.h"

#include <QByteArray>
#include <QTextEdit>

class QAction;
class QImage;

namespace lv {

// The rich-text editor of question bodies, answers, analyses and the source text. Copying puts
// the selection on the clipboard with its pictures embedded, so pasting it into another editor
// (or another program) carries text, formatting and pictures along; pasting takes formatted
// text, HTML and pictures.
class RichTextEdit final : public QTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RichTextEdit)
public:
    explicit RichTextEdit(QWidget *parent = nullptr);

    // The clipboard format that carries a selection whole (RichDocument's stored form).
    static QString mimeType();

    // Replaces the content with a stored document; the editor counts as unmodified afterwards.
    void loadStored(const QByteArray &stored);
    QByteArray stored() const;
    // Plain text, paragraphs separated by '\n', pictures left out.
    QString plain() const;
    bool isModified() const;
    void setUnmodified();

    // 清空: deletes the selection, or everything when nothing is selected (undoable).
    void clearContent();
    // Inserts a picture at the cursor.
    void insertPicture(const QImage &image);
    // The selected content as the clipboard would carry it (nullptr when nothing is selected).
    QMimeData *selectionMimeData() const;
    // Inserts clipboard-like content at the cursor, as pasting would.
    void insertMime(const QMimeData *source) { insertFromMimeData(source); }

    // 插入公式 (Ctrl+M): the formula under the cursor is edited; otherwise selected text is taken
    // as its LaTeX, or a new one is typed. Forms add it to their context menus.
    QAction *formulaAction() const { return m_formulaAction; }
    // Opens the formula dialog as formulaAction() does.
    void editFormula();
    // Puts a formula in place of the selection: a display formula in a centred paragraph of its
    // own. False with the reason in *error when it cannot be typeset.
    bool insertFormula(const Formula &formula, QString *error = nullptr);

protected:
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The cursor selecting the formula at position (or just before it), or a null cursor.
    QTextCursor formulaCursor(int position) const;

    QAction *m_formulaAction = nullptr;
};

} // namespace lv
