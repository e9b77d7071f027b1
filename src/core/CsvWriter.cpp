/*
 * Writes CSV rows to a device. Each cell passes through quoteCell, and each whole row is encoded
 * as GBK or as UTF-8, with the byte-order mark only before the first row. writeModel runs a writer
 * over a QSaveFile, so the target file changes only when every row was written and the commit
 * succeeds.
 */
#include "core/CsvWriter.h"

#include "core/ProgramDir.h"
#include "core/TextCodec.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace lv {

CsvEncoding exportCsvEncoding()
{
    // The setting is trimmed and compared without case, so " GBK " also selects GBK.
    return ReadIni(QStringLiteral("export"), QStringLiteral("csvencoding")).trimmed().compare(QStringLiteral("gbk"), Qt::CaseInsensitive) == 0
        ? CsvEncoding::Gbk
        : CsvEncoding::Utf8Bom;
}

CsvWriter::CsvWriter(QIODevice *device, CsvEncoding encoding)
    : m_device(device)
    , m_encoding(encoding)
{
}

bool CsvWriter::isNumber(const QString &cell)
{
    // This matches -5, +1.5, .5 and 3e10, but not "-" alone or "--1".
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+([.][0-9]*)?|[.][0-9]+)([eE][+-]?[0-9]+)?$"));
    return number.match(cell).hasMatch();
}

QString CsvWriter::quoteCell(const QString &cell)
{
    QString value = cell;
    // For example, "=SUM(A1)" becomes '=SUM(A1), while "-12" is a number and stays as it is. The
    // quoting below then wraps any cell holding a comma, quote or break, with its quotes doubled.
    const bool formula = !value.isEmpty() && QStringView(u"=+-@\t\r").contains(value.front()) && !isNumber(value);
    if (formula)
        value.prepend(u'\'');
    if (value.contains(u',') || value.contains(u'"') || value.contains(u'\n') || value.contains(u'\r')) {
        value.replace(u'"', QStringLiteral("\"\""));
        value = u'"' + value + u'"';
    }
    return value;
}

bool CsvWriter::writeRow(const QStringList &cells)
{
    QStringList quoted;
    quoted.reserve(cells.size());
    for (const QString &c : cells)
        quoted << quoteCell(c);
    const QString text = quoted.join(u',') + QStringLiteral("\r\n");
    QByteArray line;
    if (m_encoding == CsvEncoding::Gbk) {
        line = toPlainGbk(text);
    } else {
        // m_started is set only after a successful write, so the mark goes into the first row
        // only.
        if (!m_started)
            line = "\xEF\xBB\xBF";
        line += text.toUtf8();
    }
    // A short write counts as a failure. The device's message is kept, or a general one when it
    // has none.
    if (m_device->write(line) != line.size()) {
        m_error = m_device->errorString().isEmpty() ? QStringLiteral("写入失败") : m_device->errorString();
        return false;
    }
    m_started = true;
    return true;
}

bool CsvWriter::writeModel(const QAbstractItemModel &model, const QList<int> &hiddenColumns, const QString &path,
                           CsvEncoding encoding, QString *error)
{
    // The result of mkpath is not checked; a folder that cannot be made shows up as a failed open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    CsvWriter writer(&file, encoding);
    QStringList header;
    for (int c = 0; c < model.columnCount(); ++c)
        if (!hiddenColumns.contains(c))
            header << model.headerData(c, Qt::Horizontal).toString();
    bool ok = writer.writeRow(header);
    // Writing stops at the first failed row. Without commit, QSaveFile drops the partial file and
    // leaves any earlier one as it was.
    for (int r = 0; ok && r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c)
            if (!hiddenColumns.contains(c))
                cells << model.data(model.index(r, c)).toString();
        ok = writer.writeRow(cells);
    }
    if (ok && file.commit())
        return true;
    // The writer's error comes first; otherwise the file's error from the open or the commit is
    // used.
    if (error)
        *error = writer.errorString().isEmpty() ? file.errorString() : writer.errorString();
    return false;
}

} // namespace lv
