#include "admin/forms/TfrmSysset.h"

#include "admin/BankClearer.h"
#include "core/forms/TextTableModel.h"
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
    guarded([&] { m_editor->reload(); });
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

    m_editor = new RecordEditor(m_grid, m_model, *this, this);
}

void TfrmSysset::loadRows(QList<QStringList> &texts, QStringList &keys)
{
    m_rows = SystemSettings::loadVisible();
    for (const SettingRow &r : std::as_const(m_rows)) {
        texts << QStringList{r.name};
        keys << r.ename;
    }
}

void TfrmSysset::showRecord(int row)
{
    m_current = row < 0 ? SettingRow() : m_rows.at(row);
    m_name->setText(m_current.name);
    m_value->setText(m_current.value1);
    m_memo->setPlainText(m_current.memo);
}

bool TfrmSysset::detailsEdited(bool isNew) const
{
    return !isNew && m_value->text() != m_current.value1;
}

Outcome TfrmSysset::storeDetails(bool isNew, QString &key)
{
    Q_UNUSED(isNew); // settings are listed, never added
    const QString refusal = SystemSettings::save(m_current.ename, m_value->text());
    if (!refusal.isEmpty())
        return Outcome::failed(refusal);
    key = m_current.ename;
    return Outcome::done();
}

void TfrmSysset::closeEvent(QCloseEvent *event)
{
    // Leaving the module must not drop a typed value. A refused value has shown why; the module
    // closes all the same, as the user asked.
    guarded([&] { m_editor->close(); });
    QWidget::closeEvent(event);
}

void TfrmSysset::BBsaveClick()
{
    // Cancel leaves the typed value in place; the next 保存 asks again.
    m_editor->save();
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
            m_editor->reload(m_current.ename);
        });
    }
}

} // namespace lv
