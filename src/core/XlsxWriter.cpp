/*
 * Writes a table of strings to an .xlsx workbook with libxlsxwriter. sheetOfModel copies a Qt item
 * model's visible headers and cells into a SheetTable, writeXlsx builds a one-sheet workbook from
 * it in a temporary folder and copies the bytes to a device, and writeXlsxFile does so through
 * QSaveFile, so the target is replaced only when everything succeeds. Headers go bold in row 0,
 * each cell is written as a number when asNumber accepts it and as text otherwise, and highlighted
 * rows take a fill colour.
 */
#include "core/XlsxWriter.h"

#include "core/CsvWriter.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QIODevice>
#include <QSaveFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>

namespace lv {
namespace {

// A figure written as a number: no leading zero that it would lose, and digits a double keeps.
bool asNumber(const QString &cell)
{
    if (!CsvWriter::isNumber(cell))
        return false;
    QString digits = cell;
    if (digits.startsWith(u'-') || digits.startsWith(u'+'))
        digits.remove(0, 1);
    // Leading zeros are refused except before a decimal point, e.g. "007" stays text while "0.5"
    // and "-0.5" may be numbers.
    if (digits.size() > 1 && digits.at(0) == u'0' && digits.at(1) != u'.')
        return false;
    // More than 15 characters after the sign is refused, as a double keeps only about 15
    // significant digits; an 18-digit id stays text.
    if (digits.size() > 15)
        return false;
    // 1e999 has the look of a number but no value a spreadsheet can hold.
    bool ok = false;
    const double value = cell.toDouble(&ok);
    return ok && std::isfinite(value);
}

// Spreadsheet column widths count characters; a Chinese character takes two.
int displayWidth(const QString &text)
{
    int width = 0;
    // Counts UTF-16 units, each from U+1100 up counting as two; e.g. "张三" gives 4.
    for (const QChar c : text)
        width += c.unicode() >= 0x1100 ? 2 : 1;
    return width;
}

QString xlsxError(lxw_error e)
{
    return QString::fromUtf8(lxw_strerror(e));
}

// Excel holds at most 32767 characters in a cell; a longer text is cut there rather than refused.
QByteArray cellText(const QString &cell)
{
    constexpr qsizetype most = 32767;
    if (cell.size() <= most)
        return cell.toUtf8();
    qsizetype n = most;
    // Does not leave the first half of a surrogate pair at the end of the cut.
    if (cell.at(n - 1).isHighSurrogate())
        --n;
    return cell.left(n).toUtf8();
}

// A sheet's tab may not hold []:*?/\ and has at most 31 characters.
QByteArray sheetName(const QString &name)
{
    QString tab = name.isEmpty() ? QStringLiteral("Sheet1") : name;
    // Each forbidden character becomes '_', e.g. "a/b" becomes "a_b".
    for (QChar &c : tab)
        if (QStringView(u"[]:*?/\\").contains(c))
            c = u'_';
    return tab.left(31).toUtf8();
}

} // namespace

bool writeXlsx(QIODevice *device, const SheetTable &table, QString *error)
{
    // libxlsxwriter writes a file by name: the workbook is made in a private folder and copied.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        *error = QStringLiteral("无法创建临时文件夹");
        return false;
    }
    // The workbook file lives in the temporary folder, which is removed with dir when the function
    // returns, after its bytes are copied to device.
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("book.xlsx")));
    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    const QByteArray tmp = QFile::encodeName(dir.path());
    // Points libxlsxwriter's own scratch files at the same temporary folder.
    options.tmpdir = const_cast<char *>(tmp.constData());
    lxw_workbook *book = workbook_new_opt(path.constData(), &options);
    if (!book) {
        *error = QStringLiteral("无法创建工作簿");
        return false;
    }
    lxw_worksheet *sheet = workbook_add_worksheet(book, sheetName(table.name).constData());
    if (!sheet) {
        // Closing frees the workbook; the later path closes it too, so every path after
        // workbook_new_opt succeeds closes it once.
        workbook_close(book);
        *error = QStringLiteral("无法创建工作表");
        return false;
    }
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    format_set_bg_color(bold, 0xDDEBF7);
    lxw_format *text = workbook_add_format(book);
    format_set_num_format(text, "@");
    lxw_format *marked = workbook_add_format(book);
    format_set_bg_color(marked, 0xFFDCDC);
    lxw_format *markedText = workbook_add_format(book);
    format_set_bg_color(markedText, 0xFFDCDC);
    format_set_num_format(markedText, "@");

    QList<int> widths;
    for (const QString &h : table.headers)
        widths << displayWidth(h);
    lxw_error failed = LXW_NO_ERROR;
    // Only the first write error is kept; writing goes on, and that first reason is the one
    // reported.
    const auto keep = [&failed](lxw_error e) {
        if (failed == LXW_NO_ERROR)
            failed = e;
    };
    for (qsizetype c = 0; c < table.headers.size(); ++c)
        keep(worksheet_write_string(sheet, 0, lxw_col_t(c), cellText(table.headers.at(c)).constData(), bold));
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        const QStringList &row = table.rows.at(r);
        // highlightedRows holds indices into table.rows, which sit one sheet row lower, under the
        // header.
        const bool highlight = table.highlightedRows.contains(int(r));
        for (qsizetype c = 0; c < row.size(); ++c) {
            const QString &cell = row.at(c);
            // A row longer than the headers adds width entries for its extra columns.
            if (c >= widths.size())
                widths << 0;
            widths[c] = std::max(widths.at(c), displayWidth(cell));
            const auto rowNo = lxw_row_t(r + 1);
            const auto colNo = lxw_col_t(c);
            // Empty cells are skipped unless highlighted, when a blank cell is written to carry
            // the fill.
            if (cell.isEmpty()) {
                if (highlight)
                    keep(worksheet_write_blank(sheet, rowNo, colNo, marked));
            } else if (!table.textColumns.contains(int(c)) && asNumber(cell)) {
                keep(worksheet_write_number(sheet, rowNo, colNo, cell.toDouble(), highlight ? marked : nullptr));
            } else {
                // Text cells get the "@" text format, so Excel keeps what was typed instead of
                // converting it.
                keep(worksheet_write_string(sheet, rowNo, colNo, cellText(cell).constData(), highlight ? markedText : text));
            }
        }
    }
    for (qsizetype c = 0; c < widths.size(); ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::clamp(widths.at(c) + 2, 6, 60), nullptr);
    // Freezes the header row so it stays visible while scrolling.
    worksheet_freeze_panes(sheet, 1, 0);
    const lxw_error closed = workbook_close(book);
    // A close error counts only if no write failed before it.
    if (failed == LXW_NO_ERROR)
        failed = closed;
    if (failed != LXW_NO_ERROR) {
        *error = QStringLiteral("无法写入工作簿：") + xlsxError(failed);
        return false;
    }
    QFile made(QFile::decodeName(path));
    if (!made.open(QIODevice::ReadOnly)) {
        *error = made.errorString();
        return false;
    }
    const QByteArray bytes = made.readAll();
    // A short write counts as failure; the device's own message is used when it has one.
    if (device->write(bytes) != bytes.size()) {
        *error = device->errorString().isEmpty() ? QStringLiteral("写入失败") : device->errorString();
        return false;
    }
    return true;
}

bool writeXlsxFile(const QString &path, const SheetTable &table, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // Returning without commit leaves the QSaveFile uncommitted, so its partial file is discarded
    // and an existing file at path stays as it was.
    if (!writeXlsx(&file, table, error))
        return false;
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

SheetTable sheetOfModel(const QAbstractItemModel &model, const QList<int> &hiddenColumns)
{
    SheetTable t;
    for (int c = 0; c < model.columnCount(); ++c)
        if (!hiddenColumns.contains(c))
            t.headers << model.headerData(c, Qt::Horizontal).toString();
    // i indexes the visible columns, matching positions in each row, not the model's column
    // numbers.
    for (int i = 0; i < t.headers.size(); ++i) {
        const QString &h = t.headers.at(i);
        // A column whose header contains one of these words goes in textColumns, so its cells are
        // written as text even when they look like numbers.
        if (h.contains(QStringLiteral("学号")) || h.contains(QStringLiteral("登录")) || h.contains(QStringLiteral("编号"))
            || h.contains(QStringLiteral("姓名")) || h.contains(QStringLiteral("名称")))
            t.textColumns.insert(i);
    }
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c)
            if (!hiddenColumns.contains(c))
                cells << model.data(model.index(r, c)).toString();
        t.rows << cells;
    }
    return t;
}

} // namespace lv
