#pragma once
#include "transfer/ExchangeTransfer.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLabel;
class QTableView;

namespace lv {

class ExchangePreviewModel;

// 导入预览: every question of an exchange file (Moodle XML, GIFT, Aiken) with its kind, answer,
// target catalog and what the import would leave out, before anything is stored. The teacher
// unticks questions and chooses the catalog; 导入 accepts, 取消 rejects. The plan must outlive
// the dialog.
class ExchangePreviewDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExchangePreviewDialog)
public:
    ExchangePreviewDialog(const ExchangeImportPlan &plan, const QString &fileName, const QString &catalogId,
                          QWidget *parent = nullptr);

    const QList<bool> &ticks() const;
    QString catalogId() const;

private:
    void chooseCatalog();
    void showCount();
    void confirm();

    const ExchangeImportPlan &m_plan;
    ExchangePreviewModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    QComboBox *m_catalog = nullptr;
    QLabel *m_count = nullptr;
};

} // namespace lv
