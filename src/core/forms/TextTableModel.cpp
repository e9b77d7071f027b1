/*
 * Holds rows of text together with a parallel list of hidden keys, so that key(row) names the row
 * shown at that index. setRows() resets the whole model. appendRow() and removeRowAt() send insert
 * and remove notifications instead, so attached views keep their place. Edits are accepted only in
 * the one editable column, and there they go to the handler before the cell changes.
 */
#include "core/forms/TextTableModel.h"

namespace lv {

TextTableModel::TextTableModel(const QStringList &headers, QObject *parent)
    : QAbstractTableModel(parent)
    , m_headers(headers)
{
}

void TextTableModel::setRows(const QList<QStringList> &rows, const QStringList &keys)
{
    beginResetModel();
    // The two lists are not checked against each other. key() and text() each check their own
    // bounds, so a missing key or cell reads as an empty string.
    m_rows = rows;
    m_keys = keys;
    endResetModel();
}

void TextTableModel::appendRow(const QStringList &row, const QString &key)
{
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size()));
    m_rows << row;
    m_keys << key;
    endInsertRows();
}

void TextTableModel::removeRowAt(int row)
{
    // Out-of-range rows are ignored, with no notification sent.
    if (row < 0 || row >= m_rows.size())
        return;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    m_keys.removeAt(row);
    endRemoveRows();
}

void TextTableModel::setRowText(int row, const QStringList &texts)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row] = texts;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

QString TextTableModel::text(int row, int column) const
{
    // A row shorter than the header list shows empty text in its extra columns.
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_rows.at(row).size())
        return {};
    return m_rows.at(row).at(column);
}

void TextTableModel::setEditable(int column, EditHandler handler)
{
    // Only one column can be editable, and a later call replaces both the column and the handler.
    // The default -1 matches no index, so nothing is editable.
    m_editableColumn = column;
    m_onEdit = std::move(handler);
}

int TextTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TextTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant TextTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return text(index.row(), index.column());
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_headers.size() ? m_headers.at(section) : QString();
    // Vertical headers number the rows from 1.
    return section + 1;
}

Qt::ItemFlags TextTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == m_editableColumn)
        f |= Qt::ItemIsEditable;
    return f;
}

bool TextTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only the edit role on the editable column, with a handler set, reaches the handler.
    if (!index.isValid() || role != Qt::EditRole || index.column() != m_editableColumn || !m_onEdit)
        return false;
    const QString newText = value.toString();
    const int row = index.row();
    // The handler runs first, and the cell's text changes only when it returns true.
    if (!m_onEdit(row, index.column(), newText))
        return false;
    // The handler may have reloaded the rows; only touch a row that is still there.
    if (row < m_rows.size() && index.column() < m_rows.at(row).size()) {
        m_rows[row][index.column()] = newText;
        emit dataChanged(index, index);
    }
    return true;
}

} // namespace lv
