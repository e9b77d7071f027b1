#pragma once
#include "core/DbError.h"
#include "core/Prompter.h"

#include <QString>

#include <functional>

class QWidget;
class QTableView;
class QLabel;
class QAbstractItemModel;
class QBoxLayout;
class QPushButton;
class QFormLayout;
class QLineEdit;

class QUrl;

namespace lv {

// Runs a piece of window work; a database error it throws is shown the way the program shows
// every unexpected error (class name ":" message) instead of escaping the event loop.
template <class F>
bool guarded(F &&work)
{
    try {
        work();
        return true;
    } catch (const DbError &e) {
        ShowInfo(e.describe(QString()));
        return false;
    }
}

// The skin chosen in [style] style ("windows.skn" written and used when empty), as style sheet text.
QString currentSkinName();
QString skinStyleSheet();
// Gives a window the current skin.
void SkinForm(QWidget *form);

// Shows a file selected in the desktop's file manager (or opens its folder).
void ShowInExplorer(const QString &path);
// Opens an address in the desktop's web browser; says so when there is no address or no browser
// could be started, and returns false then.
bool OpenWebPage(const QString &address);
// How addresses reach the desktop (tests put in one that fails); nullptr restores the desktop's.
using UrlOpener = bool (*)(const QUrl &);
void SetUrlOpener(UrlOpener opener);
// Exports the visible columns of a grid as CSV; an empty path becomes exportxls/<yyMMddhhmmss>.csv
// and is given back. Shows the file afterwards. Returns false (after a message) on failure.
bool ExportGridCsv(QTableView *grid, QString &path);
// The same as an .xlsx workbook (exportxls/<yyMMddhhmmss>.xlsx): figures as numbers, logins and
// names as text, the sheet named after the grid's tab.
bool ExportGridXlsx(QTableView *grid, QString &path, const QString &sheet);
// "导出成功，文件保存在：…": said after every export, with the full path.
QString ExportedMessage(const QString &path);

// Enables or disables the push buttons placed directly on a panel; the second form skips the
// buttons whose object name contains the fragment.
void EnableButtons(bool enabled, QWidget *panel);
void EnableButtonsExcept(QWidget *panel, bool enabled, const QString &nameFragment);

// A read-only grid that selects whole rows, one at a time, without row numbers.
QTableView *makeReadOnlyGrid(QWidget *parent, const QString &objectName, QAbstractItemModel *model);

// A caption as it is read out: without its mnemonic ("字体大小(&Z)" is "字体大小") or a closing colon.
QString PlainCaption(const QString &caption);

// Gives an input control its caption as accessible name through a buddy label.
QLabel *captionFor(QWidget *control, const QString &caption, QWidget *parent = nullptr);

// A one-line input with its caption as a row of a form; maxLength 0 leaves the length free.
QLineEdit *addLineField(QFormLayout *form, QWidget *parent, const QString &objectName,
                        const QString &caption, int maxLength);

// A push button added to a layout of a panel; a click runs the work through guarded().
QPushButton *addPanelButton(QBoxLayout *layout, QWidget *panel, const QString &objectName,
                            const QString &caption, const std::function<void()> &work);

} // namespace lv
