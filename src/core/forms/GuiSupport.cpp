/*
 * Window helpers shared by the forms: choosing and applying the skin, showing files and web pages
 * through the desktop, exporting grids to CSV or xlsx, and building buttons, line fields and
 * read-only grids. The skin name is read from the settings, and the default is written back when
 * it is empty. That name is then matched without regard to case against the files of the skin
 * folder, with font rules taken out. An export picks a time-stamped path under exportxls when none
 * is given, leaves out hidden columns, then reports the path and shows the file in the file
 * manager.
 */
#include "core/forms/GuiSupport.h"

#include "core/Clock.h"
#include "core/CsvWriter.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "core/XlsxWriter.h"
#include "core/forms/LayoutMemory.h"

#include <QBoxLayout>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QFormLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QUrl>

namespace lv {

QString currentSkinName()
{
    // Trimmed, so a value of only spaces counts as unset; the default is written back so later
    // reads and the skin menu see the same name.
    QString name = ReadIni(QStringLiteral("style"), QStringLiteral("style")).trimmed();
    if (name.isEmpty()) {
        name = QStringLiteral("windows.skn");
        WriteIni(QStringLiteral("style"), QStringLiteral("style"), name);
    }
    return name;
}

QString skinStyleSheet()
{
    const QString name = currentSkinName();
    // Skin names are written as "Windows.skn" by the menu and "windows.skn" by a fresh install:
    // match the file ignoring case, and never leave the skin folder.
    const QDir dir(ExeDir() + QStringLiteral("skin"));
    // Only the last path part is compared, so a stored "sub/Windows.skn" matches a file
    // "windows.skn" directly in the skin folder.
    const QString base = QFileInfo(name).fileName();
    for (const QString &entry : dir.entryList(QDir::Files)) {
        if (entry.compare(base, Qt::CaseInsensitive) == 0) {
            QFile f(dir.filePath(entry));
            // The font is the desktop's and the account's: a skin, even one of an earlier
            // release, colours and shapes the windows but sets no font family or size.
            static const QRegularExpression fontRule(QStringLiteral("font-(family|size)\\s*:[^;}]*;?"));
            // A matching file that cannot be opened does not end the search; with no other match
            // the function returns an empty sheet.
            if (f.open(QIODevice::ReadOnly))
                return QString::fromUtf8(f.readAll()).remove(fontRule);
        }
    }
    // Empty when no file matches, and SkinForm then sets an empty style sheet.
    return {};
}

void SkinForm(QWidget *form)
{
    // The lvSkinned property makes a second call on the same window do nothing, so the skin file
    // is read once per window.
    if (form && form->property("lvSkinned").toBool() == false) {
        form->setStyleSheet(skinStyleSheet());
        form->setProperty("lvSkinned", true);
    }
}

void ShowInExplorer(const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    // Asks the freedesktop FileManager1 service on the session bus to select the file; when the
    // bus or the service is missing, or the call fails or passes three seconds, the folder is
    // opened instead.
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service)) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                           service, QStringLiteral("ShowItems"));
        // ShowItems takes a list of file URIs and a startup id, which is left empty here.
        call << QStringList{url.toString()} << QString();
        if (bus.call(call, QDBus::Block, 3000).type() != QDBusMessage::ErrorMessage)
            return;
    }
    // Under the offscreen platform no folder window is opened at all.
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QStringLiteral("offscreen"))
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

namespace {

bool openWithDesktop(const QUrl &url)
{
    // Windows tested offscreen start no browser.
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QStringLiteral("offscreen"))
        return true;
    // Returns whether the desktop accepted the address.
    return QDesktopServices::openUrl(url);
}

UrlOpener g_urlOpener = openWithDesktop;

} // namespace

void SetUrlOpener(UrlOpener opener)
{
    // A null opener puts the desktop opener back, so OpenWebPage always has an opener to call.
    g_urlOpener = opener ? opener : openWithDesktop;
}

bool OpenWebPage(const QString &address)
{
    // fromUserInput accepts a bare host name and adds a scheme; the trimmed text is tested for
    // emptiness as well as for validity.
    const QUrl url = QUrl::fromUserInput(address.trimmed());
    if (address.trimmed().isEmpty() || !url.isValid()) {
        ShowInfo(QStringLiteral("没有设置网址，无法打开网页"));
        return false;
    }
    if (!g_urlOpener(url)) {
        ShowInfo(QStringLiteral("无法启动浏览器，请在浏览器中手动打开：%1").arg(url.toString()));
        return false;
    }
    return true;
}

namespace {

QString exportStamp(const char *extension)
{
    // Built from the clock's time to the second, for example exportxls/250131143005.csv under the
    // program's folder.
    return ExeDir() + QStringLiteral("exportxls/") + Clock::now().toString(QStringLiteral("yyMMddHHmmss"))
        + QLatin1String(extension);
}

QList<int> hiddenColumns(const QTableView *grid)
{
    QList<int> hidden;
    // The model check sits in the loop condition, so a grid without a model gives an empty list.
    for (int c = 0; grid->model() && c < grid->model()->columnCount(); ++c)
        if (grid->isColumnHidden(c))
            hidden << c;
    return hidden;
}

} // namespace

bool ExportGridCsv(QTableView *grid, QString &path)
{
    // The generated path is written back through the reference, so the caller learns where the
    // file went.
    if (path.isEmpty())
        path = exportStamp(".csv");
    QString error;
    // The encoding comes from exportCsvEncoding(), and hidden columns are left out of the file.
    if (!grid->model() || !CsvWriter::writeModel(*grid->model(), hiddenColumns(grid), path, exportCsvEncoding(), &error)) {
        ShowInfo(QStringLiteral("导出出错:%1").arg(error));
        return false;
    }
    ShowInfo(ExportedMessage(path));
    ShowInExplorer(path);
    return true;
}

bool ExportGridXlsx(QTableView *grid, QString &path, const QString &sheet)
{
    if (path.isEmpty())
        path = exportStamp(".xlsx");
    QString error;
    // The folder of the path is created, with any missing parents; if that fails or there is no
    // model, the writer is skipped and the error text stays empty.
    bool ok = grid->model() && QDir().mkpath(QFileInfo(path).absolutePath());
    if (ok) {
        SheetTable table = sheetOfModel(*grid->model(), hiddenColumns(grid));
        // The sheet takes the caller's name, replacing whatever name sheetOfModel gave it.
        table.name = sheet;
        ok = writeXlsxFile(path, table, &error);
    }
    if (!ok) {
        ShowInfo(QStringLiteral("导出出错:%1").arg(error));
        return false;
    }
    ShowInfo(ExportedMessage(path));
    ShowInExplorer(path);
    return true;
}

QString ExportedMessage(const QString &path)
{
    // The absolute path in the platform's own separators, for example backslashes on Windows.
    return QStringLiteral("导出成功，文件保存在：%1").arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

void EnableButtons(bool enabled, QWidget *panel)
{
    // An empty fragment makes EnableButtonsExcept change every direct button.
    EnableButtonsExcept(panel, enabled, QString());
}

void EnableButtonsExcept(QWidget *panel, bool enabled, const QString &nameFragment)
{
    // Only direct children of the panel are changed; buttons inside nested frames or group boxes
    // keep their state.
    for (QPushButton *b : panel->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly))
        if (nameFragment.isEmpty() || !b->objectName().contains(nameFragment))
            b->setEnabled(enabled);
}

QPushButton *addPanelButton(QBoxLayout *layout, QWidget *panel, const QString &objectName,
                            const QString &caption, const std::function<void()> &work)
{
    auto *button = new QPushButton(caption, panel);
    button->setObjectName(objectName);
    // The lambda keeps its own copy of work, and the panel is the context, so the connection ends
    // with the panel; a DbError thrown by work becomes a message.
    QObject::connect(button, &QPushButton::clicked, panel, [work] { guarded(work); });
    layout->addWidget(button);
    return button;
}

QLineEdit *addLineField(QFormLayout *form, QWidget *parent, const QString &objectName,
                        const QString &caption, int maxLength)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    // Zero or a negative value keeps QLineEdit's default limit.
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    // captionFor also sets the edit's accessible name from the caption.
    form->addRow(captionFor(edit, caption), edit);
    return edit;
}

QTableView *makeReadOnlyGrid(QWidget *parent, const QString &objectName, QAbstractItemModel *model)
{
    auto *grid = new QTableView(parent);
    grid->setObjectName(objectName);
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->setVisible(false);
    // Width memory is skipped for a null model or one with no columns, because its key is built
    // from the header texts.
    if (model && model->columnCount() > 0) {
        // The widths a user sets are kept per grid and set of columns; the title column takes
        // the free width, so titles stay readable in narrow windows.
        QStringList captions;
        int titleColumn = -1;
        for (int c = 0; c < model->columnCount(); ++c) {
            captions << model->headerData(c, Qt::Horizontal).toString();
            // The first column titled 标题 or 题目 is the title column; later matches are ignored.
            if (titleColumn < 0 && (captions.last() == QStringLiteral("标题") || captions.last() == QStringLiteral("题目")))
                titleColumn = c;
        }
        QHeaderView *header = grid->horizontalHeader();
        // The key joins the object name and the captions, for example grid/gridQ/编号|标题, so the
        // same grid showing other columns keeps its own widths.
        RememberColumnWidths(header, QStringLiteral("grid/%1/%2").arg(objectName, captions.join(u'|')));
        if (titleColumn >= 0) {
            // Stretching the title column replaces stretching the last section, so only one column
            // takes the free width.
            header->setStretchLastSection(false);
            header->setSectionResizeMode(titleColumn, QHeaderView::Stretch);
        }
    }
    return grid;
}

QString PlainCaption(const QString &caption)
{
    // Removes a bracketed mnemonic like (&Z), a single & before a character, and a closing ASCII
    // or full-width colon; for example "保存(&S)：" becomes "保存".
    static const QRegularExpression decoration(QStringLiteral("\\(&.\\)|&(?=.)|[:：]\\s*$"));
    return QString(caption).remove(decoration).trimmed();
}

QLabel *captionFor(QWidget *control, const QString &caption, QWidget *parent)
{
    // With no parent given, the label goes into the control's parent widget; setBuddy lets the
    // label's mnemonic move focus to the control.
    auto *label = new QLabel(caption, parent ? parent : control->parentWidget());
    label->setBuddy(control);
    control->setAccessibleName(PlainCaption(caption));
    return label;
}

} // namespace lv
