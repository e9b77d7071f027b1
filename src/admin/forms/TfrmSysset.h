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

private:
    void buildUi();
    void reload(const QString &selectEname = {});
    void showSetting(const SettingRow &row);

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
