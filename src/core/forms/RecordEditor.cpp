/*
 * Runs the grid-and-details editing cycle through offerSave(), which asks, stores through the
 * Module and reports the result. Every way of leaving typed details passes through it: a row
 * change in the grid, typing accepted by the EditGuard, the 新增 button, and the module window
 * closing. m_shownRow and m_isNew together say which record the details hold. m_filling marks the
 * selection changes the editor makes itself, so that rowChanged() ignores them. After a store or
 * removal, reload() reads the rows again and selects by key, because row numbers may shift.
 */
#include "core/forms/RecordEditor.h"

#include "core/DbError.h"
#include "core/Prompter.h"
#include "core/forms/EditGuard.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/TextTableModel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QTableView>
#include <QVBoxLayout>

namespace lv {

RecordEditor::RecordEditor(QTableView *grid, TextTableModel *model, Module &module, QObject *parent)
    : QObject(parent)
    , m_grid(grid)
    , m_model(model)
    , m_module(module)
    , m_guard(new EditGuard([this] { return startEditing(); }, this))
{
    // Every move of the grid's current row reaches rowChanged(), including the moves made by
    // reload() and selectRow(). rowChanged() filters those out through m_filling.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { guarded([&] { rowChanged(current); }); });
    // Only a widget receives close events, so the parent is watched for closing only when it is
    // one.
    if (parent && parent->isWidgetType())
        parent->installEventFilter(this);
}

void RecordEditor::watchDetails(QWidget *details)
{
    m_guard->watchInputsOf(details);
}

bool RecordEditor::isEditing() const
{
    return m_isNew || !m_guard->isBrowsing();
}

QString RecordEditor::recordName(int row) const
{
    return row < 0 ? QString() : m_model->index(row, 0).data().toString();
}

bool RecordEditor::startEditing()
{
    // Example: the list is empty (m_shownRow is -1 and no new record is open). A module that adds
    // records then starts one through add(), and one that does not refuses the typing.
    if (currentRow() < 0 && !m_isNew) {
        // Nothing is shown: typing starts a new record.
        return m_module.addsRecords() && add();
    }
    if (!m_module.addsRecords())
        return true;
    // The answer indices follow the button order: 0 changes this record, 1 starts a new one, and
    // any other answer refuses the change.
    const int answer = AskChoice(tr("“%1”是已保存的数据。要修改这条数据，还是新增一条数据？").arg(recordName(currentRow())),
                                 {tr("修改这条数据"), tr("新增一条数据"), tr("取消")});
    if (answer == 0)
        return true;
    if (answer == 1)
        return add();
    return false;
}

bool RecordEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving the module must not drop what was typed. A refused store has shown why; the module
    // closes all the same, as the user asked.
    if (watched == parent() && event->type() == QEvent::Close)
        guarded([&] { close(); });
    return QObject::eventFilter(watched, event);
}

QString RecordEditor::savedMessage()
{
    return tr("保存成功！");
}

void RecordEditor::reload(const QString &selectKey)
{
    QList<QStringList> texts;
    QStringList keys;
    m_module.loadRows(texts, keys);
    // m_filling keeps the reset, and any current-row change it causes, from counting as a move
    // made by the user.
    m_filling = true;
    m_model->setRows(texts, keys);
    m_filling = false;
    m_isNew = false;
    // Example: a key now found in row 3 shows row 3. A key that is gone gives -1 and falls back to
    // row 0. With no rows at all the row is -1 and an empty record is shown.
    int row = selectKey.isEmpty() ? 0 : m_model->rowOfKey(selectKey);
    if (row < 0)
        row = 0;
    if (keys.isEmpty())
        row = -1;
    selectRow(row);
    m_shownRow = row;
    m_module.showRecord(row);
    // Back to browsing: isEditing() stays false until typing is accepted again.
    m_guard->browse(true);
}

int RecordEditor::currentRow() const
{
    // m_shownRow is ignored while a new record is open, so a stale value there cannot leak out.
    return m_isNew ? -1 : m_shownRow;
}

QString RecordEditor::currentKey() const
{
    return m_model->key(currentRow());
}

bool RecordEditor::hasEdits() const
{
    if (!m_isNew && currentRow() < 0)
        return false;
    return m_module.detailsEdited(m_isNew);
}

bool RecordEditor::store(QString &key)
{
    // Text still in the input method's hands belongs to what is stored, though the focus never moved.
    if (QGuiApplication::inputMethod())
        QGuiApplication::inputMethod()->commit();
    Outcome outcome;
    try {
        // Refusals come back as an Outcome. Only DbError is turned into one here; other exceptions
        // reach the caller.
        outcome = m_module.storeDetails(m_isNew, key);
    } catch (const DbError &e) {
        // The typed values stay on screen for another try.
        outcome = Outcome::failed(e.describe(QString()));
    }
    if (!outcome) {
        ShowOutcome(outcome);
        return false;
    }
    // A module's own success message replaces the standard one.
    ShowInfo(outcome.message.isEmpty() ? savedMessage() : outcome.message);
    return true;
}

RecordEditor::Offer RecordEditor::offerSave(QString &storedKey)
{
    if (!hasEdits())
        return Offer::NothingTyped;
    if (ConfirmSave() != mrOk)
        return Offer::Declined;
    return store(storedKey) ? Offer::Stored : Offer::Refused;
}

void RecordEditor::selectRow(int row)
{
    // setCurrentIndex emits currentRowChanged at once, while m_filling is still set, so the
    // editor's own selection never asks to save.
    m_filling = true;
    if (row < 0) {
        m_grid->clearSelection();
        m_grid->setCurrentIndex(QModelIndex());
    } else {
        m_grid->setCurrentIndex(m_model->index(row, 0));
    }
    m_filling = false;
    m_grid->viewport()->update();
}

void RecordEditor::rowChanged(const QModelIndex &current)
{
    if (m_filling || !current.isValid() || current.row() >= m_model->rowCount())
        return;
    // The target is taken as a key, not a row, because a store followed by reload() can renumber
    // the rows.
    const QString target = m_model->key(current.row());
    // The question is about the record still shown, not the row the grid moved to.
    QString stored;
    switch (offerSave(stored)) {
    case Offer::Stored:
        // reload() selects the target by its key, so the move the user made still happens after
        // the store.
        reload(target);
        return;
    case Offer::Refused:
        // Back to the edited record, the typed values kept for correcting.
        selectRow(m_isNew ? -1 : m_shownRow);
        return;
    case Offer::NothingTyped:
    case Offer::Declined:
        break;
    }
    // Nothing was typed, or the user chose not to store: showing the new row replaces the typed
    // values.
    m_isNew = false;
    m_shownRow = current.row();
    m_module.showRecord(m_shownRow);
    m_guard->browse(true);
}

bool RecordEditor::add()
{
    // mayAdd() is checked before the offer, so a refused add never asks to save.
    const Outcome may = m_module.mayAdd();
    if (!may) {
        ShowOutcome(may);
        return false;
    }
    QString stored;
    switch (offerSave(stored)) {
    case Offer::Refused:
        return false;
    case Offer::Stored:
        reload(stored); // the grid shows what was stored
        break;
    case Offer::NothingTyped:
    case Offer::Declined:
        break;
    }
    // After the selection is cleared, the details are emptied for the new record and left editable
    // (browse(false)), so typing into them does not ask again.
    selectRow(-1);
    m_isNew = true;
    m_shownRow = -1;
    m_module.showRecord(-1);
    m_guard->browse(false);
    return true;
}

bool RecordEditor::save()
{
    // Nothing is shown and no new record was started: there is nothing to store.
    if (!m_isNew && currentRow() < 0)
        return false;
    // Unlike offerSave(), this asks even when hasEdits() is false.
    if (ConfirmSave() != mrOk)
        return false;
    QString key;
    if (!store(key))
        return false;
    // Selecting by the stored key makes a new record appear selected at its place in the list that
    // was read again.
    reload(key);
    return true;
}

void RecordEditor::remove()
{
    if (!m_isNew && currentRow() < 0)
        return;
    // A new record has no name to show, so the confirmation gets an empty one.
    if (ConfirmDelete(m_isNew ? QString() : recordName(currentRow())) != mrOk)
        return;
    // A new record exists only on screen, so dropping it needs no removal from the bank, just the
    // reload below.
    if (!m_isNew) {
        const Outcome removed = m_module.removeRecord(currentKey());
        if (!removed) {
            ShowOutcome(removed);
            return;
        }
    }
    reload();
}

void RecordEditor::close()
{
    QString stored;
    // The stored key is not needed: the window goes away, so nothing is reloaded.
    offerSave(stored);
}

RecordPage buildRecordPage(QWidget *owner, const QStringList &columns, const QString &gridCaption)
{
    RecordPage page;
    // The grid and the right column share the width 2:3. In the right column the details box takes
    // the spare height, while the action box keeps its natural size. All widgets are children of
    // owner.
    auto *outer = new QHBoxLayout(owner);
    page.model = new TextTableModel(columns, owner);
    page.grid = makeReadOnlyGrid(owner, QStringLiteral("DBGrid1"), page.model);
    page.grid->setAccessibleName(gridCaption);
    outer->addWidget(page.grid, 2);

    auto *right = new QVBoxLayout;
    page.details = new QGroupBox(RecordEditor::tr("详细信息"), owner);
    page.details->setObjectName(QStringLiteral("GroupBox1"));
    page.form = new QFormLayout(page.details);
    right->addWidget(page.details, 1);
    page.actions = new QGroupBox(RecordEditor::tr("操作"), owner);
    page.actions->setObjectName(QStringLiteral("GroupBox2"));
    page.buttons = new QHBoxLayout(page.actions);
    right->addWidget(page.actions);
    outer->addLayout(right, 3);
    return page;
}

} // namespace lv
