#include "core/forms/WidgetPrompter.h"

#include "core/forms/Tfrmhelp.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>

namespace lv {
namespace {

// Icons and type names from the file's name alone. The usual provider reads the first bytes of a
// file whose name says nothing, such as the bank db.sqlite in the folder of the backups; opening and
// closing the bank outside SQLite drops the locks of this program's own connection (POSIX locks
// belong to the process), after which another program may delete the bank's journal under it.
class NameOnlyIconProvider final : public QAbstractFileIconProvider
{
public:
    QIcon icon(IconType type) const override { return QAbstractFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo &info) const override
    {
        if (info.isDir())
            return icon(Folder);
        const QIcon themed = QIcon::fromTheme(mime(info).iconName());
        return themed.isNull() ? icon(File) : themed;
    }
    QString type(const QFileInfo &info) const override
    {
        return info.isDir() ? QAbstractFileIconProvider::type(info) : mime(info).comment();
    }

private:
    static QMimeType mime(const QFileInfo &info) { return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension); }
};

QString runFileDialog(QFileDialog::AcceptMode mode, QFileDialog::FileMode fileMode, const QString &caption, const QString &dir,
                      const QString &filter)
{
    NameOnlyIconProvider icons;
    QFileDialog dialog(QApplication::activeWindow(), caption, dir, filter);
    // A desktop's own dialog runs in this process too and reads files as it likes.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&icons);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(fileMode);
    if (fileMode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

void WidgetPrompter::info(const QString &text)
{
    QMessageBox::information(QApplication::activeWindow(), AppTitle(), text, QMessageBox::Ok);
}

int WidgetPrompter::okCancel(const QString &text)
{
    const auto answer = QMessageBox::question(QApplication::activeWindow(), AppTitle(), text,
                                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    return answer == QMessageBox::Ok ? mrOk : mrCancel;
}

int WidgetPrompter::choose(const QString &text, const QStringList &answers)
{
    QMessageBox box(QMessageBox::Question, AppTitle(), text, QMessageBox::NoButton, QApplication::activeWindow());
    QList<QAbstractButton *> buttons;
    for (int i = 0; i < answers.size(); ++i)
        buttons << box.addButton(answers.at(i), i + 1 == answers.size() ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    if (!buttons.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton *>(buttons.constFirst()));
        box.setEscapeButton(buttons.constLast());
    }
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}

QString WidgetPrompter::openFileName(const QString &caption, const QString &dir, const QString &filter)
{
    return runFileDialog(QFileDialog::AcceptOpen, QFileDialog::ExistingFile, caption, dir, filter);
}

QString WidgetPrompter::saveFileName(const QString &caption, const QString &dir, const QString &filter)
{
    return runFileDialog(QFileDialog::AcceptSave, QFileDialog::AnyFile, caption, dir, filter);
}

QString WidgetPrompter::existingDirectory(const QString &caption, const QString &dir)
{
    return runFileDialog(QFileDialog::AcceptOpen, QFileDialog::Directory, caption, dir, QString());
}

void WidgetPrompter::helpDialog()
{
    Tfrmhelp dialog(QApplication::activeWindow());
    dialog.exec();
}

} // namespace lv
