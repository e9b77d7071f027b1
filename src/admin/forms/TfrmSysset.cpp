#include "admin/forms/TfrmSysset.h"

#include "admin/BankClearer.h"
#include "admin/forms/TextTableModel.h"
#include "core/MainData.h"
#include "core/Prompter.h"
#include "core/forms/GuiSupport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

namespace lv {

TfrmSysset::TfrmSysset(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TfrmSysset"));
    setWindowTitle(tr("系统设置"));
    buildUi();
    guarded([&] { reload(); });
}

void TfrmSysset::buildUi()
{
    auto *outer = new QHBoxLayout(this);
    m_model = new TextTableModel({tr("标题")}, this);
    m_grid = makeReadOnlyGrid(this, QStringLiteral("DBGrid1"), m_model);
    m_grid->setAccessibleName(tr("设置项"));
    outer->addWidget(m_grid, 2);

    auto *right = new QVBoxLayout;
    auto *details = new QGroupBox(tr("详细信息"), this);
    details->setObjectName(QStringLiteral("GroupBox1"));
    auto *form = new QFormLayout(details);
    m_name = new QLineEdit(details);
    m_name->setObjectName(QStringLiteral("DBEdit2"));
    m_name->setEnabled(false);
    form->addRow(captionFor(m_name, tr("标题")), m_name);
    m_value = new QLineEdit(details);
    m_value->setObjectName(QStringLiteral("DBEdit1"));
    m_value->setMaxLength(50);
    form->addRow(captionFor(m_value, tr("设定值")), m_value);
    m_memo = new QTextEdit(details);
    m_memo->setObjectName(QStringLiteral("DBRichEdit1"));
    m_memo->setReadOnly(true);
    m_memo->setEnabled(false);
    form->addRow(captionFor(m_memo, tr("说明")), m_memo);
    right->addWidget(details, 1);

    auto *actions = new QGroupBox(tr("操作"), this);
    actions->setObjectName(QStringLiteral("GroupBox2"));
    auto *buttons = new QHBoxLayout(actions);
    auto *save = new QPushButton(tr("保存"), actions);
    save->setObjectName(QStringLiteral("BBsave"));
    connect(save, &QPushButton::clicked, this, [this] { guarded([&] { BBsaveClick(); }); });
    buttons->addWidget(save);
    auto *clear = new QPushButton(tr("清库"), actions);
    clear->setObjectName(QStringLiteral("BitBtn1"));
    clear->setToolTip(tr("清除所有数据，只保留用户"));
    connect(clear, &QPushButton::clicked, this, [this] { guarded([&] { BitBtn1Click(); }); });
    buttons->addStretch();
    buttons->addWidget(clear);
    right->addWidget(actions);
    outer->addLayout(right, 3);

    m_tables = new QListWidget(this);
    m_tables->setObjectName(QStringLiteral("ListBox1"));
    m_tables->hide();

    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) { guarded([&] { rowChanged(current, previous); }); });
}

void TfrmSysset::rowChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (!current.isValid() || current.row() >= m_rows.size())
        return;
    const SettingRow target = m_rows.at(current.row());
    // A typed value is not lost by looking at another setting: the user decides.
    if (hasEdits() && ConfirmSave() == mrOk) {
        if (!storeValue()) {
            // Back to the edited setting, the typed value kept for correcting.
            const QSignalBlocker block(m_grid->selectionModel());
            m_grid->setCurrentIndex(previous);
            m_grid->viewport()->update();
            return;
        }
        reload(target.ename);
        return;
    }
    showSetting(target);
}

bool TfrmSysset::hasEdits() const
{
    return !m_current.ename.isEmpty() && m_value->text() != m_current.value1;
}

bool TfrmSysset::storeValue()
{
    const QString refusal = SystemSettings::save(m_current.ename, m_value->text());
    if (!refusal.isEmpty()) {
        ShowInfo(refusal);
        return false;
    }
    return true;
}

void TfrmSysset::closeEvent(QCloseEvent *event)
{
    // Leaving the module must not drop a typed value. A refused value has shown why; the module
    // closes all the same, as the user asked.
    guarded([&] {
        if (hasEdits() && ConfirmSave() == mrOk && storeValue())
            reload(m_current.ename);
    });
    QWidget::closeEvent(event);
}

void TfrmSysset::reload(const QString &selectEname)
{
    m_rows = SystemSettings::loadVisible();
    QList<QStringList> rows;
    QStringList keys;
    for (const SettingRow &r : m_rows) {
        rows << QStringList{r.name};
        keys << r.ename;
    }
    const QSignalBlocker block(m_grid->selectionModel());
    m_model->setRows(rows, keys);
    int row = selectEname.isEmpty() ? 0 : m_model->rowOfKey(selectEname);
    if (row < 0)
        row = 0;
    if (m_rows.isEmpty()) {
        showSetting(SettingRow());
        return;
    }
    m_grid->setCurrentIndex(m_model->index(row, 0));
    showSetting(m_rows.at(row));
}

void TfrmSysset::showSetting(const SettingRow &row)
{
    m_current = row;
    m_name->setText(row.name);
    m_value->setText(row.value1);
    m_memo->setPlainText(row.memo);
}

void TfrmSysset::BBsaveClick()
{
    if (m_current.ename.isEmpty())
        return;
    // Cancel leaves the typed value in place; the next 保存 asks again.
    if (ConfirmSave() != mrOk)
        return;
    if (!storeValue())
        return;
    reload(m_current.ename);
}

void TfrmSysset::BitBtn1Click()
{
    for (int i = 0; i < 3; ++i)
        if (AskOkCancel(tr("此操作十分危险，将清除所有数据，只保留用户？")) != mrOk)
            return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const BankClearer::Outcome outcome = BankClearer::clear();
    QApplication::restoreOverrideCursor();
    m_tables->clear();
    m_tables->addItems(outcome.tables);
    // The result comes first: the bank is cleared (or not) whatever happens when reloading.
    ShowInfo(outcome.message);
    if (outcome.ok) {
        // Kinds and teachers were emptied too; the other modules must not offer the old lists.
        guarded([this] {
            MainData().LoadKinds();
            MainData().LoadTeacherNames();
            reload(m_current.ename);
        });
    }
}

} // namespace lv
