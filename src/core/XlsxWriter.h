#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class QAbstractItemModel;
class QIODevice;

namespace lv {

// One table for a spreadsheet: a header row, then rows of cells as the grids show them.
struct SheetTable
{
    QString name;              // the sheet's tab
    QStringList headers;
    QList<QStringList> rows;
    QSet<int> textColumns;     // columns kept as text even where a cell looks like a number
    QSet<int> highlightedRows; // rows (0 = first data row) given a marked background
};

// Writes the table as an .xlsx workbook through libxlsxwriter: cells that are numbers (and carry
// no leading zero, which a number would lose) are written as numbers, so they sort and sum; every
// other cell, 学号 and 001 included, as text. Headers bold, column widths from the widest cell,
// highlighted rows filled. False with the reason when writing fails.
bool writeXlsx(QIODevice *device, const SheetTable &table, QString *error);

// Writes the table to a file through a QSaveFile: the file appears only when it is complete.
bool writeXlsxFile(const QString &path, const SheetTable &table, QString *error);

// A grid's model (its columns that are not hidden) as a table; columns whose header names a
// login, a number or a name are kept as text.
SheetTable sheetOfModel(const QAbstractItemModel &model, const QList<int> &hiddenColumns);

} // namespace lv
