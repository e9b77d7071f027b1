/*
 * Builds the settings page on the shared record-page layout, and RecordEditor drives it through
 * the Module callbacks. loadRows fills the list from SystemSettings::loadVisible, showRecord
 * copies a row into the fields, and detailsEdited and storeDetails deal only with the value. The
 * same panel holds the per-account font size spin box and the 清库 button. 清库 clears the bank after
 * three confirmations and then reloads the shared kind and teacher lists.
 */
#include "admin/forms/TfrmSysset.h"

#include "admin/BankClearer.h"
#include "core/MainData.h"
#include "core/Prompter.h"
#include "core/forms/AppFont.h"
#include "core/forms/GuiSupport.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>

namespace lv {

TfrmSysset::TfrmSysset(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TfrmSysset"));
    setWindowTitle(tr("系统设置"));
    buildUi();
    // buildUi must run first, because it creates m_editor.
    guarded([&] { m_editor->reload(); });
}

void TfrmSysset::buildUi()
{
    const RecordPage page = buildRecordPage(this, {tr("标题")}, tr("设置项"));
    m_grid = page.grid;
    m_model = page.model;
    m_name = addLineField(page.form, page.details, QStringLiteral("DBEdit2"), tr("标题"), 0);
    // The title is shown but never written; storeDetails stores only the value, keyed by
    // m_current.ename.
    m_name->setEnabled(false);
    m_value = addLineField(page.form, page.details, QStringLiteral("DBEdit1"), tr("设定值"), 50);
    m_memo = new QTextEdit(page.details);
    m_memo->setObjectName(QStringLiteral("DBRichEdit1"));
    m_memo->setReadOnly(true);
    m_memo->setEnabled(false);
    page.form->addRow(captionFor(m_memo, tr("说明")), m_memo);

    // Cancel on 保存 leaves the typed value in place; the next 保存 asks again.
    addPanelButton(page.buttons, page.actions, QStringLiteral("BBsave"), tr("保存"), [this] { m_editor->save(); });
    page.buttons->addStretch();
    addPanelButton(page.buttons, page.actions, QStringLiteral("BitBtn1"), tr("清库"), [this] { BitBtn1Click(); })
        ->setToolTip(tr("清除所有数据，只保留用户"));

    // The font size is each account's own and takes effect at once in every window.
    m_fontSize = new QSpinBox(page.actions);
    m_fontSize->setObjectName(QStringLiteral("sefontsize"));
    // One step below MinFontSize stands for 跟随系统. For example, with MinFontSize 8 the bottom value
    // 7 shows the special text and is stored as 0.
    m_fontSize->setRange(MinFontSize - 1, MaxFontSize);
    m_fontSize->setSpecialValueText(tr("跟随系统"));
    m_fontSize->setSuffix(tr(" 磅"));
    // An account size of 0 or less is shown as that bottom value.
    m_fontSize->setValue(AccountFontSize() > 0 ? AccountFontSize() : MinFontSize - 1);
    m_fontSize->setToolTip(tr("本账号使用的字体大小"));
    // Inserting at count() - 1 puts each widget just before the last item, so the caption and then
    // the box land after the stretch and ahead of the 清库 button.
    page.buttons->insertWidget(page.buttons->count() - 1, captionFor(m_fontSize, tr("字体大小(&Z)")));
    // Gives the spin box's inner line edit the same accessible name as the box itself.
    if (auto *edit = m_fontSize->findChild<QLineEdit *>())
        edit->setAccessibleName(m_fontSize->accessibleName());
    page.buttons->insertWidget(page.buttons->count() - 1, m_fontSize);
    connect(m_fontSize, &QSpinBox::valueChanged, this,
            [](int points) { SetAccountFontSize(points < MinFontSize ? 0 : points); });

    // A hidden list that receives the table names 清库 reports.
    m_tables = new QListWidget(this);
    m_tables->setObjectName(QStringLiteral("ListBox1"));
    m_tables->hide();

    m_editor = new RecordEditor(m_grid, m_model, *this, this);
    m_editor->watchDetails(page.details);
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
    // Only the value counts as an edit, and a new record never does, because this module adds
    // none.
    return !isNew && m_value->text() != m_current.value1;
}

Outcome TfrmSysset::storeDetails(bool isNew, QString &key)
{
    Q_UNUSED(isNew); // settings are listed, never added
    // The key comes from m_current.ename, not from the title field.
    const QString refusal = SystemSettings::save(m_current.ename, m_value->text());
    if (!refusal.isEmpty())
        return Outcome::failed(refusal);
    key = m_current.ename;
    return Outcome::done();
}

void TfrmSysset::BitBtn1Click()
{
    // Three separate confirmations are asked for. Cancel on any one of them returns before
    // anything is cleared.
    for (int i = 0; i < 3; ++i)
        if (AskOkCancel(tr("此操作十分危险，将清除所有数据，只保留用户？")) != mrOk)
            return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const OutcomeWith<BankClearer::Tables> outcome = BankClearer::clear();
    // The wait cursor is restored before any message is shown.
    QApplication::restoreOverrideCursor();
    m_tables->clear();
    m_tables->addItems(outcome.tables);
    // The result comes first: the bank is cleared (or not) whatever happens when reloading.
    if (ShowOutcome(outcome)) {
        // Kinds and teachers were emptied too; the other modules must not offer the old lists.
        guarded([this] {
            MainData().LoadKinds();
            MainData().LoadTeacherNames();
            // The reload keeps the same setting selected by its ename.
            m_editor->reload(m_current.ename);
        });
    }
}

} // namespace lv
