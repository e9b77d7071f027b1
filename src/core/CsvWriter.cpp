#include "core/CsvWriter.h"

#include "core/TextCodec.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace lv {

CsvWriter::CsvWriter(QIODevice *device)
    : m_device(device)
{
}

QString CsvWriter::quoteCell(const QString &cell)
{
    QString value = cell;
    const bool formula = !value.isEmpty()
        && (value.front() == u'=' || value.front() == u'+' || value.front() == u'-' || value.front() == u'@');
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
    const QByteArray line = toGbk(quoted.join(u',')) + "\r\n";
    if (m_device->write(line) != line.size()) {
        m_error = m_device->errorString();
        return false;
    }
    return true;
}

bool CsvWriter::writeModel(const QAbstractItemModel &model, const QList<int> &hiddenColumns, const QString &path,
                           QString *error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    CsvWriter writer(&file);
    QStringList header;
    for (int c = 0; c < model.columnCount(); ++c)
        if (!hiddenColumns.contains(c))
            header << model.headerData(c, Qt::Horizontal).toString();
    bool ok = writer.writeRow(header);
    for (int r = 0; ok && r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c)
            if (!hiddenColumns.contains(c))
                cells << model.data(model.index(r, c)).toString();
        ok = writer.writeRow(cells);
    }
    if (ok && file.commit())
        return true;
    if (error)
        *error = writer.errorString().isEmpty() ? file.errorString() : writer.errorString();
    return false;
}

} // namespace lv
