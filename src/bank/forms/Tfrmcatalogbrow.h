#pragma once
#include "bank/CatalogTree.h"

#include <QDialog>

class QTableWidget;

namespace lv {

// 类目选择: the catalog picker. 确定 sets PickedCatalogId/PickedCatalogCaption.
class Tfrmcatalogbrow final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmcatalogbrow)
public:
    // Rows are the user's catalogs in code order; the row of initialId is made current.
    explicit Tfrmcatalogbrow(const QString &initialId, QWidget *parent = nullptr);

    int currentRow() const;
    // True when 确定 chose a catalog (an empty list confirms nothing).
    bool picked() const { return m_picked; }

private:
    void confirm();

    QTableWidget *m_grid = nullptr;
    QList<CatalogPickRow> m_rows;
    bool m_picked = false;
};

} // namespace lv
