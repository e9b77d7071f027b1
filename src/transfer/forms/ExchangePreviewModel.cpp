/*
 * Presents the rows of an ExchangeImportPlan in six columns. It keeps one tick per row in m_ticks,
 * parallel to plan->rows, plus running counts of ticked and left-out rows, so the dialog's label
 * needs no scan. setPlan rebuilds ticks and counts under a model reset. setAllTicked and setData
 * keep m_ticked in step and emit dataChanged for the tick column. setChosenPath emits it for the
 * catalog column only. Left-out rows are grey and never checkable, so they never enter m_ticked.
 */
#include "transfer/forms/ExchangePreviewModel.h"

#include "core/documents/Formula.h"

#include <QBrush>
#include <QColor>

namespace lv {

void ExchangePreviewModel::setPlan(const ExchangeImportPlan *plan)
{
    // The view drops every row and index between begin and end, so the ticks and counts can be
    // rebuilt at once. A null plan leaves all three empty or zero.
    beginResetModel();
    m_plan = plan;
    m_ticks.clear();
    m_ticked = 0;
    m_leftOut = 0;
    if (plan) {
        m_ticks.reserve(plan->rows.size());
        for (const ExchangePlanRow &r : plan->rows) {
            // Every row the bank would not leave out starts ticked. For example, 10 rows with 2
            // left out give m_ticked 8 and m_leftOut 2.
            const bool can = r.fate != ExchangeFate::LeftOut;
            m_ticks.append(can);
            m_ticked += can ? 1 : 0;
            m_leftOut += can ? 0 : 1;
        }
    }
    endResetModel();
}

void ExchangePreviewModel::setChosenPath(const QStringList &path)
{
    m_chosenPath = path;
    // With no rows, index(rowCount() - 1, …) would be index(-1, …), so nothing is emitted.
    if (rowCount() > 0)
        emit dataChanged(index(0, CatalogColumn), index(rowCount() - 1, CatalogColumn), {Qt::DisplayRole});
}

void ExchangePreviewModel::setAllTicked(bool ticked)
{
    if (!m_plan)
        return;
    m_ticked = 0;
    for (qsizetype i = 0; i < m_ticks.size(); ++i) {
        // Left-out rows stay unticked even for "tick all", so m_ticked counts only checkable rows.
        m_ticks[i] = ticked && m_plan->rows.at(i).fate != ExchangeFate::LeftOut;
        m_ticked += m_ticks.at(i) ? 1 : 0;
    }
    if (rowCount() > 0)
        emit dataChanged(index(0, LineColumn), index(rowCount() - 1, LineColumn), {Qt::CheckStateRole});
}

int ExchangePreviewModel::rowCount(const QModelIndex &parent) const
{
    // The model is flat: any valid parent has no children.
    return parent.isValid() || !m_plan ? 0 : int(m_plan->rows.size());
}

int ExchangePreviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ExchangePreviewModel::data(const QModelIndex &index, int role) const
{
    if (!m_plan || !index.isValid() || index.row() >= m_plan->rows.size())
        return {};
    const ExchangePlanRow &r = m_plan->rows.at(index.row());
    // Only the line column carries a check box.
    if (role == Qt::CheckStateRole && index.column() == LineColumn)
        return m_ticks.at(index.row()) ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::ForegroundRole) {
        if (r.fate == ExchangeFate::LeftOut)
            return QBrush(QColor(Qt::gray));
        // An incomplete row darkens only its note, while a left-out row greys every cell.
        if (r.fate == ExchangeFate::Incomplete && index.column() == NoteColumn)
            return QBrush(QColor(Qt::darkRed));
        return {};
    }
    // Rows with a negative question index have no stem. Their tool tip falls through to the
    // displayed name below.
    if (role == Qt::ToolTipRole && index.column() == NameColumn && r.question >= 0) {
        // The stem is made only for the row pointed at, not for thousands up front; its formulas
        // show as formulas.
        return Formulas::toolTipOfStored(m_plan->file.questions.at(r.question).body, 300);
    }
    // Other columns use their display text as their tool tip too, since word wrap is off and long
    // cells are cut short.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case LineColumn: return r.line;
    // Falls back to the raw type when no kind name was found.
    case KindColumn: return r.kindName.isEmpty() ? r.type : r.kindName;
    case NameColumn: return r.name;
    case AnswerColumn: return r.answer;
    // The path depends on the row, the chosen catalog and the file's format. It is redrawn
    // whenever setChosenPath emits.
    case CatalogColumn: return ExchangeTransfer::landingPath(r, m_chosenPath, m_plan->format).join(QStringLiteral(" / "));
    case NoteColumn:
        switch (r.fate) {
        case ExchangeFate::LeftOut: return QStringLiteral("不导入：") + r.reason;
        case ExchangeFate::Incomplete: return QStringLiteral("不完整：") + r.reason;
        case ExchangeFate::Import: break;
        }
        return {};
    default: return {};
    }
}

bool ExchangePreviewModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Going through flags() rejects left-out rows, so they cannot be ticked from the view.
    if (!m_plan || role != Qt::CheckStateRole || index.column() != LineColumn || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    const bool ticked = value.value<Qt::CheckState>() == Qt::Checked;
    // An unchanged state is accepted without touching m_ticked, so a repeated Checked cannot count
    // a row twice.
    if (m_ticks.at(index.row()) == ticked)
        return true;
    m_ticks[index.row()] = ticked;
    // The count moves by one per real change, keeping tickedCount() equal to the true entries of
    // m_ticks.
    m_ticked += ticked ? 1 : -1;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags ExchangePreviewModel::flags(const QModelIndex &index) const
{
    if (!m_plan || !index.isValid() || index.row() >= m_plan->rows.size())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == LineColumn && m_plan->rows.at(index.row()).fate != ExchangeFate::LeftOut)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant ExchangePreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList headers = {QStringLiteral("行号"), QStringLiteral("题型"), QStringLiteral("题目"),
                                        QStringLiteral("答案"), QStringLiteral("导入到"), QStringLiteral("说明")};
    // The list follows the Column enum. A section past it gets an empty string from value().
    return headers.value(section);
}

} // namespace lv
