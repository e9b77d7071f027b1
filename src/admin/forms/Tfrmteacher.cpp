/*
 * Maintains the teacher list: a grid of names and phone numbers above a detail form holding name,
 * phone and a memo. A RecordEditor drives the grid and calls back into this class. It uses
 * loadRows to fill the grid, showRecord to fill the fields and detailsEdited to tell whether
 * anything changed. storeDetails and removeRecord write through TeacherBook. Closing the page
 * reloads MainData's teacher names.
 */
#include "admin/forms/Tfrmteacher.h"

#include "core/MainData.h"
#include "core/forms/GuiSupport.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace lv {

Tfrmteacher::Tfrmteacher(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Tfrmteacher"));
    setWindowTitle(tr("教师管理"));
    buildUi();
    // The first load goes through the editor, so the grid, its keys and the detail fields are
    // filled together.
    guarded([&] { m_editor->reload(); });
}

void Tfrmteacher::buildUi()
{
    const RecordPage page = buildRecordPage(this, {tr("老师名称"), tr("联系电话")}, tr("老师名单"));
    m_grid = page.grid;
    m_model = page.model;
    m_name = addLineField(page.form, page.details, QStringLiteral("DBEdit1"), tr("老师名称"), 50);
    m_phone = addLineField(page.form, page.details, QStringLiteral("DBEdit2"), tr("联系方式"), 50);
    m_memo = new QPlainTextEdit(page.details);
    m_memo->setObjectName(QStringLiteral("DBMemo1"));
    page.form->addRow(captionFor(m_memo, tr("备注")), m_memo);

    addPanelButton(page.buttons, page.actions, QStringLiteral("BitBtn1"), tr("新增"), [this] { BitBtn1Click(); });
    addPanelButton(page.buttons, page.actions, QStringLiteral("BitBtn2"), tr("保存"), [this] { m_editor->save(); });
    addPanelButton(page.buttons, page.actions, QStringLiteral("BitBtn3"), tr("删除"), [this] { m_editor->remove(); });

    // The editor is created only after the fields and buttons exist, and it watches the detail
    // panel that holds them.
    m_editor = new RecordEditor(m_grid, m_model, *this, this);
    m_editor->watchDetails(page.details);
}

void Tfrmteacher::loadRows(QList<QStringList> &texts, QStringList &keys)
{
    m_rows = TeacherBook::load();
    for (const TeacherRow &t : std::as_const(m_rows)) {
        texts << QStringList{t.teachername, t.phonenumber};
        keys << t.id;
    }
}

void Tfrmteacher::showRecord(int row)
{
    // A negative row, as for an empty grid, clears the fields. m_rows is in the same order as the
    // grid rows, so the grid row indexes it directly.
    m_current = row < 0 ? TeacherRow() : m_rows.at(row);
    m_name->setText(m_current.teachername);
    m_phone->setText(m_current.phonenumber);
    m_memo->setPlainText(m_current.memo);
}

bool Tfrmteacher::detailsEdited(bool isNew) const
{
    // A new record counts as edited as soon as any of the three fields holds text.
    if (isNew)
        return !m_name->text().isEmpty() || !m_phone->text().isEmpty() || !m_memo->toPlainText().isEmpty();
    return m_name->text() != m_current.teachername || m_phone->text() != m_current.phonenumber
        || m_memo->toPlainText() != m_current.memo;
}

Outcome Tfrmteacher::storeDetails(bool isNew, QString &key)
{
    // An existing record starts from m_current, so values that are not on the form, such as the
    // id, are kept.
    TeacherRow row = isNew ? TeacherRow() : m_current;
    row.teachername = m_name->text();
    row.phonenumber = m_phone->text();
    row.memo = m_memo->toPlainText();
    const QString refusal = TeacherBook::save(row);
    // A refusal from TeacherBook::save is returned for the editor to show, and nothing is stored.
    if (!refusal.isEmpty())
        return Outcome::failed(refusal);
    // The id that row holds after save becomes the grid key. For a new record, that id is the one
    // save left in it.
    key = row.id;
    return Outcome::done();
}

Outcome Tfrmteacher::removeRecord(const QString &key)
{
    TeacherBook::remove(key);
    return Outcome::done();
}

void Tfrmteacher::BitBtn1Click()
{
    // The name field takes the focus only when add returns true.
    if (m_editor->add())
        m_name->setFocus();
}

void Tfrmteacher::closeEvent(QCloseEvent *event)
{
    // The editor has offered to store what was typed; other modules offer the new list from now on.
    guarded([] { MainData().LoadTeacherNames(); });
    QWidget::closeEvent(event);
}

} // namespace lv
