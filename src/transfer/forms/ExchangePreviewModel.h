#pragma once
#include "transfer/ExchangeTransfer.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

namespace lv {

// The rows of an import plan as the preview lists them: one row a question, ticked for import
// unless the bank would leave it out; the catalog column follows the catalog chosen for the
// import, the title's tool tip shows the stem. Holds no copy of the plan, which must outlive it.
class ExchangePreviewModel final : public QAbstractTableModel
{
public:
    enum Column { LineColumn, KindColumn, NameColumn, AnswerColumn, CatalogColumn, NoteColumn, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void setPlan(const ExchangeImportPlan *plan);
    // The captions of the catalog chosen for the import; empty when none is chosen.
    void setChosenPath(const QStringList &path);
    // Ticks or unticks every question that can be imported.
    void setAllTicked(bool ticked);
    const QList<bool> &ticks() const { return m_ticks; }
    int tickedCount() const { return m_ticked; }
    int leftOutCount() const { return m_leftOut; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const ExchangeImportPlan *m_plan = nullptr;
    QList<bool> m_ticks;
    QStringList m_chosenPath;
    int m_ticked = 0;
    int m_leftOut = 0;
};

} // namespace lv
