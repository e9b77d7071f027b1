#pragma once
#include "admin/SystemSettings.h"

#include <QList>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QTableView;
class QTextEdit;

namespace lv {

class TextTableModel;

// 系统设置: the listed settings of kx_sysset, and clearing the bank (清库).
class TfrmSysset final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmSysset)
public:
    explicit TfrmSysset(QWidget *parent = nullptr);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildUi();
    void reload(const QString &selectEname = {});
    void showSetting(const SettingRow &row);
    void rowChanged(const QModelIndex &current, const QModelIndex &previous);
    // True when the typed value differs from the stored one of the shown setting.
    bool hasEdits() const;
    // Stores the typed value as 保存 does; false (after the message) when it is refused.
    bool storeValue();

    void BBsaveClick();
    void BitBtn1Click();

    QTableView *m_grid = nullptr;
    TextTableModel *m_model = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_value = nullptr;
    QTextEdit *m_memo = nullptr;
    QListWidget *m_tables = nullptr;
    QList<SettingRow> m_rows;
    SettingRow m_current;
};

} // namespace lv
