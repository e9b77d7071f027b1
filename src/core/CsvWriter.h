#pragma once
#include <QIODevice>
#include <QString>
#include <QStringList>

class QAbstractItemModel;

namespace lv {

// CSV in GBK with RFC 4180 quoting. A cell that a spreadsheet would take for a formula (it
// begins with =, +, - or @) is written so that it shows as text.
class CsvWriter
{
public:
    explicit CsvWriter(QIODevice *device);
    bool writeRow(const QStringList &cells);
    const QString &errorString() const { return m_error; }

    static QString quoteCell(const QString &cell);
    // Writes the header and every row of the model's columns that are not in hiddenColumns.
    static bool writeModel(const QAbstractItemModel &model, const QList<int> &hiddenColumns, const QString &path,
                           QString *error);

private:
    QIODevice *m_device;
    QString m_error;
};

} // namespace lv
