/*
 * Declares the settings page. It implements RecordEditor::Module privately, so the callbacks stay
 * out of its public interface. m_rows holds the listed rows in grid order, and m_current holds the
 * row shown, whose ename is the key used when saving.
 */
#pragma once
#include "admin/SystemSettings.h"
#include "core/forms/RecordEditor.h"

#include <QList>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QSpinBox;
class QTableView;
class QTextEdit;

namespace lv {

class TextTableModel;

// 系统设置: the listed settings of kx_sysset, and clearing the bank (清库).
class TfrmSysset final : public QWidget, private RecordEditor::Module
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmSysset)
public:
    explicit TfrmSysset(QWidget *parent = nullptr);

private:
    void buildUi();

    void loadRows(QList<QStringList> &texts, QStringList &keys) override;
    void showRecord(int row) override;
    bool detailsEdited(bool isNew) const override;
    Outcome storeDetails(bool isNew, QString &key) override;
    // Tells the editor that the list is fixed: settings are edited, never added.
    bool addsRecords() const override { return false; }

    void BitBtn1Click();

    QTableView *m_grid = nullptr;
    TextTableModel *m_model = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_value = nullptr;
    QTextEdit *m_memo = nullptr;
    QSpinBox *m_fontSize = nullptr;
    QListWidget *m_tables = nullptr;
    RecordEditor *m_editor = nullptr;
    QList<SettingRow> m_rows;
    SettingRow m_current;
};

} // namespace lv
