#include "admin/forms/Tfrmteacher.h"

#include "core/forms/TextTableModel.h"
#include "core/MainData.h"
#include "core/Prompter.h"
#include "core/forms/GuiSupport.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace lv {

Tfrmteacher::Tfrmteacher(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Tfrmteacher"));
    setWindowTitle(tr("教师管理"));
    buildUi();
    guarded([&] { m_editor->reload(); });
}

void Tfrmteacher::buildUi()
{
    auto *outer = new QHBoxLayout(this);
    m_model = new TextTableModel({tr("老师名称"), tr("联系电话")}, this);
    m_grid = makeReadOnlyGrid(this, QStringLiteral("DBGrid1"), m_model);
    m_grid->setAccessibleName(tr("老师名单"));
    outer->addWidget(m_grid, 2);

    auto *right = new QVBoxLayout;
    auto *details = new QGroupBox(tr("详细信息"), this);
    details->setObjectName(QStringLiteral("GroupBox1"));
    auto *form = new QFormLayout(details);
    m_name = new QLineEdit(details);
    m_name->setObjectName(QStringLiteral("DBEdit1"));
    m_name->setMaxLength(50);
    form->addRow(captionFor(m_name, tr("老师名称")), m_name);
    m_phone = new QLineEdit(details);
    m_phone->setObjectName(QStringLiteral("DBEdit2"));
    m_phone->setMaxLength(50);
    form->addRow(captionFor(m_phone, tr("联系方式")), m_phone);
    m_memo = new QPlainTextEdit(details);
    m_memo->setObjectName(QStringLiteral("DBMemo1"));
    form->addRow(captionFor(m_memo, tr("备注")), m_memo);
    right->addWidget(details, 1);

    auto *actions = new QGroupBox(tr("操作"), this);
    actions->setObjectName(QStringLiteral("GroupBox2"));
    auto *buttons = new QHBoxLayout(actions);
    auto addButton = [&](const char *name, const QString &caption, void (Tfrmteacher::*slot)()) {
        auto *b = new QPushButton(caption, actions);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, [this, slot] { guarded([&] { (this->*slot)(); }); });
        buttons->addWidget(b);
    };
    addButton("BitBtn1", tr("新增"), &Tfrmteacher::BitBtn1Click);
    addButton("BitBtn2", tr("保存"), &Tfrmteacher::BitBtn2Click);
    addButton("BitBtn3", tr("删除"), &Tfrmteacher::BitBtn3Click);
    right->addWidget(actions);
    outer->addLayout(right, 3);

    m_editor = new RecordEditor(m_grid, m_model, *this, this);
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
    m_current = row < 0 ? TeacherRow() : m_rows.at(row);
    m_name->setText(m_current.teachername);
    m_phone->setText(m_current.phonenumber);
    m_memo->setPlainText(m_current.memo);
}

bool Tfrmteacher::detailsEdited(bool isNew) const
{
    if (isNew)
        return !m_name->text().isEmpty() || !m_phone->text().isEmpty() || !m_memo->toPlainText().isEmpty();
    return m_name->text() != m_current.teachername || m_phone->text() != m_current.phonenumber
        || m_memo->toPlainText() != m_current.memo;
}

Outcome Tfrmteacher::storeDetails(bool isNew, QString &key)
{
    TeacherRow row = isNew ? TeacherRow() : m_current;
    row.teachername = m_name->text();
    row.phonenumber = m_phone->text();
    row.memo = m_memo->toPlainText();
    const QString refusal = TeacherBook::save(row);
    if (!refusal.isEmpty())
        return Outcome::failed(refusal);
    key = row.id;
    return Outcome::done();
}

void Tfrmteacher::removeRecord(const QString &key)
{
    TeacherBook::remove(key);
}

void Tfrmteacher::BitBtn1Click()
{
    if (m_editor->add())
        m_name->setFocus();
}

void Tfrmteacher::BitBtn2Click()
{
    m_editor->save();
}

void Tfrmteacher::BitBtn3Click()
{
    m_editor->remove();
}

void Tfrmteacher::closeEvent(QCloseEvent *event)
{
    // Leaving the module must not drop what was typed. A refused save has shown why; the module
    // closes all the same, as the user asked.
    guarded([&] { m_editor->close(); });
    guarded([] { MainData().LoadTeacherNames(); });
    QWidget::closeEvent(event);
}

} // namespace lv
