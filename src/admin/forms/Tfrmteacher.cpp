#include "admin/forms/Tfrmteacher.h"

#include "admin/forms/TextTableModel.h"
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
    guarded([&] { reload(); });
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

    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) { guarded([&] { rowChanged(current, previous); }); });
}

void Tfrmteacher::rowChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (!current.isValid() || current.row() >= m_rows.size())
        return;
    const TeacherRow target = m_rows.at(current.row());
    // Typed details are not lost by looking at another teacher: the user decides.
    if (hasEdits() && ConfirmSave() == mrOk) {
        TeacherRow row = m_current;
        if (!storeDetails(row)) {
            // Back to the edited row, the typed values kept for correcting.
            const QSignalBlocker block(m_grid->selectionModel());
            if (previous.isValid())
                m_grid->setCurrentIndex(previous);
            else {
                m_grid->clearSelection();
                m_grid->setCurrentIndex(QModelIndex());
            }
            m_grid->viewport()->update();
            return;
        }
        reload(target.id);
        ShowInfo(tr("保存成功！"));
        return;
    }
    showTeacher(target);
}

bool Tfrmteacher::hasEdits() const
{
    if (m_inserting)
        return !m_name->text().isEmpty() || !m_phone->text().isEmpty() || !m_memo->toPlainText().isEmpty();
    if (m_current.id.isEmpty())
        return false;
    return m_name->text() != m_current.teachername || m_phone->text() != m_current.phonenumber
        || m_memo->toPlainText() != m_current.memo;
}

bool Tfrmteacher::storeDetails(TeacherRow &row)
{
    row.teachername = m_name->text();
    row.phonenumber = m_phone->text();
    row.memo = m_memo->toPlainText();
    const QString refusal = TeacherBook::save(row);
    if (!refusal.isEmpty()) {
        ShowInfo(refusal);
        return false;
    }
    return true;
}

void Tfrmteacher::reload(const QString &selectId)
{
    m_rows = TeacherBook::load();
    QList<QStringList> rows;
    QStringList keys;
    for (const TeacherRow &t : m_rows) {
        rows << QStringList{t.teachername, t.phonenumber};
        keys << t.id;
    }
    {
        const QSignalBlocker block(m_grid->selectionModel());
        m_model->setRows(rows, keys);
    }
    int row = selectId.isEmpty() ? 0 : m_model->rowOfKey(selectId);
    if (row < 0)
        row = 0;
    if (m_rows.isEmpty()) {
        showTeacher(TeacherRow());
        return;
    }
    const QSignalBlocker block(m_grid->selectionModel());
    m_grid->setCurrentIndex(m_model->index(row, 0));
    showTeacher(m_rows.at(row));
}

void Tfrmteacher::showTeacher(const TeacherRow &row)
{
    m_current = row;
    m_inserting = false;
    m_name->setText(row.teachername);
    m_phone->setText(row.phonenumber);
    m_memo->setPlainText(row.memo);
}

void Tfrmteacher::BitBtn1Click()
{
    {
        const QSignalBlocker block(m_grid->selectionModel());
        m_grid->clearSelection();
        m_grid->setCurrentIndex(QModelIndex());
    }
    showTeacher(TeacherRow());
    m_inserting = true;
    m_name->setFocus();
}

void Tfrmteacher::BitBtn2Click()
{
    // Nothing is selected and no new row was started: there is nothing to store.
    if (!m_inserting && m_current.id.isEmpty())
        return;
    TeacherRow row = m_current;
    if (!storeDetails(row))
        return;
    reload(row.id);
    ShowInfo(tr("保存成功！"));
}

void Tfrmteacher::BitBtn3Click()
{
    if (!m_inserting && m_current.id.isEmpty())
        return;
    if (ConfirmDelete() != mrOk)
        return;
    if (!m_current.id.isEmpty())
        TeacherBook::remove(m_current.id);
    reload();
}

void Tfrmteacher::closeEvent(QCloseEvent *event)
{
    // Leaving the module must not drop what was typed. A refused save has shown why; the module
    // closes all the same, as the user asked.
    guarded([&] {
        if (hasEdits() && ConfirmSave() == mrOk) {
            TeacherRow row = m_current;
            if (storeDetails(row)) {
                reload(row.id);
                ShowInfo(tr("保存成功！"));
            }
        }
    });
    guarded([] { MainData().LoadTeacherNames(); });
    QWidget::closeEvent(event);
}

} // namespace lv
