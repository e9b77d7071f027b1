#pragma once
#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include <functional>

namespace lv {

// Rows of text shown in a module grid. Each row carries a key (its id) that the view
// never shows; a column can be made editable, its edits handed to a callback that stores them.
class TextTableModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextTableModel)
public:
    // Returns false when the edit was not stored; the cell then keeps its old text.
    using EditHandler = std::function<bool(int row, int column, const QString &text)>;

    explicit TextTableModel(const QStringList &headers, QObject *parent = nullptr);

    void setRows(const QList<QStringList> &rows, const QStringList &keys);
    void appendRow(const QStringList &row, const QString &key);
    void removeRowAt(int row);
    void setRowText(int row, const QStringList &texts);
    void setRowKey(int row, const QString &key) { m_keys[row] = key; }
    QString key(int row) const { return row >= 0 && row < m_keys.size() ? m_keys.at(row) : QString(); }
    QString text(int row, int column) const;
    int rowOfKey(const QString &key) const { return int(m_keys.indexOf(key)); }

    void setEditable(int column, EditHandler handler);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    QStringList m_headers;
    QList<QStringList> m_rows;
    QStringList m_keys;
    int m_editableColumn = -1;
    EditHandler m_onEdit;
};

} // namespace lv
