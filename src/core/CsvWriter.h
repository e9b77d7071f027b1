#pragma once
#include <QIODevice>
#include <QString>
#include <QStringList>

class QAbstractItemModel;

namespace lv {

// The text encoding of an exported CSV file.
enum class CsvEncoding {
    // UTF-8 that starts with a byte-order mark: Excel and LibreOffice both recognise it and read
    // every character, superscripts and symbols included.
    Utf8Bom,
    // The plain GBK page, for programs that read nothing else; characters it lacks are written as
    // stand-ins (toPlainGbk).
    Gbk,
};

// The encoding chosen in sys.ini, [export] csvencoding: "gbk" for plain GBK, anything else (or
// nothing) for UTF-8 with a byte-order mark.
CsvEncoding exportCsvEncoding();

// CSV with RFC 4180 quoting. A cell that a spreadsheet would take for a formula (it begins with =,
// +, -, @, a tab or a carriage return) is written so that it shows as text, unless the cell is a
// number: a negative figure stays a number that sorts and sums.
class CsvWriter
{
public:
    explicit CsvWriter(QIODevice *device, CsvEncoding encoding = CsvEncoding::Utf8Bom);
    bool writeRow(const QStringList &cells);
    const QString &errorString() const { return m_error; }

    static QString quoteCell(const QString &cell);
    static bool isNumber(const QString &cell);
    // Writes the header and every row of the model's columns that are not in hiddenColumns.
    static bool writeModel(const QAbstractItemModel &model, const QList<int> &hiddenColumns, const QString &path,
                           CsvEncoding encoding, QString *error);

private:
    QIODevice *m_device;
    CsvEncoding m_encoding;
    bool m_started = false;
    QString m_error;
};

} // namespace lv
