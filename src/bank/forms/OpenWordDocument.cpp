/*
 * Opens a Word document into an editor. AskWordDocument asks for the file name through Prompter
 * with the converter's filter. ReadWordDocument runs WordDocument::read inside a LongTask dialog,
 * passing each stage text to the dialog and returning the converter's result.
 */
#include "bank/forms/OpenWordDocument.h"

#include "core/Prompter.h"
#include "core/documents/WordDocument.h"
#include "core/forms/LongTask.h"

#include <QTextCursor>
#include <QWidget>

namespace lv {

QString AskWordDocument()
{
    return Prompter::instance().openFileName(QStringLiteral("打开Word文档"), QString(), WordDocument::fileFilter());
}

bool ReadWordDocument(const QString &path, QTextCursor &cursor, QWidget *parent)
{
    LongTask::Parts parts;
    parts.dialogText = QStringLiteral("正在打开文档…");
    parts.dialogTitle = QStringLiteral("打开Word文档");
    LongTask task(parent, parts);
    QString error;
    QString note;
    // The document is read into the editor's own text, so on this thread.
    const bool ok = task.run([&](WorkProgress &progress) {
        return WordDocument::read(path, cursor, &error, &note, [&progress](const QString &stage) { return progress.say(stage); });
    });
    // A failure shows the converter's error. A success may still carry a note about content that
    // could not be read or shown.
    if (!ok)
        ShowInfo(QStringLiteral("无法打开文档：") + error);
    else if (!note.isEmpty())
        ShowInfo(note);
    return ok;
}

} // namespace lv
