/*
 * Declares the 题库导入 window. Its public click handlers are what its buttons and preview menu call,
 * and isBusy reports whether its LongTask is running. ImportPreviewModel and LongTask are only
 * forward declared here; the model's class is defined in the matching source file. The constructor
 * creates every widget, model and the task with the window as their parent.
 */
#pragma once
#include "transfer/BankImport.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace lv {

class ImportPreviewModel;
class LongTask;

// 题库导入: another bank file previewed, then imported in full or merged under a catalog.
class Tfrmimport final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmimport)
public:
    explicit Tfrmimport(QWidget *parent = nullptr);
    ~Tfrmimport() override;

    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void N1Click();
    void N2Click();
    bool isBusy() const;

private:
    void loadCatalogs();
    void setFileButtons(bool enabled);

    QLabel *m_fileName = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_count = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_choose = nullptr;
    QPushButton *m_full = nullptr;
    QPushButton *m_merge = nullptr;
    QPushButton *m_stop = nullptr;
    QTableView *m_catalogs = nullptr;
    QTableView *m_preview = nullptr;
    QStandardItemModel *m_catalogModel = nullptr;
    ImportPreviewModel *m_previewModel = nullptr;
    LongTask *m_task = nullptr;
};

} // namespace lv
