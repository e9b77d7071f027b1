#include "bank/forms/OpenWordDocument.h"

#include "core/Prompter.h"
#include "core/documents/WordDocument.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QTextCursor>

namespace lv {

QString AskWordDocument()
{
    return Prompter::instance().openFileName(QStringLiteral("打开Word文档"), QString(), WordDocument::fileFilter());
}

bool ReadWordDocument(const QString &path, QTextCursor &cursor, QWidget *parent)
{
    QProgressDialog progress(QStringLiteral("正在打开文档…"), QStringLiteral("取消"), 0, 0, parent);
    progress.setWindowTitle(QStringLiteral("打开Word文档"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    QString error;
    QString note;
    const bool ok = WordDocument::read(path, cursor, &error, &note, [&progress](const QString &stage) {
        progress.setLabelText(stage);
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    });
    progress.close();
    if (!ok)
        ShowInfo(QStringLiteral("无法打开文档：") + error);
    else if (!note.isEmpty())
        ShowInfo(note);
    return ok;
}

} // namespace lv
